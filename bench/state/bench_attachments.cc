// Attachments end to end, each beside the bare transfer it stands on, in the same run, against the
// loopback server in a process of its own; the client's local store and the server's files on
// memory-backed storage (/dev/shm) as in the storage benchmarks.
//   - sendFiles of a 256 MiB file (pending copy, seal, upload, cache copy, message post) beside
//     uploadSealedStream of the same file alone (MB/s, resident growth);
//   - the cache fill of 200 photos of 1 MiB beside plain downloads of the same sealed files at
//     the same parallelism (s);
//   - the cache fill of one 512 MiB video (raw, 1 MiB parts) beside a plain download of its
//     bytes (MB/s, resident growth);
//   - sendFiles of a 90 MiB video beside the same bytes sent as a document (the peak resident
//     growth of each send, the worst repetition).
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bench/run_task.h"
#include "bench/child_process.h"
#include "crypto/base64.h"
#include "crypto/primitives.h"
#include "files/file_cipher.h"
#include "files/file_stream.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "state/app_state.h"
#include "tests/support/resident.h"

namespace {

using namespace zunt;
namespace json = boost::json;
namespace fs = std::filesystem;
using zunt::testing::peakResidentBytes;
using zunt::testing::residentBytes;
using zunt::testing::resetPeakResident;

constexpr std::size_t kSendBytes = std::size_t{256} << 20;
constexpr std::size_t kPhotoBytes = std::size_t{1} << 20;
constexpr int kPhotos = 200;
constexpr std::uint64_t kVideoBytes = std::uint64_t{512} << 20;
constexpr std::size_t kSentVideoBytes = std::size_t{90} << 20;

using bench::wait;

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

fs::path scratchBase() { return fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path(); }

// A folder of its own, removed with everything in it when the program ends.
struct Scratch {
  Scratch() {
    std::string pattern = (scratchBase() / "zunt-bench-attachments-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

struct Server {
  Server() {
    std::istringstream words(child.firstLine());
    words >> origin >> token >> conversation;
  }
  zunt::bench::ChildProcess child{{ZUNT_ATTACHMENTS_SERVER, "8589934592"}, {{"TMPDIR", scratch().path.string()}}};
  std::string origin;
  std::string token;
  std::int64_t conversation = 0;
};

// The signed-in client with its keys, its store in the scratch folder.
struct Client {
  Client() : api(server.origin), activity(clock) {
    wait(prefs.setInt("max_upload_bytes", std::int64_t{4} << 30));
    wait(secure.write("token", server.token));
    state::AppStateServices services{secure};
    services.clock = &clock;
    services.activity = &activity;
    services.localStoreDirectory = scratch().path / "store";
    services.systemLocales = [] { return std::vector<std::string>{"fr_FR.UTF-8"}; };
    app = std::make_unique<state::AppState>(api, prefs, std::move(services));
    wait(app->init());
    wait(app->activateE2EE());
  }
  ~Client() {
    app->dispose();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  Server server;
  api::ApiClient api;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  engine::FakeClock clock;
  platform::ExternalActivity activity;
  std::unique_ptr<state::AppState> app;
};

Client& client() {
  static Client c;
  return c;
}

// Uploads `plain` sealed under a fresh key; its attachment record.
api::AttachmentRef uploaded(files::SendSourcePtr source, std::string name, std::string mime) {
  Client& c = client();
  const files::Bytes key = crypto::randomBytes(32);
  const json::object reply = wait(c.api.uploadSealedStream(
      c.server.conversation, state::AppState::uploadCategory(mime, false),
      static_cast<std::int64_t>(files::sealedSize(source->length())),
      [key, source] { return files::sealStream(key, source); }));
  api::AttachmentRef a;
  a.id = reply.at("id").as_int64();
  a.name = std::move(name);
  a.mime = std::move(mime);
  a.size = static_cast<std::int64_t>(source->length());
  a.key = crypto::base64Encode(key);
  return a;
}

// Holds a received message carrying the attachments.
void hold(std::int64_t id, const std::vector<api::AttachmentRef>& attachments) {
  Client& c = client();
  json::array list;
  for (const auto& a : attachments) list.push_back(a.toJson());
  c.app->_upsertMessage(api::Message::fromJson(json::object{{"id", id},
                                                            {"conversation_id", c.server.conversation},
                                                            {"sender_id", c.app->myId() + 1000},
                                                            {"kind", "file"},
                                                            {"text", ""},
                                                            {"created_at", "2026-03-01T10:00:00Z"},
                                                            {"seq", 1},
                                                            {"attachments", std::move(list)}}));
}

// Every byte of an attachment's sealed file, dropped as it arrives; the byte count.
engine::Task<std::int64_t> drained(api::ApiClient& api, std::int64_t id) {
  api::DownloadStream download = co_await api.downloadStream(id);
  std::int64_t total = 0;
  while (std::optional<files::ByteSlice> piece = co_await download.stream->next()) {
    total += static_cast<std::int64_t>(piece->size());
  }
  co_return total;
}

// Downloads of all the ids, `parallel` at a time: that many workers take the next id until none is
// left.
engine::Task<void> drainedAll(api::ApiClient& api, std::vector<std::int64_t> ids, int parallel) {
  struct Shared {
    std::vector<std::int64_t> left;
    int workers = 0;
    engine::Completer<std::monostate> done;
  };
  auto shared = std::make_shared<Shared>();
  shared->left = std::move(ids);
  shared->workers = parallel;
  for (int i = 0; i < parallel; ++i) {
    engine::spawn(
        [](api::ApiClient* a, std::shared_ptr<Shared> s) -> engine::Task<void> {
          while (!s->left.empty()) {
            const std::int64_t id = s->left.back();
            s->left.pop_back();
            co_await drained(*a, id);
          }
          if (--s->workers == 0) s->done.complete(std::monostate{});
        }(&api, shared),
        "drain");
  }
  co_await shared->done.wait();
}

const std::string& sendFilePath() {
  static const std::string path = [] {
    const fs::path p = scratch().path / "film.bin";
    const files::Bytes bytes = crypto::randomBytes(kSendBytes);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return p.string();
  }();
  return path;
}

void BM_SendFilesVsSealedUpload(benchmark::State& state) {
  Client& c = client();
  const std::string path = sendFilePath();
  const files::SendSourcePtr source = wait(files::fileSource(path));
  const files::Bytes key = crypto::randomBytes(32);
  const auto sealed = static_cast<std::int64_t>(files::sealedSize(source->length()));
  const std::int64_t before = residentBytes();
  std::int64_t peak = before;
  c.app->addObserver([&peak] { peak = std::max(peak, residentBytes()); });
  double bareSeconds = 0;
  double sendSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    wait(c.api.uploadSealedStream(c.server.conversation, "document", sealed,
                                 [&] { return files::sealStream(key, source); }));
    bareSeconds += since(start);
    start = std::chrono::steady_clock::now();
    try {
      wait(c.app->sendFiles(c.server.conversation, {state::OutgoingFile::local(path)}));
    } catch (const api::ApiException& e) {
      state.SkipWithError(("sendFiles: " + e.error + " " + std::to_string(e.status)).c_str());
      break;
    }
    const double seconds = since(start);
    sendSeconds += seconds;
    state.SetIterationTime(seconds);
    wait(c.app->clearLocalMedia());
  }
  const double mb = static_cast<double>(kSendBytes) / 1e6 * static_cast<double>(state.iterations());
  state.counters["sendFiles_MBps"] = mb / sendSeconds;
  state.counters["bare_upload_MBps"] = mb / bareSeconds;
  state.counters["share_of_bare"] = bareSeconds / sendSeconds;
  state.counters["resident_growth_MiB"] = static_cast<double>(peak - before) / (1 << 20);
}
BENCHMARK(BM_SendFilesVsSealedUpload)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FillPhotosVsPlainDownloads(benchmark::State& state) {
  Client& c = client();
  static const std::vector<api::AttachmentRef> photos = [] {
    std::vector<api::AttachmentRef> out;
    const auto block = std::make_shared<const files::Bytes>(crypto::randomBytes(kPhotoBytes));
    for (int i = 0; i < kPhotos; ++i) out.push_back(uploaded(std::make_shared<files::BytesSource>(block), "p.jpg", "image/jpeg"));
    hold(900000, out);
    return out;
  }();
  std::vector<std::int64_t> ids;
  for (const auto& p : photos) ids.push_back(p.id);
  double plainSeconds = 0;
  double fillSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    wait(drainedAll(c.api, ids, 16));
    plainSeconds += since(start);
    wait(c.app->clearLocalMedia());
    start = std::chrono::steady_clock::now();
    const state::CacheFillResult result = wait(c.app->fillCache(std::set<std::string>{"photo"}));
    const double seconds = since(start);
    if (result.fetched != kPhotos) state.SkipWithError("not every photo was stored");
    fillSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["fill_s"] = fillSeconds / n;
  state.counters["plain_downloads_s"] = plainSeconds / n;
  state.counters["fill_over_plain"] = fillSeconds / plainSeconds;
}
BENCHMARK(BM_FillPhotosVsPlainDownloads)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A file of `length` bytes that exists nowhere: every slice a view of one random 1 MiB block.
class RepeatingSource final : public files::SendSource {
 public:
  explicit RepeatingSource(std::uint64_t length)
      : length_(length), block_(std::make_shared<const files::Bytes>(crypto::randomBytes(files::kSliceBytes))) {}
  std::uint64_t length() const override { return length_; }
  engine::Task<files::ByteSlice> read(std::uint64_t start, std::uint64_t end) const override {
    co_return files::ByteSlice(block_, 0, static_cast<std::size_t>(end - start));
  }

 private:
  std::uint64_t length_;
  std::shared_ptr<const files::Bytes> block_;
};

void BM_FillVideoVsPlainDownload(benchmark::State& state) {
  Client& c = client();
  static const api::AttachmentRef video = [] {
    api::AttachmentRef a = uploaded(std::make_shared<RepeatingSource>(kVideoBytes), "v.mp4", "video/mp4");
    hold(900001, {a});
    return a;
  }();
  const std::int64_t before = residentBytes();
  std::int64_t peak = before;
  double plainSeconds = 0;
  double fillSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    wait(drained(c.api, video.id));
    plainSeconds += since(start);
    wait(c.app->clearLocalMedia());
    start = std::chrono::steady_clock::now();
    auto fill = c.app->fillCache(std::set<std::string>{"video"});
    fill.start();
    int turns = 0;
    while (!fill.done()) {
      g_main_context_iteration(nullptr, TRUE);
      if (++turns % 64 == 0) peak = std::max(peak, residentBytes());
    }
    const double seconds = since(start);
    if (fill.result().fetched != 1) state.SkipWithError("the video was not stored");
    fillSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  const double mb = static_cast<double>(files::sealedSize(kVideoBytes)) / 1e6 * static_cast<double>(state.iterations());
  state.counters["fill_MBps"] = mb / fillSeconds;
  state.counters["plain_download_MBps"] = mb / plainSeconds;
  state.counters["share_of_plain"] = plainSeconds / fillSeconds;
  state.counters["resident_growth_MiB"] = static_cast<double>(peak - before) / (1 << 20);
}
BENCHMARK(BM_FillVideoVsPlainDownload)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same 90 MiB of bytes under two names: "clip.mp4" goes as a video, "clip.pdf" as a document.
const std::pair<std::string, std::string>& sentVideoPaths() {
  static const std::pair<std::string, std::string> paths = [] {
    const files::Bytes bytes = crypto::randomBytes(kSentVideoBytes);
    std::pair<std::string, std::string> out{(scratch().path / "clip.mp4").string(),
                                            (scratch().path / "clip.pdf").string()};
    for (const std::string& p : {out.first, out.second}) {
      std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return out;
  }();
  return paths;
}

// How far resident memory rose above where it stood while the file was sent (the kernel's own
// peak, so a buffer that lived between two turns of the loop counts too).
std::int64_t sendGrowth(benchmark::State& state, const std::string& path) {
  Client& c = client();
  const std::int64_t before = residentBytes();
  if (!resetPeakResident()) state.SkipWithError("the peak of resident memory cannot be reset here");
  try {
    wait(c.app->sendFiles(c.server.conversation, {state::OutgoingFile::local(path)}));
  } catch (const api::ApiException& e) {
    state.SkipWithError(("sendFiles: " + e.error + " " + std::to_string(e.status)).c_str());
  }
  const std::int64_t growth = peakResidentBytes() - before;
  wait(c.app->clearLocalMedia());
  return growth;
}

void BM_SendVideoVsDocument(benchmark::State& state) {
  const auto& [video, document] = sentVideoPaths();
  std::int64_t worstVideo = 0;
  std::int64_t worstDocument = 0;
  std::int64_t worstExcess = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t asDocument = sendGrowth(state, document);
    const std::int64_t asVideo = sendGrowth(state, video);
    state.SetIterationTime(since(start));
    worstDocument = std::max(worstDocument, asDocument);
    worstVideo = std::max(worstVideo, asVideo);
    worstExcess = std::max(worstExcess, asVideo - asDocument);
  }
  state.counters["video_growth_MiB"] = static_cast<double>(worstVideo) / (1 << 20);
  state.counters["document_growth_MiB"] = static_cast<double>(worstDocument) / (1 << 20);
  state.counters["video_over_document_MiB"] = static_cast<double>(worstExcess) / (1 << 20);
}
BENCHMARK(BM_SendVideoVsDocument)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
