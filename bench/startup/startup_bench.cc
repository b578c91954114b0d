// Process start to first frame of desktop_runner: from spawning the process to the X server
// mapping its window. Run under scripts/bench (a private display and session bus).
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <poll.h>

#include <chrono>
#include <cstring>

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

void BM_StartToFirstFrame(benchmark::State& state) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    state.SkipWithError("no X display");
    return;
  }
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  for (auto _ : state) {
    XSync(d, True);
    const auto start = std::chrono::steady_clock::now();
    zunt::testing::ChildProcess runner({kRunner});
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
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
