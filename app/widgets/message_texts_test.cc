/*
 * Checks the texts that stand for messages, mostly through tables whose rows name a case, its
 * input and the expected French line. The fixture signs in user 1 and holds two conversations, a
 * group with members 1 to 3 and a system one, so sender 1 is the viewer and sender 2 somebody
 * else. Messages are built from JSON through the same model parser for each row. The duration and
 * label tests need no state and stand outside the fixture.
 */
#include "widgets/message_texts.h"

#include <gtest/gtest.h>

#include "api/models/app_language.h"
#include "state/message_search.h"
#include "tests/state/store_fixture.h"

namespace zunt::widgets {
namespace {

using state::testing::at;
using state::testing::conversation;
using state::testing::memberJson;
namespace json = boost::json;

// The values are placeholders that give the message an encrypted part; no row here decrypts them.
// `migrated_by` is what separates an event the service wrote from one a member sealed, as the
// expectations of the migrated row show.
json::object sealedPayload(bool migrated) {
  json::object e2ee{{"epoch", 1}, {"device_id", 1}, {"version", 1}, {"ciphertext", "AA=="}, {"signature", "AA=="}};
  if (migrated) e2ee["migrated_by"] = 2;
  return e2ee;
}

// Conversation 1 is the ordinary case and conversation 9 the system one, where an alert counts as
// the service's even though it has a sender. The names come out as "U1", "U2" and "U3" in the
// expected texts.
class MessageTexts : public state::testing::StoreTest {
 protected:
  void SetUp() override {
    // The expected sentences are French, so the language is set before each test and set again
    // after it.
    api::setAppLanguage("fr");
    signedInState(1);
    state->_upsertConversation(conversation(1, {memberJson(1), memberJson(2), memberJson(3)}, "group"));
    state->_upsertConversation(conversation(9, {memberJson(1)}, "system"));
  }
  void TearDown() override { api::setAppLanguage("fr"); }

  // Starts from a plain, empty text message of user 2 in conversation 1 and lets the given fields
  // replace or extend it, so a row states only what matters to it.
  static api::Message make(json::object fields) {
    json::object m{{"id", 10}, {"conversation_id", 1}, {"sender_id", 2}, {"kind", "text"}, {"text", ""},
                   {"created_at", at(0)}};
    for (auto& [k, v] : fields) m[k] = v;
    // A null sender means no sender: the key is removed, so the model sees it as absent and not as
    // null.
    if (m.contains("sender_id") && m["sender_id"].is_null()) m.erase("sender_id");
    return api::Message::fromJson(m);
  }
  // The default sender is not the viewer, which gives the sentences that name the actor; passing 1
  // gives those with "Vous" or the caller's side of a call.
  static api::Message event(std::string payload, std::int64_t sender = 2) {
    return make({{"kind", "system"}, {"text", payload}, {"sender_id", sender}});
  }
};

// Covers the fallbacks as much as the sentences: fields that are missing, of another type or out
// of range must still give a readable line.
TEST_F(MessageTexts, SystemSentences) {
  struct Case {
    const char* name;
    const char* payload;
    std::int64_t sender;
    const char* text;
  };
  // In [3, 99, "3"] only the first id names a member: 99 is unknown and "3" is text, so both
  // become "?". The id 3.7 is cut to 3 and finds U3. A duration of 125.9 is cut to 125 = 2 * 60 +
  // 5, while 10,000,000 is just out of range and leaves the sentence without a duration. The
  // seconds "60" count as 0, hence the "off" sentence.
  const Case cases[] = {
      {"ephemeral custom", R"({"event":"ephemeral_changed","seconds":7200})", 2,
       "U2 a activé les messages éphémères (2 heures)"},
      {"ephemeral off", R"({"event":"ephemeral_changed","seconds":0})", 2, "U2 a désactivé les messages éphémères"},
      {"ephemeral seconds as text", R"({"event":"ephemeral_changed","seconds":"60"})", 2,
       "U2 a désactivé les messages éphémères"},
      {"own event", R"({"event":"group_created","title":"Ski"})", 1, "Vous avez créé le groupe « Ski »"},
      {"no title", R"({"event":"title_changed"})", 2, "U2 a renommé le groupe en «  »"},
      {"title of another type", R"({"event":"title_changed","title":5})", 2, "U2 a renommé le groupe en «  »"},
      {"nobody added", R"({"event":"members_added"})", 2, "U2 a ajouté "},
      {"unknown ids", R"({"event":"members_added","user_ids":[3,99,"3"]})", 2, "U2 a ajouté U3, ?, ?"},
      {"id as text", R"({"event":"member_removed","user_id":"3"})", 2, "U2 a retiré ?"},
      {"fractional id", R"({"event":"owner_changed","user_id":3.7})", 2, "U2 a désigné U3 propriétaire du groupe"},
      {"completed, no duration", R"({"event":"call","outcome":"completed","duration_seconds":0})", 2, "Appel vocal"},
      {"negative duration", R"({"event":"call","outcome":"completed","duration_seconds":-5})", 2, "Appel vocal"},
      {"too long", R"({"event":"call","outcome":"completed","duration_seconds":10000000})", 2, "Appel vocal"},
      {"duration as text", R"({"event":"call","outcome":"completed","duration_seconds":"12"})", 2, "Appel vocal"},
      {"video, no duration", R"({"event":"call","video":true,"outcome":"completed"})", 2, "Appel vidéo"},
      {"with duration", R"({"event":"call","outcome":"completed","duration_seconds":125.9})", 2,
       "Appel vocal (2 min 05 s)"},
      {"missed, caller", R"({"event":"call","outcome":"missed"})", 1, "Appel sans réponse"},
      {"missed, callee", R"({"event":"call","outcome":"missed"})", 2, "Appel manqué"},
      {"cancelled, callee", R"({"event":"call","outcome":"cancelled"})", 2, "Appel manqué"},
      {"video failed", R"({"event":"call","video":true,"outcome":"failed"})", 2, "Échec de l'appel vidéo"},
      {"group, not joined", R"({"event":"call","group":true,"outcome":"completed","participants":[2,3]})", 2,
       "Appel de groupe manqué"},
      {"video group, not joined",
       R"({"event":"call","group":true,"video":true,"outcome":"completed","participants":[2]})", 2,
       "Appel de groupe manqué"},
      {"group, joined",
       R"({"event":"call","group":true,"outcome":"completed","participants":[1,2],"duration_seconds":60})", 2,
       "Appel vocal de groupe (1 min)"},
      {"group, unanswered", R"({"event":"call","group":true,"outcome":"missed"})", 1, "Appel de groupe sans réponse"},
      {"not an object", "Bonjour", 2, "Bonjour"},
      {"unknown event", R"({"event":"poll_closed"})", 2, ""},
  };
  for (const Case& c : cases) {
    // Puts the row's name into a failure message, since all rows share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(systemText(*state, event(c.payload, c.sender)), c.text);
  }
}

// Message 12 is the newer one but has no sentence, so the search steps back to 11. Conversation 2
// was never added and gives no message at all.
TEST_F(MessageTexts, AnUnknownEventIsBlankAndPassedOver) {
  state->_upsertMessage(make({{"id", 11}, {"text", "Salut"}}));
  state->_upsertMessage(make({{"id", 12}, {"kind", "system"}, {"text", R"({"event":"poll_closed"})"}}));
  EXPECT_TRUE(isBlankSystemMessage(*state, state->messages(1).back()));
  // Stops the test on null, because the next line reads through the pointer.
  ASSERT_NE(lastShownMessage(*state, 1), nullptr);
  EXPECT_EQ(lastShownMessage(*state, 1)->id, 11);
  EXPECT_EQ(lastShownMessage(*state, 2), nullptr);
}

// The call values sit on the borders between the formats: 59 and 60, 120 and 125, and the full
// hour, which keeps its "00 min".
TEST(Durations, CallsAndVoice) {
  const std::pair<std::int64_t, const char*> calls[] = {{3725, "1 h 02 min"}, {3600, "1 h 00 min"}, {125, "2 min 05 s"},
                                                        {120, "2 min"},      {60, "1 min"},         {59, "59 s"}};
  for (const auto& [seconds, text] : calls) EXPECT_EQ(formatCallDuration(seconds), text) << seconds;
  EXPECT_EQ(formatVoiceDuration(std::chrono::milliseconds(65'900)), "1:05");
  EXPECT_EQ(formatVoiceDuration(std::chrono::milliseconds(0)), "0:00");
  // An hour of voice stays in minutes, unlike a call of the same length.
  EXPECT_EQ(formatVoiceDuration(std::chrono::seconds(3600)), "60:00");
}

TEST_F(MessageTexts, Previews) {
  // The name is the same for each type, so "plan.svg" in a preview shows that the attachment was
  // treated as a plain file.
  const auto attachment = [](const char* mime, std::int64_t durationMs = 0) {
    return json::array{json::object{{"id", 1}, {"name", "plan.svg"}, {"mime", mime}, {"duration_ms", durationMs}}};
  };
  json::object unreadable{{"e2ee", sealedPayload(false)}, {"e2ee_state", "pending"}};
  struct Case {
    const char* name;
    json::object fields;
    const char* preview;
    const char* withoutEmoji;
    std::optional<std::string_view> icon;
  };
  // Several rows carry two properties at once to fix which one wins: the deleted message is also
  // unreadable, the unreadable one is also a system event, and the captioned voice message keeps
  // its "mic" while its line shows the caption. Three blanks are text and stay as they are. 65,900
  // ms shows as 1:05, and 0 ms adds no brackets.
  const Case cases[] = {
      {"deleted before unreadable",
       {{"deleted_at", at(1)}, {"e2ee", sealedPayload(false)}, {"e2ee_state", "pending"}},
       "Message supprimé", "Message supprimé", "block"},
      {"unreadable before the kind",
       {{"kind", "system"}, {"e2ee", sealedPayload(false)}, {"e2ee_state", "pending"}},
       "🔒 Message chiffré", "🔒 Message chiffré", "lock_outline"},
      {"two lines", {{"text", "un\ndeux"}}, "un deux", "un deux", std::nullopt},
      {"blanks kept", {{"text", "   "}}, "   ", "   ", std::nullopt},
      {"voice with a caption", {{"kind", "voice"}, {"text", "écoute"}, {"attachments", attachment("audio/mp4", 5000)}},
       "écoute", "écoute", "mic"},
      {"voice without duration", {{"kind", "voice"}, {"attachments", attachment("audio/mp4", 0)}},
       "🎤 Message vocal", "Message vocal", "mic"},
      {"voice with duration", {{"kind", "voice"}, {"attachments", attachment("audio/mp4", 65'900)}},
       "🎤 Message vocal (1:05)", "Message vocal (1:05)", "mic"},
      {"photo", {{"attachments", attachment("image/webp")}}, "📷 Photo", "Photo", "photo_camera"},
      {"video", {{"attachments", attachment("video/mp4")}}, "🎬 Vidéo", "Vidéo", "videocam"},
      {"svg is a file", {{"attachments", attachment("image/svg+xml")}}, "📎 plan.svg", "plan.svg", "description"},
      {"nothing", {}, "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const api::Message m = make(c.fields);
    // The same message is read in three ways; the second line must differ from the first only by
    // the leading kind emoji. The lock in the unreadable row belongs to the translated text, so it
    // stays in both.
    EXPECT_EQ(messagePreview(*state, m), c.preview);
    EXPECT_EQ(messagePreview(*state, m, false), c.withoutEmoji);
    EXPECT_EQ(messagePreviewIcon(m), c.icon);
  }
}

// Only the service speaks in the service's voice: a member's sealed event or alert is the text it
// holds, shown, previewed, searched and listed like any message.
TEST_F(MessageTexts, OnlyTheServiceSpeaksAsTheService) {
  // "bienvenue" occurs only in this text and "owner" only in the next one, which the search check
  // below depends on.
  const std::string alertText =
      R"({"event":"admin_alert","kind":"welcome","texts":{"fr":{"title":"Bienvenue","body":"https://x.org"}}})";
  const std::string ownerChanged = R"({"event":"owner_changed","user_id":2})";
  struct Case {
    const char* name;
    json::object fields;
    bool service;
    std::string preview;
  };
  // The same two texts appear with and without the service's voice. A sealed payload makes them
  // the member's, unless it was migrated; an alert is the service's when it has no sender or lies
  // in conversation 9. In the event rows user 2 is both the sender and the new owner, so U2 is
  // named twice.
  const Case cases[] = {
      {"member's sealed alert",
       {{"kind", "alert"}, {"text", alertText}, {"e2ee", sealedPayload(false)}, {"e2ee_state", "open"}}, false,
       alertText},
      {"member's sealed event",
       {{"kind", "system"}, {"text", ownerChanged}, {"e2ee", sealedPayload(false)}, {"e2ee_state", "open"}}, false,
       ownerChanged},
      {"migrated event",
       {{"kind", "system"}, {"text", ownerChanged}, {"e2ee", sealedPayload(true)}, {"e2ee_state", "open"}}, true,
       "U2 a désigné U2 propriétaire du groupe"},
      {"plain event", {{"kind", "system"}, {"text", ownerChanged}}, true, "U2 a désigné U2 propriétaire du groupe"},
      {"alert without sender", {{"kind", "alert"}, {"text", alertText}, {"sender_id", nullptr}}, true, "Bienvenue"},
      {"alert in the system conversation", {{"kind", "alert"}, {"text", alertText}, {"conversation_id", 9}}, true,
       "Bienvenue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const api::Message m = make(c.fields);
    EXPECT_EQ(isServiceMessage(*state, m), c.service);
    EXPECT_EQ(messagePreview(*state, m), c.preview);
    EXPECT_FALSE(isBlankSystemMessage(*state, m));
    // The search gets no state, so the list itself says whether it belongs to the system
    // conversation.
    const state::SearchList list{std::span(&m, 1), m.conversationId == 9};
    // Each text matches exactly one of the two words, so the sizes add up to 1 for a member's
    // message. For the service's messages neither word may match the raw payload, and the sum is
    // 0.
    EXPECT_EQ(state::searchMessages(std::span(&list, 1), "owner").size() +
                  state::searchMessages(std::span(&list, 1), "bienvenue").size(),
              c.service ? 0u : 1u);
  }
  // A member's alert that is no alert at all is still the member's text, never blank.
  state->_upsertMessage(make({{"id", 20}, {"kind", "alert"}, {"text", "pas une alerte"}}));
  // Text that is no JSON would make a service alert blank; as a member's message it must be found
  // as the newest one.
  ASSERT_NE(lastShownMessage(*state, 1), nullptr);
  EXPECT_EQ(lastShownMessage(*state, 1)->id, 20);
}

// Runs without the fixture, so it sets the language itself. 86400 has its own text and 7200 does
// not: it goes through the custom form as 7200 / 3600 = 2.
TEST(EphemeralLabel, ExactValuesElseHours) {
  api::setAppLanguage("fr");
  EXPECT_EQ(ephemeralLabel(0), "Désactivés");
  EXPECT_EQ(ephemeralLabel(86400), "24 heures");
  EXPECT_EQ(ephemeralLabel(7200), "2 heures");
}

}  // namespace
}  // namespace zunt::widgets
