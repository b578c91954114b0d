// Sending text end to end against the loopback server in a process of its own (its message rate
// off), beside the two pieces of work a send cannot do without, in the same run:
//   - BM_SealAlone: `E2EEService::seal` of each of 1,000 texts, as the pipeline seals them;
//   - BM_BarePost: the 1,000 bodies so sealed posted as they are to the conversation's message
//     route through the API client, the realtime socket closed so that nothing else runs;
//   - BM_SendText: `sendText` of the same 1,000 texts one after another, each awaited, the socket
//     connected so that every echo is merged into the store, into a conversation whose 1,000
//     messages (the bare posts above) the client synced in beforehand. The bare posts thus meet
//     a server holding fewer messages than the sends do: if anything, that favours them.
// One benchmark iteration is one message; "median_us" and "p90_us" are over the 1,000 messages,
// "cpu_us" is this process's CPU time per message (all threads: libsoup resolves and connects on
// a pool). "of_seal_plus_post" is the send's median over the sum of the other two medians, and
// "notify_per_msg" the store's change notifications per send (the pending copy, the echo, the
// reply).
#include <benchmark/benchmark.h>
#include <glib.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "bench/run_task.h"
#include "bench/child_process.h"
#include "bench/state/realistic.h"
#include "e2ee/e2ee_service.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "state/app_state.h"

namespace {

using namespace zunt;
namespace json = boost::json;
using Clock = std::chrono::steady_clock;

constexpr int kMessages = 1000;

using bench::wait;

// Runs the loop until `done` holds; throws after `seconds`.
template <typename F>
void loopUntil(F done, const char* what, int seconds = 60) {
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() > until) throw std::runtime_error(what);
    g_main_context_iteration(nullptr, FALSE);
  }
}

double microsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The CPU time of this process, all its threads.
double processCpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end());
  return samples[at];
}

// Each message's time, and the CPU time the whole process spent on them.
struct Measured {
  std::vector<double> micros;
  double cpuMicros = 0;
};

struct Server {
  Server() {
    std::istringstream words(child.firstLine());
    words >> origin >> token >> peerToken >> conversation;
  }
  bench::ChildProcess child{{ZUNT_SENDING_BENCH_SERVER}};
  std::string origin;
  std::string token;
  std::string peerToken;
  std::int64_t conversation = 0;
};

// A signed-in client with its encryption keys made, its store in a folder of its own.
struct Client {
  Client(const std::string& origin, const std::string& token) : api(origin) {
    gchar* tmp = g_dir_make_tmp("zunt-bench-sending-XXXXXX", nullptr);
    dir = tmp;
    g_free(tmp);
    wait(secure.write("token", token));
    state::AppStateServices services{secure};
    services.platform = &platform;
    services.localStoreDirectory = dir;
    services.systemLocales = [] { return std::vector<std::string>{"fr_FR.UTF-8"}; };
    app = std::make_unique<state::AppState>(api, prefs, std::move(services));
    wait(app->init());
    loopUntil([this] { return app->connected; }, "socket not connected");
    wait(app->activateE2EE());
  }
  ~Client() {
    app->dispose();
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::filesystem::path dir;
  api::ApiClient api;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  state::PlatformServices platform;
  std::unique_ptr<state::AppState> app;
};

// The whole run's setting and what each step measured; steps a filtered run skips are done
// unmeasured when a later one needs them.
struct Run {
  Run() {
    // The peer only publishes its keys, so that the epoch is wrapped for it too; it is gone before
    // anything is measured.
    { Client peerClient(server.origin, server.peerToken); }
    state::AppState& app = *me.app;
    loopUntil([&] { return app.conversations.contains(server.conversation); }, "conversation not synced");
    app.stopRealtime();
    wait(app._checkCanSend(server.conversation));
    wait(app._withEpoch(server.conversation,
                        [](api::Conversation) -> engine::Task<json::value> { co_return json::value(); }));
    for (int i = 0; i < kMessages; ++i) texts.push_back(bench::realisticText(i));
  }

  // Seals every text as the pipeline does, each under a client id of its own; the bodies posted
  // by the bare posts.
  Measured seal() {
    Measured out;
    const double cpu = processCpuMicros();
    state::AppState& app = *me.app;
    const api::Conversation conversation = app.conversations.at(server.conversation);
    for (const std::string& text : texts) {
      const std::string clientId = app._newClientId();
      json::object content{{"text", text}, {"attachments", json::array{}}};
      const auto start = Clock::now();
      json::object payload = wait(app.e2ee().seal(conversation, std::move(content), clientId, "text", 0));
      out.micros.push_back(microsSince(start));
      bodies.push_back(json::object{
          {"client_id", clientId}, {"kind", "text"}, {"attachments", json::array{}}, {"e2ee", std::move(payload)}});
    }
    out.cpuMicros = processCpuMicros() - cpu;
    return out;
  }

  Measured post() {
    if (bodies.empty()) seal();
    Measured out;
    const double cpu = processCpuMicros();
    const std::string path = "/api/conversations/" + std::to_string(server.conversation) + "/messages";
    for (const json::object& body : bodies) {
      const auto start = Clock::now();
      wait(me.api.post(path, json::value(body)));
      out.micros.push_back(microsSince(start));
    }
    out.cpuMicros = processCpuMicros() - cpu;
    posted = true;
    return out;
  }

  // The socket back, and the posted messages synced into the store and opened.
  void connect() {
    if (!posted) post();
    state::AppState& app = *me.app;
    app._startRealtime();
    const std::int64_t id = server.conversation;
    loopUntil(
        [&] {
          if (!app.connected || app._syncing) return false;
          const std::vector<api::Message>& held = app.messages(id);
          return held.size() == static_cast<std::size_t>(kMessages) &&
                 std::ranges::all_of(held, [](const api::Message& m) { return m.e2eeState == api::E2EEState::open; });
        },
        "the conversation's messages were not synced in");
    // The save the sync armed is written now, not during the measured sends.
    wait(app._flushLocal());
  }

  Server server;
  Client me{server.origin, server.token};
  std::vector<std::string> texts;
  std::vector<json::object> bodies;
  bool posted = false;
  bool socketDropped = false;
  std::int64_t notifications = 0;
  double sealMedian = 0;
  double postMedian = 0;
};

Run& run() {
  static Run r;
  return r;
}

// Runs a step of the run; a failure skips the benchmark with its text.
template <typename F>
bool guarded(benchmark::State& state, F step) {
  try {
    step();
    return true;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return false;
  }
}

// One benchmark iteration per message, each timed by the sample it took.
void report(benchmark::State& state, const Measured& m) {
  std::size_t next = 0;
  for (auto _ : state) state.SetIterationTime(m.micros.at(next++) / 1e6);
  state.counters["median_us"] = percentile(m.micros, 0.5);
  state.counters["p90_us"] = percentile(m.micros, 0.9);
  state.counters["cpu_us"] = m.cpuMicros / static_cast<double>(m.micros.size());
}

void BM_SealAlone(benchmark::State& state) {
  Measured m;
  if (!guarded(state, [&] { m = run().seal(); })) return;
  run().sealMedian = percentile(m.micros, 0.5);
  report(state, m);
}

void BM_BarePost(benchmark::State& state) {
  Measured m;
  if (!guarded(state, [&] { m = run().post(); })) return;
  run().postMedian = percentile(m.micros, 0.5);
  report(state, m);
}

void BM_SendText(benchmark::State& state) {
  if (!guarded(state, [] { run().connect(); })) return;
  Run& r = run();
  state::AppState& app = *r.me.app;
  const std::int64_t id = r.server.conversation;
  app.addObserver([&r, &app] {
    r.socketDropped = r.socketDropped || !app.connected;
    ++r.notifications;
  });
  const std::int64_t notificationsBefore = r.notifications;
  Measured m;
  const double cpu = processCpuMicros();
  const bool sent = guarded(state, [&] {
    for (const std::string& text : r.texts) {
      const auto start = Clock::now();
      wait(app.sendText(id, text));
      m.micros.push_back(microsSince(start));
    }
  });
  if (!sent) return;
  m.cpuMicros = processCpuMicros() - cpu;
  const std::vector<api::Message>& held = app.messages(id);
  const bool allSent = held.size() == static_cast<std::size_t>(2 * kMessages) &&
                       std::ranges::all_of(held, [](const api::Message& m) { return m.id > 0; });
  report(state, m);
  state.counters["notify_per_msg"] =
      static_cast<double>(r.notifications - notificationsBefore) / static_cast<double>(kMessages);
  if (!allSent) state.SkipWithError("not every message was sent and held once");
  if (r.socketDropped) state.SkipWithError("the socket dropped during the sends");
  if (r.sealMedian > 0 && r.postMedian > 0)
    state.counters["of_seal_plus_post"] = percentile(m.micros, 0.5) / (r.sealMedian + r.postMedian);
}

// In this order, once each: every step leaves the conversation larger than it found it, so a
// repetition would measure something else.
BENCHMARK(BM_SealAlone)->Iterations(kMessages)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarePost)->Iterations(kMessages)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendText)->Iterations(kMessages)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
