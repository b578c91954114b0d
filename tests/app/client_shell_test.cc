// The client from start to the shell: a seeded account's token in a fresh profile's keyring, the
// real runner against the loopback server (on a port of its own), then through the rail's
// destinations, with a screenshot of each.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/support/loop.h"
#include "tests/support/process.h"
#include "testserver/demo_accounts.h"
#include "testserver/test_server.h"
// Xlib's macros (None, Bool) after everything that C++ headers define.
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>

#include "tests/support/x11_windows.h"

namespace zunt::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTitle = "Parlivox";

class ClientShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs an X display";
    ASSERT_EQ(x_.count(kTitle, false), 0) << "a Parlivox window is already on this display";
    gchar* dir = g_dir_make_tmp("zunt-client-XXXXXX", nullptr);
    profile_ = dir;
    g_free(dir);
    for (const char* sub : {"home", "config", "data", "cache", "runtime"}) fs::create_directory(profile_ / sub);
    fs::permissions(profile_ / "runtime", fs::perms::owner_all);
    fs::create_directories(ZUNT_SCREENSHOT_DIR);
    server_.listen(0);  // never the port of a scripts/run that may be running
  }
  void TearDown() override {
    client_.reset();
    bus_.reset();
    std::error_code ignored;
    fs::remove_all(profile_, ignored);
  }

  std::map<std::string, std::optional<std::string>> environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
            {"HOME", (profile_ / "home").string()},
            {"XDG_CONFIG_HOME", (profile_ / "config").string()},
            {"XDG_DATA_HOME", (profile_ / "data").string()},
            {"XDG_CACHE_HOME", (profile_ / "cache").string()},
            {"XDG_RUNTIME_DIR", (profile_ / "runtime").string()},
            {"ZUNT_SERVER_ORIGIN", server_.origin()},
            {"NO_AT_BRIDGE", "1"},
            {"GSETTINGS_BACKEND", "memory"},
            {"GDK_BACKEND", "x11"}};
  }

  // Runs a helper process to its end while the server keeps answering.
  int runToEnd(const std::vector<std::string>& argv) {
    ChildProcess process(argv, environment());
    std::optional<int> status;
    runLoopUntil([&] { return (status = process.waitExit(0)).has_value(); }, 20000);
    return status.value_or(-1);
  }

  std::optional<Window> clientWindow() const {
    for (const auto& w : x_.topLevels())
      if (w.title == kTitle && w.viewable) return w.id;
    return std::nullopt;
  }

  GdkPixbuf* capture(Window id) {
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), id);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(foreign, 0, 0, gdk_window_get_width(foreign),
                                                 gdk_window_get_height(foreign));
    g_object_unref(foreign);
    return shot;
  }

  void save(GdkPixbuf* shot, const std::string& name) {
    const std::string path = std::string(ZUNT_SCREENSHOT_DIR) + "/client-" + name + ".png";
    gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
  }

  static guint32 pixel(GdkPixbuf* shot, int x, int y) {
    const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                      x * gdk_pixbuf_get_n_channels(shot);
    return (guint32{p[0]} << 16) | (guint32{p[1]} << 8) | p[2];
  }

  // Lets the client draw while the server answers.
  void settle(int ms) {
    const gint64 until = g_get_monotonic_time() + gint64{ms} * 1000;
    runLoopUntil([&] { return g_get_monotonic_time() >= until; }, ms + 1000);
  }

  void click(Window id, int x, int y) {
    Display* d = x_.get();
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    XTranslateCoordinates(d, id, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
    // As a hand would: onto the button, a pause, then press and release.
    XTestFakeMotionEvent(d, -1, rootX, rootY, CurrentTime);
    XFlush(d);
    settle(150);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XFlush(d);
    settle(60);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
  }

  bool askedFor(const std::string& path) const {
    for (const auto& r : server_.requests())
      if (r.path == path) return true;
    return false;
  }

  XDisplay x_;
  fs::path profile_;
  testserver::TestServer server_;
  std::unique_ptr<PrivateBus> bus_ = std::make_unique<PrivateBus>();
  std::unique_ptr<ChildProcess> client_;
};

TEST_F(ClientShellTest, ASignedInClientShowsTheShellAndFollowsTheRail) {
  const auto accounts = testserver::seedDemoAccounts(server_.state(), 1);
  ASSERT_EQ(runToEnd({"sh", "-c", "printf test | exec gnome-keyring-daemon --unlock --components=secrets --daemonize"}),
            0);
  ASSERT_EQ(runToEnd({ZUNT_STORAGE_HELPER, "token-write", accounts[0].token}), 0);

  const gint64 started = g_get_monotonic_time();
  client_ = std::make_unique<ChildProcess>(std::vector<std::string>{std::string(ZUNT_BUNDLE_DIR) + "/desktop_runner"},
                                           environment());
  std::optional<Window> window;
  ASSERT_TRUE(runLoopUntil([&] { return (window = clientWindow()).has_value(); }, 20000)) << client_->stderrText();
  std::printf("start to window shown: %.0f ms\n", (g_get_monotonic_time() - started) / 1000.0);
  ASSERT_TRUE(runLoopUntil([&] { return askedFor("/api/me"); }, 20000)) << client_->stderrText();
  // Drawn once the shell is up: the rail's colour differs from the body's. Slow under the
  // sanitizers and a busy machine, so polled rather than timed.
  GdkPixbuf* home = nullptr;
  runLoopUntil(
      [&] {
        if (home) g_object_unref(home);
        home = capture(*window);
        return home && pixel(home, 40, 400) != pixel(home, 600, 400);
      },
      20000);
  ASSERT_NE(home, nullptr);
  save(home, "1-chats");
  EXPECT_EQ(gdk_pixbuf_get_width(home), 1100);
  EXPECT_EQ(gdk_pixbuf_get_height(home), 760);
  EXPECT_NE(pixel(home, 600, 100), 0x000000u) << "the page lies on the theme's background";
  EXPECT_NE(pixel(home, 40, 400), pixel(home, 600, 400)) << "the rail stands apart from the body";
  // My photo, seeded on the server (one teal), replaces my initials in the rail once fetched.
  auto teal = [](guint32 p) {
    return std::abs(static_cast<int>(p >> 16) - 0x00) <= 6 && std::abs(static_cast<int>((p >> 8) & 0xFF) - 0x89) <= 6 &&
           std::abs(static_cast<int>(p & 0xFF) - 0x7B) <= 6;
  };
  EXPECT_TRUE(runLoopUntil(
      [&] {
        GdkPixbuf* shot = capture(*window);
        const bool shown = shot != nullptr && teal(pixel(shot, 40, 711));
        if (shot) g_object_unref(shot);
        return shown;
      },
      10000))
      << "my photo in the rail";

  // The rail's destinations, top to bottom, then back to the chats.
  const std::pair<const char*, int> stops[] = {{"2-calls", 160}, {"3-contacts", 220}, {"4-settings", 712}, {"5-chats", 100}};
  GdkPixbuf* previous = home;
  for (const auto& [name, y] : stops) {
    click(*window, 40, y);
    GdkPixbuf* shot = nullptr;
    auto same = [&] {
      return gdk_pixbuf_get_byte_length(shot) == gdk_pixbuf_get_byte_length(previous) &&
             memcmp(gdk_pixbuf_read_pixels(shot), gdk_pixbuf_read_pixels(previous),
                    gdk_pixbuf_get_byte_length(shot)) == 0;
    };
    const bool changed = runLoopUntil(
        [&] {
          if (shot) g_object_unref(shot);
          shot = capture(*window);
          return shot && !same();
        },
        10000);
    ASSERT_NE(shot, nullptr);
    settle(300);  // the rest of the page after its first change
    g_object_unref(shot);
    shot = capture(*window);
    save(shot, name);
    EXPECT_TRUE(changed) << name << ": the page did not change";
    if (previous != home) g_object_unref(previous);
    previous = shot;
  }
  if (previous != home) g_object_unref(previous);
  g_object_unref(home);
  EXPECT_EQ(client_->waitExit(0), std::nullopt) << "the client keeps running: " << client_->stderrText();
  EXPECT_EQ(x_.requestClose(kTitle), 1);
  std::optional<int> status;
  runLoopUntil([&] { return (status = client_->waitExit(0)).has_value(); }, 10000);
}

}  // namespace
}  // namespace zunt::testing
