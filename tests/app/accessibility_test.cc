// What a screen reader finds on every screen built so far: the client's window walked through
// ATK for controls without a spoken name, named by digits only, without a control role or out of
// the keyboard's reach. One row per screen: a new screen is covered by adding its row.
#include "crypto/chat_lock_code.h"
#include "e2ee/e2ee_service.h"
#include "screens/about_page.h"
#include "screens/change_email_page.h"
#include "screens/contact_verification.h"
#include "screens/e2ee_screen_page.h"
#include "screens/e2ee_setup_screen.h"
#include "screens/passkeys_page.h"
#include "screens/share_screen.h"
#include "state/share_intent_service.h"
#include "screens/settings/contact_qr.h"
#include "screens/chat_picker_screen.h"
#include "screens/chat_settings_pages.h"
#include "screens/settings/chat_look_pages.h"
#include "screens/favorites_screen.h"
#include "screens/forward_screen.h"
#include "screens/group_screens/group_screens.h"
#include "screens/starred_page.h"
#include "screens/storage_settings_page.h"
#include "screens/two_factor_screen.h"
#include "screens/zunt_app.h"
#include "tests/app/unread.h"
#include "tests/state/state_fixture.h"
#include "tests/support/accessibility.h"
#include "tests/support/gui.h"
#include "toolkit/icon.h"
#include "widgets/user_profile.h"
#include "widgets/brand.h"
#include "widgets/choice_picker.h"
#include "widgets/context_sheet.h"
#include "widgets/restriction.h"
#include "screens/legal_page.h"
#include "screens/terms_screen.h"
#include "widgets/settings_kit.h"
#include "l10n/tr.h"

namespace zunt::state::testing {
namespace {

// Puts the whole client in a real window on top of StateTest's server, state and fake clock. The
// view and window can be built and dropped several times within one test, which is how one test
// walks many screens.
class AccessibilityTest : public StateTest {
 protected:
  void SetUp() override {
    // A skip in SetUp() also keeps the test body from running, so nothing below touches GTK
    // without a display.
    if (!zunt::testing::initGtk()) GTEST_SKIP() << "needs an X display";
    widgets::setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
  }
  void TearDown() override {
    // The view goes before the window that shows it. Resetting an empty pointer does nothing, so
    // tests may call TearDown() by hand and GoogleTest may call it again at the end.
    root.reset();
    window.reset();
  }

  // The root view on a signed-in state, in a window of the given size.
  screens::ZuntApp& start(int width, int height) {
    // The order matters: the view is built on the state, so make() comes first. The window is
    // shown before init() runs, so the view goes through the start of the session as it does for a
    // user. The size selects the layout: the table below expects a rail at 900 wide and a glass
    // bar at 600.
    make();
    root = std::make_unique<screens::ZuntApp>(*state, desktop);
    window = std::make_unique<Gtk::Window>();
    zunt::testing::showInWindow(*window, root->widget(), width, height);
    runUntilDone(state->init());
    settle();
    zunt::testing::settle(*window);
    return *root;
  }
  void show() {
    // Pending callbacks run first, as they may still change widgets; the window is settled after
    // them.
    zunt::testing::drainLoop();
    zunt::testing::settle(*window);
  }
  void push(std::unique_ptr<Gtk::Widget> page) {
    // GTK 3 widgets start hidden, so a page pushed without this would leave the walk nothing to
    // find.
    page->show_all();
    auto pushed = root->navigator().push(std::move(page));
    // The task is started but not waited for: the helper returns while the page is still open,
    // ready to be walked.
    pushed.start();
    show();
  }

  // Declared before `root`, which is built with a reference to it, and so destroyed after it.
  platform::DesktopService desktop;
  std::unique_ptr<screens::ZuntApp> root;
  std::unique_ptr<Gtk::Window> window;
};

// Something for every badge, banner and conditional button of the shell to show.
void busyAccount(AppState& state) {
  addUnreadGroup(state, 7, 3);
  // Two default-made requests: the shell needs their number for its badge, not their content.
  state.incomingRequests.resize(2);
  state.lockedIds = {7};
  // 97 of 100 bytes used, a nearly full quota.
  state.me->setStorage({{"quota_bytes", 100}, {"used_bytes", 97}});
  // The end date lies far in the future, so the restriction counts as still running.
  state.me->raw["restriction"] = {{"reason", "spam"}, {"until", "2999-01-01T00:00:00Z"}};
  // The fields above were written directly, so the views learn of them only through this call.
  state.notifyListeners();
}

// Contacts, and requests both ways when asked (the contacts screen then opens on them).
void seedPeople(AppState& state, bool requests) {
  // Built through fromJson(), the same way as a person in a server answer; one string serves as
  // both display name and username.
  const auto person = [](std::int64_t id, const char* name) {
    return api::UserInfo::fromJson(boost::json::object{{"id", id}, {"display_name", name}, {"username", name}});
  };
  state.contacts.insert_or_assign(41, person(41, "Zoé"));
  state.contacts.insert_or_assign(42, person(42, "Élodie"));
  // Without requests nothing is announced here; the caller opens the contacts page afterwards,
  // which then reads the filled map.
  if (!requests) return;
  // Needs a signed-in state, since one side of each request is the account itself.
  const api::UserInfo me = person(state.myId(), "me");
  const auto request = [&](std::int64_t id, const api::UserInfo& from, const api::UserInfo& to) {
    return api::ContactRequest::fromJson(
        boost::json::object{{"id", id}, {"from", from.toJson()}, {"to", to.toJson()}, {"status", "pending"}});
  };
  // The direction lies in the from/to pair as well as in the list: Marc asks the account, and the
  // account asks Léa.
  state.incomingRequests = {request(51, person(43, "Marc"), me)};
  state.outgoingRequests = {request(52, me, person(44, "Léa"))};
  state.notifyListeners();
}

TEST_F(AccessibilityTest, EveryScreenNamesEveryControl) {
  struct Row {
    const char* screen;
    int width, height;
    // Brings the signed-in shell to the screen to be walked. It captures `this` and reads `state`
    // and `root` when it runs, because both are built anew for each row after the table was made.
    // The `offers` texts, by contrast, are translated once, while the table is built.
    std::function<void()> open;
    // A control the screen must offer, so that the row walks what it claims.
    std::string offers;
  };
  const Row rows[] = {
      {"shell with its rail", 900, 640, [this] { busyAccount(*state); }, l10n::tr("about")},
      {"shell with its glass bar", 600, 640, [this] { busyAccount(*state); }, l10n::tr("settings")},
      {"home side by side", 1100, 700,
       [this] {
         addUnreadGroup(*state, 7, 2);
         state->conversations.at(7).title = "Ski";
         root->router().go("/");
       }, l10n::tr("more_actions")},
      {"home with the encryption banner and footer", 900, 640,
       [this] {
         addUnreadGroup(*state, 7, 1);
         state->conversations.at(7).title = "Ski";
         // Set directly on the service, then announced, so the banner shows without any encryption
         // set-up having run.
         state->e2ee().status = e2ee::E2EEStatus::notActivated;
         state->notifyListeners();
       }, l10n::tr("e2ee_banner_off")},
      {"locked chats list", 900, 640,
       [this] {
         addUnreadGroup(*state, 7, 1);
         state->conversations.at(7).title = "Ski";
         state->lockedIds = {7};
         // Opens the locks before going there, so the row gets the list itself; the later row that
         // leaves them closed gets the gate.
         state->openLocks();
         root->router().go("/locked");
       }, l10n::tr("more_actions")},
      {"archived chats list", 600, 640,
       [this] {
         addUnreadGroup(*state, 7, 1);
         state->conversations.at(7).title = "Ski";
         state->archivedIds = {7};
         root->router().go("/archived");
       }, widgets::backTooltip()},
      {"calls", 900, 640, [this] { root->router().go("/calls"); }, l10n::tr("calls_title")},
      {"contacts", 600, 640, [this] { root->router().go("/contacts"); }, l10n::tr("contacts")},
      {"contacts with their rows", 600, 640,
       [this] {
         seedPeople(*state, false);
         root->router().go("/contacts");
       },
       l10n::tr("add_contact_title")},
      {"contact requests", 600, 640,
       [this] {
         seedPeople(*state, true);
         root->router().go("/contacts");
       },
       l10n::tr("accept")},
      {"settings", 900, 640, [this] { root->router().go("/settings"); }, l10n::tr("logout")},
      {"locked chats behind their gate", 900, 640,
       [this] {
         state->lockedIds = {7};
         root->router().go("/locked");
       }, l10n::tr("locked_chats")},
      {"app lock with its code dialog", 900, 640,
       [this] {
         state->appLocked = true;
         state->notifyListeners();
       }, l10n::tr("unlock")},
      {"secret code dialog over the settings", 900, 640,
       [this] {
         root->router().go("/settings");
         // The settings page must be built before its button can be looked up by name.
         show();
         dynamic_cast<Gtk::Button*>(zunt::testing::findByName(root->widget(), "settings-secret-code"))->clicked();
       }, l10n::tr("cancel")},
      {"context sheet over the shell", 900, 640,
       [this] {
         std::vector<widgets::SheetAction> actions{{"reply", "reply", "Répondre"}, {"delete", "delete", "Supprimer", true}};
         // The sheet's task ends when the sheet is closed, so it is spawned rather than waited
         // for. The lambda captures nothing and takes its data as parameters: those live in the
         // coroutine frame, while captures would die with the temporary lambda object.
         engine::spawn([](Gtk::Widget& over, std::vector<widgets::SheetAction> a) -> engine::Task<void> {
           co_await widgets::showContextSheet(over, std::move(a), std::make_unique<Gtk::Label>("Salut"));
         }(root->router().widget(), std::move(actions)), "sheet");
       }, "Répondre"},
      {"choice picker", 900, 640,
       [this] {
         // Turns the value 1 into "Choix 1", the control this row looks for.
         auto label = [](const int& v) { return "Choix " + std::to_string(v); };
         auto key = [](const int& v) { return std::to_string(v); };
         // The two functions are passed by value for the same reason as in the sheet above: they
         // must last in the coroutine frame as long as the picker is open.
         engine::spawn([](Gtk::Widget& over, std::function<std::string(const int&)> k,
                          std::function<std::string(const int&)> l) -> engine::Task<void> {
           co_await widgets::pickChoice<int>(over, {1, 2, 3}, 2, k, l, "Choisir");
         }(root->router().widget(), key, label), "picker");
       }, "Choix 1"},
      {"about page", 900, 640, [this] { push(std::make_unique<screens::AboutPage>(*state)); }, widgets::backTooltip()},
      {"storage page", 900, 640,
       [this] { push(std::make_unique<screens::StorageSettingsPage>(*state)); }, widgets::backTooltip()},
      {"chat notifications page", 900, 640,
       [this] {
         addUnreadGroup(*state, 7, 1);
         push(std::make_unique<screens::ChatNotificationsPage>(*state, 7));
       }, widgets::backTooltip()},
      {"starred messages page", 900, 640,
       [this] { push(std::make_unique<screens::StarredPage>(*state, std::nullopt, nullptr)); },
       widgets::backTooltip()},
      {"chat picker", 900, 640,
       [this] {
         addUnreadGroup(*state, 7, 1);
         state->conversations.at(7).title = "Ski";  // a group as users make them, titled
         screens::ChatPickerScreen::Params params;
         params.titleKey = "favorites_add";
         params.actionKey = "favorites_add";
         params.actionIcon = "check";
         // The row walks the picker without choosing a chat, so the callback has nothing to do.
         params.onPick = [](std::int64_t) -> engine::Task<void> { co_return; };
         push(std::make_unique<screens::ChatPickerScreen>(*state, std::move(params)));
       }, l10n::tr("search")},
      {"new chat page over the shell", 900, 640,
       [this] {
         // Fourteen contacts, each with its own initial: 20 gives "Alix", 21 "Blix", and so on up
         // to 33 with "Nlix".
         for (std::int64_t id = 20; id < 34; ++id) {
           api::UserInfo user;
           user.id = id;
           user.displayName = std::string(1, static_cast<char>('A' + id - 20)) + "lix";
           user.status = "Disponible";
           state->contacts[id] = user;
         }
         state->notifyListeners();
         root->pushLocation("/new-chat");
         // Lets the pushed page start its slide before the clock jumps; the second show() below
         // then lays it out where the slide ends.
         show();
         // Slid in: the animation runs on the state's fake clock.
         clock.advance(std::chrono::milliseconds(400));
         show();
         zunt::testing::saveScreenshot(*window, "new_chat_over_shell");
       }, l10n::tr("new_group")},
      {"forward page", 900, 640,
       [this] {
         addUnreadGroup(*state, 7, 1);
         state->conversations.at(7).title = "Ski";
         // Forwards the group's last message. back() needs a list that is not empty, so the group
         // has to be added first.
         push(std::make_unique<screens::ForwardScreen>(*state, state->messages(7).back(),
                                                       [](std::vector<std::int64_t>) {}));
         zunt::testing::saveScreenshot(*window, "forward_over_shell");
       }, l10n::tr("cancel")},
      {"favourites page", 900, 640,
       [this] {
         addUnreadGroup(*state, 7, 1);
         state->conversations.at(7).title = "Ski";
         // The favourite must be set before the page is built, as nothing announces the change.
         state->favoriteIds = {7};
         push(std::make_unique<screens::FavoritesScreen>(*state));
       }, l10n::tr("favorite_remove")},
      {"new group page", 900, 640,
       [this] {
         api::UserInfo alice;
         alice.id = 41;
         alice.displayName = "Alice";
         alice.username = "alice";
         alice.isContact = true;
         state->contacts[41] = alice;
         push(std::make_unique<screens::NewGroupScreen>(*state, screens::GroupRouting{}));
       }, l10n::tr("change_photo")},
      {"group page", 900, 640,
       [this] {
         addUnreadGroup(*state, 7, 1);
         auto& group = state->conversations.at(7);
         group.title = "Ski";
         // User 2 becomes "m2", for example. The letter matters: a name made of digits alone would
         // be a finding.
         for (api::Member& member : group.members) member.displayName = member.username = "m" + std::to_string(member.userId);
         push(std::make_unique<screens::GroupInfoScreen>(*state, 7));
       }, l10n::tr("leave_group")},
      {"user profile", 700, 900,
       [this] {
         // The account exists on the server as well as in the contacts, under the same id, so the
         // page is opened for a user both sides know.
         const auto bob = server.createAccount("bob");
         api::UserInfo info;
         info.id = bob.account->id;
         info.username = "bob";
         info.displayName = "Bob";
         info.status = "En vacances";
         state->contacts[info.id] = info;
         push(std::make_unique<widgets::_ProfilePage>(*state, bob.account->id, false));
       }, widgets::backTooltip()},
      {"wallpaper page", 900, 640, [this] { push(std::make_unique<screens::WallpaperPage>(*state)); },
       widgets::backTooltip()},
      {"disappearing messages page", 900, 640,
       [this] {
         addUnreadGroup(*state, 7, 1);
         push(std::make_unique<screens::EphemeralPage>(*state, 7));
       }, widgets::backTooltip()},
      {"restriction page", 900, 640,
       [this] {
         state->me->raw["restriction"] = {{"reason", "spam"}, {"until", "2999-01-01T00:00:00Z"}};
         push(std::make_unique<widgets::RestrictionPage>(*state));
       }, l10n::tr("restriction_contest")},
      {"encryption setup", 700, 900,
       [this] { push(std::make_unique<screens::E2EESetupScreen>(*state)); }, ""},
      {"encryption page", 700, 900, [this] { push(std::make_unique<screens::E2EEScreen>(*state)); },
       widgets::backTooltip()},
      {"legal page", 700, 900,
       [this] {
         auto page = std::make_unique<screens::LegalPage>(*state, "terms");
         // Kept before the move, because the navigator owns the page from then on. The pointer
         // stays good as long as the page is open.
         auto* shown = page.get();
         push(std::move(page));
         // Without the wait the walk could meet the page before its text has arrived.
         runLoopUntil([shown] { return shown->loaded(); });
       }, widgets::backTooltip()},
      {"terms page", 700, 900, [this] { push(std::make_unique<screens::TermsScreen>(*state)); },
       l10n::tr("delete_account")},
      {"contact verification", 700, 900,
       [this] {
         const auto bob = server.createAccount("bob");
         push(std::make_unique<screens::UserVerificationPage>(*state, bob.account->id, "Bob", std::nullopt));
       }, l10n::tr("close")},
      {"two-factor page", 700, 900, [this] { push(std::make_unique<screens::TwoFactorScreen>(*state)); },
       widgets::backTooltip()},
      {"passkeys page", 700, 900, [this] { push(std::make_unique<screens::PasskeysPage>(*state)); },
       widgets::backTooltip()},
      {"change of e-mail page", 700, 900, [this] { push(std::make_unique<screens::ChangeEmailPage>(*state)); },
       widgets::backTooltip()},
      {"share page", 700, 900,
       [this] {
         // Static, so that it outlasts this lambda: the page is walked after the lambda has
         // returned.
         static state::ShareIntentService service;
         addUnreadGroup(*state, 7, 1);
         state->conversations.at(7).title = "Ski";
         // The text is handed over before the page is built, so there is something to share when
         // it opens.
         service.receive("salut");
         push(std::make_unique<screens::ShareScreen>(*state, nullptr, service));
       }, l10n::tr("cancel")},
      {"add-contact page with its sent list", 700, 900,
       [this] {
         // Runs to its end first, so the invitation exists by the time the page asks for its list.
         runUntilDone(state->addByEmail("x@example.test"));
         root->router().go("/contacts/add");
         show();
         // The row of the sent invitation appears only once the list has loaded, and the "revoke"
         // control looked for comes with it.
         runLoopUntil([this] { return zunt::testing::findByName(*window, "inv-1-false") != nullptr; });
       },
       l10n::tr("revoke")},
      {"personal QR code page", 700, 900,
       [this] {
         push(std::make_unique<screens::ContactQrPage>(*state));
         runLoopUntil([this] { return zunt::testing::findByName(*window, "qr-code") != nullptr; });
       },
       l10n::tr("qr_copy")},
      {"contact link page", 700, 900,
       [this] {
         const auto bob = server.createAccount("bob");
         // The link comes from the server's own records, so the route leads to an account that can
         // be found.
         root->router().go("/add/" + server.state().people.linkOf(bob.account->id));
         show();
         // The send button shows that the link has been resolved; walking earlier would meet a
         // page still loading.
         runLoopUntil([this] { return zunt::testing::findByName(*window, "link-send") != nullptr; });
       },
       l10n::tr("qr_send_request")},
  };
  // Each row gets a fresh account, state and window, so nothing one screen changed reaches the
  // next. The checks inside are not fatal: a failing screen is reported under its name and the
  // others are still walked.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.screen);
    // An onboarded account: it has its secret code, which the locks ask for.
    const auto session = signedIn();
    // Stored before start(), whose init() loads the account.
    server.state().chatLocks.of(session.account->id).verifier = crypto::ChatLockCode::verifier("480213");
    start(row.width, row.height);
    row.open();
    show();
    const auto offered = zunt::testing::spokenControls(*window);
    // The match is on the whole spoken name, not a part of it. A row with an empty text, such as
    // the encryption setup, skips this check but is still walked for findings.
    if (!row.offers.empty())
      EXPECT_NE(std::find(offered.begin(), offered.end(), row.offers), offered.end())
          << "no control \"" << row.offers << "\" among: " << ::testing::PrintToString(offered);
    for (const std::string& finding : zunt::testing::accessibilityFindings(*window)) ADD_FAILURE() << finding;
    // The view is built on the state, so it must go first; disposing of the state under a live
    // view would leave it with dangling references.
    TearDown();
    disposeState();
  }
}

TEST_F(AccessibilityTest, SignedOutAndOfflinePagesNameTheirControls) {
  // Signed out: the sign-in page.
  start(900, 640);
  // No account was signed in, so the router must have led here by itself; otherwise the walk would
  // check another page under this name.
  ASSERT_EQ(root->router().location(), "/login");
  for (const std::string& finding : zunt::testing::accessibilityFindings(*window)) ADD_FAILURE() << "sign-in: " << finding;
  // The other signed-out pages.
  for (const char* location : {"/signup", "/forgot", "/reset-password/x", "/invite/x"}) {
    // The same signed-out view serves all four locations, with no restart in between. The "x"
    // fills the place of the token in the last two.
    root->router().go(location);
    runLoopUntil([this] { return root->router().location() != "/login"; });
    zunt::testing::drainLoop();
    show();
    for (const std::string& finding : zunt::testing::accessibilityFindings(*window)) {
      ADD_FAILURE() << location << ": " << finding;
    }
  }
  TearDown();
  disposeState();
  // Offline with no account known: the offline page.
  signedIn();
  // Scripted before start(), because init() makes this request. Its connection is dropped instead
  // of answered, which is what puts the client offline.
  server.script({.path = "/api/me", .drop = true});
  start(900, 640);
  // Confirms which layer is on top before the walk, so that a clean result cannot come from some
  // other page.
  ASSERT_EQ(root->layer(), "offline");
  for (const std::string& finding : zunt::testing::accessibilityFindings(*window)) ADD_FAILURE() << "offline: " << finding;
}

// The walk itself: what a screen reader heard on the shell before it named its destinations.
TEST(AccessibilityFindings, ListsUnnamedDigitNamedRolelessAndUnreachableControls) {
  // This test has no fixture, so it makes the display check itself.
  if (!zunt::testing::initGtk()) GTEST_SKIP() << "needs an X display";
  // The widgets are locals, destroyed in reverse order: the contents go before the column and the
  // window that hold them.
  Gtk::Window window;
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  // A destination whose first label is its badge's count.
  Gtk::Button badged;
  Gtk::Box inside;
  Gtk::Label count("3");
  Gtk::Label label("Chats");
  inside.pack_start(count);
  inside.pack_start(label);
  badged.add(inside);
  badged.set_name("badged");
  Gtk::Button icon;
  // An image without label or accessible name: a screen reader has nothing to say for it. The
  // button owns the managed icon.
  icon.set_image(*Gtk::make_managed<toolkit::Icon>("info_outlined", 24));
  icon.set_name("icon-only");
  Gtk::EventBox surface;
  // An event box that takes the focus is reachable, but ATK knows it as a mere panel, and the text
  // of its inner label does not become its name.
  surface.set_can_focus(true);
  surface.add(*Gtk::make_managed<Gtk::Label>("tap me"));
  surface.set_name("surface");
  Gtk::Button unreachable("Later");
  // Has a proper name and role, so the missing focus is its one finding.
  unreachable.set_can_focus(false);
  unreachable.set_name("unreachable");
  // This button and the entry below are the counter-examples that must pass. An entry has no label
  // of its own, so its accessible name is set directly.
  Gtk::Button named("Retry");
  Gtk::Entry field;
  field.get_accessible()->set_name("E-mail");
  // The list's type is spelled out because the pointers have different widget types, from which no
  // common one would be deduced.
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&badged, &icon, &surface, &unreachable, &named, &field})
    column.pack_start(*w);
  zunt::testing::showInWindow(window, column, 300, 300);
  const auto findings = zunt::testing::accessibilityFindings(window);
  // Looks for a part of a finding, so the message may hold more than the text expected below.
  auto found = [&](const std::string& text) {
    return std::any_of(findings.begin(), findings.end(), [&](const std::string& f) { return f.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(found("named by digits only: push button \"3\" (widget badged)"));
  EXPECT_TRUE(found("no name: push button \"\" (widget icon-only)"));
  EXPECT_TRUE(found("no control role: panel \"\" (widget surface)"));
  EXPECT_TRUE(found("not reachable from the keyboard: push button \"Later\" (widget unreachable)"));
  // One each for the badge, the icon and the unreachable button, and two for the surface: 1+1+1+2
  // = 5.
  EXPECT_EQ(findings.size(), 5u) << "the named button and field pass; the surface has no name either";
}

}  // namespace
}  // namespace zunt::state::testing
