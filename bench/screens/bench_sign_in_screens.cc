// Sign-in and sign-up figures.
//   ProfileKeystroke:       what one keystroke in the profile form runs with long inputs: the
//                           strength of a 64-code-point password, the reserved-name and user-name
//                           rules of 32-character names, the suggestion from a 64-character display
//                           name and the e-mail check of 254 units. Goal: under 100 µs (median).
//   LanguageOnSignInPage:   choosing another language on the sign-in page until the page is drawn
//                           in it (the state's change, the page's relabelling, layout and drawing).
//                           Goal: under one frame (16 ms, median).
// Run under scripts/bench (a private display).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtkmm.h>

#include "bench/run_task.h"
#include "bench/screens/gtk_bench_main.h"
#include "l10n/tr.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "screens/auth_screens.h"
#include "state/app_state.h"
#include "state/signup_helpers.h"
#include "toolkit/icon.h"
#include "toolkit/screen_theme.h"
#include "widgets/theme.h"

namespace {

using namespace zunt;

void BM_ProfileKeystroke(benchmark::State& bench) {
  // Mixed classes with accents, no run and no common word: every step of the rules runs.
  std::string password;
  for (int i = 0; i < 16; ++i) password += "qZ7é";
  const std::string displayName = "Élise-Marie Çağla Dupont de la Fontaine Ørsted Ÿvonne Rø 42 !";
  const std::string username = "elise.marie_dupont.fontaine_4207";
  const std::string email = std::string(242, 'a') + "@example.org";
  for (auto _ : bench) {
    benchmark::DoNotOptimize(state::passwordStrength(password));
    benchmark::DoNotOptimize(state::isReservedName(displayName.substr(0, 32)));
    benchmark::DoNotOptimize(state::isReservedName(username));
    benchmark::DoNotOptimize(state::usernameOk(username));
    benchmark::DoNotOptimize(state::suggestUsername(displayName));
    benchmark::DoNotOptimize(state::isValidEmail(email));
  }
}
BENCHMARK(BM_ProfileKeystroke)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

Gtk::Widget* find(Gtk::Widget& root, const std::string& name) {
  if (root.get_name() == name) return &root;
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (Gtk::Widget* child : container->get_children()) {
      if (Gtk::Widget* hit = find(*child, name)) return hit;
    }
  }
  return nullptr;
}

void settle() {
  while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

void BM_LanguageOnSignInPage(benchmark::State& bench) {
  toolkit::ScreenTheme theme;
  widgets::applyTheme(theme, widgets::buildTheme(toolkit::Brightness::light, state::AccentColor::blue, true));
  // No server: signed out, the page's questions fail at once and nothing else is asked.
  api::ApiClient api("http://127.0.0.1:9");
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  state::AppState s(api, prefs, state::AppStateServices{secure});
  Gtk::OffscreenWindow window;
  window.set_default_size(480, 1000);
  screens::LoginScreen page(s, [](const std::string&) {});
  window.add(page);
  window.show_all();
  settle();
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 480, 1000);
  auto cr = Cairo::Context::create(surface);
  auto* submit = dynamic_cast<toolkit::Button*>(find(page, "login-submit"));
  bool german = false;
  for (auto _ : bench) {
    german = !german;
    bench::wait(s.setLocale(german ? "de" : "fr"));
    settle();
    // Laid out and drawn in full, as the next frame does.
    window.check_resize();
    gtk_widget_draw(GTK_WIDGET(page.gobj()), cr->cobj());
    surface->flush();
  }
  if (submit == nullptr || submit->labelText() != l10n::trLang(german ? "de" : "fr", "login")) {
    bench.SkipWithError("the page did not follow the language");
  }
  window.remove();
  s.dispose();
  settle();
}
BENCHMARK(BM_LanguageOnSignInPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
  return zunt::bench::runScreenBenchmarks(argc, argv, "bench_sign_in_screens", ZUNT_BUNDLE_ICON_DIR);
}
