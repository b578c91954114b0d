// The application's path when a chat key arrives for many messages that waited for it: the "keys"
// event opens the wrap, the encryption service asks the store to reopen what is pending, and the
// store starts every opening (signature check, decryption, merge, notification). 10,000 and 30,000
// pending messages of one conversation, sealed by a peer's device with real keys.
//
// Each repetition reports the longest the main loop was held ("max_block_ms"): the event's own
// stretch or one loop iteration, whichever is longer; the "_max" row is the worst repetition. The
// goal is one frame (16 ms) in every repetition. "opened_per_s" is the rate from the event to the
// last message open. No local store: the openings alone, not the snapshot save they arm.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <boost/json.hpp>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/run_task.h"
#include "e2ee/test_support.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "state/app_state.h"
#include "storage/local_db.h"

namespace {

using namespace zunt;
namespace json = boost::json;
using e2ee::testing::MemoryRecord;
using e2ee::testing::TestAccount;

constexpr std::int64_t kConversation = 7;
constexpr std::int64_t kEpoch = 1;

// Alice's device seals; the state is Bob's, signed in, his keys installed, Alice trusted.
struct Fixture {
  explicit Fixture(int count) {
    aliceSide.userId = alice.userId;
    bench::wait(aliceSide.restore());
    alice.install(aliceSide);
    aliceSide.chatKeys.at(kConversation).set(kEpoch, chatKey);
    const api::Conversation conversation =
        e2ee::testing::conversation(kConversation, {alice.userId, bob.userId}, kEpoch);
    sealed.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const std::string clientId = "c-" + std::to_string(i);
      const json::object content{{"text", "Message numéro " + std::to_string(i) + ", d'une longueur ordinaire."},
                                 {"attachments", json::array()}};
      const json::object payload = bench::wait(aliceSide.seal(conversation, content, clientId, "text"));
      sealed.push_back(e2ee::testing::message(i + 1, kConversation, alice.userId, payload, clientId));
    }
    wrap = alice.wrapFor(bob, kConversation, kEpoch, chatKey);

    state::AppStateServices services{secure};
    services.systemLocales = [] { return std::vector<std::string>{"fr_FR.UTF-8"}; };
    services.openLocalStore = []() -> engine::Task<std::shared_ptr<storage::LocalDb>> { co_return nullptr; };
    app = std::make_unique<state::AppState>(api, prefs, std::move(services));
    app->me = api::Me::fromJson(json::object{{"id", bob.userId}, {"email", "b@x"}, {"username", "bob"},
                                             {"display_name", "Bob"}, {"role", "user"}});
    e2ee::E2EEService& service = app->e2ee();
    service.userId = bob.userId;
    bench::wait(service.restore());
    bob.install(service);
    e2ee::testing::trust(service, alice, app->clock().now());
    app->conversations.emplace(kConversation, conversation);
    app->addObserver([this] { ++notifications; });
  }

  // Every message pending again and the chat key gone, as before the key arrived.
  void reset() {
    app->e2ee().chatKeys.erase(kConversation);
    app->_messages[kConversation] = sealed;
    app->_openKeys.clear();
  }

  bool allOpen() const {
    const std::vector<api::Message>& held = app->messages(kConversation);
    if (held.empty() || held.back().e2eeState != api::E2EEState::open) return false;
    return std::all_of(held.begin(), held.end(), [](const api::Message& m) { return m.e2eeState == api::E2EEState::open; });
  }

  TestAccount alice{1, 10};
  TestAccount bob{2, 20};
  api::ApiClient api{"http://127.0.0.1:1"};
  MemoryRecord aliceRecord;
  e2ee::E2EEService aliceSide{api, aliceRecord.loader(), aliceRecord.saver()};
  e2ee::Bytes chatKey = e2ee::Bytes(32, 0x5A);
  std::vector<api::Message> sealed;
  json::object wrap;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  std::unique_ptr<state::AppState> app;
  int notifications = 0;
};

Fixture& fixture(int count) {
  static std::map<int, Fixture*> made;
  Fixture*& f = made[count];
  if (f == nullptr) f = new Fixture(count);
  return *f;
}

void BM_ReopenAfterKeyArrives(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  double maxBlock = 0;
  double eventMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    state.ResumeTiming();

    const gint64 start = g_get_monotonic_time();
    f.app->_onEvent("keys", json::value(json::array{f.wrap}));
    const double stretch = static_cast<double>(g_get_monotonic_time() - start) / 1000.0;
    gint64 longest = 0;
    while (!f.allOpen()) {
      const gint64 began = g_get_monotonic_time();
      g_main_context_iteration(nullptr, TRUE);
      longest = std::max(longest, g_get_monotonic_time() - began);
    }
    eventMs = std::max(eventMs, stretch);
    maxBlock = std::max({maxBlock, stretch, static_cast<double>(longest) / 1000.0});
  }
  state.counters["opened_per_s"] = benchmark::Counter(
      static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["max_block_ms"] = maxBlock;
  // The event's own stretch: the wrap opened, the walk asked for; no opening runs in it.
  state.counters["event_ms"] = eventMs;
}

double worst(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

BENCHMARK(BM_ReopenAfterKeyArrives)
    ->Arg(10000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ComputeStatistics("max", worst);

}  // namespace

BENCHMARK_MAIN();
