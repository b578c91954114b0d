// Requests per second of small GETs over loopback: through ApiClient (plain and counting) and as a
// bare libsoup request, against the loopback server running on a thread of its own.
#include <benchmark/benchmark.h>
#include <libsoup/soup.h>

#include <future>
#include <thread>

#include "bench/run_task.h"
#include "api/api_client.h"
#include "engine/clock.h"
#include "testserver/test_server.h"

namespace {

using namespace zunt;

// Runs the test server and its main loop on a second thread, so that the server's work doesn't
// need the benchmark's own loop to turn. The constructor returns once the server listens; the
// destructor stops the loop and joins the thread.
class ServerThread {
 public:
  ServerThread() {
    // The promise lives on this constructor's stack and the thread holds a reference to it, so the
    // constructor must not return before the value has been set.
    std::promise<std::string> ready;
    auto origin = ready.get_future();
    thread_ = std::thread([this, &ready] {
      GMainContext* ctx = g_main_context_new();
      // Pushed before the server is created, so that GLib sources which attach to the thread's
      // default context land on the one this loop runs.
      g_main_context_push_thread_default(ctx);
      {
        testserver::TestServer server;
        server.listen();
        // Assigned before set_value: the promise then also hands loop_ over to the constructing
        // thread, which later quits it from the destructor.
        loop_ = g_main_loop_new(ctx, FALSE);
        ready.set_value(server.origin());
        g_main_loop_run(loop_);
      }
      // The inner block has ended by now, so the server is destroyed while its context is still
      // the thread's default.
      g_main_context_pop_thread_default(ctx);
      g_main_context_unref(ctx);
    });
    origin_ = origin.get();
  }
  ~ServerThread() {
    // Quit, join, unref, in this order: the thread still uses the loop until join returns, and
    // joining before the quit would wait for ever.
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
  }
  const std::string& origin() const { return origin_; }

 private:
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::string origin_;
};

ServerThread& server() {
  // Started on first use and shared by all the benchmarks here. It is never deleted, so its
  // destructor doesn't run at exit.
  static ServerThread* s = new ServerThread;
  return *s;
}

using bench::wait;

// Shared body of the two ApiClient benchmarks; `count` is the one difference between them. Server
// start and client construction happen before the loop and stay out of the timing.
void getThroughApiClient(benchmark::State& state, bool count) {
  engine::FakeClock clock;
  api::DataUsage usage(clock);
  api::ApiClient client(server().origin(), {.count = count, .usage = &usage});
  for (auto _ : state) {
    boost::json::value v = wait(client.get("/api/about"));
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ApiClientGet(benchmark::State& state) { getThroughApiClient(state, false); }
void BM_ApiClientGetCounted(benchmark::State& state) { getThroughApiClient(state, true); }

void BM_BareSoupGet(benchmark::State& state) {
  // One session serves all iterations, so that libsoup can keep its connection open between
  // requests instead of connecting each time.
  SoupSession* session = soup_session_new();
  const std::string url = server().origin() + "/api/about";
  for (auto _ : state) {
    SoupMessage* msg = soup_message_new("GET", url.c_str());
    GBytes* body = nullptr;
    bool done = false;
    struct Call {
      GBytes** body;
      bool* done;
    } call{&body, &done};
    // `call` and the locals it points to are on this iteration's stack. Waiting for `done` before
    // leaving the iteration keeps them alive until the callback has written to them.
    soup_session_send_and_read_async(
        session, msg, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* c = static_cast<Call*>(data);
          *c->body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
          *c->done = true;
        },
        &call);
    while (!done) g_main_context_iteration(nullptr, TRUE);
    // A failed send leaves body null; an answer with another status still has a body, so both are
    // checked. The releases below run in either case, and the loop ends at its next check.
    if (!body || soup_message_get_status(msg) != 200) state.SkipWithError("request failed");
    if (body) g_bytes_unref(body);
    g_object_unref(msg);
  }
  g_object_unref(session);
  state.SetItemsProcessed(state.iterations());
}

// The same libsoup calls as the client makes (send, then read the body stream to its end), with
// nothing around them: the difference to BM_ApiClientGet is the client's own cost.
struct StreamCall {
  SoupSession* session;
  SoupMessage* msg;
  GInputStream* in = nullptr;
  std::string body;
  bool done = false;
  bool failed = false;
};

// Takes one chunk and asks for the next, passing itself as the callback, until the stream ends or
// fails. A null result is an error; an empty one is the normal end of the stream.
void onChunk(GObject* source, GAsyncResult* result, gpointer data) {
  auto* c = static_cast<StreamCall*>(data);
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
  gsize n = 0;
  const void* p = bytes ? g_bytes_get_data(bytes, &n) : nullptr;
  if (!bytes || n == 0) {
    c->failed = !bytes;
    c->done = true;
  } else {
    c->body.append(static_cast<const char*>(p), n);
  }
  if (bytes) g_bytes_unref(bytes);
  // Asked for after the previous read has finished, because a GInputStream allows one pending
  // operation at a time. Each read brings at most 65,536 bytes.
  if (!c->done) g_input_stream_read_bytes_async(c->in, 64 * 1024, G_PRIORITY_DEFAULT, nullptr, onChunk, c);
}

// Runs when the response head has arrived and starts the chain of reads. If the send failed there
// is no stream, so it sets `done` itself; otherwise the waiting loop would never end.
void onHead(GObject*, GAsyncResult* result, gpointer data) {
  auto* c = static_cast<StreamCall*>(data);
  c->in = soup_session_send_finish(c->session, result, nullptr);
  if (!c->in) {
    c->failed = c->done = true;
    return;
  }
  g_input_stream_read_bytes_async(c->in, 64 * 1024, G_PRIORITY_DEFAULT, nullptr, onChunk, c);
}

void BM_BareSoupSendAndReadStream(benchmark::State& state) {
  SoupSession* session = soup_session_new();
  const std::string url = server().origin() + "/api/about";
  for (auto _ : state) {
    // Gives the first two fields and leaves the others at their defaults, so each request starts
    // with an empty body and cleared flags.
    StreamCall call{session, soup_message_new("GET", url.c_str())};
    soup_session_send_async(session, call.msg, G_PRIORITY_DEFAULT, nullptr, onHead, &call);
    while (!call.done) g_main_context_iteration(nullptr, TRUE);
    if (call.failed || soup_message_get_status(call.msg) != 200) state.SkipWithError("request failed");
    benchmark::DoNotOptimize(call.body);
    // Null when the send failed before there was a stream.
    if (call.in) g_object_unref(call.in);
    g_object_unref(call.msg);
  }
  g_object_unref(session);
  state.SetItemsProcessed(state.iterations());
}

// Wall-clock time (the loop waits on the server thread), medians over repetitions; run with
// --benchmark_enable_random_interleaving=true so that drift of the machine touches all alike.
BENCHMARK(BM_BareSoupGet)->MinTime(0.5)->Repetitions(9)->UseRealTime()->ReportAggregatesOnly(true);
BENCHMARK(BM_BareSoupSendAndReadStream)->MinTime(0.5)->Repetitions(9)->UseRealTime()->ReportAggregatesOnly(true);
BENCHMARK(BM_ApiClientGet)->MinTime(0.5)->Repetitions(9)->UseRealTime()->ReportAggregatesOnly(true);
BENCHMARK(BM_ApiClientGetCounted)->MinTime(0.5)->Repetitions(9)->UseRealTime()->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
