// A password sign-in measured from the request to the connected realtime socket: the server's
// password check, `_afterAuth` (store wipe, token, account, language, the session start with its
// encryption restore and first sync) and the socket handshake. Sign-out between runs is not timed.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>
#include <filesystem>

#include "bench/run_task.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "state/app_state.h"
#include "testserver/test_server.h"

namespace {

using namespace zunt;

using bench::wait;
using bench::runUntil;

void BM_PasswordSignInToConnectedSocket(benchmark::State& bench) {
  testserver::TestServer server;
  server.listen();
  auto alice = server.createAccount("alice");
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zunt-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    api::ApiClient api(server.origin());
    platform::MemoryPreferences prefs;
    secure_storage::MemorySecureStore secure;
    state::AppStateServices services{secure};
    services.localStoreDirectory = dir;
    state::AppState s(api, prefs, services);
    wait(s.init());
    for (auto _ : bench) {
      const auto start = std::chrono::steady_clock::now();
      wait(s.login(alice.account->email, alice.password));
      runUntil([&] { return s.connected; });
      bench.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      wait(s.logout());
      runUntil([&] { return engine::spawnedTaskCount() == 0; });
    }
    s.dispose();
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_PasswordSignInToConnectedSocket)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
