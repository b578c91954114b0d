// Privacy choices, the storage report, sessions and stored files.
#include "api/models/my_storage.h"
#include "api/models/passkey_info.h"
#include "api/models/privacy_choices.h"
#include "api/models/session_info.h"

#include "api/models/test_support.h"

#include <gtest/gtest.h>

namespace zunt::api {
namespace {

using testing::parseObject;

// Three objects cover the cases: no members, well-formed members, and members of the wrong type.
// PrivacyChoices checks a member when it is asked for, not when it is built, so the malformed
// object below constructs without complaint and the errors come from the single getters.
TEST(PrivacyChoices, AnswersFromTheRawObjectWithDefaults) {
  const PrivacyChoices empty(parseObject("{}"));
  EXPECT_TRUE(empty.typing());
  EXPECT_TRUE(empty.readReceipts());
  EXPECT_EQ(empty.defaultEphemeral(), 0);
  EXPECT_FALSE(empty.keepArchived());
  EXPECT_FALSE(empty.loginAlert());
  EXPECT_TRUE(empty.except("photo").empty());
  // Ties each default to the first entry of the field's allowed list, so reordering such a list
  // changes what an account without a stored choice is shown to have. The two literal checks after
  // the loop catch a reordering that the loop would accept.
  for (const AudienceField& field : audienceChoices()) {
    EXPECT_EQ(empty.audience(field.field), field.allowed.front()) << field.field;
  }
  EXPECT_EQ(empty.audience("online"), "contacts");
  EXPECT_EQ(empty.audience("photo"), "groups");

  // Each kind of leniency appears once: a null typing keeps its default of true, and the real
  // 3600.0 reads as the integer 3600.
  const PrivacyChoices set(parseObject(R"({"typing": null, "read_receipts": false, "default_ephemeral": 3600.0,
      "keep_archived": true, "login_alert": false, "last_seen": "everyone", "photo": "except",
      "except": {"photo": [4, 5.7, 4]}})"));
  EXPECT_TRUE(set.typing());
  EXPECT_FALSE(set.readReceipts());
  EXPECT_EQ(set.defaultEphemeral(), 3600);
  EXPECT_EQ(set.keepArchived(), true);
  EXPECT_EQ(set.loginAlert(), false);
  EXPECT_EQ(set.audience("last_seen"), "everyone");
  // The fraction is cut, not rounded, and the set merges repeats: [4, 5.7, 4] becomes {4, 5}. A
  // field without an entry, such as "calls" below, gives an empty set.
  EXPECT_EQ(set.except("photo"), (std::set<std::int64_t>{4, 5}));
  EXPECT_TRUE(set.except("calls").empty());

  // Wrong types are not treated alike. A text for typing falls back to true, while a number as an
  // audience, a list as the exception table and a text for keep_archived throw.
  const PrivacyChoices odd(parseObject(R"({"typing": "no", "photo": 3, "except": [1], "keep_archived": "yes"})"));
  EXPECT_TRUE(odd.typing());
  EXPECT_THROW(odd.audience("photo"), ModelFormatError);
  EXPECT_THROW(odd.except("photo"), ModelFormatError);
  EXPECT_THROW(odd.keepArchived(), ModelFormatError);
}

TEST(MyStorage, ReadsTheReportWithItsDefaults) {
  // Neither "yes" nor 1 is a JSON boolean; both flags read as false instead of failing the report.
  const MyStorage empty = MyStorage::fromJson(parseObject(R"({"auto_clean": "yes", "own_quota": 1})"));
  // Byte limits that the report leaves out read as -1, which keeps them distinct from a real limit
  // of 0.
  EXPECT_EQ(empty.quotaBytes, -1);
  EXPECT_EQ(empty.laterBytes, -1);
  EXPECT_EQ(empty.cacheMaxBytes, -1);
  EXPECT_EQ(empty.minAgeDays, 30);
  EXPECT_EQ(empty.startPct, 95);
  EXPECT_EQ(empty.targetPct, 80);
  EXPECT_FALSE(empty.autoClean);
  EXPECT_FALSE(empty.ownQuota);
  EXPECT_FALSE(empty.lastCleanAt);

  // Sizes may come as reals and lose their fraction: 100.9 gives 100 and 20.5 gives 20.
  const MyStorage full = MyStorage::fromJson(parseObject(R"({
      "used_bytes": 100.9, "quota_bytes": 1000, "auto_clean": true, "auto_clean_kinds": ["video", "audio"],
      "by_kind": {"video": {"bytes": 70}, "photo": {}}, "cleanable_by_kind": {"video": 20.5, "audio": null},
      "last_clean": {"files": 3, "bytes": 30, "at": "2026-12-01T00:00:00Z"}, "space_until": "2027-01-01"})"));
  EXPECT_EQ(full.usedBytes, 100);
  EXPECT_TRUE(full.autoClean);
  EXPECT_EQ(full.autoCleanKinds, (std::vector<std::string>{"video", "audio"}));
  // A kind that is listed without a size stays in the map with 0: the empty "photo" object here,
  // and the null "audio" in the cleanable sizes below.
  EXPECT_EQ(full.bytesByKind, (std::map<std::string, std::int64_t>{{"photo", 0}, {"video", 70}}));
  EXPECT_EQ(full.cleanableByKind, (std::map<std::string, std::int64_t>{{"audio", 0}, {"video", 20}}));
  EXPECT_EQ(full.lastCleanFiles, 3);
  EXPECT_EQ(full.lastCleanBytes, 30);
  EXPECT_TRUE(full.lastCleanAt);
  EXPECT_TRUE(full.spaceUntil);

  struct Case {
    const char* text;
    const char* member;
  };
  // Pairs a malformed report with the path the error must carry. Each name on the path is quoted
  // and the levels are joined by dots, so a wrong size deep in by_kind names the kind as well as
  // its "bytes" member.
  const Case refused[] = {
      {R"({"auto_clean_kinds": ["video", 3]})", "\"auto_clean_kinds\""},
      {R"({"by_kind": {"video": 70}})", "\"by_kind\".\"video\""},
      {R"({"by_kind": {"video": {"bytes": "70"}}})", "\"by_kind\".\"video\".\"bytes\""},
      {R"({"cleanable_by_kind": {"video": "20"}})", "\"cleanable_by_kind\".\"video\""},
      {R"({"last_clean": []})", "\"last_clean\""},
      {R"({"last_clean": {"at": "hier"}})", "\"last_clean\".\"at\""},
      {R"({"quota_bytes": "1 Go"})", "\"quota_bytes\""},
  };
  for (const Case& c : refused) {
    try {
      MyStorage::fromJson(parseObject(c.text));
      // Reached when the report was read after all. It records a failure without leaving the loop,
      // so the remaining cases still run.
      ADD_FAILURE() << c.text;
    } catch (const ModelFormatError& e) {
      EXPECT_EQ(e.member(), c.member) << c.text;
    }
  }
}

TEST(SessionInfo, ReadsTheSessionAndItsPlaces) {
  // The raw string needs its own delimiter j: the text holds "Lyon (France)", whose closing
  // parenthesis and quote would end a plain raw string early.
  const SessionInfo s = SessionInfo::fromJson(parseObject(R"j({"id": 3, "last_used_at": "2026-12-16T12:00:00Z",
      "current": true, "client_build": 87, "location": {"en": "Lyon, France", "fr": "Lyon (France)", "de": 7}})j"));
  EXPECT_TRUE(s.current);
  EXPECT_EQ(s.clientBuild, 87);
  EXPECT_EQ(s.location("fr"), "Lyon (France)");
  // The entry for "de" is a number, so it counts as missing and the English place is used, just as
  // for "it", which has no entry.
  EXPECT_EQ(s.location("de"), "Lyon, France");
  EXPECT_EQ(s.location("it"), "Lyon, France");
  EXPECT_FALSE(s.createdAt);

  const SessionInfo bare = SessionInfo::fromJson(parseObject(R"({"id": 3, "last_used_at": "2026-12-16"})"));
  EXPECT_EQ(bare.location("de"), "");
  EXPECT_EQ(bare.deviceName, "");

  // In turn: no last use, a build number written as a real, and a place that is a text instead of
  // a table by language. The build 87.0 is refused even though its value is whole.
  for (const char* text : {R"({"id": 3})", R"({"id": 3, "last_used_at": "2026-12-16", "client_build": 87.0})",
                           R"({"id": 3, "last_used_at": "2026-12-16", "location": "Lyon"})"}) {
    EXPECT_THROW(SessionInfo::fromJson(parseObject(text)), ModelFormatError) << text;
  }
}

TEST(StoredFile, ReadsNumbersAndDefaults) {
  // Unlike the session's build number, the id may be a real: 12.0 reads as 12.
  const StoredFile f = StoredFile::fromJson(
      parseObject(R"({"id": 12.0, "conversation_id": 4, "created_at": "2026-12-16T12:00:00Z"})"));
  EXPECT_EQ(f.id, 12);
  EXPECT_EQ(f.category, "document");
  EXPECT_EQ(f.size, 0);
  EXPECT_FALSE(f.messageId);
  // The id and the creation date have no default. A null id is refused in the same way as an
  // absent one.
  for (const char* text : {R"({"conversation_id": 4, "created_at": "2026-12-16"})",
                           R"({"id": null, "conversation_id": 4, "created_at": "2026-12-16"})",
                           R"({"id": 1, "conversation_id": 4})"}) {
    EXPECT_THROW(StoredFile::fromJson(parseObject(text)), ModelFormatError) << text;
  }
}

TEST(PasskeyInfo, OptionalMembersAndAnUnparsableLastUse) {
  const PasskeyInfo bare = PasskeyInfo::fromJson(parseObject(R"({"id": 4, "created_at": "2026-03-01T10:00:00Z"})"));
  EXPECT_EQ(bare.id, 4);
  EXPECT_EQ(bare.name, "");
  EXPECT_FALSE(bare.synced);
  EXPECT_FALSE(bare.unlocks);
  EXPECT_FALSE(bare.lastUsedAt);
  // One unparsable date counts as no last use rather than failing the whole list.
  const PasskeyInfo odd = PasskeyInfo::fromJson(parseObject(
      R"({"id": 5, "name": "Laptop", "platform": "x", "synced": true, "unlocks": true,
          "created_at": "2026-03-01T10:00:00Z", "last_used_at": "yesterday"})"));
  EXPECT_EQ(odd.name, "Laptop");
  EXPECT_TRUE(odd.synced && odd.unlocks);
  EXPECT_FALSE(odd.lastUsedAt);
  // The counterpart to the unparsable date: a valid one must come through, or a reader that
  // dropped every last use would pass the checks above.
  const PasskeyInfo used = PasskeyInfo::fromJson(parseObject(
      R"({"id": 6, "created_at": "2026-03-01T10:00:00Z", "last_used_at": "2026-03-02T10:00:00Z"})"));
  EXPECT_TRUE(used.lastUsedAt);
}

}  // namespace
}  // namespace zunt::api
