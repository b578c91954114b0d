// Incoming message events over the realtime socket: 10,000 plain messages pushed by the loopback
// server one per main-loop dispatch, through `_onEvent` into the store with one observer. Arg 0
// starts from an empty conversation, arg 5000 from one already holding 5,000 messages.
//
// "events_per_s" is the rate from the first push to the last message held; "max_stall_ms" the
// longest the main loop went without running a 1 ms timer meanwhile.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <boost/json.hpp>

#include "bench/run_task.h"
#include "bench/state/realistic.h"
#include "bench/state/stall_meter.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "state/app_state.h"
#include "testserver/test_server.h"

namespace {

using namespace zunt;
namespace json = boost::json;

constexpr int kEvents = 10000;

using bench::wait;

// Pushes the frames one per dispatch of the loop.
struct Pusher {
  testserver::RealtimeHub* hub;
  std::int64_t account;
  std::vector<std::string> frames;
  std::size_t next = 0;

  static gboolean step(gpointer data) {
    auto* self = static_cast<Pusher*>(data);
    self->hub->sendRaw(self->account, self->frames[self->next++]);
    return self->next < self->frames.size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
};

void BM_IncomingMessageEvents(benchmark::State& bench) {
  const int held = static_cast<int>(bench.range(0));
  testserver::TestServer server;
  server.listen();
  auto me = server.createAccount("moi");
  auto peer = server.createAccount("pair");
  const std::int64_t chat = server.state().conversations.add({me.account->id, peer.account->id}, "direct").id;

  double worstStall = 0;
  std::int64_t nextId = 1;
  for (auto _ : bench) {
    bench.PauseTiming();
    api::ApiClient api(server.origin());
    platform::MemoryPreferences prefs;
    secure_storage::MemorySecureStore secure;
    wait(secure.write("token", me.token));
    char dir[] = "/tmp/zunt-bench-events-XXXXXX";
    g_mkdtemp(dir);
    state::AppStateServices services{secure};
    services.localStoreDirectory = dir;
    auto state = std::make_unique<state::AppState>(api, prefs, std::move(services));
    wait(state->init());
    while (!state->connected || !state->conversations.contains(chat)) g_main_context_iteration(nullptr, TRUE);
    for (int i = 0; i < held; ++i)
      state->_upsertMessage(api::Message::fromJson(bench::realisticMessage(nextId++, chat, peer.account->id, false)));
    // The save the seeding armed is written now, not during the measured run.
    wait(state->_flushLocal());
    std::size_t seen = 0;
    state->addObserver([&] { seen = state->messages(chat).size(); });

    Pusher pusher{&server.realtime(), me.account->id, {}, 0};
    for (int i = 0; i < kEvents; ++i) {
      json::object frame{{"type", "message"},
                         {"data", bench::realisticMessage(nextId++, chat, peer.account->id, false)}};
      pusher.frames.push_back(json::serialize(frame));
    }
    const std::size_t target = static_cast<std::size_t>(held + kEvents);
    bench::StallMeter meter;
    bench.ResumeTiming();

    meter.start();
    g_idle_add(&Pusher::step, &pusher);
    while (seen < target) g_main_context_iteration(nullptr, TRUE);
    worstStall = std::max(worstStall, meter.stopMs());

    bench.PauseTiming();
    state->dispose();
    state.reset();
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    bench.ResumeTiming();
  }
  bench.counters["events_per_s"] = benchmark::Counter(
      static_cast<double>(kEvents) * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
  bench.counters["max_stall_ms"] = worstStall;
}
BENCHMARK(BM_IncomingMessageEvents)
    ->Arg(0)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
