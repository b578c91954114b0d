// The client from start to the shell: a seeded account's token in a fresh profile's keyring, the
// real runner against the loopback server (on a port of its own), then through the rail's
// destinations, with a screenshot of each.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "api/api_client.h"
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

// The client's window is found by this title alone, in the search, the check for a window already
// open and the request to close.
constexpr const char* kTitle = "Parlivox";

// The client is a separate process while its server runs on this test's own main loop. Every wait
// therefore has to keep the loop running; a blocking wait would leave the client without answers.
class ClientShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs an X display";
    // Windows are told apart by title only, so one that is already open could be taken for the
    // client under test.
    ASSERT_EQ(x_.count(kTitle, false), 0) << "a Parlivox window is already on this display";
    // GLib replaces the X's with a unique suffix and returns a string that the caller frees.
    gchar* dir = g_dir_make_tmp("zunt-client-XXXXXX", nullptr);
    profile_ = dir;
    g_free(dir);
    for (const char* sub : {"home", "config", "data", "cache", "runtime"}) fs::create_directory(profile_ / sub);
    // The XDG rules want the runtime directory open to its owner alone.
    fs::permissions(profile_ / "runtime", fs::perms::owner_all);
    fs::create_directories(ZUNT_SCREENSHOT_DIR);
    server_.listen(0);  // never the port of a scripts/run that may be running
  }
  // The client stops before the bus it talks to, and the directories go last, when neither should
  // still be writing there. A failed removal does not fail the test.
  void TearDown() override {
    client_.reset();
    bus_.reset();
    std::error_code ignored;
    fs::remove_all(profile_, ignored);
  }

  // Every home and XDG directory points into the fresh profile, so the user's own data stays out
  // of the run. The memory backend does the same for GSettings, and x11 is forced because the test
  // finds windows and sends input through X. Call it only after the server listens, since it reads
  // the origin.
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
    // waitExit(0) polls without blocking, so the loop runs between tries. A helper that has not
    // ended after 20 seconds gives -1, which fails the callers' check for 0.
    runLoopUntil([&] { return (status = process.waitExit(0)).has_value(); }, 20000);
    return status.value_or(-1);
  }

  // Only a viewable window counts, so one that exists but is not mapped yet keeps the caller
  // waiting.
  std::optional<Window> clientWindow() const {
    for (const auto& w : x_.topLevels())
      if (w.title == kTitle && w.viewable) return w.id;
    return std::nullopt;
  }

  // The caller owns the returned pixbuf and has to unref it; it can be null when the window could
  // not be read.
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

  // Packs the colour as 0xRRGGBB and leaves out any alpha, so bytes 00 89 7B give 0x00897B. Rows
  // may be padded, hence the rowstride in place of width times channels.
  static guint32 pixel(GdkPixbuf* shot, int x, int y) {
    const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                      x * gdk_pixbuf_get_n_channels(shot);
    return (guint32{p[0]} << 16) | (guint32{p[1]} << 8) | p[2];
  }

  // Lets the client draw while the server answers.
  void settle(int ms) {
    // The monotonic clock counts microseconds: 300 ms is 300000. The extra second of timeout lets
    // the deadline, not the timeout, end the wait.
    const gint64 until = g_get_monotonic_time() + gint64{ms} * 1000;
    runLoopUntil([&] { return g_get_monotonic_time() >= until; }, ms + 1000);
  }

  void click(Window id, int x, int y) {
    Display* d = x_.get();
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    // XTest moves the pointer over the whole screen, so the window's coordinates are first turned
    // into root coordinates.
    XTranslateCoordinates(d, id, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
    // As a hand would: onto the button, a pause, then press and release.
    XTestFakeMotionEvent(d, -1, rootX, rootY, CurrentTime);
    // Xlib buffers requests; without the flush the movement might not reach the server before the
    // pause begins.
    XFlush(d);
    settle(150);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XFlush(d);
    settle(60);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
  }

  // Compares the exact path with the requests the server has recorded so far, from any client.
  bool askedFor(const std::string& path) const {
    for (const auto& r : server_.requests())
      if (r.path == path) return true;
    return false;
  }

  XDisplay x_;
  fs::path profile_;
  testserver::TestServer server_;
  // Made with the fixture, so its address is ready when environment() is first called.
  std::unique_ptr<PrivateBus> bus_ = std::make_unique<PrivateBus>();
  std::unique_ptr<ChildProcess> client_;
};

TEST_F(ClientShellTest, ASignedInClientShowsTheShellAndFollowsTheRail) {
  // Seeded before the client starts, because the first account's token is what goes into its
  // keyring.
  const auto accounts = testserver::seedDemoAccounts(server_.state(), 1);
  // The daemon reads the keyring's password from standard input and then moves to the background,
  // so the command ends and its exit code can be checked. It has to be up before the helper writes
  // the token, and the token has to be there before the client starts.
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
  // Each try drops the last picture and takes a new one, so home ends as the frame that passed or,
  // after 20 seconds, the last one seen. The colour check further down decides which it was.
  runLoopUntil(
      [&] {
        if (home) g_object_unref(home);
        home = capture(*window);
        return home && pixel(home, 40, 400) != pixel(home, 600, 400);
      },
      20000);
  ASSERT_NE(home, nullptr);
  save(home, "1-chats");
  // The fixed points used for pixels and clicks in this test belong to a window of this size.
  EXPECT_EQ(gdk_pixbuf_get_width(home), 1100);
  EXPECT_EQ(gdk_pixbuf_get_height(home), 760);
  EXPECT_NE(pixel(home, 600, 100), 0x000000u) << "the page lies on the theme's background";
  EXPECT_NE(pixel(home, 40, 400), pixel(home, 600, 400)) << "the rail stands apart from the body";
  // My photo, seeded on the server (one teal), replaces my initials in the rail once fetched.
  auto teal = [](guint32 p) {
    // Each channel may be off by 6, so 0x048C78 still passes with differences of 4, 3 and 3. The
    // casts come first because unsigned subtraction would wrap below zero.
    return std::abs(static_cast<int>(p >> 16) - 0x00) <= 6 && std::abs(static_cast<int>((p >> 8) & 0xFF) - 0x89) <= 6 &&
           std::abs(static_cast<int>(p & 0xFF) - 0x7B) <= 6;
  };
  EXPECT_TRUE(runLoopUntil(
      [&] {
        GdkPixbuf* shot = capture(*window);
        // Nearly the same point as the settings stop below, at y 712: the photo sits on the
        // destination that opens the settings.
        const bool shown = shot != nullptr && teal(pixel(shot, 40, 711));
        if (shot) g_object_unref(shot);
        return shown;
      },
      10000))
      << "my photo in the rail";

  // The rail's destinations, top to bottom, then back to the chats.
  const std::pair<const char*, int> stops[] = {{"2-calls", 160}, {"3-contacts", 220}, {"4-settings", 712}, {"5-chats", 100}};
  // Starts as a second name for home, not a second reference. That is why the loop and the line
  // after it check for home before releasing previous.
  GdkPixbuf* previous = home;
  for (const auto& [name, y] : stops) {
    click(*window, 40, y);
    GdkPixbuf* shot = nullptr;
    auto same = [&] {
      // Lengths are compared first so that memcmp never reads past the shorter picture.
      return gdk_pixbuf_get_byte_length(shot) == gdk_pixbuf_get_byte_length(previous) &&
             memcmp(gdk_pixbuf_read_pixels(shot), gdk_pixbuf_read_pixels(previous),
                    gdk_pixbuf_get_byte_length(shot)) == 0;
    };
    // A click can take a while to show, so pictures are taken until one differs from the last
    // stop's by at least a byte.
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
    // The old picture is released only after the comparison is over; the new one becomes the
    // reference for the next stop.
    if (previous != home) g_object_unref(previous);
    previous = shot;
  }
  if (previous != home) g_object_unref(previous);
  g_object_unref(home);
  // No exit status yet means that the process is still alive after the whole tour.
  EXPECT_EQ(client_->waitExit(0), std::nullopt) << "the client keeps running: " << client_->stderrText();
  EXPECT_EQ(x_.requestClose(kTitle), 1);
  std::optional<int> status;
  // Gives the client up to 10 seconds to end by itself before TearDown drops it.
  runLoopUntil([&] { return (status = client_->waitExit(0)).has_value(); }, 10000);
}

// A newcomer's way in through the local run's server, as scripts/run starts it: the client opens
// on the sign-in page with no account; the sign-up code comes from the server's printed mail line;
// the new account requires encryption; a code from oathtool turns two-factor sign-in on.
TEST_F(ClientShellTest, ANewcomerSignsUpWithThePrintedMailAndAnOathtoolCode) {
  // Port 0 lets the system choose, so the real address has to be read from the server's own
  // output.
  ChildProcess local({ZUNT_TEST_SERVER, "--port", "0", "--terms", "1", "--print-mail", "--e2ee-new-accounts"});
  std::string origin;
  for (int i = 0; i < 20 && origin.empty(); ++i) {
    const auto line = local.readLine(5000);
    if (!line) break;
    // rfind at position 0 tests for a prefix, and 13 is the length of "listening on ". The loop
    // gives up after 20 lines or when no line comes within 5 seconds.
    if (line->rfind("listening on ", 0) == 0) origin = line->substr(13);
  }
  ASSERT_FALSE(origin.empty()) << local.stderrText();
  while (!origin.empty() && (origin.back() == '\n' || origin.back() == '\r')) origin.pop_back();

  ASSERT_EQ(runToEnd({"sh", "-c", "printf test | exec gnome-keyring-daemon --unlock --components=secrets --daemonize"}),
            0);
  auto env = environment();
  // environment() names the fixture's own server, so its copy is pointed at the local one before
  // the client starts.
  env["ZUNT_SERVER_ORIGIN"] = origin;
  client_ = std::make_unique<ChildProcess>(std::vector<std::string>{std::string(ZUNT_BUNDLE_DIR) + "/desktop_runner"}, env);
  std::optional<Window> window;
  ASSERT_TRUE(runLoopUntil([&] { return (window = clientWindow()).has_value(); }, 20000)) << client_->stderrText();
  // Time for the first page to be drawn; the picture is for looking at and nothing is checked in
  // it.
  settle(1500);
  if (GdkPixbuf* shot = capture(*window)) {
    save(shot, "newcomer-sign-in");
    g_object_unref(shot);
  }

  // The sign-up runs through this client inside the test, not through the window on screen.
  api::ApiClient api(origin);
  const auto info = runUntilDone(api.get("/api/auth/signup"));
  // The same number as the --terms argument above, and the one the finish request below sends back
  // as accepted.
  EXPECT_EQ(info.at("terms").as_int64(), 1);
  const std::string email = "newcomer@example.test";
  runUntilDone(api.post("/api/auth/signup/start", boost::json::object{{"email", email}, {"locale", "fr"}}));
  std::string code;
  for (int i = 0; i < 5 && code.empty(); ++i) {
    const auto line = local.readLine(5000);
    if (!line) break;
    const std::string prefix = "mail " + email + " signup_code ";
    // Exactly six characters are taken after the prefix, which leaves out the line's end. A
    // shorter rest gives a shorter code and fails the size check below.
    if (line->rfind(prefix, 0) == 0) code = line->substr(prefix.size(), 6);
  }
  ASSERT_EQ(code.size(), 6u);
  const auto reply = runUntilDone(api.post(
      "/api/auth/signup/finish",
      boost::json::object{{"email", email}, {"code", code}, {"username", "newcomer"}, {"display_name", "Newcomer"},
                          {"email_code", true}, {"terms_version", 1}, {"password", "Qmzx-bvn7-Hrk!"},
                          {"locale", "fr"}, {"device_name", "linux"}, {"platform", "linux"}}));
  // The calls after this one are made as the new account.
  api.token = std::string(reply.at("token").as_string());
  // The requirement comes from the --e2ee-new-accounts flag the server was started with; the
  // request did not ask for it.
  EXPECT_EQ(runUntilDone(api.get("/api/me")).at("e2ee_required"), true);
  const auto setup = runUntilDone(api.post("/api/me/totp/setup"));
  // The -b option takes the secret as base32. The code depends on the current time and soon
  // expires, so it is sent straight away.
  ChildProcess oathtool({"oathtool", "--totp", "-b", std::string(setup.at("secret").as_string())});
  const auto totp = oathtool.readLine(5000);
  ASSERT_TRUE(totp.has_value());
  runUntilDone(api.post("/api/me/totp/enable", boost::json::object{{"code", totp->substr(0, 6)}}));
  EXPECT_EQ(runUntilDone(api.get("/api/me")).at("totp_enabled"), true);

  EXPECT_EQ(x_.requestClose(kTitle), 1);
  std::optional<int> status;
  runLoopUntil([&] { return (status = client_->waitExit(0)).has_value(); }, 10000);
  // The server stops last, after the client has been given time to close, so the client does not
  // lose its server while shutting down.
  local.terminate();
}

}  // namespace
}  // namespace zunt::testing
