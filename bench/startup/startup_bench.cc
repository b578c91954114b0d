// Process start to first frame of desktop_runner: from spawning the process to the X server
// mapping its window. Run under scripts/bench (a private display and session bus).
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <poll.h>

#include <glib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "tests/support/process.h"

namespace {

const std::string kRunner = std::string(ZUNT_BUNDLE_DIR) + "/desktop_runner";

bool isParlivox(Display* d, Window w) {
  char* name = nullptr;
  bool match = false;
  if (XFetchName(d, w, &name) && name) {
    match = std::strcmp(name, "Parlivox") == 0;
    XFree(name);
  }
  return match;
}

// Waits for a MapNotify of the Parlivox window; false after timeoutMs.
bool waitForMap(Display* d, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == MapNotify && isParlivox(d, ev.xmap.window)) return true;
    }
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, 5);
  }
  return false;
}

using Env = std::map<std::string, std::optional<std::string>>;

// One profile of the client's own for the whole run, so that it reads and writes nothing of the
// user's: home and XDG folders, an unlocked keyring on the run's bus (scripts/bench gives it a bus
// of its own), and the loopback server with one demo account.
class Fixture {
 public:
  static Fixture& get() {
    static Fixture fixture;
    return fixture;
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  bool ok() const { return ok_; }
  const std::string& origin() const { return origin_; }

  Env env(const std::string& origin) const {
    return {{"HOME", (dir_ / "home").string()},
            {"XDG_DATA_HOME", (dir_ / "data").string()},
            {"XDG_CONFIG_HOME", (dir_ / "config").string()},
            {"XDG_CACHE_HOME", (dir_ / "cache").string()},
            {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
            {"ZUNT_SERVER_ORIGIN", origin}};
  }
  // Puts the demo token into the keyring as a sign-in does, or removes it.
  bool signIn(bool in) {
    std::vector<std::string> argv{ZUNT_STORAGE_HELPER, in ? "token-write" : "token-clear"};
    if (in) argv.push_back(token_);
    zunt::testing::ChildProcess helper(argv, env(origin_));
    return helper.waitExit(10000) == 0;
  }

 private:
  Fixture() {
    gchar* made = g_dir_make_tmp("zunt-bench-XXXXXX", nullptr);
    dir_ = made;
    g_free(made);
    for (const char* sub : {"home", "data", "config", "cache", "runtime"}) std::filesystem::create_directory(dir_ / sub);
    std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
    server_ = std::make_unique<zunt::testing::ChildProcess>(
        std::vector<std::string>{ZUNT_TEST_SERVER, "--port", "0", "--demo", "1"});
    while (origin_.empty()) {
      auto line = server_->readLine(10000);
      if (!line) return;
      std::istringstream words(*line);
      std::string first, email, password, code;
      words >> first;
      if (first == "demo") words >> email >> password >> code >> token_;
      if (first == "listening") words >> origin_ >> origin_;
    }
    zunt::testing::ChildProcess keyring(
        {"sh", "-c", "printf bench | exec gnome-keyring-daemon --unlock --components=secrets --daemonize"},
        env(origin_));
    ok_ = keyring.waitExit(10000) == 0 && !token_.empty();
  }

  std::filesystem::path dir_;
  std::unique_ptr<zunt::testing::ChildProcess> server_;
  std::string origin_;
  std::string token_;
  bool ok_ = false;
};

void startToFirstFrame(benchmark::State& state, const Env& env) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    state.SkipWithError("no X display");
    return;
  }
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  for (auto _ : state) {
    XSync(d, True);
    const auto start = std::chrono::steady_clock::now();
    zunt::testing::ChildProcess runner({kRunner}, env);
    if (!waitForMap(d, 10000)) {
      state.SkipWithError("no window within 10 s");
      break;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    runner.terminate();
    runner.waitExit(5000);
  }
  XCloseDisplay(d);
}
// Signed out: the client shows its sign-in page.
void BM_StartToFirstFrame(benchmark::State& state) {
  Fixture& fixture = Fixture::get();
  if (!fixture.ok() || !fixture.signIn(false)) {
    state.SkipWithError("no profile");
    return;
  }
  startToFirstFrame(state, fixture.env(fixture.origin()));
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3);

// Signed in to the demo account.
void BM_StartToFirstFrameSignedIn(benchmark::State& state) {
  Fixture& fixture = Fixture::get();
  if (!fixture.ok() || !fixture.signIn(true)) {
    state.SkipWithError("no demo account");
    return;
  }
  startToFirstFrame(state, fixture.env(fixture.origin()));
}
BENCHMARK(BM_StartToFirstFrameSignedIn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3);

// Resident memory of the signed-in client left alone for 60 s.
void BM_IdleResidentMemory(benchmark::State& state) {
  Fixture& fixture = Fixture::get();
  if (!fixture.ok() || !fixture.signIn(true)) {
    state.SkipWithError("no demo account");
    return;
  }
  for (auto _ : state) {
    zunt::testing::ChildProcess runner({kRunner}, fixture.env(fixture.origin()));
    g_usleep(60 * G_USEC_PER_SEC);
    // The runner is the child of the process wrapper: found by its command line.
    double rssKiB = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream cmd(entry.path() / "cmdline");
      std::string line;
      std::getline(cmd, line, '\0');
      if (line != kRunner) continue;
      std::ifstream status(entry.path() / "status");
      for (std::string row; std::getline(status, row);)
        if (row.rfind("VmRSS:", 0) == 0) rssKiB = std::stod(row.substr(6));
    }
    state.counters["rss_MiB"] = rssKiB / 1024.0;
    runner.terminate();
    runner.waitExit(5000);
  }
}
BENCHMARK(BM_IdleResidentMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
