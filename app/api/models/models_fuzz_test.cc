// Every reader of the data model against broken input: truncated and mutated texts, members of
// every hostile type and deeply nested values. Each attempt ends in a record, a parse error of the
// JSON decoder or a ModelFormatError; anything else (another exception, a crash, a sanitizer
// report) fails.
#include "api/models/models.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace zunt::api {
namespace {

namespace json = boost::json;

// Pairs a well-formed sample with the code that consumes it. The function should also exercise
// whatever the model decodes after reading, since a failure there would otherwise go unseen.
struct Reader {
  const char* name;
  const char* sample;
  std::function<void(const json::value&)> read;
};

// A refusal by fromJson itself passes to the caller, because without a record there is nothing
// more to try. The record is not const since the last two calls modify it; they come after the
// getters, so the getters see the input as it was read.
void readMe(const json::value& v) {
  Me me = Me::fromJson(v);
  // Every getter reads the raw object; each may refuse on its own.
  const std::function<void()> getters[] = {
      [&] { me.restriction(); },        [&] { me.hasPlan(); },         [&] { me.plan(); },
      [&] { me.planUntil(); },          [&] { me.staff(); },           [&] { me.badge(); },
      [&] { me.hideBadge(); },          [&] { me.invitesClosed(); },   [&] { me.loginEmailCode(); },
      [&] { me.termsVersion(); },       [&] { me.termsRequired(); },   [&] { me.assistantAvailable(); },
      [&] { me.assistantAllowed(); },   [&] { me.storagePct(); },      [&] { me.cacheMaxBytes(); },
      [&] { me.entitlement(); },        [&] { me.setStorage(me.raw); }, [&] { me.setAssistantAvailable(true); },
  };
  // The catch sits inside the loop so that one refused member does not keep the later getters from
  // running. Only ModelFormatError is swallowed; anything else travels up to feed and fails the
  // test.
  for (const auto& getter : getters) {
    try {
      getter();
    } catch (const ModelFormatError&) {
    }
  }
}

// The constructor takes an object, and get_object requires that the value really is one, so other
// types are turned away first. They count as handled, not as failures.
void readPrivacy(const json::value& v) {
  if (!v.is_object()) return;
  const PrivacyChoices p(v.get_object());
  const std::function<void()> operations[] = {
      [&] { p.typing(); },       [&] { p.readReceipts(); }, [&] { p.defaultEphemeral(); },
      [&] { p.keepArchived(); }, [&] { p.loginAlert(); },   [&] { p.audience("photo"); },
      [&] { p.audience("online"); }, [&] { p.except("photo"); },
  };
  for (const auto& operation : operations) {
    try {
      operation();
    } catch (const ModelFormatError&) {
    }
  }
}

// Each sample must be a JSON object that its reader accepts; SamplesRead and DeeplyNestedValues
// depend on that. Members missing from a sample are not reached by the tests that replace members,
// so a new model field should be added here as well.
const Reader kReaders[] = {
    {"Message",
     R"({"id": 41, "conversation_id": 3, "sender_id": null, "client_id": "c-41", "kind": "alert",
         "text": "{\"event\": \"admin_alert\", \"texts\": {\"fr\": {\"title\": \"M\", \"body\": \"x\\nhttps://p.app\"}}}",
         "attachments": [{"id": 5, "name": "n.ogg", "size": 20, "wave": [0, 12, 31], "key": "a2V5"}],
         "reply_to_id": 40, "forwarded": true, "seq": 1234,
         "reactions": [{"emoji": "x", "user_ids": [8, 9]}], "created_at": "2026-12-16T12:05:09.250Z",
         "edited_at": "2026-12-16T12:06:00Z", "expires_at": null,
         "e2ee": {"epoch": 4, "device_id": 77, "ciphertext": "AAECAw==", "signature": "BAU=", "legacy_hash": "Bgc="},
         "e2ee_state": "open", "e2ee_lost_by": 9})",
     [](const json::value& v) {
       // The sample has no sender, so alert() goes on to decode the text even outside the system
       // conversation. Writing and reading again tries toJson on whatever was accepted; a refusal
       // on that second read is tolerated by feed, so this looks for crashes and foreign
       // exceptions, not for equal content.
       const Message m = Message::fromJson(v);
       m.alert("fr");
       m.alert("it", true);
       Message::fromJson(m.toJson());
     }},
    {"AttachmentRef", R"({"id": 5, "name": "a.jpg", "mime": "image/jpeg", "width": 10, "wave": [1, 2], "thumbnail_key": "AA=="})",
     [](const json::value& v) { AttachmentRef::fromJson(v); }},
    {"Reaction", R"({"emoji": "x", "user_ids": [1, 2.5]})", [](const json::value& v) { Reaction::fromJson(v); }},
    {"E2EEPayload", R"({"epoch": 1, "device_id": 2, "version": 3, "ciphertext": "AA==", "signature": "AQ==", "migrated_by": 4})",
     [](const json::value& v) { E2EEPayload::fromJson(v); }},
    {"MessageReceipt", R"({"user_id": 1, "delivered_at": "2026-12-16T12:00:00Z", "read_at": null})",
     [](const json::value& v) { MessageReceipt::fromJson(v); }},
    {"Conversation",
     R"({"id": 1, "kind": "direct", "title": "", "e2ee": true, "key_epoch": 2, "created_at": "2026-01-01T00:00:00Z",
         "members": [{"user_id": 1, "display_name": "A", "joined_at": "2026-01-01", "badge": "vip"},
                     {"user_id": 2, "joined_at": "2026-01-01", "left_at": "2026-02-01", "last_read_message_id": 3}]})",
     [](const json::value& v) {
       // Runs the derived views as well as the round trip, since they work on members that may
       // have been replaced by hostile values. In the sample the title is empty and one of the two
       // members has left.
       const Conversation c = Conversation::fromJson(v);
       c.displayTitle(1);
       c.activeMembers();
       Conversation::fromJson(c.toJson());
     }},
    {"Member", R"({"user_id": 1, "username": "a", "role": "owner", "joined_at": "2026-01-01T00:00:00+01:00"})",
     [](const json::value& v) { Member::fromJson(v); }},
    {"UserInfo", R"({"id": 2, "badge": "team", "online": false, "is_contact": true, "last_seen_at": "2026-12-16"})",
     [](const json::value& v) { UserInfo::fromJson(UserInfo::fromJson(v).toJson()); }},
    {"ContactRequest", R"({"id": 5, "from": {"id": 2}, "to": {"id": 1, "badge": "x"}, "archived": true, "last_sent_at": "2026-12-16"})",
     [](const json::value& v) { ContactRequest::fromJson(ContactRequest::fromJson(v).toJson()); }},
    {"Invitation", R"({"id": 1, "email": "a@b.c", "status": "sent", "created_at": "2026-12-16", "expires_at": "2026-12-23", "link": "https://x", "resends_left": 2})",
     [](const json::value& v) { Invitation::fromJson(v); }},
    {"Me",
     R"({"id": 1, "email": "a@b.c", "username": "a", "display_name": "A", "role": "member", "invite_quota": 3,
         "totp_enabled_at": "2026-01-01", "plan": "vip", "plan_until": "2027-01-01", "staff": "member",
         "restriction": {"reason": "spam", "until": "2099-01-01"}, "assistant": {"available": true},
         "storage": {"used_bytes": 10, "quota_bytes": 100, "cache_max_bytes": 5}})",
     readMe},
    {"PrivacyChoices", R"({"typing": false, "default_ephemeral": 60, "photo": "except", "except": {"photo": [1, 2]}, "keep_archived": true})",
     readPrivacy},
    {"MyStorage",
     R"({"used_bytes": 1, "quota_bytes": 10, "auto_clean_kinds": ["video"], "by_kind": {"video": {"bytes": 1}},
         "cleanable_by_kind": {"video": 1}, "last_clean": {"files": 1, "at": "2026-01-01"}, "young_until": "2027-01-01"})",
     [](const json::value& v) { MyStorage::fromJson(v); }},
    {"SessionInfo", R"({"id": 3, "last_used_at": "2026-12-16T12:00:00Z", "client_build": 87, "location": {"en": "Lyon"}})",
     [](const json::value& v) { SessionInfo::fromJson(v).location("de"); }},
    {"StoredFile", R"({"id": 12, "conversation_id": 4, "message_id": 5.5, "created_at": "2026-12-16T12:00:00Z"})",
     [](const json::value& v) { StoredFile::fromJson(v); }},
    {"Restriction", R"({"reason": "spam", "until": "2099-01-01T00:00:00Z"})",
     [](const json::value& v) { Restriction::maybe(v); }},
};

// Each entry is parsed by the throwing form of json::parse, so it has to be valid JSON. The
// integers cover distinct storage: the lowest signed 64-bit value, one that fits only an unsigned
// 64-bit integer, and one too long for either, which becomes a double. The strings look like times
// or base64 but are malformed or extreme.
constexpr const char* kHostileValues[] = {
    "null", "true", "false", "0", "-1", "1.5", "-0.0", "1e300", "-1e300", "1e999",
    "18446744073709551615", "-9223372036854775808", "123456789012345678901234567890", "\"\"", "\"x\"",
    "\"2026-13-45\"", "\"+999999-01-01T00:00:00Z\"", "\"!!!\"", "[]", "[1, \"x\", null]", "{}", "{\"a\": null}",
};

// Feeds one text to a reader. Returns false (after reporting) when something other than a clean
// refusal came out.
bool feed(const Reader& reader, std::string_view text, const json::parse_options& options = {}) {
  // Alerts decode the text they are given themselves and must never throw.
  try {
    // Runs on the raw text before the JSON check, so alerts also meet input that does not parse at
    // all.
    AdminAlert::parse(text, "fr");
  } catch (...) {
    ADD_FAILURE() << "AdminAlert::parse threw on: " << text.substr(0, 200);
    return false;
  }
  // The error-code form reports bad JSON without throwing. Such text ends here as a clean refusal,
  // which is the fate of truncated samples, and the reader is not called.
  boost::system::error_code ec;
  const json::value value = json::parse(text, ec, {}, options);
  if (ec) return true;
  try {
    // Handlers are tried in order, so the expected refusal stays ahead of the general handler that
    // reports a failure.
    reader.read(value);
  } catch (const ModelFormatError&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << reader.name << ": " << typeid(e).name() << " " << e.what() << " on: " << text.substr(0, 200);
    return false;
  }
  return true;
}

// Calls `visit` with each node of `root` in pre-order until it returns true.
bool forEachNode(json::value& root, const std::function<bool(json::value&)>& visit) {
  // Stopping on true matters when the visitor has replaced the node: going on would walk into the
  // new value's children and count nodes that the sample does not have.
  if (visit(root)) return true;
  if (root.is_object()) {
    for (auto& entry : root.get_object()) {
      if (forEachNode(entry.value(), visit)) return true;
    }
  } else if (root.is_array()) {
    for (json::value& item : root.get_array()) {
      if (forEachNode(item, visit)) return true;
    }
  }
  return false;
}

// The root counts too. The Reaction sample gives 5: the object, "emoji", "user_ids" and its two
// numbers. The walk is the one used for replacing, so every index below this count names a node.
std::size_t nodeCount(const char* text) {
  json::value v = json::parse(text);
  std::size_t count = 0;
  forEachNode(v, [&](json::value&) {
    ++count;
    return false;
  });
  return count;
}

// The other tests accept a refusal as a good result, so a sample that had stopped reading would
// leave them passing while they reached little of the reader. This one makes that visible.
TEST(ModelRobustness, SamplesRead) {
  for (const Reader& reader : kReaders) {
    SCOPED_TRACE(reader.name);
    EXPECT_NO_THROW(reader.read(json::parse(reader.sample)));
  }
}

TEST(ModelRobustness, TruncatedTexts) {
  for (const Reader& reader : kReaders) {
    const std::string_view sample(reader.sample);
    // Runs from the empty text to the whole sample, both included. A failure ends the work on this
    // reader only; the next one still gets its turn.
    for (std::size_t length = 0; length <= sample.size(); ++length) {
      if (!feed(reader, sample.substr(0, length))) break;
    }
  }
}

TEST(ModelRobustness, MutatedTexts) {
  // The fixed seed makes a run repeat the same inputs in the same build. All readers draw from one
  // sequence, so adding a reader or changing a sample also changes the mutations of those after
  // it.
  std::mt19937 random(20261216);
  // Mostly JSON punctuation, digits and letters of its keywords, so that many edits stay close to
  // valid text. The control byte and the bytes that are not complete UTF-8 test the decoder's
  // handling of strings.
  constexpr std::string_view kJsonBytes = "{}[]\",:0123456789.-+eE tfnulrs\\/\x01\xc3\xff";
  for (const Reader& reader : kReaders) {
    for (int round = 0; round < 2000; ++round) {
      std::string text(reader.sample);
      const int edits = 1 + static_cast<int>(random() % 4);
      // An erase can empty the text, and the modulo by its size would then divide by zero. Each
      // round makes 1 to 4 edits to a fresh copy of the sample.
      for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = random() % text.size();
        switch (random() % 4) {
          case 0: text[at] = kJsonBytes[random() % kJsonBytes.size()]; break;
          case 1: text.insert(at, 1, kJsonBytes[random() % kJsonBytes.size()]); break;
          case 2: text.erase(at, 1 + random() % 8); break;
          // Inserts a copy of up to 15 bytes taken from the text itself, which yields repeated
          // members and brackets out of balance.
          default: text.insert(at, text.substr(random() % text.size(), random() % 16)); break;
        }
      }
      if (!feed(reader, text)) break;
    }
  }
}

TEST(ModelRobustness, EveryMemberWithEveryHostileValue) {
  for (const Reader& reader : kReaders) {
    // Each node is replaced by each hostile value in turn, target 0 being the whole document. For
    // the Reaction sample that makes 5 nodes times 22 values, or 110 documents.
    const std::size_t nodes = nodeCount(reader.sample);
    bool ok = true;
    for (std::size_t target = 0; target < nodes && ok; ++target) {
      for (const char* hostile : kHostileValues) {
        // Parsed afresh for each value, because the replacement destroys the node and its children
        // and would shift the later indexes.
        json::value doc = json::parse(reader.sample);
        std::size_t index = 0;
        forEachNode(doc, [&](json::value& node) {
          if (index++ != target) return false;
          node = json::parse(hostile);
          return true;
        });
        // The document goes back to text because feed also tries that text as an alert. Clearing
        // `ok` ends the outer loop through its condition, while the break leaves only the inner
        // one.
        if (!(ok = feed(reader, json::serialize(doc)))) break;
      }
    }
  }
}

TEST(ModelRobustness, DeeplyNestedValues) {
  constexpr int kDepth = 3000;
  const std::string arrays = std::string(kDepth, '[') + std::string(kDepth, ']');
  const std::string objects = [] {
    std::string text;
    for (int i = 0; i < kDepth; ++i) text += "{\"a\":";
    return text + "null" + std::string(kDepth, '}');
  }();
  json::parse_options deep;
  // The extra levels leave room for the sample object that surrounds the nested value; a limit of
  // exactly kDepth would turn the document away before the reader saw it.
  deep.max_depth = kDepth + 8;

  for (const Reader& reader : kReaders) {
    const json::value sample = json::parse(reader.sample);
    const json::object* members = sample.if_object();
    // Guards the dereference below and holds each sample to being an object.
    ASSERT_NE(members, nullptr);
    for (const auto& entry : *members) {
      for (const std::string* nested : {&arrays, &objects}) {
        json::object doc = *members;
        // A marker takes the member's place and is then swapped for the nested text in the
        // serialized form. The three characters replaced are the marker and its two quotes. No
        // sample may hold the bare string "@" elsewhere, since find stops at the first match.
        doc[entry.key()] = "@";
        std::string text = json::serialize(doc);
        text.replace(text.find("\"@\""), 3, *nested);
        // The decoder's default depth limit turns it away; with the limit raised, the reader does.
        ASSERT_TRUE(feed(reader, text));
        ASSERT_TRUE(feed(reader, text, deep));
      }
    }
    // Here the nested text is the whole document, so the reader meets the depth at its root, first
    // as an array and then as an object.
    ASSERT_TRUE(feed(reader, arrays, deep));
    ASSERT_TRUE(feed(reader, objects, deep));
  }
  // feed has shown only that the alert parser does not throw on this text; here it must also give
  // no alert.
  EXPECT_FALSE(AdminAlert::parse(objects, "fr"));
}

TEST(ModelRobustness, TimeAndBase64TextsNeverThrow) {
  std::mt19937 random(7);
  // Digits, signs and separators of ISO times, so that some random texts come close to a real one,
  // plus a byte outside ASCII.
  constexpr std::string_view kTimeBytes = "0123456789-+:.,TtZz \x80";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t length = random() % 40;
    for (std::size_t i = 0; i < length; ++i) text += kTimeBytes[random() % kTimeBytes.size()];
    const std::optional<Time> t = parseIsoTime(text);
    // The random text may be an unusual spelling, so the written form is not compared with it.
    // What must hold is that formatting an accepted time and parsing it again gives the same
    // instant.
    if (t) EXPECT_EQ(parseIsoTime(formatIsoTime(*t)), t) << text;
    // The result is ignored: the decoder may accept or refuse such text, but it may not throw.
    EXPECT_NO_THROW(base64Decode(text));
  }
}

}  // namespace
}  // namespace zunt::api
