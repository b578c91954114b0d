// App shell figures, on a signed-in state over the loopback server, in a window of the bar's size
// (699 × 900) under the root view, on the calls section:
//   ShellRefreshWithGlassBar/body:0  a state notification that changes a count on the bar: the
//       coalesced rebuild, the shell's refresh and the bar drawn again (its strip of backdrop
//       drawn and compared; nothing blurred). 100 notifications; median and worst. Goal: under
//       4 ms.
//   ShellRefreshWithGlassBar/body:1  the same while the body under the bar changes with every
//       notification, so each draw of the bar blurs its strip again.
//   ContextSheetBackdrop  the context sheet's backdrop of an 1100 × 760 window showing the shell
//       on its settings section: the window drawn into a still and blurred (sigma 14). Goal: under
//       16 ms.
// Run under scripts/bench (a private display).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "bench/run_task.h"
#include "platform/desktop_service.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "screens/app_shell.h"
#include "screens/zunt_app.h"
#include "state/app_state.h"
#include "testserver/test_server.h"
#include "toolkit/backdrop_blur.h"
#include "toolkit/icon.h"
#include "widgets/brand.h"
#include "widgets/context_sheet.h"

namespace {

using namespace zunt;

using bench::runUntil;
using bench::wait;

bool gtkReady() {
  static const bool ready = [] {
    const bool ok = gtk_init_check(nullptr, nullptr);
    if (ok) {
      Gtk::Main::init_gtkmm_internals();
      toolkit::setIconThemeDirectory(ZUNT_BUNDLE_ASSETS "/icons");
      widgets::setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
    }
    return ok;
  }();
  return ready;
}

void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// The client as it runs: a signed-in state, the root view in a window.
struct Client {
  Client(int width, int height) : dir(std::filesystem::temp_directory_path() / ("zunt-bench-shell-" + std::to_string(getpid()))) {
    server.listen();
    auto alice = server.createAccount("alice");
    std::filesystem::create_directories(dir);
    api = std::make_unique<api::ApiClient>(server.origin());
    wait(secure.write("token", alice.token));
    state::AppStateServices services{secure};
    services.localStoreDirectory = dir;
    state = std::make_unique<state::AppState>(*api, prefs, services);
    root = std::make_unique<screens::ZuntApp>(*state, desktop);
    window.set_default_size(width, height);
    window.add(root->widget());
    window.show_all();
    wait(state->init());
    runUntil([this] { return state->connected; });
    drain();
    while (window.get_allocated_width() != width) g_main_context_iteration(nullptr, TRUE);
    drain();
  }
  ~Client() {
    window.remove();
    root.reset();
    state->dispose();
    drain();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  screens::AppShell* shell() { return dynamic_cast<screens::AppShell*>(root->router().widget().get_visible_child()); }

  std::filesystem::path dir;
  testserver::TestServer server;
  std::unique_ptr<api::ApiClient> api;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  platform::DesktopService desktop;
  std::unique_ptr<state::AppState> state;
  std::unique_ptr<screens::ZuntApp> root;
  Gtk::Window window;
};

void BM_ShellRefreshWithGlassBar(benchmark::State& bench) {
  if (!gtkReady()) {
    bench.SkipWithError("no display");
    return;
  }
  const bool bodyChanges = bench.range(0) == 1;
  int n = 0;
  Client client(699, 900);
  // The calls section: its body is a plain column that the benchmark can add to.
  client.root->router().go("/calls");
  drain();
  screens::AppShell* shell = client.shell();
  if (shell == nullptr || !shell->showsBar()) {
    bench.SkipWithError("no shell with its bar");
    return;
  }
  widgets::GlassSurface& bar = shell->bar();
  Gtk::Widget* body = nullptr;
  std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& w) {
    if (body == nullptr && w.get_name() == "shell-body") body = &w;
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (Gtk::Widget* child : c->get_children()) find(*child);
  };
  find(*shell);
  // What lies under the bar: a strip of the body that changes colour with each notification when
  // the body is to change.
  Gtk::DrawingArea under;
  under.set_size_request(-1, 240);
  under.signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>& cr) {
    const double shade = bodyChanges && n % 2 ? 0.9 : 0.8;
    cr->set_source_rgb(shade, 0.5, 0.3);
    cr->paint();
    return true;
  });
  auto* column = dynamic_cast<Gtk::Box*>(body);
  if (column == nullptr) {
    bench.SkipWithError("the body is no column");
    return;
  }
  column->set_valign(Gtk::ALIGN_FILL);
  column->pack_end(under, Gtk::PACK_SHRINK);
  under.show();
  drain();
  client.window.check_resize();
  auto still = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, bar.get_allocated_width(), bar.get_allocated_height());
  auto drawBar = [&] {
    auto cr = Cairo::Context::create(still);
    gtk_widget_draw(GTK_WIDGET(bar.gobj()), cr->cobj());
  };
  drawBar();
  std::vector<double> ms;
  const int blursBefore = bar.blurs();
  for (auto _ : bench) {
    ++n;
    client.state->incomingRequests.resize(static_cast<std::size_t>(n % 7 + 1));
    if (bodyChanges) under.queue_draw();
    const auto start = std::chrono::steady_clock::now();
    client.state->notifyListeners();
    drain();
    // The layout the new count asks for, then the bar's drawing.
    client.window.check_resize();
    drawBar();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bench.SetIterationTime(elapsed);
    ms.push_back(elapsed * 1000);
  }
  bench.counters["worst_at"] = static_cast<double>(std::max_element(ms.begin(), ms.end()) - ms.begin());
  // The first notification after the page was built finds its text layouts and styles cold.
  bench.counters["worst_after_first_ms"] = *std::max_element(ms.begin() + 1, ms.end());
  std::sort(ms.begin(), ms.end());
  bench.counters["median_ms"] = ms[ms.size() / 2];
  bench.counters["p90_ms"] = ms[ms.size() * 9 / 10];
  bench.counters["worst_ms"] = ms.back();
  bench.counters["blurs"] = bar.blurs() - blursBefore;
  column->remove(under);
}
BENCHMARK(BM_ShellRefreshWithGlassBar)->ArgName("body")->Arg(0)->Arg(1)->Iterations(100)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ContextSheetBackdrop(benchmark::State& bench) {
  if (!gtkReady()) {
    bench.SkipWithError("no display");
    return;
  }
  Client client(1100, 760);
  client.root->router().go("/settings");
  drain();
  client.window.check_resize();
  std::vector<double> ms;
  for (auto _ : bench) {
    const auto start = std::chrono::steady_clock::now();
    toolkit::BackdropBlur blur(widgets::kContextSheetSigma);
    auto picture = blur.picture(client.window);
    benchmark::DoNotOptimize(picture->get_data());
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bench.SetIterationTime(elapsed);
    ms.push_back(elapsed * 1000);
  }
  std::sort(ms.begin(), ms.end());
  bench.counters["median_ms"] = ms[ms.size() / 2];
  bench.counters["worst_ms"] = ms.back();
}
BENCHMARK(BM_ContextSheetBackdrop)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
