// Events per second from the loopback server through Realtime to the event handler. Server and
// client share one thread and one loop, so the figure is what one core does for both.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <boost/json.hpp>

#include "api/realtime.h"
#include "testserver/test_server.h"

namespace {

void BM_RealtimeEvents(benchmark::State& state) {
  zunt::testserver::TestServer server;
  server.listen();
  auto session = server.createAccount("bench");
  std::int64_t received = 0;
  bool ready = false;
  zunt::api::Realtime realtime(
      "ws://127.0.0.1:" + std::to_string(server.port()) + "/api/ws", session.token,
      [&](const std::string& type, const std::optional<boost::json::value>&) {
        if (type == "ready")
          ready = true;
        else
          ++received;
      },
      [](bool) {}, [] {});
  realtime.connect();
  while (!ready) g_main_context_iteration(nullptr, TRUE);

  const boost::json::value data = boost::json::object{{"conversation_id", 12}, {"user_id", 7}, {"typing", true}};
  const std::int64_t perIteration = state.range(0);
  std::int64_t target = 0;
  for (auto _ : state) {
    target += perIteration;
    // Pushed in slices so the server's queue and the client's reads interleave as in real traffic.
    std::int64_t pushed = 0;
    while (received < target) {
      for (int i = 0; i < 256 && pushed < perIteration; ++i, ++pushed)
        server.realtime().push(session.account->id, "typing", data);
      g_main_context_iteration(nullptr, pushed >= perIteration);
    }
  }
  state.SetItemsProcessed(received);
  realtime.close();
}
BENCHMARK(BM_RealtimeEvents)->Arg(20000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
