// What the account's key operations cost on the main loop, where they run:
// - taking a key bundle on a new device, proven by the pair code (PBKDF2 of 10,000 rounds);
// - the server's copy of 1,000 verification marks: padding and sealing it, opening and merging it;
// - checking a signed call description from a device whose key is known.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <boost/json/serialize.hpp>

#include "crypto/aead.h"
#include "crypto/derived_keys.h"
#include "crypto/encode_fields.h"
#include "crypto/hpke.h"
#include "e2ee/call_signer.h"
#include "e2ee/test_support.h"
#include "engine/clock.h"

namespace zunt::e2ee {
namespace {

namespace json = boost::json;
using testing::MemoryRecord;
using testing::TestAccount;

constexpr int kMarks = 1000;

// Turns an asynchronous task into a blocking call by running the default main context until it is
// done. The iteration may block, so a task that waits for something which never arrives hangs the
// benchmark.
template <typename T>
T run(Task<T> task) {
  task.start();
  while (!task.done()) g_main_context_iteration(nullptr, TRUE);
  return task.result();
}

// An account service with a clock and record of its own, restored before use. The members it is
// built from are declared before e2ee, because they are constructed in that order and e2ee takes
// them in its initialiser.
struct Service {
  explicit Service(std::int64_t user) {
    e2ee.userId = user;
    run(e2ee.restore());
  }
  engine::FakeClock clock;
  ApiClient api{"http://127.0.0.1:1"};
  MemoryRecord record;
  E2EEService e2ee{api, record.loader(), record.saver(), clock};
};

void BM_TakeBundleProvenByPairCode(benchmark::State& state) {
  const TestAccount account(1, 10);
  Service device(account.userId);
  device.e2ee.deviceKey = crypto::AgreementKey::generate();
  device.e2ee.deviceSigningKey = crypto::SigningKey::generate();
  const Bytes secret(10, 0x33);
  const Bytes encPub = testing::bytesOf(device.e2ee.deviceKey->publicKey());
  const Bytes signPub = testing::bytesOf(device.e2ee.deviceSigningKey->publicKey());
  // The bundle's content as JSON: the account's identity seed and its one user key, of generation
  // 1, both encoded as text.
  const std::string secrets = json::serialize(json::object{
      {"identity_seed", _e64(account.identity.seed())},
      {"user_keys", json::array{json::object{{"generation", 1}, {"private", _e64(account.userKey.privateKey())}}}}});
  // Sealed to this device's public key, with the user id and that key in the info, so opening has
  // to use the same values.
  const Bytes bundle = crypto::hpkeSeal(encPub, crypto::bundleInfo(account.userId, encPub), crypto::asBytes(secrets));
  // The proof that goes with the bundle: a tag under a key derived from the pair secret, covering
  // the account's public identity. The secret given to the device below must therefore be the same
  // one.
  const Bytes tag = crypto::pairIdentityTag(crypto::pairKey(secret, account.userId, encPub, signPub), account.userId,
                                            encPub, testing::bytesOf(account.identity.publicKey()));
  for (auto _ : state) {
    // Puts the device back to having no identity, outside the timing, so that each iteration takes
    // the bundle as a new device would.
    state.PauseTiming();
    device.e2ee.identityKey.reset();
    device.e2ee.accountIdentity.reset();
    device.e2ee.userKeys.clear();
    device.e2ee.pairSecret = secret;
    state.ResumeTiming();
    run(device.e2ee._openBundle(bundle, tag));
    // The identity was cleared above, so its presence now shows that the bundle was accepted.
    if (!device.e2ee.identityKey) state.SkipWithError("bundle refused");
  }
}

void BM_MarksBlobSealAndMerge(benchmark::State& state) {
  Service device(1);
  const crypto::SigningKey identity = crypto::SigningKey::generate();
  const Bytes key = crypto::verifiedKey(identity.seed());
  const Bytes data = crypto::verifiedAad(1, identity.publicKey());
  for (int user = 0; user < kMarks; ++user) {
    // Users 1000 to 1999. The fill byte wraps at 256, so users 1000 and 1256 have equal key bytes;
    // the marks stay separate by user id.
    device.e2ee.marks.set(1000 + user, VerifiedMark{_e64(Bytes(32, static_cast<std::uint8_t>(user))), true, user});
  }
  std::size_t blobBytes = 0;
  for (auto _ : state) {
    const std::string plaintext = device.e2ee._marksPlaintext();
    const Bytes sealed = crypto::sealMessage(key, data, crypto::asBytes(plaintext));
    blobBytes = sealed.size();
    const std::optional<E2EEService::Marks> opened = run(device.e2ee._openMarks(key, data, sealed));
    // The opened marks are the ones the service already holds, so a merge that returns true also
    // counts as a failed round trip.
    if (!opened || device.e2ee._mergeMarks(*opened)) state.SkipWithError("marks did not round-trip");
  }
  state.counters["blob_bytes"] = static_cast<double>(blobBytes);
}

// Signing is done once before the loop, so the timing covers the check alone, on a description of
// 3,000 characters.
void BM_VerifyCallDescription(benchmark::State& state) {
  const TestAccount alice(1, 10);
  const TestAccount bob(2, 20);
  Service aliceSide(alice.userId);
  Service bobSide(bob.userId);
  alice.install(aliceSide.e2ee);
  bob.install(bobSide.e2ee);
  // Makes Alice's keys known to Bob's side in advance, so that the check measures the case of a
  // known device.
  testing::trust(bobSide.e2ee, alice, bobSide.clock.now());
  E2EECallSigner signer(aliceSide.e2ee);
  E2EECallSigner checker(bobSide.e2ee);
  const json::object payload = run(signer.sign("call-1", "offer", {{"sdp", std::string(3000, 'a')}}));
  for (auto _ : state) {
    if (!run(checker.verify(alice.userId, "call-1", "offer", payload))) state.SkipWithError("refused");
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_TakeBundleProvenByPairCode)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MarksBlobSealAndMerge)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_VerifyCallDescription)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace zunt::e2ee

BENCHMARK_MAIN();
