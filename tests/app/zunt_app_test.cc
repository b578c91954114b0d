// The root view on a real state against the loopback server: its layers, the openings from the
// desktop, the back action, the block-status message and the update prompt.
#include "screens/auth_screens.h"
#include "screens/zunt_app.h"

#include "crypto/chat_lock_code.h"
#include "screens/app_shell.h"
#include "screens/home_screen.h"
#include "screens/e2ee_screen.h"
#include "tests/support/gui.h"
#include "toolkit/text_field.h"
#include "tests/state/state_fixture.h"
#include "l10n/tr.h"
#include "tests/support/gui.h"
#include "testserver/demo_accounts.h"
#include "toolkit/icon.h"
#include "widgets/brand.h"
#include "widgets/lock_gates.h"

namespace zunt::state::testing {
namespace {

// Tests prepare the server and the session first, then call start() and initialised() in that
// order. A test that calls signedIn() before start() lands on "/", one that does not lands on
// "/login". Time passes through the fixture's clock, which a test advances by hand, so no test
// waits for a real delay.
class ZuntAppTest : public StateTest {
 protected:
  void SetUp() override {
    // gtk_init_check() reports a missing display by its result, where gtk_init() would end the
    // whole test process.
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs an X display";
    // GTK was initialised through its C function, so gtkmm's wrapper tables still have to be
    // registered before a C++ widget wraps a C one.
    Gtk::Main::init_gtkmm_internals();
    toolkit::setIconThemeDirectory(ZUNT_BUNDLE_ASSETS "/icons");
    widgets::setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
  }
  // Runs after a skipped SetUp() too, when root and window are both still null. The root view is
  // destroyed while the window that holds its widget still exists.
  void TearDown() override {
    root.reset();
    if (window) delete window;
  }

  // Stops short of init(), so a test can look at the app before the state is ready. make() has to
  // come first: the root view is built on the state and keeps to it for the whole test.
  screens::ZuntApp& start() {
    make();
    root = std::make_unique<screens::ZuntApp>(*state, desktop);
    window = new Gtk::Window();
    window->set_default_size(800, 600);
    window->add(root->widget());
    window->show_all();
    return *root;
  }
  // Needs start() before it, since it uses the state made there. The last drain lets the widgets
  // catch up with what init() changed before the test looks at them.
  void initialised() {
    runUntilDone(state->init());
    settle();
    zunt::testing::drainLoop();
  }

  // Stands for the desktop in both directions: tests call its onOpenRoute as a notification would,
  // and read back the language and unread count the app gave it.
  platform::DesktopService desktop;
  std::unique_ptr<screens::ZuntApp> root;
  // A toplevel window has no parent to own it, so TearDown() deletes it. Null until start().
  Gtk::Window* window = nullptr;
};

TEST_F(ZuntAppTest, TheSpinnerUntilReadyThenTheRoutedPage) {
  signedIn();
  auto& app = start();
  // Read between start() and initialised(), the only moment at which init() has surely not run.
  EXPECT_EQ(app.layer(), "spinner");
  initialised();
  EXPECT_EQ(app.layer(), "app");
  EXPECT_EQ(app.router().location(), "/");
  auto* home = dynamic_cast<screens::HomeScreen*>(app.router().widget().get_visible_child());
  ASSERT_NE(home, nullptr);
  EXPECT_NE(home->shell(), nullptr) << "the chat list in its shell";
}

// Until the chat list exists, "/" lists the held conversations with their last shown message.
TEST_F(ZuntAppTest, TheHomePageListsConversationsWithTheirPreviews) {
  signedIn();
  auto& app = start();
  initialised();
  const std::int64_t me = state->myId();
  // One entry of a conversation's member list, with the same text as username and display name.
  auto member = [](std::int64_t id, const char* name) {
    return boost::json::object{{"user_id", id}, {"username", name}, {"display_name", name},
                               {"joined_at", "2026-03-01T10:00:00Z"}};
  };
  state->_upsertConversation(api::Conversation::fromJson(boost::json::object{
      {"id", 77}, {"kind", "direct"}, {"created_at", "2026-03-01T10:00:00Z"},
      {"members", boost::json::array{member(me, "Moi"), member(900, "Zoé")}}}));
  // Builds a message from user 900 in conversation 77. The minute is a single digit appended to
  // "10:0", so 2 gives 10:02:00 and values from 10 up would not form a time. Only the "voice" kind
  // gets an attachment, of 65900 ms.
  const auto message = [&](std::int64_t id, const char* kind, std::string text, int minute) {
    return api::Message::fromJson(boost::json::object{
        {"id", id}, {"conversation_id", 77}, {"sender_id", 900}, {"kind", kind}, {"text", text},
        {"created_at", "2026-03-01T10:0" + std::to_string(minute) + ":00Z"},
        {"attachments", std::string(kind) == "voice"
                            ? boost::json::array{boost::json::object{{"id", 5}, {"mime", "audio/mp4"},
                                                                     {"duration_ms", 65900}}}
                            : boost::json::array{}}});
  };
  state->_upsertMessage(message(1, "text", "Salut", 1));
  // The voice message has an empty text, so its preview can only come from its kind and its
  // attachment.
  state->_upsertMessage(message(2, "voice", "", 2));
  // An event this client does not know is blank: the voice message stays the one shown.
  state->_upsertMessage(message(3, "system", R"({"event":"poll_closed"})", 3));
  state->notifyListeners();
  zunt::testing::drainLoop();
  ASSERT_EQ(app.router().location(), "/");
  zunt::testing::settle(app.widget());
  Gtk::Widget* row = zunt::testing::findByName(app.widget(), "chat-77");
  ASSERT_NE(row, nullptr);
  auto* preview = dynamic_cast<Gtk::Label*>(zunt::testing::findByName(*row, "chat-preview"));
  ASSERT_NE(preview, nullptr);
  // 65900 ms is 65.9 seconds and is shown as 1:05: the part of a second is dropped, since rounding
  // would give 1:06.
  const std::string voice = l10n::trLang(state->locale, "voice_message") + " (1:05)";
  // Kept as a std::string, so that size() and substr() count bytes on both sides, whatever letters
  // the translation has.
  const std::string shown = preview->get_text();
  // Checked before the subtraction below: with a shorter preview the unsigned difference would
  // wrap and substr() would throw instead of the test failing cleanly.
  ASSERT_GE(shown.size(), voice.size());
  EXPECT_EQ(shown.substr(shown.size() - voice.size()), voice) << "after the voice icon";
}

TEST_F(ZuntAppTest, ANewLanguageRebuildsThePageWhereItStands) {
  signedIn();
  auto& app = start();
  initialised();
  app.router().go("/calls");
  // The extra reference keeps the old page's C object alive after the rebuild, so that it can
  // still be asked for its parent.
  GtkWidget* before = GTK_WIDGET(g_object_ref(app.router().widget().get_visible_child()->gobj()));
  // Picks a language that is surely not the current one: "de" becomes "it", and whatever else
  // becomes "de". Setting the same one again would prove nothing.
  runUntilDone(state->setLocale(state->locale == "de" ? "it" : "de"));
  zunt::testing::drainLoop();
  EXPECT_EQ(app.router().location(), "/calls");
  // No parent means the old page was taken out of the router's stack, not merely hidden behind the
  // new one.
  EXPECT_EQ(gtk_widget_get_parent(before), nullptr) << "the page was built again";
  g_object_unref(before);
  EXPECT_EQ(desktop.language(), state->locale);
}

TEST_F(ZuntAppTest, TheSignInPageSignsInAndLeadsHome) {
  // The account exists on the server only; the client is not signed in, which is why the app opens
  // on "/login".
  auto session = server.createAccount("bob");
  auto& app = start();
  initialised();
  ASSERT_EQ(app.router().location(), "/login");
  // Held across the language change below, where its address shows whether the page is still the
  // same one.
  Gtk::Widget& page = *app.router().widget().get_visible_child();
  ASSERT_NE(dynamic_cast<screens::LoginScreen*>(&page), nullptr);
  // The page has two kinds of field: a password field wraps a text field of its own, so its entry
  // lies one step deeper. The name must be that of one of them.
  auto entry = [&](const char* name) -> Gtk::Entry& {
    Gtk::Widget* field = zunt::testing::findByName(page, name);
    if (auto* password = dynamic_cast<widgets::PasswordField*>(field)) return password->field().entry();
    return dynamic_cast<toolkit::TextField*>(field)->entry();
  };
  auto* submit = dynamic_cast<Gtk::Button*>(zunt::testing::findByName(page, "login-submit"));
  auto* error = dynamic_cast<Gtk::Label*>(zunt::testing::findByName(page, "login-error"));
  entry("login-email").set_text(session.account->email);
  entry("login-password").set_text("wrong");
  submit->clicked();
  // The refusal comes back from the server later. Without this wait the location would still be
  // "/login" just because no answer had arrived.
  runLoopUntil([&] { return !error->get_text().empty(); });
  EXPECT_EQ(app.router().location(), "/login");

  // A new language relabels the sign-in page where it stands: what was typed stays.
  runUntilDone(state->setLocale(state->locale == "de" ? "it" : "de"));
  zunt::testing::drainLoop();
  // The same object, unlike the page in the test above, which a new language builds again.
  EXPECT_EQ(app.router().widget().get_visible_child(), &page);
  EXPECT_EQ(entry("login-email").get_text(), session.account->email);

  entry("login-password").set_text(session.password);
  submit->clicked();
  ASSERT_TRUE(runLoopUntil([&] { return app.router().location() == "/"; }));
  settle();
}

TEST_F(ZuntAppTest, ADemoAccountSignsInOnboardedWithItsSecretCode) {
  // Seeds a single account and takes it, with its password and secret code in plain form for the
  // steps below.
  const auto demo = testserver::seedDemoAccounts(server.state(), 1).at(0);
  auto& app = start();
  initialised();
  // Signs in on the state itself, without the page's fields, so the root view has to follow the
  // state to "/" by itself.
  runUntilDone(state->login(demo.email, demo.password));
  settle();
  zunt::testing::drainLoop();
  EXPECT_FALSE(state->needsTerms());
  EXPECT_FALSE(state->needsSecretCode());
  EXPECT_FALSE(state->needsE2EESetup());
  EXPECT_EQ(app.router().location(), "/");
  // The end of login() does not promise that the verifier is there, and the code can be checked
  // only against it, so its arrival is awaited first.
  ASSERT_TRUE(runLoopUntil([&] { return state->lockVerifier.has_value(); }));
  EXPECT_TRUE(runUntilDone(state->checkLockCode(demo.secretCode)));
}

TEST_F(ZuntAppTest, ReduceMotionTurnsTransitionsOff) {
  signedIn();
  start();
  initialised();
  // Reads GTK's own setting, which is shared by the whole process and not by one window.
  auto animations = [] {
    gboolean on = TRUE;
    g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &on, nullptr);
    return on == TRUE;
  };
  // The value before the change, under a name that hides the fixture's desktop service within this
  // test. Animations may already be off where the tests run, so the end compares with this value
  // and not with true.
  const bool desktop = animations();
  runUntilDone(state->device().setReduceMotion(true));  // the device's change notifies the state
  zunt::testing::drainLoop();
  EXPECT_FALSE(animations());
  runUntilDone(state->device().setReduceMotion(false));
  zunt::testing::drainLoop();
  EXPECT_EQ(animations(), desktop);
}

TEST_F(ZuntAppTest, OfflineRetryRunsInitAgain) {
  signedIn();
  // Scripted before start(), so that the request init() makes is the one that is dropped and the
  // app ends up offline.
  server.script({.path = "/api/me", .drop = true});
  auto& app = start();
  initialised();
  ASSERT_EQ(app.layer(), "offline");
  // Counted after the failed init(), so that a higher number later can only come from the retry.
  const int before = requestsTo(server, "GET", "/api/me");
  // Has to go before the click, or the retry would be dropped like the first request.
  server.clearScripts();
  Gtk::Button* retry = nullptr;
  // The root widget is a stack with the layers as its children, and the retry button is a direct
  // child of the offline page's box. The cast to a reference throws if the root is not a stack.
  for (Gtk::Widget* page : dynamic_cast<Gtk::Stack&>(app.widget()).get_children())
    if (page->get_name() == "offline-page")
      for (Gtk::Widget* child : dynamic_cast<Gtk::Box*>(page)->get_children())
        if (child->get_name() == "offline-retry") retry = dynamic_cast<Gtk::Button*>(child);
  ASSERT_NE(retry, nullptr);
  retry->clicked();
  settle();
  zunt::testing::drainLoop();
  EXPECT_GT(requestsTo(server, "GET", "/api/me"), before);
  EXPECT_EQ(app.layer(), "app");
}

TEST_F(ZuntAppTest, SignedOutOpeningsAreIgnoredAndTheTrayCountIsZero) {
  auto& app = start();
  initialised();
  EXPECT_EQ(app.router().location(), "/login");
  // Calls the handler the root view installed on the desktop service. Signed out, the opening must
  // not replace the sign-in page.
  desktop.onOpenRoute("/c/5");
  EXPECT_EQ(app.router().location(), "/login");
  EXPECT_EQ(desktop.unread(), 0);
  EXPECT_EQ(desktop.language(), state->locale);
}

TEST_F(ZuntAppTest, AnOpeningWhileLockedIsRoutedUnderTheLock) {
  const auto session = signedIn();
  // An account with a secret code: its app lock stays until the code is typed.
  server.state().chatLocks.of(session.account->id).verifier = crypto::ChatLockCode::verifier("480213");
  auto& app = start();
  initialised();
  // The lock is set by hand, with no delay to wait for, and notifyListeners() makes the root view
  // act on it.
  state->appLocked = true;
  state->notifyListeners();
  zunt::testing::drainLoop();
  EXPECT_TRUE(app.lockGateShown());
  desktop.onOpenRoute("/c/12");
  zunt::testing::drainLoop();
  // Both must hold: the opening is not lost while the app is locked, and following it does not
  // lift the lock.
  EXPECT_EQ(app.router().location(), "/c/12");
  EXPECT_TRUE(app.lockGateShown());
}

// The first descendant of `root` whose widget name is `name`, or whose type is T.
template <typename T = Gtk::Widget>
T* findIn(Gtk::Widget& root, const std::string& name = "") {
  // With a name given, type and name must both match; with none, the first widget of type T is
  // enough. The root itself counts, and a parent is tried before its children.
  if (auto* hit = dynamic_cast<T*>(&root); hit && (name.empty() || root.get_name() == name)) return hit;
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    // Goes down each branch to its end before the next sibling, and the first hit ends the search.
    // A widget that is no container ends its branch, and null means nothing matched.
    for (Gtk::Widget* child : container->get_children())
      if (T* found = findIn<T>(*child, name)) return found;
  }
  return nullptr;
}

TEST_F(ZuntAppTest, TheLockedListStaysBehindItsGateAndSettingsOfferTheEncryptionPage) {
  const auto session = signedIn();
  // With a secret code the gate asks for it; without one it would open the area at once.
  server.state().chatLocks.of(session.account->id).verifier = crypto::ChatLockCode::verifier("480213");
  auto& app = start();
  initialised();
  app.router().go("/locked");
  zunt::testing::drainLoop();
  EXPECT_NE(findIn<widgets::LockedGate>(app.router().widget()), nullptr) << "closed: the gate";
  // The location stays "/locked" throughout: the same route shows the gate or the list depending
  // on this flag, so a notification alone has to swap them.
  state->locksOpen = true;
  state->notifyListeners();
  zunt::testing::drainLoop();
  EXPECT_EQ(findIn<widgets::LockedGate>(app.router().widget()), nullptr) << "open: the list";

  app.router().go("/settings");
  zunt::testing::drainLoop();
  auto* encryption = findIn<Gtk::Button>(app.router().widget(), "settings-encryption");
  ASSERT_NE(encryption, nullptr);
  // Checked by itself because clicked() emits the signal even on a button that is greyed out.
  EXPECT_TRUE(encryption->get_sensitive());
  encryption->clicked();
  zunt::testing::drainLoop();
  EXPECT_EQ(app.navigator().depth(), 1u) << "the encryption page is pushed";
  // Brings the depth back to 0, without which the first round of the loop below would find 2 pages
  // instead of 1.
  EXPECT_TRUE(app.navigator().pop());
  // The account-security pages, pushed the same way.
  for (const char* name : {"settings-two-factor", "settings-passkeys", "settings-email"}) {
    SCOPED_TRACE(name);
    zunt::testing::drainLoop();
    auto* button = findIn<Gtk::Button>(app.router().widget(), name);
    ASSERT_NE(button, nullptr);
    button->clicked();
    zunt::testing::drainLoop();
    EXPECT_EQ(app.navigator().depth(), 1u);
    EXPECT_TRUE(app.navigator().pop());
  }
}

// The group pages are the routed pages of their locations; their back button is the root
// view's back action.
TEST_F(ZuntAppTest, GroupPagesAtTheirLocations) {
  signedIn();
  auto& app = start();
  initialised();
  app.router().go("/new-group");
  settle();
  // Searched from the window down, so the page is found in whichever layer it is shown.
  Gtk::Widget* page = zunt::testing::findByName(*window, "new-group");
  ASSERT_NE(page, nullptr);
  auto* back = dynamic_cast<Gtk::Button*>(zunt::testing::findByName(*page, "back"));
  ASSERT_NE(back, nullptr);
  back->clicked();
  zunt::testing::drainLoop();
  EXPECT_EQ(app.router().location(), "/");
  app.router().go("/c/12/info");
  settle();
  EXPECT_NE(zunt::testing::findByName(*window, "group-info"), nullptr);
}

// A chat locked from its group page stays shown while the user is in it ("/c/12" and what is
// under it) and no longer once the user went elsewhere.
TEST_F(ZuntAppTest, AChatKeptShownEndsWhenTheUserLeavesIt) {
  signedIn();
  auto& app = start();
  initialised();
  app.router().go("/c/12/info");
  // Called while the user is on a page under "/c/12", so the chat counts as the one they are in.
  state->keepChatShown(12);
  app.router().go("/c/12");
  EXPECT_TRUE(state->chatKeptShown(12));
  // "/c/120" begins with the text "/c/12" but is another chat, so comparing plain prefixes would
  // wrongly keep chat 12 shown. The check follows at once: the mark has to end within the
  // navigation itself.
  app.router().go("/c/120");
  EXPECT_FALSE(state->chatKeptShown(12));
  EXPECT_EQ(state->chatsKeptOpen, 0);
  // Marked again from outside the chat, so that what ends it this time is closeLocks() and not a
  // navigation.
  state->keepChatShown(12);
  state->closeLocks();  // the area closed again: sealed like the others
  EXPECT_FALSE(state->chatKeptShown(12));
}

TEST_F(ZuntAppTest, BackLeadsToTheParentAndPopsPushedPagesFirst) {
  signedIn();
  auto& app = start();
  initialised();
  app.router().go("/c/12/info");
  EXPECT_TRUE(app.handleBack());
  EXPECT_EQ(app.router().location(), "/c/12");
  // A page pushed on the router, as opposed to the navigator further down. Back takes either away
  // and leaves the location as it was.
  app.router().push(new Gtk::Label("pushed"));
  EXPECT_TRUE(app.handleBack());
  EXPECT_EQ(app.router().location(), "/c/12");
  // push() returns a task that does nothing for this test until it is started; the page is counted
  // in the depth after that.
  auto pushed = app.navigator().push(std::make_unique<Gtk::Label>("over"));
  pushed.start();
  EXPECT_EQ(app.navigator().depth(), 1u);
  EXPECT_TRUE(app.handleBack());
  EXPECT_EQ(app.navigator().depth(), 0u);
  EXPECT_EQ(app.router().location(), "/c/12");
  auto replaced = app.navigator().push(std::make_unique<Gtk::Label>("over"));
  replaced.start();
  app.router().go("/c/12/info");
  EXPECT_EQ(app.navigator().depth(), 0u) << "a navigation replaces pushed pages too";
  app.router().go("/c/12");
  // With the locked area closed, the parent of a chat is "/". While it is open, a locked chat
  // leads back to "/locked" instead, as a later test shows.
  EXPECT_TRUE(app.handleBack());
  EXPECT_EQ(app.router().location(), "/");
  EXPECT_FALSE(app.handleBack()) << "on / the platform's default applies";
}

// Escape through the window closes what is on top first: the approval dialog over the pushed
// encryption page, then the page. A navigation with a dialog open takes the dialog with the page,
// and an approval still running when its page goes touches nothing of it.
TEST_F(ZuntAppTest, EscapeClosesTheDialogThenThePageAndNavigationsLeaveNoDialogBehind) {
  signedIn();
  auto& app = start();
  initialised();
  e2ee::E2EEDevice device;
  device.id = 7;
  device.name = "Laptop";
  device.pairTag = e2ee::Bytes(16, 1);
  // Holds the approval open until the test answers, so the page can be taken away while it is
  // still running.
  engine::Completer<bool> answer;
  int approvals = 0;
  // Counts the call, then waits. An answer of false makes it throw, which is how a failed approval
  // reaches the dialog. It refers to the counter and the completer by reference, so both have to
  // outlive it.
  screens::DeviceApproval approval{[&](e2ee::E2EEDevice, std::string) -> engine::Task<void> {
                                     ++approvals;
                                     const bool ok = co_await answer.wait();
                                     if (!ok) throw std::runtime_error("refused");
                                   },
                                   [](e2ee::E2EEDevice) -> engine::Task<void> { co_return; }};
  // The encryption page pushed from the settings, the approval dialog over it.
  const auto openDialog = [&] {
    app.router().go("/settings");
    zunt::testing::drainLoop();
    auto* encryption = findIn<Gtk::Button>(app.router().widget(), "settings-encryption");
    if (encryption == nullptr) return false;
    encryption->clicked();
    zunt::testing::drainLoop();
    if (app.navigator().depth() != 1) return false;
    // Spawned and not awaited: the dialog waits for the user, so awaiting it here would stop the
    // test before it could press a key.
    engine::spawn(screens::approveDeviceDialog(*app.navigator().top(), approval, device), "approve");
    zunt::testing::drainLoop();
    return app.overlays().modalCount() == 1;
  };
  // The key goes to the root widget, as it would from the window. The clock moves only when told
  // to, so the time of the dialog's exit has to be passed by hand.
  const auto escape = [&] {
    zunt::testing::pressKey(app.widget(), GDK_KEY_Escape);
    clock.advance(std::chrono::milliseconds(200));  // the dialog's exit
    zunt::testing::drainLoop();
  };

  ASSERT_TRUE(openDialog());
  escape();
  EXPECT_EQ(app.overlays().modalCount(), 0u) << "the dialog closes first";
  EXPECT_EQ(app.navigator().depth(), 1u) << "the page under it stays";
  escape();
  EXPECT_EQ(app.navigator().depth(), 0u) << "then the page";
  // The page was pushed over the settings, so closing it does not change the location.
  EXPECT_EQ(app.router().location(), "/settings");

  // A navigation (a notification's opening here) takes the page and its dialog.
  ASSERT_TRUE(openDialog());
  desktop.onOpenRoute("/calls");
  zunt::testing::drainLoop();
  EXPECT_EQ(app.navigator().depth(), 0u);
  EXPECT_EQ(app.overlays().modalCount(), 0u) << "no dialog left over the new page";

  // An approval under way while its page goes: its late failure reaches nothing that is gone.
  ASSERT_TRUE(openDialog());
  // The dialog lives in the overlay layer and not inside the page, so its field is looked up from
  // the topmost panel.
  auto* field = dynamic_cast<toolkit::TextField*>(zunt::testing::findByName(*app.overlays().topPanel(), "approval-code-field"));
  ASSERT_NE(field, nullptr);
  field->entry().set_text("7K3D-Q9ZT-M2XA-H4PB");
  // Activating the entry submits the code as the Return key would, and the approval then stops at
  // the completer.
  field->entry().activate();
  zunt::testing::drainLoop();
  EXPECT_EQ(approvals, 1);
  runUntilDone(state->setLocale(state->locale == "de" ? "it" : "de"));  // the page is rebuilt
  zunt::testing::drainLoop();
  EXPECT_EQ(app.navigator().depth(), 0u);
  EXPECT_EQ(app.overlays().modalCount(), 0u);
  // The failure is thrown only now, after the page and its dialog are gone. There is no value to
  // check afterwards: the test passes if nothing reaches for them.
  answer.complete(false);
  zunt::testing::drainLoop();
  // Gives a timer that the late failure might have started the time to fire within the test.
  clock.advance(std::chrono::seconds(5));
  zunt::testing::drainLoop();
}

TEST_F(ZuntAppTest, LeavingTheLockedAreaClosesItAndItsIdleExpiryLeadsHome) {
  signedIn();
  auto& app = start();
  initialised();
  // Chat 12 is marked as locked, which makes "/c/12" part of the locked area; "/calls" is not.
  state->lockedIds = {12};
  state->openLocks();
  ASSERT_TRUE(state->locksOpen);
  app.router().go("/locked");
  app.router().go("/c/12");
  zunt::testing::drainLoop();
  EXPECT_TRUE(state->locksOpen) << "from /locked to one of its chats";
  EXPECT_TRUE(app.handleBack());
  EXPECT_EQ(app.router().location(), "/locked") << "back from a locked chat";
  app.router().go("/calls");
  zunt::testing::drainLoop();
  EXPECT_FALSE(state->locksOpen) << "leaving the locked area";

  // Two minutes without activity on a locked chat: home, and the area closes.
  state->openLocks();
  app.router().go("/c/12");
  zunt::testing::drainLoop();
  EXPECT_TRUE(app.idleWatch().timing());
  // Activity starts the 120 seconds afresh. After 119 + 119 = 238 seconds in all, only 119 have
  // passed since the typing, so the area is still open; one more second makes 120 and it closes.
  clock.advance(std::chrono::seconds(119));
  state->activityHook();  // typing in the chat
  clock.advance(std::chrono::seconds(119));
  EXPECT_TRUE(state->locksOpen);
  clock.advance(std::chrono::seconds(1));
  zunt::testing::drainLoop();
  EXPECT_EQ(app.router().location(), "/");
  EXPECT_FALSE(state->locksOpen);
  // With the area closed there is nothing left to expire, so the watch stops too.
  EXPECT_FALSE(app.idleWatch().timing());

  // Elsewhere the expiry only closes the area.
  state->openLocks();
  app.router().go("/calls");
  zunt::testing::drainLoop();
  // Opened again once on "/calls", because the navigation may itself have closed the area; the
  // expiry has to find it open.
  state->openLocks();
  zunt::testing::drainLoop();
  clock.advance(std::chrono::seconds(120));
  zunt::testing::drainLoop();
  EXPECT_FALSE(state->locksOpen);
  // Only a user on a page of the locked area is sent home; here the page has nothing to hide and
  // stays.
  EXPECT_EQ(app.router().location(), "/calls");
}

TEST_F(ZuntAppTest, TheBlockStatusLastsSixSecondsAndEachUpdateIsOfferedOnce) {
  signedIn();
  auto& app = start();
  initialised();
  // The store calls the listener the root view installed.
  ASSERT_TRUE(state->_blockStatusListener);
  state->_blockStatusListener("Bob", true);
  EXPECT_TRUE(app.messageShown());
  // The two steps stand on either side of the limit: 5999 ms still shows the message, and 1 ms
  // more makes the full 6000.
  clock.advance(std::chrono::milliseconds(5999));
  EXPECT_TRUE(app.messageShown());
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(app.messageShown());

  state->updateOffer = AppUpdate{"2.4.0", 90, "", "", false};
  state->notifyListeners();
  zunt::testing::drainLoop();
  // The second notification carries the same offer, so the count of prompts must stay at 1.
  // Listeners run on every change of the state, and an open offer would otherwise prompt again
  // each time.
  state->notifyListeners();
  zunt::testing::drainLoop();
  EXPECT_EQ(app.updatePrompts(), 1);
  // A different offer is prompted for although one was already shown, which brings the count to 2.
  state->updateOffer = AppUpdate{"2.4.1", 91, "", "", false};
  state->notifyListeners();
  zunt::testing::drainLoop();
  EXPECT_EQ(app.updatePrompts(), 2);
}

}  // namespace
}  // namespace zunt::state::testing
