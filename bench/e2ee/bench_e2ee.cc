// Opening (signature check and decryption) of 10,000 messages of one epoch, the way the application
// does it: one after another, or all at once as when a key arrives for many pending messages
// (started in slices of loop time, as the application starts them; and, for comparison, all
// started in the caller's one stretch). Besides messages per second, each repetition reports the
// longest time the main loop was held without being able to do anything else ("max_block_ms"):
// one loop iteration, or the stretch that starts the openings, whichever is longer. The "_max"
// row is the worst repetition. The goal is one frame (16 ms) in every repetition.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "crypto/aead.h"
#include "crypto/encode_fields.h"
#include "e2ee/message_seal.h"
#include "e2ee/test_support.h"
#include "engine/clock.h"
#include "engine/loop_slices.h"

namespace zunt::e2ee {
namespace {

namespace json = boost::json;
using testing::MemoryRecord;
using testing::TestAccount;

constexpr int kMessages = 10'000;
constexpr std::int64_t kConversation = 7;
constexpr std::int64_t kEpoch = 1;

// Drives the default main context until `done`, timing each iteration.
template <typename Done>
double driveLoop(Done done) {
  gint64 longest = 0;
  while (!done()) {
    const gint64 start = g_get_monotonic_time();
    g_main_context_iteration(nullptr, TRUE);
    longest = std::max(longest, g_get_monotonic_time() - start);
  }
  return static_cast<double>(longest) / 1000.0;
}

template <typename T>
T runTimed(Task<T> task, double* maxBlockMs) {
  const gint64 start = g_get_monotonic_time();
  task.start();
  *maxBlockMs = static_cast<double>(g_get_monotonic_time() - start) / 1000.0;
  *maxBlockMs = std::max(*maxBlockMs, driveLoop([&] { return task.done(); }));
  return task.result();
}

// Alice's device sealed the messages; Bob's device opens them.
struct Fixture {
  Fixture() {
    for (auto [side, account] : {std::pair{&aliceSide, &alice}, std::pair{&bobSide, &bob}}) {
      side->userId = account->userId;
      double ignored = 0;
      runTimed(side->restore(), &ignored);
      account->install(*side);
      side->chatKeys.at(kConversation).set(kEpoch, chatKey);
    }
    testing::trust(bobSide, alice, clock.now());
    const Conversation conversation = testing::conversation(kConversation, {alice.userId, bob.userId}, kEpoch);
    messages.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
      const std::string clientId = "c-" + std::to_string(i);
      const json::object content{{"text", "Message numéro " + std::to_string(i) + ", d'une longueur ordinaire."},
                                 {"attachments", json::array()}};
      double ignored = 0;
      const json::object payload = runTimed(aliceSide.seal(conversation, content, clientId, "text"), &ignored);
      messages.push_back(testing::message(i + 1, kConversation, alice.userId, payload, clientId));
    }
  }

  engine::FakeClock clock;
  ApiClient api{"http://127.0.0.1:1"};
  MemoryRecord aliceRecord, bobRecord;
  E2EEService aliceSide{api, aliceRecord.loader(), aliceRecord.saver(), clock};
  E2EEService bobSide{api, bobRecord.loader(), bobRecord.saver(), clock};
  TestAccount alice{1, 10};
  TestAccount bob{2, 20};
  Bytes chatKey = Bytes(32, 0x5A);
  std::vector<Message> messages;
};

Fixture& fixture() {
  static Fixture* f = new Fixture;
  return *f;
}

Task<int> openAll(E2EEService* service, const std::vector<Message>* messages) {
  int opened = 0;
  for (const Message& m : *messages) {
    const OpenOutcome outcome = co_await openOutcome(*service, m);
    opened += outcome.state == zunt::api::E2EEState::open;
  }
  co_return opened;
}

Task<void> openOne(E2EEService* service, const Message* message, int* opened) {
  const OpenOutcome outcome = co_await openOutcome(*service, *message);
  *opened += outcome.state == zunt::api::E2EEState::open;
}

// The crypto alone, without the service: the ceiling.
void BM_VerifyAndDecrypt(benchmark::State& state) {
  Fixture& f = fixture();
  const Bytes signPub = testing::bytesOf(f.alice.deviceSigning.publicKey());
  for (auto _ : state) {
    for (const Message& m : f.messages) {
      const Bytes aad =
          crypto::messageAad(kConversation, kEpoch, f.alice.userId, f.alice.deviceId, *m.clientId, m.kind, 0);
      const bool valid =
          crypto::verifySignature(signPub, crypto::messageSigInput(aad, m.e2ee->ciphertext), m.e2ee->signature);
      benchmark::DoNotOptimize(valid);
      benchmark::DoNotOptimize(crypto::openMessage(f.chatKey, aad, m.e2ee->ciphertext));
    }
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_OpenOneAfterAnother(benchmark::State& state) {
  Fixture& f = fixture();
  double maxBlock = 0;
  for (auto _ : state) {
    double block = 0;
    const int opened = runTimed(openAll(&f.bobSide, &f.messages), &block);
    if (opened != kMessages) state.SkipWithError("a message did not open");
    maxBlock = std::max(maxBlock, block);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  state.counters["max_block_ms"] = maxBlock;
}

// All asked for at once; `sliced` starts them as the application does, in slices of loop time.
void openAllAtOnce(benchmark::State& state, bool sliced) {
  Fixture& f = fixture();
  double maxBlock = 0;
  double startMs = 0;
  for (auto _ : state) {
    int opened = 0;
    const gint64 start = g_get_monotonic_time();
    if (sliced) {
      std::size_t next = 0;
      engine::spawn(engine::runInSlices([&f, &next, &opened] {
        engine::spawn(openOne(&f.bobSide, &f.messages[next], &opened));
        return ++next < f.messages.size();
      }));
    } else {
      for (const Message& m : f.messages) engine::spawn(openOne(&f.bobSide, &m, &opened));
    }
    const double started = static_cast<double>(g_get_monotonic_time() - start) / 1000.0;
    startMs = std::max(startMs, started);
    maxBlock = std::max({maxBlock, started, driveLoop([&] { return opened == kMessages; })});
    // What a running application's loop would do next: the budget's last slice ends, so the next
    // burst starts as a fresh one would.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  state.counters["max_block_ms"] = maxBlock;
  // The caller's own loop that starts 10,000 openings, the openings granted at once included.
  state.counters["start_ms"] = startMs;
}

void BM_OpenAllAtOnce(benchmark::State& state) { openAllAtOnce(state, true); }
void BM_OpenAllAtOnceInOneStretch(benchmark::State& state) { openAllAtOnce(state, false); }

double worst(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

BENCHMARK(BM_VerifyAndDecrypt)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenOneAfterAnother)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("max", worst);
BENCHMARK(BM_OpenAllAtOnce)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ComputeStatistics("max", worst);
BENCHMARK(BM_OpenAllAtOnceInOneStretch)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ComputeStatistics("max", worst);

}  // namespace
}  // namespace zunt::e2ee

BENCHMARK_MAIN();
