/*
 * Checks the user, contact request and invitation models by parsing small JSON texts, writing the
 * result and reading it again. The round trips pin down which members are written and in what
 * order, and the failure cases pin down which inputs are refused and how the error names them.
 * Most cases start from a shared valid text, so that a single changed member explains the outcome.
 */
#include "api/models/user_info.h"

#include "api/models/json_read.h"
#include "api/models/test_support.h"

#include <gtest/gtest.h>

namespace zunt::api {
namespace {

namespace json = boost::json;
using testing::parseObject;

// Boost.JSON objects iterate in insertion order, so comparing this list checks the order of the
// written members as well as their presence.
std::vector<std::string> keysOf(const json::object& o) {
  std::vector<std::string> keys;
  for (const auto& entry : o) keys.emplace_back(entry.key());
  return keys;
}

// The version is written as 3.0 to show that a whole number in floating form is accepted.
constexpr const char* kBea = R"({"id": 2, "badge": "team", "username": "bea", "display_name": "Bea",
    "status": "ici", "avatar_version": 3.0, "is_contact": true, "online": true,
    "last_seen_at": "2026-12-16T12:05:09.250Z"})";

TEST(UserInfo, ReadsBackEverythingButPresence) {
  const UserInfo bea = UserInfo::fromJson(parseObject(kBea));
  EXPECT_EQ(bea.avatarVersion, 3);
  EXPECT_EQ(bea.online, true);
  const json::object written = bea.toJson();
  EXPECT_EQ(keysOf(written), (std::vector<std::string>{"id", "badge", "username", "display_name", "status",
                                                       "avatar_version", "is_contact", "last_seen_at"}));
  // Reading the written object again compares all members but presence, which must come back empty
  // although the source said true.
  const UserInfo back = UserInfo::fromJson(written);
  EXPECT_EQ(std::tie(back.id, back.badge, back.username, back.displayName, back.status, back.avatarVersion,
                     back.isContact, back.lastSeenAt),
            std::tie(bea.id, bea.badge, bea.username, bea.displayName, bea.status, bea.avatarVersion, bea.isContact,
                     bea.lastSeenAt));
  EXPECT_FALSE(back.online);

  // A record with only an id shows the defaults: the badge key is dropped, while the time key
  // stays with a null value.
  const UserInfo plain = UserInfo::fromJson(parseObject(R"({"id": 3})"));
  EXPECT_FALSE(plain.toJson().contains("badge"));
  EXPECT_TRUE(plain.toJson().at("last_seen_at").is_null());
  EXPECT_EQ(UserInfo::fromJson(plain.toJson()).badge, "");

  // Wrong types are refused instead of converted: a string is no presence, 1 is no flag, and a
  // missing id has no default.
  EXPECT_THROW(UserInfo::fromJson(parseObject(R"({"id": 3, "online": "yes"})")), ModelFormatError);
  EXPECT_THROW(UserInfo::fromJson(parseObject(R"({"id": 3, "is_contact": 1})")), ModelFormatError);
  EXPECT_THROW(UserInfo::fromJson(parseObject(R"({"username": "x"})")), ModelFormatError);
}

TEST(ContactRequest, WritesArchivedOnlyWhenTrue) {
  // Embeds the full user as sender and a bare id as recipient, with status and archived left out
  // so that their defaults are exercised.
  const std::string text = std::string(R"({"id": 5, "from": )") + kBea +
                           R"(, "to": {"id": 1}, "last_sent_at": "2026-12-16T12:00:00Z"})";
  const ContactRequest open = ContactRequest::fromJson(parseObject(text));
  EXPECT_EQ(open.status, "pending");
  EXPECT_EQ(open.from.displayName, "Bea");
  const json::object written = open.toJson();
  // The exact key list proves that the false archived flag is not written.
  EXPECT_EQ(keysOf(written), (std::vector<std::string>{"id", "from", "to", "status", "last_sent_at"}));
  const ContactRequest back = ContactRequest::fromJson(written);
  EXPECT_EQ(std::tie(back.id, back.from.id, back.from.displayName, back.from.badge, back.to.id, back.status,
                     back.lastSentAt),
            std::tie(open.id, open.from.id, open.from.displayName, open.from.badge, open.to.id, open.status,
                     open.lastSentAt));
  EXPECT_FALSE(back.archived);

  json::object archived = parseObject(text);
  archived["archived"] = true;
  EXPECT_EQ(ContactRequest::fromJson(archived).toJson().at("archived"), true);
}

// The error must carry the outer model's name even when the nested user fails, with the member
// path leading down to the bad value.
TEST(ContactRequest, NamesTheNestedMemberThatFails) {
  struct Case {
    const char* text;
    const char* member;
  };
  // The cases cover a missing user, a user that is not an object, and a bad member inside a user.
  // Only the last goes one level deeper, so only its path has two parts.
  const Case cases[] = {
      {R"({"id": 5, "to": {"id": 1}})", "\"from\""},
      {R"({"id": 5, "from": {"id": 1}, "to": "bea"})", "\"to\""},
      {R"({"id": 5, "from": {"id": 1.5}, "to": {"id": 1}})", "\"from\".\"id\""},
  };
  for (const Case& c : cases) {
    try {
      ContactRequest::fromJson(parseObject(c.text));
      // Without this, an input that parses without throwing would pass unnoticed. It does not stop
      // the test, so the remaining cases still run.
      ADD_FAILURE() << c.text;
    } catch (const ModelFormatError& e) {
      EXPECT_EQ(e.model(), "ContactRequest");
      EXPECT_EQ(e.member(), c.member);
    }
  }
}

TEST(Invitation, ReadsResendsAsAnInteger) {
  // The creation time is a bare date, which the time reader accepts as well as a full timestamp.
  constexpr const char* kBase = R"({"id": 1, "email": "a@b.c", "status": "sent", "created_at": "2026-12-16",
                                         "expires_at": "2026-12-23T10:00:00Z"})";
  const Invitation plain = Invitation::fromJson(parseObject(kBase));
  EXPECT_EQ(plain.resendsLeft, 1);
  EXPECT_FALSE(plain.link);
  EXPECT_FALSE(plain.archived);

  json::object two = parseObject(kBase);
  // One object is reused with three values: 2 is taken, 2.0 throws despite being whole, and null
  // falls back to 1 as an absent member does.
  two["resends_left"] = 2;
  EXPECT_EQ(Invitation::fromJson(two).resendsLeft, 2);
  two["resends_left"] = 2.0;
  EXPECT_THROW(Invitation::fromJson(two), ModelFormatError);
  two["resends_left"] = nullptr;
  EXPECT_EQ(Invitation::fromJson(two).resendsLeft, 1);

  EXPECT_EQ(plain.expiresAt, json_read::time(parseObject(kBase), "expires_at"));
  // Each round parses a fresh copy, so only one member is missing at a time; the trace names it if
  // the expectation fails.
  for (const char* member : {"email", "expires_at"}) {
    SCOPED_TRACE(member);
    json::object missing = parseObject(kBase);
    missing.erase(member);
    EXPECT_THROW(Invitation::fromJson(missing), ModelFormatError);
  }
  // An end that is present but unreadable is refused just like a missing one.
  json::object garbled = parseObject(kBase);
  garbled["expires_at"] = "next week";
  EXPECT_THROW(Invitation::fromJson(garbled), ModelFormatError);
}

}  // namespace
}  // namespace zunt::api
