// The real window drives the lifecycle: minimised by a window manager and restored, hidden and
// shown again, on a display of its own where a small window manager honours what a desktop's would.
// Away past the delay the app lock covers everything and asks for the code by itself, every time;
// leaving closes the locked area; a wall clock moved back while away does not skip the lock.
#include "crypto/chat_lock_code.h"
#include "screens/window_lifecycle.h"
#include "screens/zunt_app.h"
#include "tests/state/state_fixture.h"
#include "tests/support/gui.h"
#include "toolkit/navigator.h"
#include "toolkit/text_field.h"
#include "widgets/brand.h"
#include "widgets/lock_gates.h"

#include <gio/gio.h>
#include <sys/prctl.h>

#include <csignal>

// After gtkmm, whose headers refuse to follow it.
#include <X11/Xlib.h>

namespace zunt::state::testing {
namespace {

constexpr const char* kCode = "480213";

// A display of its own with openbox on it: the shared test display has no window manager, and
// without one an iconify changes nothing. Both end with the test process (GTK keeps its connection
// to the end, and a server gone under it would end the process with an error).
struct ManagedDisplay {
  std::string name;

  static GSubprocess* spawn(const std::vector<const char*>& argv, GSubprocessFlags flags,
                            const std::string& display = {}) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
    g_subprocess_launcher_set_child_setup(launcher, [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr,
                                          nullptr);
    if (!display.empty()) {
      g_subprocess_launcher_setenv(launcher, "DISPLAY", display.c_str(), TRUE);
      g_subprocess_launcher_setenv(launcher, "XDG_CONFIG_HOME", "/nonexistent", TRUE);
    }
    std::vector<const char*> args = argv;
    args.push_back(nullptr);
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, args.data(), nullptr);
    g_object_unref(launcher);
    return process;
  }

  bool start() {
    if (!g_file_test("/usr/bin/openbox", G_FILE_TEST_IS_EXECUTABLE)) return false;
    GSubprocess* server = spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                                static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                              G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    if (server == nullptr) return false;
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(server));
    gchar* number = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
    g_object_unref(out);
    if (number == nullptr) return false;
    name = std::string(":") + number;
    g_free(number);
    if (spawn({"openbox", "--sm-disable"}, G_SUBPROCESS_FLAGS_STDERR_SILENCE, name) == nullptr) return false;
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
  void SetUp() override {
    if (managedDisplay().name.empty()) GTEST_SKIP() << "needs Xvfb and openbox (scripts/install-deps)";
    if (!zunt::testing::initGtk()) GTEST_SKIP() << "needs an X display";
    widgets::setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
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
