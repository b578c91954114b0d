/*
 * Checks that messages and their parts read from JSON, write back and answer questions by fixed
 * rules, and that alert texts parse and split as expected. The reading tests start from one
 * minimal document and alter a single member, so a refusal can be pinned to that member. The
 * writing tests compare key order, values and a second read of what was written. The later tests
 * set public fields on built or parsed messages and ask about expiry, content and alerts. The
 * helpers build fresh values on each call, so no test needs another to have run first.
 */
#include "api/models/message.h"

#include "api/models/test_support.h"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <stdexcept>

namespace zunt::api {
namespace {

namespace json = boost::json;
using testing::parseObject;
using testing::ScopedTimeZone;

// Holds just the id, conversation id, kind and creation time. Cases that remove or spoil one
// member rely on the rest being acceptable, so a change here must still let the "minimal" case
// read without an error.
constexpr const char* kMinimalMessage =
    R"({"id": 7, "conversation_id": 3, "kind": "text", "created_at": "2026-12-16T12:05:09.250Z"})";

// Boost.JSON objects iterate in insertion order, so the result shows the order in which toJson
// added the members. Object equality ignores order, which is why the order checks go through this
// list and not through ==.
std::vector<std::string> keysOf(const json::object& o) {
  std::vector<std::string> keys;
  for (const auto& entry : o) keys.emplace_back(entry.key());
  return keys;
}

// The minimal message with `member` set to `value` (JSON text).
json::object withMember(const char* member, const char* value) {
  // Indexing adds a missing member and replaces an existing one, so the same helper serves both
  // "seq" (added) and "id" (overwritten). The value is JSON text: a string needs its own quotes
  // inside the literal, as in R"("yes")".
  json::object o = parseObject(kMinimalMessage);
  o[member] = json::parse(value);
  return o;
}

// Boost's erase may move the last member into the gap. That does no harm to reading by name, but
// the result is not fit for a check of key order.
json::object without(const char* member) {
  json::object o = parseObject(kMinimalMessage);
  o.erase(member);
  return o;
}

// Strictness depends on the member: the message's own id refuses 12.0, while seq takes the same
// number in the next test. The expected text is a path from the message down, with names in quotes
// and array positions counted from zero. In [{"id": 1}, {"id": 2.0}] the first entry reads and the
// second fails, which gives "attachments"[1]."id".
TEST(MessageReading, FollowsTheRuleOfEachMember) {
  struct Case {
    const char* name;
    json::object input;
    const char* refusedMember;  // nullptr when the message reads
  };
  // 1e30 is far above the largest signed 64-bit value, about 9.2e18, so the sender id is refused
  // although that member accepts reals. Wrongly typed optional members are refused too, not
  // replaced by their default.
  const Case cases[] = {
      {"minimal", parseObject(kMinimalMessage), nullptr},
      {"unknown members ignored", withMember("shiny_new_thing", R"({"a": [1, 2]})"), nullptr},
      {"no created_at", without("created_at"), "\"created_at\""},
      {"no kind", without("kind"), "\"kind\""},
      {"id written as 12.0", withMember("id", "12.0"), "\"id\""},
      {"conversation id written as 3.5", withMember("conversation_id", "3.5"), "\"conversation_id\""},
      {"created_at that is not a time", withMember("created_at", R"("yesterday")"), "\"created_at\""},
      {"edited_at of the wrong type", withMember("edited_at", "5"), "\"edited_at\""},
      {"forwarded as text", withMember("forwarded", R"("yes")"), "\"forwarded\""},
      {"text as a number", withMember("text", "5"), "\"text\""},
      {"attachments not an array", withMember("attachments", "{}"), "\"attachments\""},
      {"attachment not an object", withMember("attachments", "[1]"), "\"attachments\"[0]"},
      {"attachment id as a real", withMember("attachments", R"([{"id": 1}, {"id": 2.0}])"),
       "\"attachments\"[1].\"id\""},
      {"reaction without emoji", withMember("reactions", R"([{"user_ids": [1]}])"),
       "\"reactions\"[0].\"emoji\""},
      {"reaction user ids with text", withMember("reactions", R"([{"emoji": "x", "user_ids": ["1"]}])"),
       "\"reactions\"[0].\"user_ids\""},
      {"payload not an object", withMember("e2ee", R"("sealed")"), "\"e2ee\""},
      {"payload without epoch", withMember("e2ee", R"({"device_id": 1, "ciphertext": "", "signature": ""})"),
       "\"e2ee\".\"epoch\""},
      {"payload with bad base64", withMember("e2ee", R"({"epoch": 1, "device_id": 1, "ciphertext": "!", "signature": ""})"),
       "\"e2ee\".\"ciphertext\""},
      {"sender id beyond 64 bits", withMember("sender_id", "1e30"), "\"sender_id\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refusedMember == nullptr) {
      EXPECT_NO_THROW(Message::fromJson(c.input));
      continue;
    }
    // Caught by hand because the error's content matters as well as its type. An exception of
    // another type leaves the test body, and GoogleTest reports it as a failure.
    try {
      Message::fromJson(c.input);
      ADD_FAILURE() << "read";
    } catch (const ModelFormatError& e) {
      // The model is the outermost one, even when the bad value sits in an attachment, a reaction
      // or the payload; the nested place shows only in the member path.
      EXPECT_EQ(e.model(), "Message");
      EXPECT_EQ(e.member(), c.refusedMember);
    }
  }
}

// Covers the lenient side of reading: absent members take defaults, some integers may arrive as
// reals, and the end-to-end state depends on whether a payload is there.
TEST(MessageReading, ReadsNumbersDefaultsAndTheEndToEndState) {
  const Message plain = Message::fromJson(parseObject(kMinimalMessage));
  EXPECT_EQ(plain.text, "");
  EXPECT_FALSE(plain.senderId);
  EXPECT_EQ(plain.seq, 0);
  EXPECT_EQ(plain.e2eeState, E2EEState::none);
  EXPECT_EQ(plain.sendState, SendState::sent);

  EXPECT_EQ(Message::fromJson(withMember("seq", "12.0")).seq, 12);
  // The fraction is cut, not rounded: 5.9 gives 5. Only members with this lenient rule behave so;
  // conversation_id refuses 3.5 above.
  EXPECT_EQ(Message::fromJson(withMember("sender_id", "5.9")).senderId, 5);
  // Null counts as no attachments, whereas an object in the same place is refused by the table
  // above.
  EXPECT_EQ(Message::fromJson(withMember("attachments", "null")).attachments.size(), 0u);

  const char* payload = R"({"epoch": 2.0, "device_id": 9, "ciphertext": "AAE=", "signature": "Ag=="})";
  struct Case {
    const char* name;
    const char* e2ee;   // nullptr: no payload
    const char* state;  // nullptr: no "e2ee_state"
    E2EEState expected;
  };
  // The payload decides first: without one, or with null, the state is none whatever "e2ee_state"
  // says. With one, a missing, unknown or non-text state falls back to pending, so a sealed
  // message does not pass for a plain or opened one.
  const Case cases[] = {
      {"payload without state", payload, nullptr, E2EEState::pending},
      {"payload with a state nobody knows", payload, R"("sealed")", E2EEState::pending},
      {"payload with a state that is not text", payload, "3", E2EEState::pending},
      {"payload opened", payload, R"("open")", E2EEState::open},
      {"payload lost", payload, R"("lost")", E2EEState::lost},
      {"null payload with a state", "null", R"("open")", E2EEState::none},
      {"no payload with a state", nullptr, R"("open")", E2EEState::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::object o = parseObject(kMinimalMessage);
    // A null pointer leaves the member out, while the text "null" writes a JSON null. The two
    // inputs differ but must give the same state.
    if (c.e2ee) o["e2ee"] = json::parse(c.e2ee);
    if (c.state) o["e2ee_state"] = json::parse(c.state);
    EXPECT_EQ(Message::fromJson(o).e2eeState, c.expected);
  }
  const Message sealed = Message::fromJson(withMember("e2ee", payload));
  ASSERT_TRUE(sealed.e2ee);
  EXPECT_EQ(sealed.e2ee->epoch, 2);
  EXPECT_EQ(sealed.e2ee->ciphertext, (std::vector<std::uint8_t>{0, 1}));
}

// The explicit json::value selects the overload that has to check the type itself. Its refusal
// must be a ModelFormatError, the type callers catch, and not an exception from Boost.
TEST(MessageReading, RefusesAValueThatIsNotAnObject) {
  EXPECT_THROW(Message::fromJson(json::value(json::array{})), ModelFormatError);
}

TEST(MessageWriting, WritesEveryMemberInTableOrderWithNulls) {
  const Message m = Message::fromJson(parseObject(kMinimalMessage));
  const json::object o = m.toJson();
  // A message without a payload writes none of the end-to-end members, and the local send fields
  // are missing as well.
  EXPECT_EQ(keysOf(o), (std::vector<std::string>{"id", "conversation_id", "sender_id", "client_id", "kind",
                                                 "text", "attachments", "reply_to_id", "forwarded",
                                                 "reactions", "created_at", "edited_at", "deleted_at",
                                                 "expires_at", "seq"}));
  // Unset optional members of a message are written as null, unlike an attachment's wave and keys,
  // which are left out altogether.
  for (const char* key : {"sender_id", "client_id", "reply_to_id", "edited_at", "deleted_at", "expires_at"}) {
    EXPECT_TRUE(o.at(key).is_null()) << key;
  }
  // The encoder takes the model directly.
  EXPECT_EQ(json::value_from(m), json::value(o));
}

TEST(MessageWriting, WritesLocalTimesAsUtc) {
  // POSIX zone strings count hours west of UTC, so "PLX-2" lies two hours ahead of it. A time
  // without a zone mark is read as local: 14:05:09 becomes 12:05:09Z. The fraction is written with
  // three digits when they suffice and with six when there are microseconds, as in .250017.
  ScopedTimeZone zone("PLX-2");
  json::object in = withMember("created_at", R"("2026-12-16T14:05:09.250")");
  in["edited_at"] = "2026-12-16T14:05:09.250017";
  const json::object out = Message::fromJson(in).toJson();
  EXPECT_EQ(out.at("created_at"), "2026-12-16T12:05:09.250Z");
  EXPECT_EQ(out.at("edited_at"), "2026-12-16T12:05:09.250017Z");
}

// Fills the optional parts, payload and lost state included, so that a round trip has something to
// lose. It is marked deleted, which makes e2eeUnreadable false despite the lost state; a test that
// wants an unreadable message must clear deletedAt first.
Message fullMessage() {
  return Message::fromJson(parseObject(R"({
    "id": 41, "conversation_id": 3, "sender_id": 8, "client_id": "c-41", "kind": "voice",
    "text": "salut", "reply_to_id": 40, "forwarded": true, "seq": 1234,
    "attachments": [{"id": 5, "name": "note.ogg", "mime": "audio/ogg", "size": 2048, "width": 0,
                     "height": 0, "duration_ms": 3100, "thumbnail_id": 0, "wave": [0, 12, 31],
                     "key": "a2V5", "thumbnail_key": "dGh1bWI="}],
    "reactions": [{"emoji": "\u2764\ufe0f", "user_ids": [8, 9]}],
    "created_at": "2026-12-16T12:05:09.250017Z", "edited_at": "2026-12-16T12:06:00.000Z",
    "deleted_at": "2026-12-16T12:07:00.000Z", "expires_at": "2026-12-17T12:05:09.250Z",
    "e2ee": {"epoch": 4, "device_id": 77, "version": 1, "ciphertext": "AAECAw==", "signature": "BAU=",
             "migrated_by": 9, "legacy_hash": "Bgc="},
    "e2ee_state": "lost", "e2ee_lost_by": 9})"));
}

// Compares field by field because Message has no equality operator. The send fields are left out
// since they do not survive writing; callers check them on their own.
void expectSameMessage(const Message& a, const Message& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.conversationId, b.conversationId);
  EXPECT_EQ(a.senderId, b.senderId);
  EXPECT_EQ(a.clientId, b.clientId);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.text, b.text);
  // The sizes must match before the loop indexes both lists with one counter. A failed ASSERT
  // returns from this helper only, so the calling test still runs its remaining lines.
  ASSERT_EQ(a.attachments.size(), b.attachments.size());
  for (std::size_t i = 0; i < a.attachments.size(); ++i) {
    const AttachmentRef& x = a.attachments[i];
    const AttachmentRef& y = b.attachments[i];
    EXPECT_EQ(std::tie(x.id, x.name, x.mime, x.size, x.width, x.height, x.durationMs, x.thumbnailId, x.wave,
                       x.key, x.thumbnailKey),
              std::tie(y.id, y.name, y.mime, y.size, y.width, y.height, y.durationMs, y.thumbnailId, y.wave,
                       y.key, y.thumbnailKey));
  }
  EXPECT_EQ(a.replyToId, b.replyToId);
  EXPECT_EQ(a.forwarded, b.forwarded);
  ASSERT_EQ(a.reactions.size(), b.reactions.size());
  for (std::size_t i = 0; i < a.reactions.size(); ++i) {
    EXPECT_EQ(a.reactions[i].emoji, b.reactions[i].emoji);
    EXPECT_EQ(a.reactions[i].userIds, b.reactions[i].userIds);
  }
  EXPECT_EQ(a.createdAt, b.createdAt);
  EXPECT_EQ(a.editedAt, b.editedAt);
  EXPECT_EQ(a.deletedAt, b.deletedAt);
  EXPECT_EQ(a.expiresAt, b.expiresAt);
  EXPECT_EQ(a.seq, b.seq);
  // Both sides must agree on having a payload, because the block below tests only a.e2ee and then
  // dereferences both.
  ASSERT_EQ(a.e2ee.has_value(), b.e2ee.has_value());
  if (a.e2ee) {
    EXPECT_EQ(std::tie(a.e2ee->epoch, a.e2ee->deviceId, a.e2ee->version, a.e2ee->ciphertext, a.e2ee->signature,
                       a.e2ee->migratedBy, a.e2ee->legacyHash),
              std::tie(b.e2ee->epoch, b.e2ee->deviceId, b.e2ee->version, b.e2ee->ciphertext, b.e2ee->signature,
                       b.e2ee->migratedBy, b.e2ee->legacyHash));
  }
  EXPECT_EQ(a.e2eeState, b.e2eeState);
  EXPECT_EQ(a.e2eeLostBy, b.e2eeLostBy);
}

TEST(MessageWriting, ReadsBackWhatItWrote) {
  Message original = fullMessage();
  // The send fields get values other than their defaults, so the checks after the second read
  // prove that they were dropped and not merely equal by chance.
  original.sendState = SendState::failed;
  original.sendError = std::make_exception_ptr(std::runtime_error("refus"));
  original.sendWaiting = true;

  const json::object written = original.toJson();
  const Message back = Message::fromJson(written);
  expectSameMessage(back, original);
  EXPECT_EQ(back.sendState, SendState::sent);
  EXPECT_FALSE(back.sendError);
  EXPECT_FALSE(back.sendWaiting);
  EXPECT_EQ(back.toJson(), written);

  // The lost-by member comes last, so nothing follows it for e2eeUnverified, which is unset here
  // and therefore not written.
  EXPECT_EQ(keysOf(written).back(), "e2ee_lost_by");
  EXPECT_EQ(keysOf(written.at("e2ee").as_object()),
            (std::vector<std::string>{"epoch", "device_id", "version", "ciphertext", "signature",
                                      "migrated_by", "legacy_hash"}));
  EXPECT_EQ(keysOf(written.at("attachments").as_array()[0].as_object()),
            (std::vector<std::string>{"id", "name", "mime", "size", "width", "height", "duration_ms",
                                      "thumbnail_id", "wave", "key", "thumbnail_key"}));
  // The payload bytes are decoded on reading and encoded again on writing, so this also fixes the
  // written form as padded standard base64.
  EXPECT_EQ(written.at("e2ee").at("ciphertext"), "AAECAw==");
  EXPECT_EQ(written.at("e2ee_state"), "lost");
}

TEST(MessageWriting, BuildsPendingMessagesWithDefaults) {
  const Time now = timeNow();
  // The constructor leaves sendState at sent, even for a message about to go out; whoever builds
  // it has to set pending. The negative id must survive writing and reading unchanged, and so must
  // the creation time, to the last fraction timeNow gives.
  const Message pending(-3, 12, "text", "bonjour", now);
  EXPECT_EQ(pending.sendState, SendState::sent);
  EXPECT_EQ(pending.e2eeState, E2EEState::none);
  const Message back = Message::fromJson(pending.toJson());
  expectSameMessage(back, pending);
}

// A bad wave does not cost the attachment. In [3, "x", 40, -2, 7.9] the text is dropped, 40 is
// held to 31, -2 is raised to 0 and 7.9 is cut to 7, so five entries give four bars. A wave that
// is not an array gives none.
TEST(AttachmentRef, ReadsTheWaveLenientlyAndDefaults) {
  const AttachmentRef a = AttachmentRef::fromJson(parseObject(R"({"id": 1, "wave": [3, "x", 40, -2, 7.9]})"));
  EXPECT_EQ(a.wave, (std::vector<int>{3, 31, 0, 7}));
  EXPECT_EQ(a.name, "fichier");
  EXPECT_EQ(a.mime, "application/octet-stream");
  EXPECT_TRUE(AttachmentRef::fromJson(parseObject(R"({"id": 1, "wave": "loud"})")).wave.empty());
  // These numbers do not fit an int, and in C++ converting an out-of-range real to int is
  // undefined. The limits 0 and 31 therefore have to be applied before any cast.
  EXPECT_EQ(AttachmentRef::fromJson(parseObject(R"({"id": 1, "wave": [1e300, -1e300, 18446744073709551615]})")).wave,
            (std::vector<int>{31, 0, 31}));
  const json::object written = AttachmentRef::fromJson(parseObject(R"({"id": 1, "wave": []})")).toJson();
  EXPECT_FALSE(written.contains("wave"));
  EXPECT_FALSE(written.contains("key"));
  EXPECT_FALSE(written.contains("thumbnail_key"));
}

// Separates empty from missing: an empty ciphertext is accepted as zero bytes, but leaving out the
// signature is an error. A null legacy_hash counts as absent and is not written back, while an
// absent version becomes 0 and is written.
TEST(E2EEPayload, LeavesOutWhatIsNotSet) {
  const E2EEPayload p = E2EEPayload::fromJson(
      parseObject(R"({"epoch": 1, "device_id": 2, "ciphertext": "", "signature": "AA==", "legacy_hash": null})"));
  EXPECT_EQ(p.version, 0);
  EXPECT_TRUE(p.ciphertext.empty());
  EXPECT_FALSE(p.legacyHash);
  EXPECT_EQ(keysOf(p.toJson()), (std::vector<std::string>{"epoch", "device_id", "version", "ciphertext", "signature"}));
  EXPECT_THROW(E2EEPayload::fromJson(parseObject(R"({"epoch": 1, "device_id": 2, "ciphertext": ""})")),
               ModelFormatError);
}

// The user id may arrive as 4.0 but may not be null. An absent time leaves its field empty, which
// keeps "not delivered" apart from a real time.
TEST(MessageReceipt, ReadsUserAndTimes) {
  const MessageReceipt r =
      MessageReceipt::fromJson(parseObject(R"({"user_id": 4.0, "read_at": "2026-12-16T12:05:09Z"})"));
  EXPECT_EQ(r.userId, 4);
  EXPECT_FALSE(r.deliveredAt);
  EXPECT_TRUE(r.readAt);
  EXPECT_THROW(MessageReceipt::fromJson(parseObject(R"({"user_id": null})")), ModelFormatError);
}

TEST(MessageQuestions, ExpiryUnreadableAndContent) {
  const Time now = timeNow();
  Message m(5, 1, "text", "", now);
  EXPECT_FALSE(m.isExpired(now));
  // One fixed `now` serves both sides of the comparison, so the boundary is exact: an equal expiry
  // has passed, and one a single microsecond later has not.
  m.expiresAt = now;
  EXPECT_TRUE(m.isExpired(now));
  m.expiresAt = now + std::chrono::microseconds(1);
  EXPECT_FALSE(m.isExpired(now));

  Message sealed = fullMessage();
  sealed.deletedAt.reset();
  EXPECT_TRUE(sealed.e2eeUnreadable());
  sealed.sendError = std::make_exception_ptr(std::runtime_error("x"));
  sealed.sendWaiting = true;

  // A lost-by id is passed along with the state open to show that it is dropped; the same id is
  // kept below, where the state is lost. The send error and waiting flag set above are reset,
  // while the reactions and the payload carry over.
  const Message opened = sealed.withContent(E2EEState::open, {}, "secret", 9);
  EXPECT_FALSE(opened.e2eeUnreadable());
  EXPECT_EQ(opened.text, "secret");
  EXPECT_TRUE(opened.attachments.empty());
  EXPECT_FALSE(opened.e2eeLostBy);
  EXPECT_FALSE(opened.sendError);
  EXPECT_FALSE(opened.sendWaiting);
  EXPECT_EQ(opened.reactions.size(), 1u);
  EXPECT_EQ(opened.e2ee->version, 1);

  EXPECT_EQ(sealed.withContent(E2EEState::lost, {}, "", 9).e2eeLostBy, 9);
  const Message deleted = fullMessage();
  EXPECT_FALSE(deleted.e2eeUnreadable());
}

TEST(MessageAlert, OnlyTheServiceRaisesAlerts) {
  // In this raw literal, \n is a JSON escape and becomes a line feed only once the alert text is
  // parsed. The address then stands alone on the last line, which is what link() requires.
  const std::string alertText =
      R"({"event": "admin_alert", "kind": "maintenance", "state": "warning",
          "texts": {"fr": {"title": "Maintenance", "body": "Ce soir\nhttps://status.parlivox.app/m"}}})";
  Message fromService(1, 1, "alert", alertText, timeNow());
  ASSERT_TRUE(fromService.alert("fr"));
  EXPECT_EQ(fromService.alert("fr")->link(), "https://status.parlivox.app/m");

  // Copies differ from the first message in one field each. Adding a sender removes the alert
  // unless the caller says this is the system conversation; changing the kind removes it even
  // though there is still no sender.
  Message fromUser = fromService;
  fromUser.senderId = 42;
  EXPECT_FALSE(fromUser.alert("fr"));
  EXPECT_TRUE(fromUser.alert("fr", /*inSystemConversation=*/true));

  Message text = fromService;
  text.kind = "text";
  EXPECT_FALSE(text.alert("fr"));
}

// Fixes the choice of texts: the asked language, then French, then the first entry. With "it"
// asked and only "de" given, the title is "Wartung". A null entry counts as missing and moves on
// to the next choice, but an entry that is not an object makes the whole alert fail. A missing
// state becomes "info" and a missing kind stays empty.
TEST(AdminAlert, ParsesWithLanguageFallback) {
  struct Case {
    const char* name;
    const char* text;
    const char* lang;
    std::optional<AdminAlert> expected;
  };
  const Case cases[] = {
      {"not JSON", "Maintenance ce soir", "fr", std::nullopt},
      {"another event", R"({"event": "hello", "texts": {"fr": {"title": "x"}}})", "fr", std::nullopt},
      {"event not text", R"({"event": 1})", "fr", std::nullopt},
      {"first entry when neither the language nor French is given",
       R"({"event": "admin_alert", "texts": {"de": {"title": "Wartung"}}})", "it",
       AdminAlert{"", "info", "Wartung", ""}},
      {"French when the language is missing",
       R"({"event": "admin_alert", "state": "ok", "texts": {"de": {"title": "W"}, "fr": {"title": "M"}}})", "it",
       AdminAlert{"", "ok", "M", ""}},
      {"null language entry falls back",
       R"({"event": "admin_alert", "texts": {"it": null, "fr": {"body": "b"}}})", "it",
       AdminAlert{"", "info", "", "b"}},
      {"the asked language", R"({"event": "admin_alert", "kind": "k", "texts": {"fr": {"title": "M"}, "it": {"title": "I"}}})",
       "it", AdminAlert{"k", "info", "I", ""}},
      {"no texts", R"({"event": "admin_alert"})", "fr", std::nullopt},
      {"texts not an object", R"({"event": "admin_alert", "texts": []})", "fr", std::nullopt},
      {"entry not an object", R"({"event": "admin_alert", "texts": {"fr": "M"}})", "fr", std::nullopt},
      {"title not text", R"({"event": "admin_alert", "texts": {"fr": {"title": 3}}})", "fr", std::nullopt},
      {"kind not text", R"({"event": "admin_alert", "kind": [], "texts": {"fr": {}}})", "fr", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<AdminAlert> got = AdminAlert::parse(c.text, c.lang);
    // Must stop the case on a mismatch, since the block below checks only `got` before it
    // dereferences both optionals.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(std::tie(got->kind, got->state, got->title, got->body),
                std::tie(c.expected->kind, c.expected->state, c.expected->title, c.expected->body));
    }
  }
}

TEST(AdminAlert, FindsTheLinkThatEndsTheBody) {
  struct Case {
    const char* name;
    const char* body;
    std::optional<std::string> link;
    const char* bodyText;
  };
  const Case cases[] = {
      {"address alone on the last line", "Maintenance ce soir.\nhttps://parlivox.app/x", "https://parlivox.app/x",
       "Maintenance ce soir."},
      {"address followed by words", "Voir\nhttps://parlivox.app/x et plus", std::nullopt,
       "Voir\nhttps://parlivox.app/x et plus"},
      {"only an address", "https://parlivox.app/x", "https://parlivox.app/x", ""},
      {"address inside the last line", "Voir https://parlivox.app/x", std::nullopt, "Voir https://parlivox.app/x"},
      {"plain http", "Voir\nhttp://parlivox.app/x", std::nullopt, "Voir\nhttp://parlivox.app/x"},
      {"scheme alone", "Voir\nhttps://", std::nullopt, "Voir\nhttps://"},
      {"trailing line feed", "Voir\nhttps://parlivox.app/x\n", std::nullopt, "Voir\nhttps://parlivox.app/x\n"},
      {"no-break space in the address", "https://parlivox.app/\u00A0x", std::nullopt, "https://parlivox.app/\u00A0x"},
      {"only the last line feed goes", "a\n\nhttps://p.app", "https://p.app", "a\n"},
      {"non-ASCII address", "x\nhttps://p.app/caf\u00E9", "https://p.app/caf\u00E9", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AdminAlert alert{"", "info", "", c.body};
    EXPECT_EQ(alert.link(), c.link);
    EXPECT_EQ(alert.bodyText(), c.bodyText);
  }
  // line() takes the title if there is one, otherwise the body up to its first line feed. The
  // extra parentheses stop the macro from splitting the braced list at its commas.
  EXPECT_EQ((AdminAlert{"", "info", "Titre", "a\nb"}.line()), "Titre");
  EXPECT_EQ((AdminAlert{"", "info", "", "a\nb"}.line()), "a");
  EXPECT_EQ((AdminAlert{"", "info", "", "ab"}.line()), "ab");
}

}  // namespace
}  // namespace zunt::api
