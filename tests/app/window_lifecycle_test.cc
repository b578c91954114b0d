// The real window drives the lifecycle: minimised by a window manager and restored, hidden and
// shown again, on a display of its own where a small window manager honours what a desktop's would.
// Away past the delay the app lock covers everything and asks for the code by itself, every time;
// leaving closes the locked area; a wall clock moved back while away does not skip the lock.
#include "crypto/chat_lock_code.h"
#include "screens/window_lifecycle.h"
#include "screens/zunt_app.h"
#include "tests/state/state_fixture.h"
#include "tests/support/gui.h"
#include "tests/support/process.h"
#include "toolkit/navigator.h"
#include "toolkit/text_field.h"
#include "widgets/lock_gates.h"

// After gtkmm, whose headers refuse to follow it.
#include <X11/Xlib.h>

namespace zunt::state::testing {
namespace {

constexpr const char* kCode = "480213";

// A display of its own with openbox on it: the shared test display has no window manager, and
// without one an iconify changes nothing.
struct ManagedDisplay {
  std::unique_ptr<zunt::testing::ChildProcess> server;
  std::unique_ptr<zunt::testing::ChildProcess> manager;
  std::string name;

  bool start() {
    if (!g_file_test("/usr/bin/openbox", G_FILE_TEST_IS_EXECUTABLE)) return false;
    server = std::make_unique<zunt::testing::ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    const std::optional<std::string> number = server->readLine(10000);
    if (!number || number->empty()) return false;
    name = ":" + *number;
    manager = std::make_unique<zunt::testing::ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"},
                                                           std::map<std::string, std::optional<std::string>>{
                                                               {"DISPLAY", name}, {"XDG_CONFIG_HOME", "/nonexistent"}});
    // Ready once it owns the screen's window-manager selection.
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return false;
    const Atom selection = XInternAtom(display, "WM_S0", False);
    bool managed = false;
    for (int i = 0; i < 200 && !managed; ++i) {
      managed = XGetSelectionOwner(display, selection) != None;
      if (!managed) g_usleep(25'000);
    }
    XCloseDisplay(display);
    return managed;
  }
};

ManagedDisplay& managedDisplay() {
  static auto* display = new ManagedDisplay;
  return *display;
}

class WindowLifecycleTest : public StateTest {
 protected:
  static void SetUpTestSuite() {
    if (!managedDisplay().start()) return;
    g_setenv("DISPLAY", managedDisplay().name.c_str(), TRUE);
  }
  static void TearDownTestSuite() {
    // GTK's connection goes first: a server that vanishes under it ends the process.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_close(display);
    managedDisplay().manager.reset();
    managedDisplay().server.reset();
  }
  void SetUp() override {
    if (managedDisplay().name.empty()) GTEST_SKIP() << "needs Xvfb and openbox (scripts/install-deps)";
    if (!zunt::testing::initGtk()) GTEST_SKIP() << "needs an X display";
  }
  void TearDown() override {
    wiring.reset();
    root.reset();
    window.reset();
  }

  screens::ZuntApp& start() {
    make();
    root = std::make_unique<screens::ZuntApp>(*state, desktop);
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(800, 600);
    window->add(root->widget());
    wiring = std::make_unique<screens::WindowLifecycle>(*window, state->lifecycle());
    window->show_all();
    runUntilDone(state->init());
    settle();
    zunt::testing::drainLoop();
    return *root;
  }
  bool iconified() const {
    return window->get_window() && (window->get_window()->get_state() & Gdk::WINDOW_STATE_ICONIFIED);
  }
  // Through the window manager, as the title bar's minimise button does.
  void minimise() {
    window->iconify();
    ASSERT_TRUE(runLoopUntil([&] { return iconified(); })) << "the window manager minimised it";
    zunt::testing::drainLoop();
  }
  void restore() {
    window->deiconify();
    window->present();
    ASSERT_TRUE(runLoopUntil([&] { return !iconified(); })) << "the window manager restored it";
    zunt::testing::drainLoop();
  }
  // The code dialog the lock opened by itself: typing the code unlocks.
  void typeTheCode() {
    widgets::AppLockGate& gate = root->lockGate();
    ASSERT_TRUE(runLoopUntil([&] { return gate.modalCount() == 1; })) << "the lock asks by itself";
    auto* field = dynamic_cast<toolkit::TextField*>(zunt::testing::findByName(*gate.topPanel(), "lock-code-field"));
    ASSERT_NE(field, nullptr);
    field->entry().grab_focus();
    field->setText(kCode);
    zunt::testing::pressKey(field->entry(), GDK_KEY_Return);
    ASSERT_TRUE(runLoopUntil([&] { return !state->appLocked; }));
    zunt::testing::drainLoop();
    EXPECT_FALSE(root->lockGateShown());
  }

  platform::DesktopService desktop;
  std::unique_ptr<screens::ZuntApp> root;
  std::unique_ptr<Gtk::Window> window;
  std::unique_ptr<screens::WindowLifecycle> wiring;
};

TEST_F(WindowLifecycleTest, MinimisedPastTheDelayTheLockCoversTheAppAndAsksEveryTime) {
  const auto session = signedIn();
  server.state().chatLocks.of(session.account->id).verifier = crypto::ChatLockCode::verifier(kCode);
  runUntilDone(prefs.setBool("app_lock", true));
  runUntilDone(prefs.setInt("app_lock_delay", 60));
  auto& app = start();
  ASSERT_TRUE(app.lockGateShown()) << "an app with its lock on starts locked";
  typeTheCode();

  for (const bool clockBack : {false, true}) {
    SCOPED_TRACE(clockBack ? "the wall clock set back while away" : "away a minute");
    state->lockedIds = {12};
    state->openLocks();
    minimise();
    EXPECT_FALSE(state->locksOpen) << "leaving closes the locked area";
    if (clockBack) clock.jumpWall(-std::chrono::hours(2));
    clock.advance(std::chrono::seconds(61));
    EXPECT_FALSE(app.lockGateShown()) << "nothing locks while away";
    restore();
    EXPECT_TRUE(state->appLocked);
    EXPECT_TRUE(app.lockGateShown());
    typeTheCode();
  }

  // Back within the delay: no lock.
  minimise();
  clock.advance(std::chrono::seconds(30));
  restore();
  EXPECT_FALSE(state->appLocked);

  // Hidden to the tray and shown again counts the same.
  window->hide();
  zunt::testing::drainLoop();
  clock.advance(std::chrono::seconds(60));
  window->show();
  zunt::testing::drainLoop();
  EXPECT_TRUE(app.lockGateShown());

  // Escape under the lock closes the code dialog and nothing beneath: the lock stays.
  auto pushed = app.navigator().push(std::make_unique<Gtk::Label>("under the lock"));
  pushed.start();
  ASSERT_TRUE(runLoopUntil([&] { return app.lockGate().modalCount() == 1; }));
  zunt::testing::pressKey(app.widget(), GDK_KEY_Escape);
  clock.advance(std::chrono::milliseconds(200));
  ASSERT_TRUE(runLoopUntil([&] { return !app.lockGate().screen().busy(); }));
  EXPECT_EQ(app.lockGate().modalCount(), 0u);
  EXPECT_TRUE(app.lockGateShown());
  EXPECT_EQ(app.navigator().depth(), 1u) << "the page under the lock stays";
  app.lockGate().screen().unlockButton().clicked();
  typeTheCode();
  app.navigator().pop();
}

}  // namespace
}  // namespace zunt::state::testing
