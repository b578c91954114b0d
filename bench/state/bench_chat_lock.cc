// The secret-code check as the code dialog submits it. Goal: within 10 % of the bare check, and no
// main-loop stall over 16 ms while it runs.
//   LockCodeCheckFromSubmit: AppState::checkLockCode of the matching code, from the call on the
//                            main loop to its answer there (PBKDF2 on a worker, then the failure
//                            count cleared). Counter "stall_ms": the longest gap between two 1 ms
//                            ticks of the main loop during the check.
//   BareChatLockCodeCheck:   ChatLockCode::check of the same code and verifier, on the calling
//                            thread.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>

#include "crypto/chat_lock_code.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "state/app_state.h"

namespace {

using namespace zunt;

constexpr const char* kCode = "480213";

const std::string& verifier() {
  static const std::string v = crypto::ChatLockCode::verifier(kCode);
  return v;
}

struct Ticks {
  gint64 last = 0;
  gint64 longest = 0;
};

gboolean tick(gpointer data) {
  auto* ticks = static_cast<Ticks*>(data);
  const gint64 now = g_get_monotonic_time();
  if (ticks->last != 0) ticks->longest = std::max(ticks->longest, now - ticks->last);
  ticks->last = now;
  return G_SOURCE_CONTINUE;
}

void BM_LockCodeCheckFromSubmit(benchmark::State& state) {
  api::ApiClient api{"http://127.0.0.1:9"};
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  state::AppState app(api, prefs, state::AppStateServices{.secure = secure});
  app.lockVerifier = verifier();
  gint64 longest = 0;
  for (auto _ : state) {
    Ticks ticks;
    const guint source = g_timeout_add(1, &tick, &ticks);
    engine::Task<bool> check = app.checkLockCode(kCode);
    check.start();
    while (!check.done()) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(source);
    if (!check.result()) state.SkipWithError("the matching code was refused");
    longest = std::max(longest, ticks.longest);
  }
  state.counters["stall_ms"] = static_cast<double>(longest) / 1000.0;
  app.dispose();
}
BENCHMARK(BM_LockCodeCheckFromSubmit)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

void BM_BareChatLockCodeCheck(benchmark::State& state) {
  const std::string& v = verifier();
  for (auto _ : state) benchmark::DoNotOptimize(crypto::ChatLockCode::check(kCode, v));
}
BENCHMARK(BM_BareChatLockCodeCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
