// The user's profile in a real window against the loopback server: what it offers by who the
// person is to me (contact, blocked either way, a pending request, a stranger), the chat's
// settings and media, a chat created on first need, locking, and a notification that changes
// nothing builds nothing.
#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "screens/chat_settings_pages.h"
#include "screens/chat_view.h"
#include "screens/profile_links.h"
#include "state/app_state.h"
#include "tests/screens/screens_fixture.h"
#include "tests/support/gui.h"
#include "state/outgoing_file.h"
#include "widgets/media_views.h"
#include "widgets/user_profile.h"

namespace zunt::screens::testing {
namespace {

using l10n::tr;
using state::testing::requestsTo;
using widgets::_ProfilePage;

// Opens alice's view of another person and checks the rows and buttons by widget name. SetUp()
// starts clients for alice (`a`) and bob (`b`) with encryption, a direct chat and a contact
// between them; carol has an account, but her client runs only in the test that starts it. Tests
// act through the client states, wait until the effect reaches alice's, then build a page in a
// Screen with open(). Navigation out of a profile goes through links installed with
// setProfileLinks(), which write to `went` and read `location`.
class UserProfileTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    alice = server.createAccount("alice");
    bob = server.createAccount("bob");
    carol = server.createAccount("carol");
    a.start(alice);
    runUntilDone(a.state->activateE2EE());
    b.start(bob);
    // Both sides have their encryption set up before the first message goes out, so that it can be
    // sealed for both.
    runUntilDone(b.state->activateE2EE());
    direct = runUntilDone(a.state->openDirect(bob.account->id));
    // The address in the text gives the profile a link to count, which makes the media row appear
    // in the contact's case.
    runUntilDone(a.state->sendText(direct, "salut, voir https://example.org"));
    // Bob is a contact on the server too (blocking does not end it there).
    runUntilDone(a.state->requestContact(bob.account->id));
    // The request and its acceptance each pass through the server to the other client, so each is
    // waited for before the next step uses it.
    ASSERT_TRUE(waitFor([&] { return !b.state->incomingRequests.empty(); }));
    runUntilDone(b.state->acceptRequest(b.state->incomingRequests.front()));
    ASSERT_TRUE(waitFor([&] { return a.state->contacts.contains(bob.account->id); }));
    // The lambdas record where the profile wants to go and answer where the application is. The
    // last one says that no chat view lies under the profile; the locking test installs its own.
    widgets::setProfileLinks(screenProfileLinks([this](const std::string& to) { went.push_back(to); },
                                                [this] { return location; }, [] { return nullptr; }));
  }
  void TearDown() override {
    // The installed links refer to this fixture object, so they are taken away before it is
    // destroyed.
    widgets::setProfileLinks({});
    ScreensTest::TearDown();
  }
  // Held as a contact by alice's client.
  void befriend(const testserver::TestServer::Session& who, const std::string& name) {
    // Written into alice's client alone, with no request sent to the server. This makes someone a
    // contact without also creating a chat with them.
    api::UserInfo info;
    info.id = who.account->id;
    info.username = who.account->username;
    info.displayName = name;
    info.status = "En vacances";
    a.state->contacts[info.id] = info;
    // The map was changed directly, so the listeners have to be told here.
    a.state->notifyListeners();
  }
  _ProfilePage& open(Screen& screen, std::int64_t userId, bool fromChat = false) {
    auto& page = screen.show<_ProfilePage>(*a.state, userId, fromChat);
    // Runs what the page has started and lays it out, so that a test can look widgets up straight
    // after.
    drain();
    screen.settle();
    return page;
  }
  bool shown(Screen& screen, const std::string& name) {
    Gtk::Widget* found = screen.find(name);
    // A widget can be found by name and still be hidden, so presence alone does not count as
    // shown. Tests that want it not built at all compare find() with null instead.
    return found != nullptr && found->is_visible();
  }

  testserver::TestServer::Session alice, bob, carol;
  // `server` and `clock` belong to the base class, so they are built before the devices that take
  // them by reference and outlive them.
  Device a{server, clock};
  Device b{server, clock};
  std::int64_t direct = 0;
  std::vector<std::string> went;
  std::string location = "/";
};

TEST_F(UserProfileTest, OwnIdGoesToSettings) {
  Screen screen(clock);
  auto& home = screen.show<Gtk::Box>();
  auto task = widgets::showUserProfile(home, *a.state, alice.account->id);
  // The call can be run to its end because no profile stays open; the empty navigator below
  // confirms that nothing was pushed.
  runUntilDone(std::move(task));
  EXPECT_EQ(went, (std::vector<std::string>{"/settings"}));
  EXPECT_EQ(screen.navigator.depth(), 0u);
}

TEST_F(UserProfileTest, WhatIsOfferedByWhoTheUserIs) {
  const std::int64_t bobId = bob.account->id, carolId = carol.account->id;
  {
    // A contact from the chat's menu, then from its header (no message button).
    Screen screen(clock, 440, 1700);
    // Each case keeps its window in a block of its own, so no page of an earlier case is left
    // listening to alice's state during the next.
    open(screen, bobId);
    EXPECT_EQ(screen.get<Gtk::Label>("profile-name").get_text(), "bob");
    EXPECT_NE(textsOf(screen.window).find(tr("contact_info")), std::string::npos);
    for (const char* button : {"profile-action-chat", "profile-action-call", "profile-action-video", "profile-action-search"})
      EXPECT_TRUE(shown(screen, button)) << button;
    EXPECT_TRUE(screen.get<Gtk::Widget>("profile-action-call").is_sensitive());
    EXPECT_TRUE(shown(screen, "profile-verified")) << "a contact while the encryption is ready";
    EXPECT_FALSE(shown(screen, "profile-verify"));
    EXPECT_TRUE(shown(screen, "profile-media")) << "the link counts";
    for (const bool dark : {false, true}) {
      useTheme(dark);
      screen.shoot(std::string("user_profile_contact_") + (dark ? "dark" : "light"));
    }
    useTheme(false);
  }
  {
    Screen screen(clock);
    // With fromChat set, the message button is not merely hidden but absent, while the search
    // stays.
    open(screen, bobId, true);
    EXPECT_EQ(screen.find("profile-action-chat"), nullptr);
    EXPECT_TRUE(shown(screen, "profile-action-search"));
  }
  // Blocked either way: a block ends the contact on both sides, so no call is offered; my own
  // block offers to lift it.
  for (const bool mine : {true, false}) {
    SCOPED_TRACE(mine ? "blocked by me" : "blocked by them");
    // My own block comes first because its round ends by making the two contacts again, which the
    // round for bob's block starts from.
    if (mine)
      runUntilDone(a.state->blockUser(bobId));
    else
      runUntilDone(b.state->blockUser(alice.account->id));
    // Bob's block is made in his client and reaches alice's through the server, so it shows up as
    // blockedMe() after a while.
    ASSERT_TRUE(waitFor([&] { return mine ? a.state->isBlocked(bobId) : a.state->blockedMe(bobId); }));
    ASSERT_TRUE(waitFor([&] { return !a.state->contacts.contains(bobId); }));
    Screen screen(clock);
    open(screen, bobId);
    for (const char* call : {"profile-action-call", "profile-action-video"}) {
      Gtk::Widget* button = screen.find(call);
      // A button left out and a button greyed out both count as no call offered.
      EXPECT_TRUE(button == nullptr || !button->is_sensitive()) << call;
    }
    if (mine) {
      EXPECT_NE(textsOf(screen.window).find(tr("unblock_name", {{"name", "bob"}})), std::string::npos);
      runUntilDone(a.state->unblockUser(bobId));
    } else {
      runUntilDone(b.state->unblockUser(alice.account->id));
    }
    // Bob's block is the last case with him; what follows uses carol, so the contact need not be
    // restored.
    if (!mine) break;
    // Contacts again, through a request accepted, for the next case.
    runUntilDone(b.state->requestContact(alice.account->id));
    // The roles are the reverse of SetUp(): bob asks and alice accepts.
    ASSERT_TRUE(waitFor([&] { return !a.state->incomingRequests.empty(); }));
    runUntilDone(a.state->acceptRequest(a.state->incomingRequests.front()));
    ASSERT_TRUE(waitFor([&] { return a.state->contacts.contains(bobId); }));
  }
  {
    // A stranger: the add button, then the chip once asked; the verification as a text action.
    Screen screen(clock);
    open(screen, carolId);
    // Carol is in neither alice's contacts nor a chat with her, so the button is waited for rather
    // than expected right after open().
    ASSERT_TRUE(waitFor([&] { return screen.find("profile-add-contact") != nullptr; }));
    EXPECT_NE(textsOf(screen.window).find(tr("profile")), std::string::npos);
    EXPECT_FALSE(shown(screen, "profile-verified"));
    EXPECT_TRUE(shown(screen, "profile-verify"));
    EXPECT_EQ(screen.find("profile-settings-card"), nullptr) << "contacts only";
    screen.click("profile-add-contact");
    // Carol's client is not running in this test, so nobody answers the request and the chip can
    // stay. The layout is settled on each try because shown() looks at the page as it stands at
    // that moment.
    ASSERT_TRUE(waitFor([&] {
      screen.settle();
      return shown(screen, "profile-request-sent");
    }));
    EXPECT_EQ(screen.find("profile-add-contact"), nullptr);
  }
  {
    // A blocked stranger: no action area at all.
    runUntilDone(a.state->blockUser(carolId));
    Screen screen(clock);
    open(screen, carolId);
    // Waiting for a row that must be there keeps the checks for absence below from passing on a
    // page not yet built. The request sent to carol in the case before must not bring its chip
    // back either.
    ASSERT_TRUE(waitFor([&] { return screen.find("profile-block") != nullptr; }));
    for (const char* none : {"profile-actions", "profile-add-contact", "profile-request-sent"})
      EXPECT_EQ(screen.find(none), nullptr) << none;
    for (const bool dark : {false, true}) {
      useTheme(dark);
      screen.shoot(std::string("user_profile_blocked_stranger_") + (dark ? "dark" : "light"));
    }
    useTheme(false);
  }
}

TEST_F(UserProfileTest, SealedChatHidesItsContent) {
  runUntilDone(a.state->setLockCode("480213"));
  runUntilDone(a.state->setLocked(direct, true));
  // A locked chat is sealed while the locked area is closed, so the chat is locked first and the
  // area closed after it.
  a.state->closeLocks();
  Screen screen(clock);
  open(screen, bob.account->id);
  for (const char* gone : {"profile-media-card", "profile-export", "profile-clear", "profile-delete", "profile-favorite",
                           "profile-archive"})
    EXPECT_EQ(screen.find(gone), nullptr) << gone;
  // The lock row stays readable on a sealed chat and still says that the lock is on.
  EXPECT_EQ(screen.get<toolkit::ListTile>("profile-lock").subtitleLabel().get_text(), tr("profile_on"));

  // The locked area open: media and the chat's actions return, favourite and archive stay away.
  a.state->openLocks();
  drain();
  screen.settle();
  for (const char* back : {"profile-media-card", "profile-export", "profile-clear", "profile-delete"})
    EXPECT_NE(screen.find(back), nullptr) << back;
  // Opening the area lifts the seal but the chat is still locked, and that is enough to keep these
  // two rows away.
  EXPECT_EQ(screen.find("profile-favorite"), nullptr);
  EXPECT_EQ(screen.find("profile-archive"), nullptr);
}

TEST_F(UserProfileTest, WithoutAChatTheSettingsCreateItFirst) {
  befriend(carol, "Carol");
  const std::int64_t carolId = carol.account->id;
  Screen screen(clock);
  open(screen, carolId);
  for (const char* gone : {"profile-media-card", "profile-archive", "profile-export", "profile-clear", "profile-delete"})
    EXPECT_EQ(screen.find(gone), nullptr) << gone;
  EXPECT_TRUE(shown(screen, "profile-favorite")) << "even without a chat";
  // SetUp() has already opened a direct chat with bob, so the checks below compare with the count
  // at this point and not with zero.
  const int before = requestsTo(server, "POST", "/api/conversations/direct");

  screen.click("profile-notifications");
  ASSERT_TRUE(waitFor([&] { return screen.find("chat-notifications-page") != nullptr; }));
  // Opening the notification settings needs a chat to act on: one request creates it, and the rows
  // used afterwards must not add another.
  EXPECT_EQ(requestsTo(server, "POST", "/api/conversations/direct"), before + 1);
  const api::Conversation* chat = a.state->directWith(carolId);
  ASSERT_NE(chat, nullptr);
  const std::int64_t id = chat->id;
  screen.navigator.pop();
  drain();
  screen.settle();

  // The chat exists now: the favourite acts on it without asking the server for it again.
  screen.click("profile-favorite");
  ASSERT_TRUE(waitFor([&] { return a.state->isFavorite(id); }));
  EXPECT_EQ(requestsTo(server, "POST", "/api/conversations/direct"), before + 1);
  screen.click("profile-ephemeral");
  ASSERT_TRUE(waitFor([&] { return screen.find("ephemeral-page") != nullptr; }));
  EXPECT_EQ(requestsTo(server, "POST", "/api/conversations/direct"), before + 1);
}

TEST_F(UserProfileTest, MediaCardAndPhoto) {
  // Only a starred message, no media: the card shows with its count.
  Device c{server, clock};
  c.start(carol);
  // Carol's client is started here because alice is about to write to her, and her encryption has
  // to be set up before that.
  runUntilDone(c.state->activateE2EE());
  befriend(carol, "Carol");
  const std::int64_t chat = runUntilDone(a.state->openDirect(carol.account->id));
  runUntilDone(a.state->sendText(chat, "à garder"));
  // The star is the one thing the media card has to show: the text holds no link and the chat no
  // file.
  runUntilDone(a.state->setStarred(a.state->messages(chat).back().id, true));
  Screen screen(clock);
  auto& page = open(screen, carol.account->id);
  EXPECT_EQ(screen.find("profile-media"), nullptr);
  ASSERT_NE(screen.find("profile-starred"), nullptr);
  EXPECT_EQ(screen.get<toolkit::ListTile>("profile-starred").subtitleLabel().get_text(), "1");

  // Version 0: the avatar opens nothing.
  screen.click("profile-avatar");
  EXPECT_EQ(screen.navigator.depth(), 0u);

  // A typing notification changes nothing: no rebuild and no rescan of the history.
  const int builds = page.builds(), scans = page.mediaCache().builds();
  a.state->notifyListeners();
  drain();
  EXPECT_EQ(page.builds(), builds);
  EXPECT_EQ(page.mediaCache().builds(), scans);
  // A new message with a link: the summary is made again (for the pending copy and for the sent
  // one when they reach separate refreshes) and the media row shows.
  runUntilDone(a.state->sendText(chat, "www.example.org"));
  drain();
  screen.settle();
  EXPECT_GT(page.mediaCache().builds(), scans);
  // With 1 scan before, 2 or 3 are accepted now; more would mean that the history is read again
  // without need.
  EXPECT_LE(page.mediaCache().builds(), scans + 2);
  EXPECT_NE(screen.find("profile-media"), nullptr);
}

TEST_F(UserProfileTest, MediaStripOpensAPhoto) {
  // A photo of two colours, sent as any picture is.
  auto picture = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 120, 90);
  picture->fill(0x2E7D32FF);
  // The sub-pixbuf shares its pixels with the picture, so filling its 60 columns paints the left
  // half of the 120 and leaves the rest in the first colour.
  Gdk::Pixbuf::create_subpixbuf(picture, 0, 0, 60, 90)->fill(0xF9A825FF);
  gchar* buffer = nullptr;
  gsize size = 0;
  // The buffer is allocated by GdkPixbuf and belongs to the caller; its content is copied into
  // `bytes` before g_free() releases it.
  picture->save_to_buffer(buffer, size, "png");
  files::Bytes bytes(reinterpret_cast<const std::uint8_t*>(buffer), reinterpret_cast<const std::uint8_t*>(buffer) + size);
  g_free(buffer);
  runUntilDone(a.state->sendFiles(direct, {state::OutgoingFile::inMemory("vue.png", std::move(bytes))}));
  Screen screen(clock, 440, 1000);
  open(screen, bob.account->id);
  ASSERT_NE(screen.find("profile-media-strip"), nullptr);
  // The tile is named after the attachment's id, which is read here from the message just sent.
  const std::int64_t attachment = a.state->messages(direct).back().attachments.at(0).id;
  auto& tile = screen.get<widgets::MediaTile>("media-tile-" + std::to_string(attachment));
  // The tile can exist before its picture does, so the screenshots wait until there is something
  // to see in it.
  ASSERT_TRUE(waitFor([&] { return tile.showsPicture(); }));
  EXPECT_EQ(screen.get<Gtk::Label>("profile-name").get_text(), "bob");
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("user_profile_media_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  screen.click("media-tile-" + std::to_string(attachment));
  ASSERT_TRUE(waitFor([&] { return screen.find("photo-viewer") != nullptr; }));
}

TEST_F(UserProfileTest, KeysChangedHideTheVerifiedLine) {
  Screen screen(clock);
  open(screen, bob.account->id);
  EXPECT_TRUE(shown(screen, "profile-verified"));
  // Records a key change for bob straight in alice's encryption state, as no real change of keys
  // happens here; the notification then makes the page look again.
  a.state->e2ee().keyChanges.set(bob.account->id, {1});
  a.state->notifyListeners();
  drain();
  screen.settle();
  EXPECT_EQ(screen.find("profile-verified"), nullptr);
  EXPECT_EQ(screen.get<toolkit::ListTile>("profile-encryption").subtitleLabel().get_text(),
            tr("e2ee_keys_changed_short"));
}

TEST_F(UserProfileTest, LockingFromTheProfileKeepsOnlyThisChatShown) {
  runUntilDone(a.state->setLockCode("480213"));
  std::vector<std::int64_t> others;
  // Two more locked chats serve as witnesses: if locking from the profile opened the locked area,
  // they would no longer be sealed.
  for (const char* title : {"Ski", "Voile"}) {
    others.push_back(runUntilDone(a.state->createGroup(title, {bob.account->id}, "")));
    runUntilDone(a.state->setLocked(others.back(), true));
  }
  a.state->closeLocks();
  Screen screen(clock);
  auto& view = screen.show<ChatView>(*a.state, direct, true, ChatRouting{}, clock);
  screen.settle();
  location = "/c/" + std::to_string(direct);
  // Replaces the links of SetUp(): this time a chat view does lie under the profile, and
  // `location` has just been set to that chat's path.
  widgets::setProfileLinks(screenProfileLinks([this](const std::string& to) { went.push_back(to); },
                                              [this] { return location; }, [&view]() -> Gtk::Widget* { return &view; }));
  // Started without waiting for its end, because the test has to act on the profile while it is
  // open.
  engine::spawn(widgets::showUserProfile(view, *a.state, bob.account->id, true), "profile");
  ASSERT_TRUE(waitFor([&] { return screen.find("profile-lock") != nullptr; }));
  drain();
  screen.settle();
  screen.click("profile-lock");
  ASSERT_TRUE(waitFor([&] { return a.state->isLocked(direct); }));
  drain();
  screen.settle();
  EXPECT_FALSE(a.state->locksOpen) << "the locked area stays closed";
  for (const std::int64_t other : others) EXPECT_TRUE(a.state->isSealed(other));
  // The chat is now locked with the area closed, just like the two groups, yet the view that
  // already showed it must not turn sealed in front of the user.
  EXPECT_EQ(view.shown(), ChatView::Shown::open) << "the chat under the profile stays shown";
  EXPECT_EQ(screen.get<toolkit::ListTile>("profile-lock").subtitleLabel().get_text(), tr("profile_on"));

  // Left and opened again, it asks like the others.
  screen.navigator.pop();
  Screen again(clock);
  // A new view of the same chat in a second window, made after the profile was left: the exception
  // made for the first view does not carry over to it.
  auto& reopened = again.show<ChatView>(*a.state, direct, true, ChatRouting{}, clock);
  again.settle();
  EXPECT_EQ(reopened.shown(), ChatView::Shown::sealed);
}

}  // namespace
}  // namespace zunt::screens::testing
