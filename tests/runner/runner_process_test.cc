// desktop_runner as a user meets it: single instance, --minimized, the 3 s fallback, and a failed
// registration on the session bus.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/process.h"
#include "tests/support/x11_windows.h"

namespace zunt::testing {
namespace {

namespace fs = std::filesystem;

const std::string kRunner = std::string(ZUNT_BUNDLE_DIR) + "/desktop_runner";
constexpr const char* kTitle = "Parlivox";

// Polls the display until `pred` holds or `ms` passed.
template <typename Pred>
bool eventually(Pred pred, int ms) {
  // The GLib clock counts microseconds, so the wait is scaled by 1000: 3600 ms becomes 3,600,000.
  // The braces widen `ms` to 64 bits before the multiplication.
  const gint64 deadline = g_get_monotonic_time() + gint64{ms} * 1000;
  while (g_get_monotonic_time() < deadline) {
    if (pred()) return true;
    g_usleep(20'000);
  }
  // The last look comes after the deadline, so `pred` runs at least once even for a wait of 0, and
  // a change during the final 20 ms sleep still counts. A test that expects false pays for the
  // whole wait.
  return pred();
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
    ASSERT_NE(x_.get(), nullptr);
    // Windows are found by title alone, hidden ones included here, so one left over from another
    // process would falsify the counts below.
    ASSERT_EQ(x_.count(kTitle, false), 0) << "a Parlivox window is already on this display";
  }

  // `binary` becomes the first argument, ahead of `args`. Two launches meet as one instance only
  // when they get the same `bus`, so each test declares its bus before its runners; it is then
  // also destroyed after them.
  std::unique_ptr<ChildProcess> launch(const PrivateBus& bus, std::vector<std::string> args = {},
                                       const std::string& binary = kRunner) {
    args.insert(args.begin(), binary);
    return std::make_unique<ChildProcess>(args, std::map<std::string, std::optional<std::string>>{
                                                    {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                                    {"NO_AT_BRIDGE", "1"},
                                                    {"GSETTINGS_BACKEND", "memory"},
                                                    {"GDK_BACKEND", "x11"},
                                                    // The client keeps its files, and its server,
                                                    // away from the user's and from scripts/run.
                                                    {"XDG_DATA_HOME", data_.string()},
                                                    {"ZUNT_SERVER_ORIGIN", "http://127.0.0.1:9"}});
  }
  int visible() const { return x_.count(kTitle, true); }
  void TearDown() override {
    std::error_code ignored;
    // The path is empty when no temporary directory could be made. The overload with an error code
    // keeps a failed removal from throwing out of the teardown.
    if (!data_.empty()) fs::remove_all(data_, ignored);
  }

  XDisplay x_;
  fs::path data_ = [] {
    gchar* dir = g_dir_make_tmp("zunt-runner-XXXXXX", nullptr);
    fs::path path = dir ? dir : "";
    g_free(dir);
    return path;
  }();
};

TEST_F(RunnerTest, SecondLaunchPresentsTheOneWindowAndExits) {
  PrivateBus bus;
  auto first = launch(bus);
  ASSERT_TRUE(eventually([&] { return visible() == 1; }, 5000)) << first->stderrText();

  auto second = launch(bus);
  EXPECT_EQ(second->waitExit(5000), 0);
  // Hidden windows count here too, so a second window that was created but not shown would fail
  // the test. The search of the log below shows that the first window did not need the fallback to
  // appear.
  EXPECT_EQ(x_.count(kTitle, false), 1);
  EXPECT_EQ(visible(), 1);
  EXPECT_EQ(first->stderrText().find("no frame rendered"), std::string::npos);
}

// Closing the window from the window manager ends the runner with status 0, every time. Built
// with the sanitizers, the runner reports any use of freed memory on its way out here.
TEST_F(RunnerTest, WindowManagerCloseEndsTheRunnerCleanly) {
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    PrivateBus bus;
    auto runner = launch(bus);
    ASSERT_TRUE(eventually([&] { return visible() == 1; }, 5000)) << runner->stderrText();
    ASSERT_EQ(x_.requestClose(kTitle), 1);
    EXPECT_EQ(runner->waitExit(10000), 0) << runner->stderrText();
    const std::string log = runner->stderrText();
    // A report from the undefined behaviour sanitizer does not change the exit status by default,
    // so status 0 alone would not be enough; the log is searched for its "runtime error" lines as
    // well.
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
    // The next round waits for exactly one visible window, so this one has to be gone first.
    EXPECT_TRUE(eventually([&] { return x_.count(kTitle, false) == 0; }, 3000));
  }
}

TEST_F(RunnerTest, MinimizedStaysHiddenUntilLaunchedAgain) {
  PrivateBus bus;
  auto first = launch(bus, {"--minimized"});
  // Past the first frame and past the 3 s fallback.
  EXPECT_FALSE(eventually([&] { return visible() > 0; }, 3600));
  EXPECT_EQ(first->waitExit(0), std::nullopt) << "the minimised runner must keep running";

  auto second = launch(bus);
  EXPECT_EQ(second->waitExit(5000), 0);
  EXPECT_TRUE(eventually([&] { return visible() == 1; }, 3000));
}

TEST_F(RunnerTest, FailedRegistrationExitsWithoutWindow) {
  // The bus itself refuses the name, which makes the registration fail while the connection works.
  PrivateBus bus(R"(<policy context="mandatory"><deny own="app.brelwood.zunt"/></policy>)");
  auto runner = launch(bus);
  EXPECT_EQ(runner->waitExit(5000), 1);
  EXPECT_NE(runner->stderrText().find("Failed to register: "), std::string::npos) << runner->stderrText();
  EXPECT_EQ(x_.count(kTitle, false), 0);
}

TEST_F(RunnerTest, EngineThatNeverDrawsIsShownAfterThreeSeconds) {
  // A bundle of its own whose application library never produces a frame.
  const fs::path bundle = fs::path(g_get_tmp_dir()) / ("never-draws-" + std::to_string(getpid()));
  fs::remove_all(bundle);
  fs::create_directories(bundle / "lib");
  // The executable is copied, not linked: Linux reports a program's own path with links resolved,
  // so a linked runner would seem to live in the original bundle.
  fs::copy_file(kRunner, bundle / "desktop_runner");
  fs::create_symlink(fs::path(ZUNT_BUNDLE_DIR) / "lib" / "libzunt_engine.so", bundle / "lib" / "libzunt_engine.so");
  fs::create_symlink(ZUNT_NEVER_DRAWS_APP, bundle / "lib" / "libapp.so");

  PrivateBus bus;
  const gint64 start = g_get_monotonic_time();
  auto runner = launch(bus, {}, (bundle / "desktop_runner").string());
  EXPECT_FALSE(eventually([&] { return visible() > 0; }, 2500));
  EXPECT_TRUE(eventually([&] { return visible() == 1; }, 3000));
  // The clock started before the launch, so start-up time can only lengthen this span. With the
  // two waits above, the window has to appear between about 2.5 s and 5.5 s, and not before 2.9 s.
  EXPECT_GE(g_get_monotonic_time() - start, 2'900'000);
  EXPECT_NE(runner->stderrText().find("Talvo: no frame rendered after 3 s, showing the window anyway"),
            std::string::npos)
      << runner->stderrText();
  // The child object goes before the directory its program was started from.
  runner.reset();
  fs::remove_all(bundle);
}

}  // namespace
}  // namespace zunt::testing
