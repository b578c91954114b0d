// Account-security page figures, in a window under a private display.
//   TwoFactorSetUp:        from the press of the enable button through the set-up request to the
//                          loopback server until the dialog has drawn its QR code. Goal: under
//                          50 ms (median).
//   PasskeysRebuild10/0:   the passkeys page given a new list of 10 passkeys (the server's limit)
//                          that differs in every row, so that every row is built again, and laid
//                          out. Goal: under one frame (16 ms). Counters: the rows' building
//                          ("build") and the loop's turn that styles, lays out and draws them ("settle").
//   PasskeysRebuild10/1:   the same page with 10 rows turning busy and back (each rename or removal
//                          does both): the rows stay, their menus change.
// Run under scripts/bench (a private display).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtkmm.h>

#include <chrono>
#include <filesystem>

#include "bench/run_task.h"
#include "bench/screens/gtk_bench_main.h"
#include "bench/screens/install.h"
#include "screens/passkeys_page.h"
#include "screens/two_factor_screen.h"
#include "toolkit/icon.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/overlay_host.h"
#include "toolkit/screen_theme.h"
#include "widgets/theme.h"

namespace {

using namespace zunt;

using bench::Install;
using bench::runUntil;
using bench::wait;

void settle() {
  while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

Gtk::Widget* findNamed(Gtk::Widget& root, const std::string& name) {
  if (root.get_name() == name) return &root;
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (Gtk::Widget* child : container->get_children()) {
      if (Gtk::Widget* hit = findNamed(*child, name)) return hit;
    }
  }
  return nullptr;
}

// A window holding the root view's overlays over a navigator.
struct Root {
  explicit Root(Gtk::Widget& page) {
    host.setContent(nav);
    nav.setHome(page);
    window.set_default_size(440, 900);
    window.add(host);
    window.show_all();
    settle();
  }
  ~Root() {
    window.remove();
    settle();
  }
  Gtk::Window window;
  toolkit::OverlayHost host;
  toolkit::Navigator nav;
};

void BM_TwoFactorSetUp(benchmark::State& bench) {
  toolkit::ScreenTheme theme;
  widgets::applyTheme(theme, widgets::buildTheme(toolkit::Brightness::light, state::AccentColor::blue, true));
  testserver::TestServer server;
  server.listen();
  auto alice = server.createAccount("alice");
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("zunt-bench-totp-" + std::to_string(getpid()));
  {
    Install install(server, root, alice.token);
    wait(install.state->activateE2EE());
    screens::TwoFactorScreen page(*install.state);
    Root shown(page);
    for (auto _ : bench) {
      auto* enable = dynamic_cast<Gtk::Button*>(findNamed(page, "totp-enable"));
      bool drawn = false;
      bool hooked = false;
      const auto start = std::chrono::steady_clock::now();
      enable->clicked();
      runUntil([&] {
        Gtk::Widget* panel = shown.host.topPanel();
        Gtk::Widget* qr = panel ? findNamed(*panel, "totp-qr") : nullptr;
        if (qr != nullptr && qr->get_mapped() && !hooked) {
          hooked = true;
          // Before the box's own drawing, which ends the emission.
          qr->signal_draw().connect(
              [&drawn](const Cairo::RefPtr<Cairo::Context>&) {
                drawn = true;
                return false;
              },
              false);
          qr->queue_draw();
        }
        return drawn;
      });
      bench.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      shown.host.dismissTop();
      runUntil([&] { return shown.host.modalCount() == 0 && !page.enabling(); });
      settle();
    }
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_TwoFactorSetUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_PasskeysRebuild10(benchmark::State& bench) {
  toolkit::ScreenTheme theme;
  widgets::applyTheme(theme, widgets::buildTheme(toolkit::Brightness::light, state::AccentColor::blue, true));
  testserver::TestServer server;
  server.listen();
  auto alice = server.createAccount("alice");
  auto& auth = server.state().auth;
  for (int i = 0; i < 10; ++i) {
    testserver::AccountPasskey p{auth.nextPasskeyId++, alice.account->id, "Y3JlZA==", "Clé " + std::to_string(i),
                                 "android", testserver::nowIso(-3600 * i), std::nullopt, i % 2 == 0};
    if (i % 3 == 0) p.lastUsedAt = testserver::nowIso(-60);
    auth.passkeys[p.id] = p;
  }
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("zunt-bench-passkeys-" + std::to_string(getpid()));
  {
    Install install(server, root, alice.token);
    screens::PasskeysPage page(*install.state);
    Root shown(page);
    runUntil([&] { return page.list() && page.list()->size() == 10 && page.available().has_value(); });
    settle();
    screens::PasskeyList lists[2] = {*page.list(), *page.list()};
    for (auto& p : lists[1]) p.name += " (2)";
    int n = 0;
    if (bench.range(0) == 1) {
      for (auto _ : bench) {
        page.setBusy(++n % 2 == 1);
        settle();
      }
    } else {
      double build = 0, lay = 0;
      for (auto _ : bench) {
        auto t0 = std::chrono::steady_clock::now();
        page.showList(lists[++n % 2]);
        auto t1 = std::chrono::steady_clock::now();
        settle();
        auto t2 = std::chrono::steady_clock::now();
        build += std::chrono::duration<double, std::milli>(t1 - t0).count();
        lay += std::chrono::duration<double, std::milli>(t2 - t1).count();
      }
      bench.counters["build"] = build / bench.iterations();
      bench.counters["settle"] = lay / bench.iterations();
    }
  }
  std::filesystem::remove_all(root);
}
// 0: a new list in every row; 1: busy and back.
BENCHMARK(BM_PasskeysRebuild10)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
  return zunt::bench::runScreenBenchmarks(argc, argv, "bench_account_security", ZUNT_BUNDLE_ICON_DIR,
                                          [] { toolkit::setReduceMotion(true); });
}
