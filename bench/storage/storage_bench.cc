// The local store's records against raw AES-256-GCM on the same buffers: seal + write and read +
// open of 1 KiB, 64 KiB and 4 MiB. The store lives on tmpfs (/dev/shm) when there is one, so what
// it adds over sealing is the file work and the trips through the worker threads.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/memory_preferences.h"
#include "crypto/aead.h"
#include "crypto/primitives.h"
#include "engine/worker.h"
#include "plugins/secure_storage/secure_store.h"
#include "storage/local_db.h"

namespace {

namespace fs = std::filesystem;
using zunt::storage::Bytes;
using zunt::storage::LocalDb;

template <typename T>
T run(zunt::engine::Task<T> task) {
  task.start();
  while (!task.done()) g_main_context_iteration(nullptr, TRUE);
  return task.result();
}

// One store for the whole run, in a directory removed at exit.
struct Store {
  Store() {
    const char* base = fs::is_directory("/dev/shm") ? "/dev/shm" : g_get_tmp_dir();
    std::string pattern = std::string(base) + "/zunt-bench-XXXXXX";
    dir = ::mkdtemp(pattern.data());
    db = run(LocalDb::openOn(zunt::storage::openBlobStore(dir), prefs, keyring, true, zunt::engine::Clock::system()));
  }
  ~Store() {
    db.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  fs::path dir;
  zunt::platform::MemoryPreferences prefs;
  zunt::secure_storage::MemorySecureStore keyring;
  std::shared_ptr<LocalDb> db;
};

Store& store() {
  static Store s;
  return s;
}

const Bytes& key() {
  static const Bytes k = zunt::crypto::randomBytes(32);
  return k;
}

constexpr std::string_view kName = "conv/1";

void BM_RawSeal(benchmark::State& state) {
  const Bytes plain(static_cast<std::size_t>(state.range(0)), 7);
  for (auto _ : state) benchmark::DoNotOptimize(zunt::crypto::sealMessage(key(), zunt::crypto::asBytes(kName), plain));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_RawOpen(benchmark::State& state) {
  const Bytes sealed = zunt::crypto::sealMessage(key(), zunt::crypto::asBytes(kName),
                                                 Bytes(static_cast<std::size_t>(state.range(0)), 7));
  for (auto _ : state) benchmark::DoNotOptimize(zunt::crypto::openMessage(key(), zunt::crypto::asBytes(kName), sealed));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_StoreSealAndWrite(benchmark::State& state) {
  const Bytes plain(static_cast<std::size_t>(state.range(0)), 7);
  for (auto _ : state) run(store().db->_writeSealed(std::string(kName), plain));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_StoreReadAndOpen(benchmark::State& state) {
  run(store().db->_writeSealed(std::string(kName), Bytes(static_cast<std::size_t>(state.range(0)), 7)));
  for (auto _ : state) {
    auto plain = run(store().db->_readSealed(std::string(kName)));
    if (!plain) state.SkipWithError("record unreadable");
    benchmark::DoNotOptimize(plain);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// One trip to a worker thread and back, which every file operation of the store pays.
void BM_WorkerTrip(benchmark::State& state) {
  for (auto _ : state)
    run([]() -> zunt::engine::Task<int> { co_return co_await zunt::engine::onWorker([] { return 1; }); }());
}
BENCHMARK(BM_WorkerTrip)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1024)->Arg(65536)->Arg(4 << 20)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
}

BENCHMARK(BM_RawSeal)->Apply(sizes);
BENCHMARK(BM_StoreSealAndWrite)->Apply(sizes);
BENCHMARK(BM_RawOpen)->Apply(sizes);
BENCHMARK(BM_StoreReadAndOpen)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
