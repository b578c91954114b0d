// The demo seeding against the loopback server: the helper runs as scripts/run runs it, then a
// client opens demo1's profile as the desktop client would and finds the seeded history, and
// Alice Martin as the profile, starred and favourite pages show her.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <set>

#include "api/models/app_language.h"
#include "platform/file_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "state/app_state.h"
#include "storage/test_support.h"
#include "tests/support/loop.h"
#include "tests/support/process.h"
#include "testserver/demo_accounts.h"
#include "testserver/test_server.h"
#include "widgets/message_texts.h"

namespace zunt {
namespace {

using testing::runUntilDone;

TEST(DemoSeed, DemoOneStartsOnTheSeededHistoryAndCanWrite) {
  testserver::TestServer server;
  server.state().seedHooks = true;
  const auto demos = testserver::seedDemoAccounts(server.state(), 2);
  const auto people = testserver::seedPeopleWithoutClient(server.state());
  server.listen();
  storage::testing::TempDir dir;
  const std::filesystem::path input = dir.path() / "input";
  {
    std::ofstream out(input);
    for (std::size_t i = 0; i < demos.size(); ++i)
      out << (dir.path() / ("p" + std::to_string(i + 1))).string() << ' ' << demos[i].token << '\n';
    for (const auto& person : people) out << "person:" << person.name << ' ' << person.token << '\n';
  }
  testing::ChildProcess seeder({ZUNT_DEMO_SEED, server.origin(), input.string()});
  const auto status = seeder.waitExit(120'000);
  ASSERT_EQ(status, 0) << seeder.stderrText();

  // demo1's profile as the client finds it: its preferences and store, the keyring's entries.
  const std::filesystem::path support = dir.path() / "p1" / "data" / "app.brelwood.zunt";
  platform::FilePreferences prefs(support / "shared_preferences.json");
  secure_storage::MemorySecureStore secure;
  {
    std::ifstream secrets(dir.path() / "p1" / "seed-secrets");
    std::string key, value;
    while (secrets >> key >> value) runUntilDone(secure.write(key, value));
  }
  api::ApiClient api(server.origin());
  state::AppStateServices services{secure};
  services.localStoreDirectory = support / "talvo_local";
  services.systemLocales = [] { return std::vector<std::string>{"fr_FR.UTF-8"}; };
  state::AppState app(api, prefs, std::move(services));
  runUntilDone(app.init());
  ASSERT_TRUE(testing::runLoopUntil([&] { return app.connected; }));
  ASSERT_TRUE(app.me);
  EXPECT_FALSE(app.recoveryKeyUnconfirmed());

  api::setAppLanguage("fr");
  std::map<std::string, std::string> previews;
  std::map<std::string, std::int64_t> byTitle;
  for (const api::Conversation* c : app.sortedConversations()) {
    const api::Message* last = widgets::lastShownMessage(app, c->id);
    ASSERT_NE(last, nullptr) << c->kind;
    const std::string title = c->displayTitle(app.myId());
    byTitle[title] = c->id;
    if (title != "Pique-nique de juin") previews[title] = widgets::messagePreview(app, *last, false);
  }
  EXPECT_EQ(previews, (std::map<std::string, std::string>{
                          {"Demo 2", "Oui, à tout à l'heure !"},
                          {"Les démos et leurs essais", "Vous avez renommé le groupe en « Les démos et leurs essais »"},
                          {"Alice Martin", "Je suis en route, j'arrive dans 20 min."},
                          {"Parlivox \u00B7 Syst\u00E8me", "Bienvenue sur le serveur local"}}));

  // What the profile shows of Alice Martin: a contact with a status, last seen an hour ago; her
  // chat of 30 messages with links, two starred, muted for 8 hours, a favourite; a group with her.
  ASSERT_TRUE(byTitle.contains("Alice Martin"));
  const std::int64_t alice = byTitle.at("Alice Martin");
  const api::Member* her = app.conversations.at(alice).other(app.myId());
  ASSERT_NE(her, nullptr);
  ASSERT_TRUE(app.contacts.contains(her->userId));
  const api::UserInfo& contact = app.contacts.at(her->userId);
  EXPECT_FALSE(contact.status.empty());
  ASSERT_TRUE(contact.lastSeenAt);
  const auto seenAgo = std::chrono::duration_cast<std::chrono::minutes>(api::timeNow() - *contact.lastSeenAt);
  EXPECT_NEAR(static_cast<double>(seenAgo.count()), 60.0, 5.0);
  EXPECT_EQ(app.messages(alice).size(), 30u);
  EXPECT_EQ(app.starredMessages(alice).size(), 2u);
  EXPECT_TRUE(app.isMuted(alice));
  EXPECT_LE(app.mutes.at(alice) - api::timeNow(), std::chrono::hours(8));
  EXPECT_TRUE(app.isFavorite(alice));
  EXPECT_EQ(app.conversations.at(byTitle.at("Demo 2")).ephemeralSeconds, 86400);
  ASSERT_TRUE(byTitle.contains("Pique-nique de juin"));
  EXPECT_NE(app.conversations.at(byTitle.at("Pique-nique de juin")).member(her->userId), nullptr);
  EXPECT_EQ(app.conversations.at(byTitle.at("Les démos et leurs essais")).member(her->userId), nullptr);

  // The history spans two days, its texts sealed by their senders and opened here.
  const api::Conversation* group = &app.conversations.at(byTitle.at("Les démos et leurs essais"));
  const auto& held = app.messages(group->id);
  ASSERT_GE(held.size(), 6u);
  EXPECT_GE(held.back().createdAt - held.front().createdAt, std::chrono::hours(24));
  int sealed = 0;
  for (const api::Message& m : held)
    if (m.kind == "text") {
      EXPECT_EQ(m.e2eeState, api::E2EEState::open) << m.id;
      sealed += m.e2ee.has_value();
    }
  EXPECT_GE(sealed, 4);

  // A newcomer writes at once.
  const std::int64_t direct = byTitle.at("Demo 2");
  runUntilDone(app.sendText(direct, "Me voici"));
  EXPECT_GT(app.messages(direct).back().id, 0);
  EXPECT_EQ(app.messages(direct).back().text, "Me voici");
  app.dispose();
  testing::drainLoop();
}

// With the chat list: demo1 holds about thirty conversations over days, weeks and months, with
// the unread, muted, archived, favourite, group and locked chats a long-used client has.
TEST(DemoSeed, ChatListOfDemoOne) {
  testserver::TestServer server;
  server.state().seedHooks = true;
  const auto demos = testserver::seedDemoAccounts(server.state(), 2);
  server.listen();
  storage::testing::TempDir dir;
  const std::filesystem::path input = dir.path() / "input";
  {
    std::ofstream out(input);
    for (std::size_t i = 0; i < demos.size(); ++i)
      out << (dir.path() / ("p" + std::to_string(i + 1))).string() << ' ' << demos[i].token << '\n';
  }
  testing::ChildProcess seeder({ZUNT_DEMO_SEED, "--chat-list", "4", server.origin(), input.string()});
  const auto status = seeder.waitExit(240'000);
  ASSERT_EQ(status, 0) << seeder.stderrText();

  const std::filesystem::path support = dir.path() / "p1" / "data" / "app.brelwood.zunt";
  platform::FilePreferences prefs(support / "shared_preferences.json");
  secure_storage::MemorySecureStore secure;
  {
    std::ifstream secrets(dir.path() / "p1" / "seed-secrets");
    std::string key, value;
    while (secrets >> key >> value) runUntilDone(secure.write(key, value));
  }
  api::ApiClient api(server.origin());
  state::AppStateServices services{secure};
  services.localStoreDirectory = support / "talvo_local";
  services.systemLocales = [] { return std::vector<std::string>{"fr_FR.UTF-8"}; };
  state::AppState app(api, prefs, std::move(services));
  runUntilDone(app.init());
  ASSERT_TRUE(testing::runLoopUntil([&] { return app.connected; }));
  runUntilDone(app.sync());

  // The direct chat and the group of the demo accounts, the system conversation, 25 with people,
  // the 4 extra ones.
  const auto listed = app.sortedConversations();
  EXPECT_GE(listed.size(), 3u + 25u + 4u);
  int unread = 0, mutedUnread = 0, archivedUnread = 0, fiveMembers = 0;
  std::set<int> days;
  const api::Time now = api::timeNow();
  for (const api::Conversation* c : listed) {
    const std::int64_t count = app.unreadCount(c->id);
    if (count > 0 && !app.isArchived(c->id)) ++unread;
    if (count > 0 && app.isMuted(c->id)) ++mutedUnread;
    if (count > 0 && app.isArchived(c->id)) ++archivedUnread;
    if (c->isGroup() && c->activeMembers().size() == 5) ++fiveMembers;
    days.insert(static_cast<int>(std::chrono::duration_cast<std::chrono::hours>(now - app.lastActivity(*c)).count() / 24));
    for (const api::Message& m : app.messages(c->id)) {
      if (m.kind != "text") continue;
      EXPECT_TRUE(m.e2ee.has_value()) << m.id;
      EXPECT_EQ(m.e2eeState, api::E2EEState::open) << m.id;
    }
  }
  EXPECT_GE(unread, 5);
  EXPECT_EQ(mutedUnread, 1);
  EXPECT_EQ(app.archivedIds.size(), 2u);
  EXPECT_EQ(archivedUnread, 1);
  EXPECT_EQ(app.favoriteIds.size(), 1u);
  EXPECT_GE(fiveMembers, 1);
  EXPECT_EQ(app.lockedIds.size(), 1u);
  // The people are contacts of demo1; those it wrote to lately are its frequent contacts.
  EXPECT_GE(app.contacts.size(), 16u);
  EXPECT_GE(app.frequentContacts().size(), 3u);
  EXPECT_TRUE(days.contains(0));
  EXPECT_TRUE(std::any_of(days.begin(), days.end(), [](int d) { return d >= 2 && d < 7; }));
  EXPECT_TRUE(std::any_of(days.begin(), days.end(), [](int d) { return d >= 30; }));
  app.dispose();
  testing::drainLoop();
}

}  // namespace
}  // namespace zunt
