// The add-contact page's sent list, in a window under a private display.
//   SentListFirstFrame/1000: 1,000 invitations (of every state) handed to a fresh list, as a load
//                            does once the server answered, until the window's next frame has
//                            been drawn: the rows built, styled, laid out and painted. Goal:
//                            under 50 ms. Counter "load_ms": the same list fetched from the
//                            loopback server and read (the request's part before that frame).
// Run under scripts/bench (a private display).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtkmm.h>

#include <chrono>
#include <filesystem>

#include "bench/run_task.h"
#include "bench/screens/gtk_bench_main.h"
#include "bench/screens/install.h"
#include "screens/invitations_screen.h"
#include "toolkit/motion.h"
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

void BM_SentListFirstFrame(benchmark::State& bench) {
  toolkit::ScreenTheme theme;
  widgets::applyTheme(theme, widgets::buildTheme(toolkit::Brightness::light, state::AccentColor::blue, true));
  testserver::TestServer server;
  server.listen();
  auto alice = server.createAccount("alice");
  const std::int64_t now = g_get_real_time() / G_USEC_PER_SEC;
  static const char* kStates[] = {"pending", "pending", "used", "revoked"};
  for (int i = 0; i < bench.range(0); ++i) {
    testserver::ServerEmailInvitation invitation;
    invitation.id = server.state().people.nextInvitationId++;
    invitation.inviterId = alice.account->id;
    invitation.email = "friend" + std::to_string(i) + "@example.test";
    invitation.code = "code" + std::to_string(i);
    invitation.status = kStates[i % 4];
    invitation.createdAt = testserver::isoNow();
    // Every fifth one past its week.
    invitation.expiresAt = now + (i % 5 == 0 ? -3600 : 6 * 24 * 3600);
    invitation.archived = i % 10 == 9;
    server.state().people.invitations[invitation.id] = invitation;
  }
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("zunt-bench-sent-" + std::to_string(getpid()));
  {
    Install install(server, root, alice.token);
    const auto loadStart = std::chrono::steady_clock::now();
    const std::vector<api::Invitation> invitations = wait(install.state->listInvitations());
    const double loadMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loadStart).count();
    // The list's own load after its first frame is refused: each round hands it the list itself.
    server.script({.method = "GET", .path = "/api/me/invitations", .status = 500, .body = "{}"});
    Gtk::Window window;
    window.set_default_size(440, 900);
    Gtk::ScrolledWindow scroll;
    window.add(scroll);
    window.show_all();
    settle();
    std::size_t requestsBefore = server.requests().size();
    double refreshMs = 0;
    double live = 0;
    int rounds = 0;
    for (auto _ : bench) {
      auto list = std::make_unique<screens::SentList>(*install.state, nullptr);
      scroll.add(*list);
      list->show_all();
      settle();
      runUntil([&] { return server.requests().size() > requestsBefore; });
      settle();
      requestsBefore = server.requests().size();
      bool drawn = false;
      sigc::connection hook = window.signal_draw().connect(
          [&drawn](const Cairo::RefPtr<Cairo::Context>&) {
            drawn = true;
            return false;
          },
          false);
      const auto start = std::chrono::steady_clock::now();
      list->setInvitations(invitations);
      refreshMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      window.queue_draw();
      runUntil([&] { return drawn; });
      bench.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      live += static_cast<double>(list->rows().liveRowCount());
      if (!list->invitations() || list->invitations()->size() != invitations.size()) bench.SkipWithError("not shown");
      hook.disconnect();
      ++rounds;
      scroll.remove();
      list.reset();
      settle();
    }
    bench.counters["load_ms"] = loadMs;
    bench.counters["live_rows"] = rounds > 0 ? live / rounds : 0;
    bench.counters["refresh_ms"] = rounds > 0 ? refreshMs / rounds : 0;
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_SentListFirstFrame)->Arg(0)->Arg(20)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)
    ->Repetitions(3)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
  return zunt::bench::runScreenBenchmarks(argc, argv, "bench_sent_list", ZUNT_BUNDLE_ICON_DIR,
                                          [] { zunt::toolkit::setReduceMotion(true); });
}
