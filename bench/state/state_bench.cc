// From `init` to `ready` for a signed-in account without a local copy, against the loopback server
// on the same loop: the account fetch, the restore of the stored keys and a first sync with no
// backlog. Once with an empty stored encryption state, once with one of 1,000 chat keys.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <boost/json.hpp>
#include <filesystem>

#include "bench/run_task.h"
#include "crypto/primitives.h"
#include "e2ee/e2ee_service.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "state/app_state.h"
#include "storage/local_db.h"
#include "testserver/test_server.h"

namespace {

using namespace zunt;

using bench::wait;

// The "e2ee" document of a service that holds `keys` chat keys.
boost::json::value documentWith(api::ApiClient& api, std::int64_t userId, int keys) {
  std::optional<boost::json::value> stored;
  e2ee::E2EEService service(
      api, []() -> engine::Task<std::optional<boost::json::value>> { co_return std::nullopt; },
      [&stored](boost::json::value doc) -> engine::Task<void> {
        stored = std::move(doc);
        co_return;
      });
  service.userId = userId;
  wait(service.restore());
  for (int i = 1; i <= keys; ++i) service.chatKeys.at(i).set(1, crypto::randomBytes(32));
  wait(service._persist());
  return *stored;
}

void BM_InitToReady(benchmark::State& state) {
  testserver::TestServer server;
  server.listen();
  auto session = server.createAccount("bench");
  api::ApiClient api(server.origin());
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  wait(secure.write("token", session.token));
  gchar* tmp = g_dir_make_tmp("zunt-bench-state-XXXXXX", nullptr);
  const std::filesystem::path dir(tmp);
  g_free(tmp);
  state::PlatformServices platform;
  const boost::json::value document = documentWith(api, session.account->id, static_cast<int>(state.range(0)));

  for (auto _ : state) {
    state.PauseTiming();
    {
      storage::LocalDb::OpenOptions options;
      options.directory = dir;
      auto db = wait(storage::LocalDb::open(prefs, secure, options));
      wait(db->wipe());
      wait(db->writeJson("e2ee", document));
    }
    state::AppStateServices services{secure};
    services.platform = &platform;
    services.localStoreDirectory = dir;
    services.systemLocales = [] { return std::vector<std::string>{"fr_FR.UTF-8"}; };
    auto app = std::make_unique<state::AppState>(api, prefs, services);
    state.ResumeTiming();

    wait(app->init());

    state.PauseTiming();
    if (!app->me || !app->e2eeLoaded) state.SkipWithError("not signed in");
    app->dispose();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // Let the background refresh and the link end before the next round.
    const gint64 until = g_get_monotonic_time() + 50000;
    while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
    app.reset();
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_InitToReady)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
