// Encryption screen figures.
//   ApprovalEndToEnd:   over the loopback server, from the approval of a waiting device on a ready
//                       device of the account (what the approve tap runs once the code is typed)
//                       to the waiting device's status `ready`, reached through the realtime event
//                       and its refresh. Goal: under 100 ms (median).
//   RebuildWith50Devices: the encryption page rebuilding its content (header, recovery key, start
//                       over and 50 listed devices) and laying it out in a window. Goal: under
//                       one frame (16 ms).
// Run under scripts/bench (a private display).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtkmm.h>

#include <chrono>
#include <filesystem>

#include "bench/run_task.h"
#include "bench/screens/gtk_bench_main.h"
#include "bench/screens/install.h"
#include "e2ee/e2ee_service.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "screens/e2ee_screen_page.h"
#include "state/app_state.h"
#include "testserver/test_server.h"
#include "toolkit/icon.h"
#include "toolkit/screen_theme.h"
#include "widgets/theme.h"

namespace {

using namespace zunt;

using bench::wait;
using bench::runUntil;

using bench::Install;

void BM_ApprovalEndToEnd(benchmark::State& bench) {
  testserver::TestServer server;
  server.listen();
  auto alice = server.createAccount("alice");
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("zunt-bench-approve-" + std::to_string(getpid()));
  {
    Install first(server, root / "first", alice.token);
    wait(first.state->activateE2EE());
    int n = 0;
    for (auto _ : bench) {
      Install waiting(server, root / std::to_string(++n), server.state().issueToken(*alice.account));
      e2ee::E2EEService& w = waiting.state->e2ee();
      const std::string code = *w.pairCode();
      wait(first.state->refreshE2EE());
      e2ee::E2EEDevice device;
      for (const auto& d : first.state->e2ee().devices)
        if (d.id == *w.deviceId) device = d;
      const auto start = std::chrono::steady_clock::now();
      wait(first.state->approveDevice(device, code));
      runUntil([&] { return w.status == e2ee::E2EEStatus::ready; });
      bench.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_ApprovalEndToEnd)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_RebuildWith50Devices(benchmark::State& bench) {
  toolkit::ScreenTheme theme;
  widgets::applyTheme(theme, widgets::buildTheme(toolkit::Brightness::light, state::AccentColor::blue, true));
  // No server: the page's own refresh fails quietly and the listed devices stay as set here.
  api::ApiClient api("http://127.0.0.1:9");
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  state::AppState s(api, prefs, state::AppStateServices{secure});
  // Signed out: the page's start-up refresh has nothing to ask.
  e2ee::E2EEService& e = s.e2ee();
  e.status = e2ee::E2EEStatus::ready;
  for (int i = 0; i < 50; ++i) {
    e2ee::E2EEDevice d;
    d.id = 100 + i;
    d.name = "Appareil " + std::to_string(i);
    d.platform = i % 3 == 0 ? "linux" : "android";
    e.devices.push_back(d);
  }
  Gtk::OffscreenWindow window;
  window.set_default_size(440, 900);
  screens::E2EEScreen page(s);
  window.add(page);
  window.show_all();
  while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
  // Each rebuild shows a change, as after every start and end of an action: busy on, then off.
  bool busy = false;
  for (auto _ : bench) {
    busy = !busy;
    page.setBusy(busy);
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
  }
  window.remove();
  s.dispose();
}
BENCHMARK(BM_RebuildWith50Devices)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
  return zunt::bench::runScreenBenchmarks(argc, argv, "bench_e2ee_screens", ZUNT_BUNDLE_ICON_DIR);
}
