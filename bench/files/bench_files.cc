// Sealing and opening a 64 MiB file in the container, beside one AES-256-GCM pass over the same
// bytes written straight on OpenSSL, in the same iterations: the container's cost is the difference.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <openssl/evp.h>

#include <chrono>
#include <vector>

#include "crypto/primitives.h"
#include "files/file_cipher.h"
#include "files/file_stream.h"
#include "files/send_source.h"

namespace {

using namespace zunt::files;

constexpr std::size_t kFileBytes = std::size_t{64} << 20;

const Bytes& plaintext() {
  static const Bytes bytes = zunt::crypto::randomBytes(kFileBytes);
  return bytes;
}
const Bytes& key() {
  static const Bytes k = zunt::crypto::randomBytes(32);
  return k;
}
const Bytes& container() {
  static const Bytes c = [] {
    Bytes out = newFileHeader();
    const Bytes body = sealChunks(key(), readPrefix(out), 0, chunkCount(kFileBytes), plaintext());
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }();
  return c;
}

template <typename T>
T run(zunt::engine::Task<T> task) {
  task.start();
  while (!task.done()) g_main_context_iteration(nullptr, TRUE);
  return task.result();
}

// One GCM pass over the whole file on one context into `out`: the ceiling of one core. Encrypting
// writes the tag after the ciphertext; decrypting reads it after `in`'s ciphertext.
void rawGcm(bool encrypt, const Bytes& in, std::span<unsigned char> out) {
  static const unsigned char nonce[12] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  if (encrypt) {
    EVP_EncryptInit_ex2(ctx, EVP_aes_256_gcm(), key().data(), nonce, nullptr);
    EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(kFileBytes));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + kFileBytes);
  } else {
    EVP_DecryptInit_ex2(ctx, EVP_aes_256_gcm(), key().data(), nonce, nullptr);
    EVP_DecryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(kFileBytes));
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(in.data()) + kFileBytes);
    EVP_DecryptFinal_ex(ctx, out.data() + n, &n);
  }
  EVP_CIPHER_CTX_free(ctx);
  benchmark::DoNotOptimize(out.data());
}

// The file sealed by one raw GCM pass, with its tag: what the raw side of an opening decrypts.
const Bytes& rawSealed() {
  static const Bytes sealed = [] {
    Bytes out(kFileBytes + 16);
    rawGcm(true, plaintext(), out);
    return out;
  }();
  return sealed;
}

// The machine is shared, so its speed drifts: every iteration runs the raw pass and then the
// container on the same bytes, and both speeds are reported from the same iterations. The
// iteration time is the container's.
template <typename Raw, typename Container>
void pairedWithRaw(benchmark::State& state, Raw&& raw, Container&& container) {
  double rawSeconds = 0;
  double containerSeconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    raw();
    const auto t1 = std::chrono::steady_clock::now();
    container();
    const auto t2 = std::chrono::steady_clock::now();
    rawSeconds += std::chrono::duration<double>(t1 - t0).count();
    containerSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  const double bytes = static_cast<double>(state.iterations()) * kFileBytes;
  state.counters["raw_MBps"] = bytes / rawSeconds / 1e6;
  state.counters["container_MBps"] = bytes / containerSeconds / 1e6;
  state.counters["vs_raw"] = rawSeconds / containerSeconds;
}

// Raw GCM into one buffer made beforehand, as the streams fill slices that the allocator hands
// back again and again.
template <typename Container>
void pairedWithRawInPlace(benchmark::State& state, bool encrypt, Container&& container) {
  std::vector<unsigned char> out(kFileBytes + 16);
  const Bytes& in = encrypt ? plaintext() : rawSealed();
  pairedWithRaw(state, [&] { rawGcm(encrypt, in, out); }, std::forward<Container>(container));
}

// The upload path: 1 MiB slices read from the source and sealed on a worker in runs of four, one
// run in flight.
void BM_SealStream(benchmark::State& state) {
  auto source = std::make_shared<BytesSource>(std::make_shared<const Bytes>(plaintext()));
  pairedWithRawInPlace(state, true, [&] {
    auto stream = sealStream(key(), source);
    std::size_t total = 0;
    while (auto piece = run(stream->next())) total += piece->size();
    benchmark::DoNotOptimize(total);
  });
}

// A download opened while it arrives, in the 64 KiB pieces the HTTP client reads: each piece is
// decrypted where it lies, across the 65,552-byte chunk boundaries.
void BM_OpenStream(benchmark::State& state) {
  auto shared = std::make_shared<const Bytes>(container());
  pairedWithRawInPlace(state, false, [&] {
    std::vector<ByteSlice> pieces;
    for (std::size_t at = 0; at < shared->size(); at += 65536) {
      pieces.emplace_back(shared, at, std::min<std::size_t>(65536, shared->size() - at));
    }
    auto plain = openStream(key(), kFileBytes, streamOf(std::move(pieces)));
    std::size_t total = 0;
    while (auto piece = run(plain->next())) total += piece->size();
    if (total != kFileBytes) state.SkipWithError("short");
  });
}

// A whole container into one new 64 MiB buffer, beside raw GCM into a new buffer made the same
// way: both pay for the fresh pages, neither for zero-filling them.
void BM_DecryptFile(benchmark::State& state) {
  pairedWithRaw(
      state,
      [&] {
        ByteSlice plain =
            ByteSlice::filled(kFileBytes, [&](std::span<std::uint8_t> out) { rawGcm(false, rawSealed(), out); });
        benchmark::DoNotOptimize(plain.data());
      },
      [&] {
        ByteSlice plain = decryptFile(key(), container());
        benchmark::DoNotOptimize(plain.data());
      });
}

constexpr int kRepetitions = 9;

}  // namespace

BENCHMARK(BM_SealStream)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenStream)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DecryptFile)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
