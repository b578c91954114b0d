/*
 * Tests how conversations are read, written, searched and titled. The reading cases compare the
 * path in the error, and the writing test goes from text to object to JSON and back, comparing
 * both key order and values. The later tests build small one-to-one conversations from a member
 * list through direct. The title test changes the process-wide language, which a guard puts back.
 */
#include "api/models/conversation.h"

#include "api/models/app_language.h"
#include "api/models/test_support.h"

#include <gtest/gtest.h>

namespace zunt::api {
namespace {

namespace json = boost::json;
using testing::parseObject;

// Lists the keys in the order they are stored, which comparing two JSON objects would not reveal.
std::vector<std::string> keysOf(const json::object& o) {
  std::vector<std::string> keys;
  for (const auto& entry : o) keys.emplace_back(entry.key());
  return keys;
}

// Restores the process language after a test changes it.
class LanguageGuard {
 public:
  LanguageGuard() : saved_(appLanguage()) {}
  // Runs on every way out of the test, so a changed language cannot leak into the tests after it.
  ~LanguageGuard() { setAppLanguage(saved_); }

 private:
  // Must be a copy: appLanguage returns a reference to the very string that setAppLanguage
  // overwrites.
  std::string saved_;
};

// The argument is pasted in as JSON text, so it must be a complete array; "[]" gives a
// conversation without members.
Conversation direct(const char* members) {
  return Conversation::fromJson(parseObject(std::string(R"({"id": 1, "kind": "direct", "created_at": "2026-01-01T00:00:00Z", "members": )") +
                                            members + "}"));
}

TEST(ConversationReading, FollowsTheRuleOfEachMember) {
  struct Case {
    const char* name;
    const char* text;
    const char* refusedMember;  // nullptr when it reads
  };
  // The paired cases mark the line between strict and lenient members: an id of 1.0 is refused,
  // while a key epoch of 3.0 is read. The last two put the fault inside a member, to check the
  // position in the path.
  const Case cases[] = {
      {"minimal", R"({"id": 1, "kind": "group", "created_at": "2026-01-01T00:00:00Z"})", nullptr},
      {"no kind", R"({"id": 1, "created_at": "2026-01-01T00:00:00Z"})", "\"kind\""},
      {"no created_at", R"({"id": 1, "kind": "group"})", "\"created_at\""},
      {"e2ee as 1", R"({"id": 1, "kind": "group", "created_at": "2026-01-01T00:00:00Z", "e2ee": 1})", "\"e2ee\""},
      {"id as a real", R"({"id": 1.0, "kind": "group", "created_at": "2026-01-01T00:00:00Z"})", "\"id\""},
      {"key epoch as a real", R"({"id": 1, "kind": "group", "created_at": "2026-01-01T00:00:00Z", "key_epoch": 3.0})", nullptr},
      {"member without joined_at",
       R"({"id": 1, "kind": "group", "created_at": "2026-01-01T00:00:00Z", "members": [{"user_id": 2}]})",
       "\"members\"[0].\"joined_at\""},
      {"member user id as a real",
       R"({"id": 1, "kind": "group", "created_at": "2026-01-01T00:00:00Z", "members": [{"user_id": 2.0, "joined_at": "2026-01-01"}]})",
       "\"members\"[0].\"user_id\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refusedMember == nullptr) {
      EXPECT_NO_THROW(Conversation::fromJson(parseObject(c.text)));
      continue;
    }
    try {
      Conversation::fromJson(parseObject(c.text));
      ADD_FAILURE() << "read";
    } catch (const ModelFormatError& e) {
      // Holds for faults inside a member too: the outermost model is named, and the path leads to
      // the member at fault.
      EXPECT_EQ(e.model(), "Conversation");
      EXPECT_EQ(e.member(), c.refusedMember);
    }
  }
  // Relies on the minimal case staying first in the table.
  const Conversation bare = Conversation::fromJson(parseObject(cases[0].text));
  EXPECT_TRUE(bare.members.empty());
  EXPECT_EQ(bare.title, "");
}

TEST(ConversationWriting, ReadsBackWhatItWroteInTableOrder) {
  // The first member sets everything except a leaving date. The second leaves most of its fields
  // to their defaults and has a leaving date with 17 microseconds, so lost precision would show up
  // in the comparison below.
  const Conversation original = Conversation::fromJson(parseObject(R"({
    "id": 9, "kind": "group", "title": "Famille", "description": "d", "avatar_version": 2,
    "ephemeral_seconds": 86400, "e2ee": true, "key_epoch": 4, "created_at": "2026-01-01T10:00:00.5Z",
    "members": [
      {"user_id": 1, "username": "ana", "display_name": "Ana", "avatar_version": 1, "cleared_message_id": 30,
       "role": "owner", "badge": "vip", "joined_at": "2026-01-01T10:00:00Z", "last_read_message_id": 44,
       "last_delivered_message_id": 45},
      {"user_id": 2, "joined_at": "2026-01-02T10:00:00Z", "left_at": "2026-02-02T10:00:00.000017Z"}]})"));
  const json::object written = original.toJson();
  EXPECT_EQ(keysOf(written), (std::vector<std::string>{"id", "kind", "title", "description", "avatar_version",
                                                       "ephemeral_seconds", "e2ee", "key_epoch", "created_at",
                                                       "members"}));
  const json::array& members = written.at("members").as_array();
  EXPECT_EQ(keysOf(members[0].as_object()),
            (std::vector<std::string>{"user_id", "username", "display_name", "avatar_version", "cleared_message_id",
                                      "role", "badge", "joined_at", "left_at", "last_read_message_id",
                                      "last_delivered_message_id"}));
  // The two kinds of missing value are written differently: an empty badge has no key, while an
  // unknown message id is an explicit null.
  EXPECT_FALSE(members[1].as_object().contains("badge"));
  EXPECT_TRUE(members[1].at("last_read_message_id").is_null());

  const Conversation back = Conversation::fromJson(written);
  // Compares every field except members, which follow one by one. A field added to the struct has
  // to be added to both sides here, or its loss would be caught only by the comparison of the
  // written objects if toJson writes it.
  EXPECT_EQ(std::tie(back.id, back.kind, back.title, back.description, back.avatarVersion, back.ephemeralSeconds,
                     back.e2ee, back.keyEpoch, back.createdAt),
            std::tie(original.id, original.kind, original.title, original.description, original.avatarVersion,
                     original.ephemeralSeconds, original.e2ee, original.keyEpoch, original.createdAt));
  ASSERT_EQ(back.members.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const Member& a = back.members[i];
    const Member& b = original.members[i];
    EXPECT_EQ(std::tie(a.userId, a.username, a.displayName, a.avatarVersion, a.clearedMessageId, a.role, a.badge,
                       a.joinedAt, a.leftAt, a.lastReadMessageId, a.lastDeliveredMessageId),
              std::tie(b.userId, b.username, b.displayName, b.avatarVersion, b.clearedMessageId, b.role, b.badge,
                       b.joinedAt, b.leftAt, b.lastReadMessageId, b.lastDeliveredMessageId));
  }
  EXPECT_EQ(back.members[1].role, "member");
  // Boost.JSON compares objects without regard to key order, which is why the order has its own
  // checks above.
  EXPECT_EQ(back.toJson(), written);
  // Goes through the tag_invoke overload and must give the same result as toJson.
  EXPECT_EQ(json::value_from(original), json::value(written));
}

TEST(ConversationQuestions, FindsMembers) {
  // User 2 left and came back, so the id is listed twice: once with a leaving date and once
  // without.
  const Conversation c = direct(R"([
      {"user_id": 1, "display_name": "Moi", "joined_at": "2026-01-01"},
      {"user_id": 2, "display_name": "Bea", "joined_at": "2026-01-01", "left_at": "2026-01-05"},
      {"user_id": 2, "display_name": "Bea again", "joined_at": "2026-01-06"}])");
  EXPECT_FALSE(c.isGroup());
  EXPECT_FALSE(c.isSystem());
  ASSERT_NE(c.member(2), nullptr);
  // The first entry wins although it is the one that left, so member does not tell whether someone
  // is still present.
  EXPECT_EQ(c.member(2)->displayName, "Bea");
  EXPECT_EQ(c.member(3), nullptr);
  ASSERT_NE(c.other(1), nullptr);
  EXPECT_EQ(c.other(1)->displayName, "Bea");
  // User 1 and the second entry of user 2 remain, in list order.
  EXPECT_EQ(c.activeMembers().size(), 2u);
  EXPECT_EQ(c.activeMembers()[1].displayName, "Bea again");

  const Conversation gone = direct(R"([{"user_id": 2, "joined_at": "2026-01-01", "left_at": "2026-01-05"}])");
  EXPECT_TRUE(gone.activeMembers().empty());
}

TEST(ConversationTitle, ShowsTheTitleOfEachKind) {
  LanguageGuard guard;
  const Conversation system = Conversation::fromJson(
      parseObject(R"({"id": 1, "kind": "system", "title": "Service", "created_at": "2026-01-01"})"));
  struct Case {
    const char* language;
    const char* title;
  };
  // The escapes spell out the UTF-8 bytes: the middle dot U+00B7 is C2 B7 and the è U+00E8 is C3
  // A8. "es" has no title of its own and must fall back to "Service", the title in the JSON.
  const Case cases[] = {
      {"fr", "Parlivox \xC2\xB7 Syst\xC3\xA8me"},
      {"en", "Parlivox \xC2\xB7 System"},
      {"de", "Parlivox \xC2\xB7 System"},
      {"it", "Parlivox \xC2\xB7 Sistema"},
      {"es", "Service"},
  };
  // The same object is asked each time: the title is worked out at the call, so a change of
  // language needs no new conversation.
  for (const Case& c : cases) {
    setAppLanguage(c.language);
    EXPECT_EQ(system.displayTitle(1), c.title) << c.language;
  }
  EXPECT_TRUE(system.isSystem());

  const Conversation group = Conversation::fromJson(
      parseObject(R"({"id": 1, "kind": "group", "created_at": "2026-01-01", "members": [{"user_id": 2, "display_name": "Bea", "joined_at": "2026-01-01"}]})"));
  // A group without a title shows an empty one; the other member's name is used for one-to-one
  // conversations, not here.
  EXPECT_EQ(group.displayTitle(1), "");

  // The signed-in user is the only member, so there is nobody to name the conversation after.
  EXPECT_EQ(direct(R"([{"user_id": 1, "display_name": "Moi", "joined_at": "2026-01-01"}])").displayTitle(1), "?");
  EXPECT_EQ(direct("[]").displayTitle(1), "?");
  // The other person has left but is still listed, and the conversation keeps that name.
  EXPECT_EQ(direct(R"([{"user_id": 1, "display_name": "Moi", "joined_at": "2026-01-01"},
                       {"user_id": 2, "display_name": "Bea", "joined_at": "2026-01-01", "left_at": "2026-01-05"}])")
                .displayTitle(1),
            "Bea");
}

}  // namespace
}  // namespace zunt::api
