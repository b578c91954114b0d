// The per-chat pages and the export decided in plain code, on a state seeded by hand: the mute
// line, the members line, the groups offered, the export's entries and its file name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "platform/file_names.h"
#include "screens/chat_export.h"
#include "screens/chat_picker_screen.h"
#include "screens/chat_settings_pages.h"
#include "screens/settings/chat_look_pages.h"
#include "screens/starred_page.h"
#include "tests/state/store_fixture.h"
#include "widgets/message_texts.h"

namespace zunt::screens {
namespace {

using state::testing::conversation;
using state::testing::memberJson;
namespace json = boost::json;

// Takes the fields as UTC and adds the clock part as plain durations, so the instant is the same
// whatever TZ a test has set.
api::Time utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return api::Time(std::chrono::sys_days{std::chrono::year{y} / mo / d}) + std::chrono::hours(h) +
         std::chrono::minutes(mi) + std::chrono::seconds(s);
}

// TZ is process-wide, and tzset makes the C library read it again. POSIX offsets count westward,
// so the sign is reversed: "<+02>-2" is two hours ahead of UTC and "<-10>10" ten hours behind.
void useZone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

// A member has left as soon as left_at is present. The code under test asks only whether it is
// set, so one fixed time serves for every departed member.
json::object member(std::int64_t user, std::string role = "member", bool left = false) {
  json::object m = memberJson(user);
  m["role"] = role;
  if (left) m["left_at"] = state::testing::at(5);
  return m;
}

class ChatSettingsLogic : public state::testing::StoreTest {
 protected:
  // User 1 is the signed-in account throughout, which is why the expected texts call that user
  // "Vous".
  void SetUp() override {
    api::setAppLanguage("fr");
    useZone("UTC");
    signedInState(1);
  }
  // Language and zone outlive the fixture, so they are put back here even when a test stopped
  // halfway at a failed ASSERT.
  void TearDown() override {
    api::setAppLanguage("fr");
    useZone("UTC");
  }
};

TEST_F(ChatSettingsLogic, MuteLine) {
  const api::Time now = utc(2026, 12, 16, 12);
  struct Case {
    const char* zone;
    std::optional<api::Time> until;
    std::optional<std::string> shown;
  };
  // The last two rows sit at the edges of year 9999. In their own zones they fall in 9998 and
  // 10000, yet both must read as a mute without end, because the year is taken in UTC.
  const Case cases[] = {
      {"UTC", std::nullopt, std::nullopt},
      {"UTC", utc(2026, 12, 16, 11), std::nullopt},  // over: the switch is off
      {"<-10>10", utc(9999, 1, 1), "Toujours"},      // 31 December 9998 in that zone
      {"<+14>-14", utc(9999, 12, 31, 23, 59, 59), "Toujours"},
  };
  for (const Case& c : cases) {
    useZone(c.zone);
    // Both sides are optionals, so an expected nullopt matches only a missing line and not an
    // empty string.
    EXPECT_EQ(muteSubtitle(c.until, now, "fr"), c.shown) << c.zone;
  }
  useZone("UTC");
  // The end is 16 hours after now and in an ordinary year, so it takes the dated wording. Only the
  // prefix is checked, leaving the date's exact format free.
  const auto dated = muteSubtitle(utc(2026, 12, 17, 4), now, "fr");
  ASSERT_TRUE(dated);
  EXPECT_EQ(dated->rfind("Jusqu'au ", 0), 0u) << *dated;
  // -1 stands for a mute without end. The others are seconds: 28800 is 8 x 3600, and 604800 is 7 x
  // 86400, worded as a week and not as seven days.
  EXPECT_EQ(muteLabel(-1), "Toujours");
  EXPECT_EQ(muteLabel(28800), "8 heures");
  EXPECT_EQ(muteLabel(604800), "1 semaine");
}

TEST_F(ChatSettingsLogic, MembersLineAndGroupsOffered) {
  state->_upsertConversation(conversation(1, {member(1), member(2)}));
  // Both other members have left this group, so its line comes down to "Vous". It also counts
  // below as a group that user 1 owns and that user 5 was never in.
  state->_upsertConversation(conversation(2, {member(1, "owner"), member(2, "member", true), member(3, "member", true)}, "group"));
  EXPECT_EQ(membersLine(*state, state->conversations.at(1)), "Vous, U2");
  EXPECT_EQ(membersLine(*state, state->conversations.at(2)), "Vous");

  // User 5: active in 10, left 11 and 12, absent from 13 where I am a plain member.
  state->_upsertConversation(conversation(10, {member(1, "owner"), member(5)}, "group", 1));
  state->_upsertConversation(conversation(11, {member(1, "admin"), member(5, "member", true)}, "group", 2));
  state->_upsertConversation(conversation(12, {member(1, "owner"), member(5, "member", true)}, "group", 3));
  state->_upsertConversation(conversation(13, {member(1), member(2)}, "group", 4));
  std::vector<std::int64_t> offered;
  for (const api::Conversation* c : groupsToAddTo(*state, 5)) offered.push_back(c->id);
  // Group 10 is out because user 5 is still active there, and 13 because user 1 has no managing
  // role. Having left 11 and 12 doesn't bar user 5 from being added again. Group 2, given no
  // activity value, comes last.
  EXPECT_EQ(offered, (std::vector<std::int64_t>{12, 11, 2})) << "latest activity first, where I manage";
  state->_upsertConversation(conversation(14, {member(1, "owner"), member(6)}, "group"));
  offered.clear();
  for (const api::Conversation* c : groupsToAddTo(*state, 6)) offered.push_back(c->id);
  // User 6 is active only in the new group 14, so 10 is offered this time, between 11 and 2 by its
  // activity.
  EXPECT_EQ(offered, (std::vector<std::int64_t>{12, 11, 10, 2}));
  // The three cases are a one-to-one chat, open to both members, a group where user 1 is admin,
  // and one where user 1 is a plain member.
  EXPECT_TRUE(mayChangeEphemeral(*state, state->conversations.at(1)));
  EXPECT_TRUE(mayChangeEphemeral(*state, state->conversations.at(11)));
  EXPECT_FALSE(mayChangeEphemeral(*state, state->conversations.at(13)));
}

class ChatExportText : public ChatSettingsLogic {
 protected:
  // The base set-up must run first, since it prepares the state that the conversation goes into.
  // User 2 gets a display name here, while user 1 keeps the fixture's, exported as "Me".
  void SetUp() override {
    ChatSettingsLogic::SetUp();
    json::object alice = memberJson(2);
    alice["display_name"] = "Alice";
    state->_upsertConversation(conversation(7, {memberJson(1), alice}));
  }
  // Builds a text from user 2, sent the given number of minutes after 21:05 UTC. The entries of
  // fields are written last, so they replace the defaults, including kind and sender_id.
  api::Message make(std::int64_t id, int minute, json::object fields) {
    json::object m{{"id", id},     {"conversation_id", 7},
                   {"sender_id", 2}, {"kind", "text"},
                   {"text", ""},   {"created_at", api::formatIsoTime(utc(2026, 12, 16, 21, 5) + std::chrono::minutes(minute))},
                   {"seq", id}};
    for (auto& [k, v] : fields) m[k] = v;
    return api::Message::fromJson(m);
  }
  // Ids start again at 100 on each call and the type is image/jpeg even for a voice file. The
  // expected export shows nothing of an attachment but its name.
  static json::array files(std::initializer_list<const char*> names) {
    json::array out;
    std::int64_t id = 100;
    for (const char* n : names) out.push_back(json::object{{"id", id++}, {"name", n}, {"mime", "image/jpeg"}});
    return out;
  }
  // The export's clock is fixed at midnight after the messages, which decides what has expired by
  // then.
  std::string text(std::string_view lang = "fr") {
    return chatExportText(*state, 7, lang, utc(2026, 12, 17));
  }
};

TEST_F(ChatExportText, Entries) {
  const json::object sealedBody{{"epoch", 1}, {"device_id", 1}, {"version", 1}, {"ciphertext", "AA=="},
                                {"signature", "AA=="}};
  const std::string ownerChanged = R"({"event":"ephemeral_changed","seconds":86400})";
  // Four messages must leave no line: 8 is deleted, 9 expired at 23:00, an hour before the
  // export's clock, 11 carries an unknown event, and the negative id added below is still pending.
  // So 21:12, 21:13, 21:15 and 21:16 are missing from the expected text.
  std::vector<api::Message> held = {
      make(1, 0, {{"text", "texte"}}),
      make(2, 1, {{"kind", "system"}, {"text", ownerChanged}}),
      make(3, 2, {{"kind", "photo"}, {"text", "légende"}, {"attachments", files({"a.jpg"})}}),
      make(4, 3, {{"kind", "photo"}, {"attachments", files({"a.jpg"})}}),
      make(5, 4, {{"kind", "voice"}, {"attachments", files({"vocal.m4a"})}, {"sender_id", 1}}),
      make(6, 5, {{"e2ee", sealedBody}, {"e2ee_state", "pending"}}),
      make(7, 6, {{"text", "ligne 1\nligne 2"}}),
      make(8, 7, {{"text", "effacé"}, {"deleted_at", api::formatIsoTime(utc(2026, 12, 16, 22))}}),
      make(9, 8, {{"text", "disparu"}, {"expires_at", api::formatIsoTime(utc(2026, 12, 16, 23))}}),
      make(10, 9, {{"kind", "system"}, {"text", ownerChanged}, {"e2ee", sealedBody}, {"e2ee_state", "open"}}),
      make(11, 10, {{"kind", "system"}, {"text", R"({"event":"unknown_thing"})"}}),
  };
  held.push_back(make(-3, 11, {{"text", "en attente"}}));
  // The state gets a copy, so held can still be used to work out the expected system line and
  // locked preview.
  state->_messages[7] = held;
  const std::string sealedPreview = widgets::messagePreview(*state, held[5]);
  // System lines carry no sender, and the second line of a multi-line text has no prefix. Message
  // 10 has the same JSON as message 2 but came encrypted, so it is printed as Alice's raw text and
  // not worded as a system event.
  const std::string expected =
      "16.12.2026 21:05 - Alice : texte\n"
      "16.12.2026 21:06 - " + widgets::systemText(*state, held[1]) + "\n"
      "16.12.2026 21:07 - Alice : légende <a.jpg>\n"
      "16.12.2026 21:08 - Alice : <a.jpg>\n"
      "16.12.2026 21:09 - Me : <vocal.m4a>\n"
      "16.12.2026 21:10 - Alice : " + sealedPreview + "\n"
      "16.12.2026 21:11 - Alice : ligne 1\nligne 2\n"
      "16.12.2026 21:14 - Alice : " + ownerChanged + "\n";
  EXPECT_EQ(text(), expected);
  // The expected text took this preview from the same helper, so it alone couldn't show that the
  // locked wording is there.
  EXPECT_NE(sealedPreview.find(l10n::tr("e2ee_locked_preview")), std::string::npos)
      << "the locked message's preview: " << sealedPreview;
  // The first line is 32 characters long, newline included. English drops the space before the
  // colon and keeps the date format.
  EXPECT_EQ(text("en").substr(0, 32), "16.12.2026 21:05 - Alice: texte\n");
  useZone("<+02>-2");
  EXPECT_EQ(text().substr(0, 19), "16.12.2026 23:05 - ") << "local time";
  state->_messages[7].clear();
  // A chat without messages still exports one newline, not an empty string.
  EXPECT_EQ(text(), "\n");
}

TEST_F(ChatSettingsLogic, StarredRowsByPage) {
  api::Conversation group = conversation(2, {member(1), member(3)}, "group");
  group.title = "Ski";
  state->_upsertConversation(group);
  state->_upsertConversation(conversation(4, {member(1), member(4)}));
  state->_upsertConversation(conversation(5, {member(1), member(5)}));
  auto message = [](std::int64_t id, std::int64_t chat, std::int64_t sender, int minute, bool deleted = false) {
    json::object m = state::testing::messageJson(id, chat, sender, minute);
    if (deleted) m["deleted_at"] = state::testing::at(minute + 1);
    return api::Message::fromJson(m);
  };
  // The arguments are id, chat, sender and minute. Message 21 is starred but deleted and 42 was
  // never starred, so neither may appear in a list.
  state->_messages[2] = {message(20, 2, 3, 1), message(21, 2, 1, 2, true)};
  state->_messages[4] = {message(40, 4, 1, 3), message(41, 4, 4, 4), message(42, 4, 4, 5)};
  state->_messages[5] = {message(50, 5, 5, 6)};
  state->starredIds = {20, 21, 40, 41, 50};
  state->lockedIds = {5};
  state->locksOpen = true;  // even open, the all-chats page leaves the locked chat out
  auto summary = [&](std::optional<std::int64_t> chat) {
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (const StarredRow& row : starredRows(*state, chat)) out.emplace_back(row.messageId, row.label);
    return out;
  };
  using Rows = std::vector<std::pair<std::int64_t, std::string>>;
  // Rows run newest first, by minutes 4, 3 and 1. Across chats the label must place the message:
  // the sender alone for a received one-to-one message, the recipient added for one's own, the
  // group's title before its sender.
  EXPECT_EQ(summary(std::nullopt),
            (Rows{{41, "U4"}, {40, "Vous \u203A U4"}, {20, "Ski \u00B7 U3"}}));
  // Within one chat the title would be redundant, so the label is the sender alone.
  EXPECT_EQ(summary(2), (Rows{{20, "U3"}}));
  EXPECT_EQ(summary(5), (Rows{{50, "U5"}})) << "one chat's page shows it, locked or not";
  state->starredIds.clear();
  EXPECT_TRUE(summary(std::nullopt).empty());
}

TEST_F(ChatSettingsLogic, PickerOffers) {
  auto named = [](std::int64_t user, const char* name) {
    json::object m = member(user);
    m["display_name"] = name;
    return m;
  };
  auto contact = [&](std::int64_t id, const char* name) {
    api::UserInfo user;
    user.id = id;
    user.username = "u" + std::to_string(id);
    user.displayName = name;
    state->contacts[id] = user;
  };
  contact(2, "Alice");
  contact(3, "alice.b");
  contact(4, "Bob");
  contact(5, "Carl");
  contact(6, "Dan");
  contact(7, "Éve");
  state->_upsertConversation(conversation(10, {member(1), named(2, "Alice")}));
  state->_upsertConversation(conversation(11, {member(1), named(4, "Bob")}));
  state->_upsertConversation(conversation(12, {member(1), named(6, "Dan")}));  // never written: not listed
  state->_upsertConversation(conversation(13, {member(1), named(7, "Éve")}));
  api::Conversation group = conversation(20, {member(1), named(2, "Alice Martin"), named(3, "alice.b")}, "group");
  group.title = "Ski";
  // Index 2 is alice.b, and any time at all marks that member as gone. The group's subtitle then
  // keeps only "Alice", the first name of Alice Martin.
  group.members[2].leftAt = group.members[0].joinedAt;
  state->_upsertConversation(group);
  state->_upsertConversation(conversation(30, {member(1)}, "system"));
  state->_messages[10] = {state::testing::message(100, 10, 2, 3)};
  state->_messages[11] = {state::testing::message(110, 11, 4, 4)};
  state->_messages[13] = {state::testing::message(130, 13, 7, 2)};
  // The service's chat has the latest message, so it would head the list if it were not excluded
  // by type.
  state->_messages[30] = {state::testing::message(300, 30, 1, 9)};
  state->lockedIds = {11};
  state->blockedIds = {5};
  auto offered = [&](const std::string& query, const ConversationFilter& filter) {
    const PickerLists lists = pickerLists(*state, query, filter);
    std::vector<std::string> out;
    for (const PickerChat& chat : lists.chats) out.push_back("chat " + chat.title + (chat.subtitle.empty() ? "" : " (" + chat.subtitle + ")"));
    for (const PickerContact& c : lists.contacts) out.push_back("contact " + c.name);
    return out;
  };
  using Names = std::vector<std::string>;
  // Bob's chat is locked, which hides him as a contact too, and Carl is blocked. Dan's chat has no
  // message, so he is offered as a contact instead. The group is listed without one.
  EXPECT_EQ(offered("", nullptr), (Names{"chat Alice", "chat Éve", "chat Ski (Alice)", "contact alice.b", "contact Dan"}));
  state->favoriteIds = {13};
  const ConversationFilter notFavourite = [&](const api::Conversation& c) { return !state->isFavorite(c.id); };
  // Refusing Éve's chat must not bring her back among the contacts.
  EXPECT_EQ(offered("", notFavourite), (Names{"chat Alice", "chat Ski (Alice)", "contact alice.b", "contact Dan"}));
  EXPECT_EQ(pickerQuery("  ALI "), "ali");
  EXPECT_EQ(pickerQuery(" ÉVE"), "éve");
  // The group is absent although its subtitle reads "Alice": the query is matched against the
  // title, not the subtitle.
  EXPECT_EQ(offered(pickerQuery(" ALI "), nullptr), (Names{"chat Alice", "contact alice.b"}));
  EXPECT_EQ(offered(pickerQuery("ÉV"), nullptr), (Names{"chat Éve"}));
  EXPECT_TRUE(offered("zzz", nullptr).empty());

  std::vector<PickEntry> selection;
  toggleEntry(selection, {20, "Ski", std::nullopt});
  toggleEntry(selection, {std::nullopt, "Dan", 6});
  toggleEntry(selection, {20, "renamed", std::nullopt});  // the same entry: names are not compared
  // The third toggle removed the first entry, leaving Dan. ASSERT stops the test here, as indexing
  // an empty vector would be undefined.
  ASSERT_EQ(selection.size(), 1u);
  EXPECT_EQ(selection[0].userId, 6);
}

// Runs without the fixture, so it sets the language itself. A "color:" prefix is dropped before
// the text is looked up: "color:plum" gives wp_plum.
TEST(WallpaperLabel, ByValue) {
  api::setAppLanguage("fr");
  EXPECT_EQ(wallpaperLabel(""), l10n::tr("wp_default"));
  EXPECT_EQ(wallpaperLabel("photo"), l10n::tr("wp_photo"));
  EXPECT_EQ(wallpaperLabel("color:plum"), l10n::tr("wp_plum"));
  EXPECT_EQ(wallpaperLabel("dunes"), l10n::tr("wp_dunes"));
  EXPECT_NE(wallpaperLabel("dunes"), "wp_dunes") << "a text of the table, not its key";
}

TEST(ChatExportFileName, ReplacesAndFits) {
  EXPECT_EQ(chatExportFileName("a/b:c"), "Parlivox - a_b_c.txt");
  // Each of the seven forbidden characters becomes its own underscore, so runs are not merged.
  // Control characters, in the next check, are removed without a replacement.
  EXPECT_EQ(chatExportFileName(R"(x\*?"<>|y)"), "Parlivox - x_______y.txt");
  EXPECT_EQ(chatExportFileName("a\nb\x07"), "Parlivox - ab.txt");
  std::string emoji;
  // One hundred emoji of four UTF-8 bytes each make 400 bytes, enough to force a cut.
  for (int i = 0; i < 100; ++i) emoji += "\xF0\x9F\x98\x80";
  const std::string name = chatExportFileName(emoji);
  EXPECT_LE(name.size(), platform::kMaxFileNameBytes);
  EXPECT_EQ(name.substr(name.size() - 4), ".txt");
  // Without the fixed prefix and the extension, what remains must be a whole number of four-byte
  // characters. A remainder would mean a cut inside one, leaving invalid UTF-8.
  EXPECT_EQ((name.size() - 4 - std::string("Parlivox - ").size()) % 4, 0u) << "cut between characters";
}

}  // namespace
}  // namespace zunt::screens
