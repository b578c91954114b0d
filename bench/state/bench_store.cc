// The conversation store: loading the snapshot to `ready`, saving it, syncing a backlog from the
// loopback server in its own process against a bare loop of the same requests, the two getters
// every notification runs, and the heap a loaded store takes beside its snapshot's JSON.
//
// "max_stall_ms" is the longest the main loop went without running a 1 ms timer while the
// measured work ran.
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <glib.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "bench/run_task.h"
#include "bench/state/realistic.h"
#include "bench/state/stall_meter.h"
#include "crypto/aead.h"
#include "crypto/base64.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "state/app_state.h"
#include "storage/local_db.h"
#include "testserver/test_server.h"

namespace {

using namespace zunt;
namespace json = boost::json;

// 50,000 messages in all. Their ids are conversation * 100 + i, so more than 100 messages per
// conversation would run into the ids of the next one.
constexpr int kConversations = 1000;
constexpr int kPerConversation = 50;
// Key derivation of a base's frames, as the local store seals them: "<name>#<context>#<index>".
constexpr std::string_view kBaseHeadData = "conv/base##0";

using bench::wait;

// Polls the main loop without blocking for about `ms` milliseconds, so that callbacks already due
// and timers falling due in that time can run. The monotonic clock counts microseconds, hence the
// factor of 1000.
void settle(int ms) {
  const gint64 until = g_get_monotonic_time() + ms * 1000;
  while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
}

using bench::StallMeter;

// Read marks fit the ids `fill` gives: in conversation 3 mine is 340 and the peer's 350, so
// messages 341 to 350 lie past my mark, five of them from the peer.
json::object conversationJson(std::int64_t id, std::int64_t me, std::int64_t peer) {
  const auto member = [](std::int64_t user, std::int64_t lastRead) {
    return json::object{{"user_id", user},
                        {"username", "u" + std::to_string(user)},
                        {"display_name", "Personne " + std::to_string(user)},
                        {"avatar_version", 1},
                        {"joined_at", "2026-01-01T00:00:00Z"},
                        {"last_read_message_id", lastRead}};
  };
  return {{"id", id},
          {"kind", id % 5 == 0 ? "group" : "direct"},
          {"title", id % 5 == 0 ? "Groupe " + std::to_string(id) : ""},
          {"created_at", "2026-01-01T00:00:00Z"},
          {"members", json::array{member(me, id * 100 + 40), member(peer, id * 100 + 50)}}};
}

// `count` conversations of 50 messages, half of them sealed and stored opened.
void fill(state::AppState& app, std::int64_t me, int count = kConversations) {
  for (std::int64_t c = 1; c <= count; ++c) {
    app._upsertConversation(api::Conversation::fromJson(conversationJson(c, me, 1000 + c)));
    for (std::int64_t i = 1; i <= kPerConversation; ++i) {
      // Conversation 7 holds ids 701 to 750. As c * 100 is even, the id has the parity of i: odd
      // messages are mine and unsealed, even ones are the peer's and sealed.
      const std::int64_t id = c * 100 + i;
      app._upsertMessage(api::Message::fromJson(bench::realisticMessage(id, c, i % 2 ? me : 1000 + c, id % 2 == 0)));
    }
  }
}

// Makes a new, uniquely named folder, which the caller must remove. The path copies the name
// before GLib's string is freed.
std::filesystem::path tempDir() {
  gchar* tmp = g_dir_make_tmp("zunt-bench-store-XXXXXX", nullptr);
  std::filesystem::path dir(tmp);
  g_free(tmp);
  return dir;
}

json::object meJson(std::int64_t id) {
  return {{"id", id}, {"email", "bench@example.org"}, {"username", "bench"}, {"display_name", "Bench"}, {"role", "user"}};
}

// A state over a local store in `dir`, signed in as `me` without asking anyone.
struct Bench {
  // `AppState` is built here but not started: callers either set `me` and open the store
  // themselves, or run `init()` after replacing the contents of `prefs` and `secure`.
  Bench(std::filesystem::path directory, std::string origin = "http://127.0.0.1:9")
      : dir(std::move(directory)), api(std::move(origin)) {
    state::AppStateServices services{secure};
    services.platform = &platform;
    services.localStoreDirectory = dir;
    services.systemLocales = [] { return std::vector<std::string>{"fr_FR.UTF-8"}; };
    app = std::make_unique<state::AppState>(api, prefs, services);
  }
  ~Bench() {
    // Disposed while the members it was given still exist; the 20 ms of loop then let work that
    // was under way wind down before they are destroyed. The load benchmark has already disposed
    // its state by then, so a second call must be harmless.
    app->dispose();
    settle(20);
  }
  std::filesystem::path dir;
  api::ApiClient api;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  state::PlatformServices platform;
  // Declared last and so destroyed first, before the API client, preferences, keyring and platform
  // services it was built on.
  std::unique_ptr<state::AppState> app;
};

// The snapshot of a filled store, written once into `dir`; the keyring and preferences that open it.
struct Snapshot {
  std::filesystem::path dir = tempDir();
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  std::size_t jsonBytes = 0;

  // Fills a store through a temporary `Bench`, flushes it to `dir`, then measures it and keeps
  // what a reader needs. The writer is gone when the constructor returns, so readers find a store
  // that nobody else has open.
  explicit Snapshot(std::int64_t me, int count = kConversations) {
    Bench writer(dir);
    state::AppState& app = *writer.app;
    app.me = api::Me::fromJson(meJson(me));
    wait(app._ensureLocalStore());
    fill(app, me, count);
    // Marked by hand so that the flush writes the chat list's part along with the messages.
    app._metaDirty = true;
    wait(app._flushLocal());
    // The size of the live data as plain JSON: the chat list's part plus one array per
    // conversation. It is the denominator of "disk_vs_live" and "heap_over_json".
    jsonBytes = json::serialize(app._metaJson()).size();
    for (const auto& [id, list] : app._messages) {
      json::array records;
      for (const api::Message& m : list) records.push_back(m.toJson());
      jsonBytes += json::serialize(records).size();
    }
    diskBytes = app.localDb()->storedBytes("conv/base") + app.localDb()->storedBytes("conv/journal");
    // The key that opens the files is in the keyring, so a reader given an empty one could not
    // open this snapshot. Both are copied before the writer goes.
    prefs = writer.prefs;
    secure = writer.secure;
  }
  ~Snapshot() { std::filesystem::remove_all(dir); }
  std::int64_t diskBytes = 0;
};

// The baseline of a load to `ready`: the same bytes read (the chat list's part, the base's first
// frame), opened with the same key and parsed with Boost.JSON, nothing applied.
std::size_t readOpenParseHead(const std::filesystem::path& dir, const storage::Bytes& key) {
  // The store's "conv/base" is the file "conv~base" on disk. A file that can't be opened, or a
  // short read, ends in 0; otherwise the result is the number of keys in the head, which gives the
  // caller something to keep from being optimised away.
  const int fd = ::open((dir / "conv~base").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::uint8_t header[4] = {};
  if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
    ::close(fd);
    return 0;
  }
  // The frame's length is stored in four bytes, lowest first: 10 27 00 00 in hex reads as 0x2710,
  // or 10,000 bytes.
  std::uint32_t frame = 0;
  for (int i = 0; i < 4; ++i) frame |= static_cast<std::uint32_t>(header[i]) << (8 * i);
  storage::Bytes sealed(frame);
  // The frame starts right behind its four-byte header, hence that offset.
  const ssize_t got = ::pread(fd, sealed.data(), sealed.size(), sizeof header);
  ::close(fd);
  if (got != static_cast<ssize_t>(frame)) return 0;
  // The associated data names the base, an empty context and index 0. It has to match what the
  // local store sealed the first frame with, or the frame does not open.
  const storage::Bytes plain = crypto::openMessage(key, crypto::asBytes(kBaseHeadData), sealed);
  const json::value head = json::parse(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
  return head.as_object().size();
}

// Times `init()` until the state reports `ready`, with or without a server to sync from, then lets
// the rest of the snapshot arrive under a second stall measurement. The first argument chooses the
// server, the second is the number of conversations.
void BM_SnapshotLoadToReady(benchmark::State& state) {
  const bool serverUp = state.range(0) != 0;
  const int count = static_cast<int>(state.range(1));
  std::unique_ptr<testserver::TestServer> server;
  std::int64_t me = 1;
  std::string token = "bench-token";
  if (serverUp) {
    server = std::make_unique<testserver::TestServer>();
    server->listen();
    auto session = server->createAccount("bench");
    auto peer = server->createAccount("peer");
    // The snapshot must belong to the account whose token the reader holds, so `me` is settled
    // before the snapshot is written.
    me = session.account->id;
    token = session.token;
    const std::int64_t c = server->state().conversations.add({me, peer.account->id}, "direct").id;
    // A backlog of 10,000 messages that the snapshot lacks, for the session to find once it
    // reaches the server.
    for (int i = 0; i < 10000; ++i) {
      testserver::ServerMessage m;
      m.conversationId = c;
      m.senderId = peer.account->id;
      m.text = bench::realisticText(i);
      server->state().messages.post(std::move(m));
    }
  }
  Snapshot snapshot(me, count);
  // The writer's store left its key in the keyring as base64; the baseline needs the raw bytes.
  const storage::Bytes key = *crypto::base64Decode(*wait(snapshot.secure.read("local_db_key")));
  StallMeter meter;
  double worst = 0;
  double restWorst = 0;
  std::vector<double> baseline;
  std::vector<double> readyTimes;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh copy each round: the session that follows may rewrite the snapshot.
    const std::filesystem::path work = tempDir();
    std::filesystem::copy(snapshot.dir, work, std::filesystem::copy_options::recursive);
    // The baseline on the same bytes, read from the same (warm) files.
    const auto bareStart = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(readOpenParseHead(work, key));
    baseline.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - bareStart).count());
    Bench reader(work, server ? server->origin() : "http://127.0.0.1:9");
    // Assigned into the members `AppState` was built with, and before `init()` runs, so that it
    // starts with the snapshot's key and preferences.
    reader.prefs = snapshot.prefs;
    reader.secure = snapshot.secure;
    // With a token in the keyring the state starts as signed in, rather than stopping at a
    // sign-in.
    wait(reader.secure.write("token", token));
    bool ready = false;
    // Latches: once `ready` has been seen, a later change back does not undo it.
    reader.app->addObserver([&] { ready = ready || reader.app->ready; });
    auto start = reader.app->init();
    state.ResumeTiming();
    const auto readyStart = std::chrono::steady_clock::now();
    meter.start();
    start.start();
    while (!ready) g_main_context_iteration(nullptr, TRUE);
    // Read as soon as `ready` is seen, so "max_stall_ms" leaves out the rest of the load, which
    // has its own counter.
    worst = std::max(worst, meter.stopMs());
    readyTimes.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - readyStart).count());
    state.PauseTiming();
    // Taken at `ready`, when the chat list must already be whole. At least `count`, not exactly,
    // since a sync may add the server's own conversation.
    const bool loaded = reader.app->conversations.size() >= static_cast<std::size_t>(count);
    // The rest of the messages follow `ready` without holding the loop.
    meter.start();
    // Both have to end: the start itself, and the loading of the remaining messages if there is
    // one. A null `_snapshotRest` means there is nothing to wait for.
    while (!start.done() || (reader.app->_snapshotRest && !reader.app->_snapshotRest->isCompleted()))
      g_main_context_iteration(nullptr, TRUE);
    restWorst = std::max(restWorst, meter.stopMs());
    reader.app->dispose();
    settle(20);
    std::filesystem::remove_all(work);
    // Checked after the cleanup, so a failed round leaves no folder behind; the loop must be left
    // once the benchmark is skipped.
    if (!loaded) {
      state.SkipWithError("snapshot not loaded");
      break;
    }
    state.ResumeTiming();
  }
  // Sorts a copy and takes the element at size / 2: the third of five, or the upper of the middle
  // two for an even count. No samples give 0.
  const auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["max_stall_ms"] = worst;
  state.counters["rest_max_stall_ms"] = restWorst;
  state.counters["ready_median_ms"] = median(readyTimes);
  state.counters["bare_head_median_ms"] = median(baseline);
  // How many times longer `ready` takes than the bare read, open and parse: 30 ms against 10 ms
  // gives 3. A failed or empty baseline gives 0 instead of a division by zero.
  state.counters["vs_bare"] = median(baseline) > 0 ? median(readyTimes) / median(baseline) : 0;
  state.counters["disk_vs_live"] = static_cast<double>(snapshot.diskBytes) / static_cast<double>(snapshot.jsonBytes);
}
// Offline and with a server at 1,000 conversations, then offline with 10,000, which is 500,000
// messages, to show how the time to `ready` grows with the store.
BENCHMARK(BM_SnapshotLoadToReady)
    ->Args({0, kConversations})
    ->Args({1, kConversations})
    ->Args({0, 10 * kConversations})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Saves changes on top of a snapshot already written. Argument 0 adds one message to every
// conversation, argument 1 a single message to a conversation of 5,050. Afterwards it checks that
// notifications alone cause no writing.
void BM_SnapshotSave(benchmark::State& state) {
  const bool oneMessage = state.range(0) != 0;
  const std::filesystem::path dir = tempDir();
  Bench bench(dir);
  state::AppState& app = *bench.app;
  app.me = api::Me::fromJson(meJson(1));
  wait(app._ensureLocalStore());
  fill(app, 1);
  if (oneMessage) {
    // Ids 1,000,001 to 1,005,000, well above the 100,050 that `fill` ends at, so these are added
    // rather than replacing messages.
    for (std::int64_t i = 1; i <= 5000; ++i)
      app._upsertMessage(api::Message::fromJson(bench::realisticMessage(1000000 + i, 1, 2, i % 2 == 0)));
  }
  app._metaDirty = true;
  // The full first save happens here, outside the loop, so that the iterations measure later
  // changes only.
  wait(app._flushLocal());
  StallMeter meter;
  double worst = 0;
  double worstLoop = 0;
  std::int64_t written = 0;
  // Counted up before each use and never reset, so every message added in the loop has a new id.
  std::int64_t next = 2000000;
  storage::LocalDb& db = *app.localDb();
  const auto diskBytes = [&] { return db.storedBytes("conv/base") + db.storedBytes("conv/journal"); };
  for (auto _ : state) {
    state.PauseTiming();
    if (oneMessage) {
      app._upsertMessage(api::Message::fromJson(bench::realisticMessage(++next, 1, 2, true)));
    } else {
      // A sync that touched every conversation: one new message in each.
      for (const auto& [id, conversation] : app.conversations) {
        ++next;
        app._upsertMessage(api::Message::fromJson(bench::realisticMessage(next, id, 2, next % 2 == 0)));
      }
    }
    // A moved cursor and a dirty chat list, as after a sync, so the measured save includes that
    // part too.
    app._cursor += 1;
    app._metaDirty = true;
    // A save armed by the upserts must not run beside the explicit flush measured below.
    app._saveTimer.cancel();
    const std::int64_t before = diskBytes();
    state.ResumeTiming();
    meter.start();
    // The loop's own share: the synchronous stretch until the flush first waits on a worker.
    const auto loopStart = std::chrono::steady_clock::now();
    auto flush = app._flushLocal();
    flush.start();
    // Covers making the task and its first run, up to where it first hands control back to the
    // loop.
    worstLoop = std::max(worstLoop,
                         std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loopStart).count());
    while (!flush.done()) g_main_context_iteration(nullptr, TRUE);
    worst = std::max(worst, meter.stopMs());
    state.PauseTiming();
    // The largest growth of base and journal together in one round. Starting from 0, a round in
    // which the files shrink leaves it unchanged.
    written = std::max<std::int64_t>(written, diskBytes() - before);
    state.ResumeTiming();
  }
  state.counters["first_loop_stretch_ms"] = worstLoop;
  state.counters["KiB_written"] = static_cast<double>(written) / 1024.0;
  // Counted again after the loop, since the iterations added messages; the same sum as in
  // `Snapshot`.
  std::size_t live = json::serialize(app._metaJson()).size();
  for (const auto& [id, list] : app._messages) {
    json::array records;
    for (const api::Message& m : list) records.push_back(m.toJson());
    live += json::serialize(records).size();
  }
  state.counters["disk_vs_live"] = static_cast<double>(diskBytes()) / static_cast<double>(live);
  state.counters["max_stall_ms"] = worst;

  // A minute of typing and presence: notifications only, nothing new to keep.
  wait(app._flushLocal());
  // Taken after a flush, so nothing from the measured rounds is still waiting to be written.
  const std::int64_t metaBefore = diskBytes();
  int rewrites = 0;
  for (int second = 0; second < 60; ++second) {
    app.notifyListeners();
    app._saveTimer.cancel();
    // Read before the flush: it tells how many conversations the notification alone marked for
    // rewriting. The sum over the 60 rounds should stay 0.
    const std::size_t dirty = app._dirty.size();
    wait(app._flushLocal());
    rewrites += static_cast<int>(dirty);
  }
  state.counters["idle_conv_rewrites"] = rewrites;
  // 1 when the files have the same total size as before the 60 rounds, 0 otherwise.
  state.counters["idle_bytes_same"] = diskBytes() == metaBefore;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SnapshotSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// Starts the server as a child process and blocks until its first line of output, which carries
// the address and account to use. The process lives as long as this object.
struct BenchServer {
  BenchServer() {
    GError* error = nullptr;
    process = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, ZUNT_STORE_BENCH_SERVER, "10000", nullptr);
    if (!process) throw std::runtime_error(error->message);
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process));
    // Null when the process ends without printing a line, which the check below turns into an
    // exception.
    gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
    g_object_unref(out);
    if (!line) throw std::runtime_error("the benchmark server did not start");
    std::istringstream words(line);
    g_free(line);
    // The order of the words is the server's output format; both sides must change together.
    words >> origin >> token >> conversation >> me;
  }
  ~BenchServer() {
    g_subprocess_force_exit(process);
    g_object_unref(process);
  }
  GSubprocess* process = nullptr;
  std::string origin;
  std::string token;
  std::int64_t conversation = 0;
  std::int64_t me = 0;
};

// Compares `sync()` from cursor 0 with a bare loop over the same pages, in each iteration against
// the same server. The argument is how many messages the conversation already holds when the sync
// begins.
void BM_SyncBacklog(benchmark::State& state) {
  const std::int64_t held = state.range(0);
  BenchServer server;
  const std::filesystem::path dir = tempDir();
  Bench bench(dir, server.origin);
  state::AppState& app = *bench.app;
  // Signed in by hand, without `init()` or a local store, so neither a session start nor loading
  // mixes with the sync.
  bench.api.token = server.token;
  app.me = api::Me::fromJson(meJson(server.me));
  StallMeter meter;
  double worst = 0;
  double bareSeconds = 0;
  double syncSeconds = 0;
  std::size_t messages = 0;
  for (auto _ : state) {
    // The same GETs and JSON parses, nothing applied.
    auto bareStart = std::chrono::steady_clock::now();
    std::int64_t cursor = 0;
    std::size_t seen = 0;
    // Each page's cursor is the next request's "since"; the page that says "has_more" is false is
    // still counted before the loop ends.
    for (;;) {
      const json::value page = wait(bench.api.get("/api/sync", api::Query{{"since", std::to_string(cursor)}}));
      seen += page.at("messages").as_array().size();
      cursor = page.at("cursor").as_int64();
      if (!page.at("has_more").as_bool()) break;
    }
    bareSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count();

    // Back to an empty store and cursor 0, so that every round fetches the whole backlog again.
    app._messages.clear();
    app.conversations.clear();
    app._cursor = 0;
    for (std::int64_t i = 1; i <= held; ++i)
      app._upsertMessage(api::Message::fromJson(bench::realisticMessage(i, server.conversation, server.me, false)));
    auto start = std::chrono::steady_clock::now();
    meter.start();
    wait(app.sync());
    worst = std::max(worst, meter.stopMs());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    syncSeconds += seconds;
    // The manual time is the sync alone; the bare loop and the refilling of held messages stay out
    // of it.
    state.SetIterationTime(seconds);
    // What the sync added: 15,000 messages with 5,000 held beforehand make 10,000. A held id that
    // also occurred in the backlog would make this fall short of `seen` and fail the round.
    messages = app.messages(server.conversation).size() - static_cast<std::size_t>(held);
    if (seen != messages) state.SkipWithError("the sync did not bring the whole backlog");
    // Drops the changes the sync marked and the save it may have armed, so neither reaches into
    // the next round.
    app._dirty.clear();
    app._saveTimer.cancel();
  }
  const double rounds = static_cast<double>(state.iterations());
  state.counters["msgs_per_s"] = static_cast<double>(messages) * rounds / syncSeconds;
  state.counters["bare_msgs_per_s"] = static_cast<double>(messages) * rounds / bareSeconds;
  // The share of the bare loop's speed that the sync reaches: 2 s bare against 4 s for the sync
  // gives 0.5.
  state.counters["of_bare"] = bareSeconds / syncSeconds;
  state.counters["max_stall_ms"] = worst;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SyncBacklog)->Arg(0)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Argument 0 measures `sortedConversations()`, argument 1 `totalUnread()`, over the 1,000 filled
// conversations.
void BM_ListGetters(benchmark::State& state) {
  const std::filesystem::path dir = tempDir();
  Bench bench(dir);
  state::AppState& app = *bench.app;
  app.me = api::Me::fromJson(meJson(1));
  fill(app, 1);
  // Ids among the filled ones, so that the getters run with locked and archived conversations
  // present.
  app.lockedIds = {3, 4};
  app.archivedIds = {5};
  // Adding up the results and using the sum afterwards keeps the compiler from dropping the calls.
  std::int64_t sink = 0;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      sink += static_cast<std::int64_t>(app.sortedConversations().size());
    } else {
      sink += app.totalUnread();
    }
  }
  benchmark::DoNotOptimize(sink);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ListGetters)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Measures how much the bytes in use on the heap grow when a snapshot is loaded, relative to the
// size of its JSON.
void BM_LoadedHeap(benchmark::State& state) {
  Snapshot snapshot(1);
  double ratio = 0;
  for (auto _ : state) {
    Bench reader(snapshot.dir);
    reader.prefs = snapshot.prefs;
    reader.secure = snapshot.secure;
    // Opened before the first reading, so the local store's own memory is not charged to the
    // loaded data.
    wait(reader.app->_ensureLocalStore());
    malloc_trim(0);
    const std::size_t before = mallinfo2().uordblks;
    wait(reader.app->_loadLocal());
    // The messages after each conversation's last one come after `ready`.
    while (reader.app->_snapshotRest && !reader.app->_snapshotRest->isCompleted())
      g_main_context_iteration(nullptr, TRUE);
    // Lets callbacks left over from the load run and release their memory before the second
    // reading.
    settle(20);
    const std::size_t after = mallinfo2().uordblks;
    // 60 MB more in use for 30 MB of JSON gives 2. The counter keeps the last round's value, and
    // the registration runs just one.
    ratio = static_cast<double>(after - before) / static_cast<double>(snapshot.jsonBytes);
  }
  state.counters["heap_over_json"] = ratio;
  state.counters["json_MB"] = static_cast<double>(snapshot.jsonBytes) / 1e6;
}
BENCHMARK(BM_LoadedHeap)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
