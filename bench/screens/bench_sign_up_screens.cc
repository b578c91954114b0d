// Sign-up figures.
//   CreateToKeysStep:   over the loopback server, from "create_account" on the profile step (the
//                       sign-up's finish, the sign-in, the session's start) to the onboarding's
//                       keys step drawn with the recovery key (the key creation included).
//                       Goal: under 300 ms (median).
//   LegalDocument300:   a legal document of 300 paragraphs and bullet points with bold passages
//                       and links, from the server's reply to the first drawn frame of the page.
//                       Goal: under 50 ms (median).
// Run under scripts/bench (a private display).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtkmm.h>

#include <chrono>
#include <filesystem>

#include "bench/run_task.h"
#include "bench/screens/gtk_bench_main.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "screens/e2ee_setup_screen.h"
#include "screens/legal_page.h"
#include "state/app_state.h"
#include "testserver/auth_store.h"
#include "testserver/test_server.h"
#include "toolkit/icon.h"
#include "toolkit/screen_theme.h"
#include "widgets/theme.h"

namespace {

using namespace zunt;
using bench::runUntil;
using bench::wait;

// Depth-first search that tests a widget before its children and returns the first match. Null
// means the name is not in the tree at this moment, which the wait for the recovery key relies on.
Gtk::Widget* find(Gtk::Widget& root, const std::string& name) {
  if (root.get_name() == name) return &root;
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (Gtk::Widget* child : container->get_children()) {
      if (Gtk::Widget* hit = find(*child, name)) return hit;
    }
  }
  return nullptr;
}

// Handles what is already pending and returns without blocking, so it cannot stand in for waiting
// on a server reply; runUntil and wait do that.
void settle() {
  while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

// Applies any pending layout first, since the widget is drawn at its allocated size, then paints
// straight into the given context without waiting for the window's own next frame.
void draw(Gtk::OffscreenWindow& window, Gtk::Widget& page, const Cairo::RefPtr<Cairo::Context>& cr) {
  window.check_resize();
  gtk_widget_draw(GTK_WIDGET(page.gobj()), cr->cobj());
}

void BM_CreateToKeysStep(benchmark::State& bench) {
  toolkit::ScreenTheme theme;
  widgets::applyTheme(theme, widgets::buildTheme(toolkit::Brightness::light, state::AccentColor::blue, true));
  testserver::TestServer server;
  server.listen();
  // Set before the first sign-up, so every account of the run is created under it.
  server.state().newAccountsE2EE = true;
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("zunt-bench-signup-" + std::to_string(getpid()));
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 480, 900);
  auto cr = Cairo::Context::create(surface);
  int n = 0;
  for (auto _ : bench) {
    ++n;
    api::ApiClient api(server.origin());
    platform::MemoryPreferences prefs;
    secure_storage::MemorySecureStore secure;
    state::AppStateServices services{secure};
    services.localStoreDirectory = root / std::to_string(n);
    std::filesystem::create_directories(services.localStoreDirectory);
    state::AppState s(api, prefs, services);
    wait(s.init());
    const std::string email = "bench" + std::to_string(n) + "@example.test";
    wait(s.signupStart(email));
    // The code is read from the test server's own mail record, which holds it only once
    // signupStart has completed.
    const std::string code = server.state().auth.lastMail(email, "signup_code")->code;
    Gtk::OffscreenWindow window;
    window.set_default_size(480, 900);
    // The empty window is shown before the clock starts, which leaves its creation out of the
    // figure.
    window.show();

    const auto start = std::chrono::steady_clock::now();
    // The page is built only after the finish has completed, so it starts on the state that the
    // sign-up leaves behind.
    wait(s.signupFinish(email, code, "bench" + std::to_string(n), "Bench", "Qmzx-bvn7-Hrk!", ""));
    screens::E2EESetupScreen page(s);
    window.add(page);
    window.show_all();
    // The key's widget need not exist when the page is first shown. The loop keeps running until a
    // search of the page finds it, and only then is the page drawn.
    runUntil([&] { return find(page, "onb-recovery-key") != nullptr; });
    draw(window, page, cr);
    surface->flush();
    // UseManualTime reports just this value, so the set-up above the clock and the teardown below
    // are not counted.
    bench.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

    window.remove();
    // Disposed while the page and the state still exist; the settle after it runs what is still
    // queued before the locals are destroyed, page first and state later.
    s.dispose();
    settle();
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_CreateToKeysStep)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20)->Repetitions(3)
    ->ReportAggregatesOnly();

// 20 sections of 8 paragraphs and 7 points give 20 * 15 = 300 texts.
boost::json::value document300() {
  boost::json::array sections;
  for (int s = 0; s < 20; ++s) {
    boost::json::array paras, items;
    for (int i = 0; i < 8; ++i) {
      // Each paragraph mixes a bold passage, an escaped ampersand, a relative link and an absolute
      // one, so every text needs its markup read.
      paras.push_back(boost::json::string(
          "Paragraphe " + std::to_string(i) + " avec un passage <b>en gras</b>, un &amp; échappé, un lien vers la "
          "<a href=\"/privacy\">politique</a> et une <a href=\"https://example.org/x\">adresse</a> du dehors, "
          "puis assez de texte pour couvrir deux ou trois lignes de la page à sa largeur habituelle."));
    }
    for (int i = 0; i < 7; ++i) {
      items.push_back(boost::json::string("Point " + std::to_string(i) + " : <b>important</b> &lt;ici&gt;."));
    }
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array; the returned document is built the same way.
    sections.push_back({{"title", "Section " + std::to_string(s)}, {"paras", paras}, {"items", items}});
  }
  return {{"lead", "Les conditions."}, {"updated", "2026-01-15"}, {"sections", sections}};
}

void BM_LegalDocument300(benchmark::State& bench) {
  toolkit::ScreenTheme theme;
  widgets::applyTheme(theme, widgets::buildTheme(toolkit::Brightness::light, state::AccentColor::blue, true));
  // No server: the page's own request fails at once and leaves the shown document.
  api::ApiClient api("http://127.0.0.1:9");
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  state::AppState s(api, prefs, state::AppStateServices{secure});
  // Built once outside the loop, so composing the JSON is not measured and each round shows the
  // same document.
  const boost::json::value document = document300();
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 700, 900);
  auto cr = Cairo::Context::create(surface);
  for (auto _ : bench) {
    bench.PauseTiming();
    Gtk::OffscreenWindow window;
    window.set_default_size(700, 900);
    screens::LegalPage page(s, "terms");
    window.add(page);
    window.show_all();
    // Work queued by building and showing the page runs while the timer is paused, so the measured
    // part starts at show(document).
    settle();
    bench.ResumeTiming();
    page.show(document);
    draw(window, page, cr);
    surface->flush();
    bench.PauseTiming();
    window.remove();
    settle();
    // The timer must be running again when the next round begins, because that round pauses it
    // first.
    bench.ResumeTiming();
  }
  s.dispose();
  settle();
}
BENCHMARK(BM_LegalDocument300)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
  return zunt::bench::runScreenBenchmarks(argc, argv, "bench_sign_up_screens", ZUNT_BUNDLE_ICON_DIR);
}
