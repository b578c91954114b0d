// A password sign-in measured from the request to the connected realtime socket: the server's
// password check, `_afterAuth` (store wipe, token, account, language, the session start with its
// encryption restore and first sync) and the socket handshake. Sign-out between runs is not timed.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>
#include <filesystem>

#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "state/app_state.h"
#include "testserver/test_server.h"

namespace {

using namespace zunt;

template <typename T>
T run(engine::Task<T> task) {
  task.start();
  while (!task.done()) g_main_context_iteration(nullptr, TRUE);
  return task.result();
}

void runUntil(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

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
    run(s.init());
    for (auto _ : bench) {
      const auto start = std::chrono::steady_clock::now();
      run(s.login(alice.account->email, alice.password));
      runUntil([&] { return s.connected; });
      bench.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      run(s.logout());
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
