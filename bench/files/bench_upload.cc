// A 256 MiB file uploaded through the whole path (read from disk, sealed on a worker, streamed to
// the storage URL of a server running in another process), beside a plain libsoup PUT of a buffer
// of the same size to the same server, in the same run. Both report MB/s; the sealed upload also
// reports how much the client's resident memory grew.
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bench/run_task.h"
#include "bench/child_process.h"
#include "app/api/api_client.h"
#include "crypto/primitives.h"
#include "files/file_stream.h"
#include "files/send_source.h"

namespace {

using namespace zunt;
namespace json = boost::json;

constexpr std::size_t kUploadBytes = std::size_t{256} << 20;

using bench::wait;

std::int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0;
  std::int64_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
}

struct Server {
  Server() {
    std::istringstream words(child.firstLine());
    words >> origin >> token >> conversation;
  }
  zunt::bench::ChildProcess child{{ZUNT_BENCH_SERVER}};
  std::string origin;
  std::string token;
  std::int64_t conversation = 0;
};

Server& server() {
  static Server s;
  return s;
}

// The file to send, written once and deleted when the program ends. The path lives in the same
// object as the clean-up, so it cannot be gone when the clean-up runs.
struct UploadFile {
  UploadFile() {
    gchar* name = nullptr;
    const int fd = g_file_open_tmp("zunt-bench-upload-XXXXXX", &name, nullptr);
    if (fd < 0) throw std::runtime_error("cannot create the benchmark file");
    path = name;
    g_free(name);
    const files::Bytes bytes = crypto::randomBytes(kUploadBytes);
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    if (!written) {
      g_unlink(path.c_str());
      throw std::runtime_error("cannot write the benchmark file");
    }
  }
  ~UploadFile() { g_unlink(path.c_str()); }
  UploadFile(const UploadFile&) = delete;
  UploadFile& operator=(const UploadFile&) = delete;
  std::string path;
};

const std::string& filePath() {
  static const UploadFile file;
  return file.path;
}

// A plain PUT of `body` to a fresh storage URL, as a client with nothing to seal would send it.
void plainPut(api::ApiClient& client, SoupSession* session, GBytes* body, double& seconds) {
  const json::value grant =
      wait(client.post("/api/conversations/" + std::to_string(server().conversation) + "/attachments/direct",
                      json::object{{"category", "video"}, {"size", g_bytes_get_size(body)}}));
  const std::string url(grant.at("url").as_string());
  const auto start = std::chrono::steady_clock::now();
  SoupMessage* msg = soup_message_new("PUT", url.c_str());
  soup_message_set_request_body_from_bytes(msg, "application/octet-stream", body);
  bool done = false;
  soup_session_send_and_read_async(
      session, msg, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* s, GAsyncResult* r, gpointer d) {
        GBytes* reply = soup_session_send_and_read_finish(SOUP_SESSION(s), r, nullptr);
        if (reply) g_bytes_unref(reply);
        *static_cast<bool*>(d) = true;
      },
      &done);
  while (!done) g_main_context_iteration(nullptr, TRUE);
  seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (soup_message_get_status(msg) >= 300) throw std::runtime_error("PUT refused");
  g_object_unref(msg);
}

// Every iteration sends the file both ways, so that both figures come from the same moments of a
// shared machine. The iteration time is the sealed upload's.
void BM_SealedUploadVsPlainPut(benchmark::State& state) {
  api::ApiClient client(server().origin);
  client.token = server().token;
  SoupSession* session = soup_session_new();
  gchar* data = nullptr;
  gsize length = 0;
  g_file_get_contents(filePath().c_str(), &data, &length, nullptr);
  GBytes* body = g_bytes_new_take(data, length);

  const files::Bytes key = crypto::randomBytes(32);
  const files::SendSourcePtr source = wait(files::fileSource(filePath()));
  const auto size = static_cast<std::int64_t>(files::sealedSize(source->length()));
  const std::int64_t before = residentBytes();
  std::int64_t peak = before;
  double sealedSeconds = 0;
  double plainSeconds = 0;
  for (auto _ : state) {
    plainPut(client, session, body, plainSeconds);
    const auto start = std::chrono::steady_clock::now();
    json::object result = wait(client.uploadSealedStream(
        server().conversation, "video", size, [&] { return files::sealStream(key, source); }, {},
        [&, calls = 0](std::int64_t) mutable {
          if (++calls % 16 == 0) peak = std::max(peak, residentBytes());
        }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sealedSeconds += seconds;
    state.SetIterationTime(seconds);
    benchmark::DoNotOptimize(result);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["sealed_MBps"] = n * static_cast<double>(size) / sealedSeconds / 1e6;
  state.counters["plain_MBps"] = n * static_cast<double>(length) / plainSeconds / 1e6;
  state.counters["vs_plain"] =
      (static_cast<double>(size) / sealedSeconds) / (static_cast<double>(length) / plainSeconds);
  state.counters["rss_growth_MiB"] = static_cast<double>(peak - before) / (1 << 20);
  g_bytes_unref(body);
  g_object_unref(session);
}

}  // namespace

BENCHMARK(BM_SealedUploadVsPlainPut)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
