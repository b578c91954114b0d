// The contacts screen's figures, on a state seeded by hand (no server), in a 440 × 900 window.
//   ContactsFirstFrame:  5,000 contacts, the screen built and shown to the first drawing of its
//                        list. Goal: under 50 ms; rows built only in view ("rows_built", counted
//                        at that frame).
//   ContactsKeystroke:   one letter typed in the search field, to the rows drawn again (the first
//                        drawing after it), per keystroke.
//                        Goal: p99 under 16 ms ("p99_ms", "max_ms").
//   ContactsScroll:      the list scrolled from top to bottom by 120 px a frame, each frame laid
//                        out and drawn. Goal: p99 under 16 ms, no frame over 16 ms ("missed"),
//                        rows built only in view ("most_rows_built").
//   RequestsFirstFrame:  1,000 incoming requests, the screen opening on them, to its first
//                        frame. Goal: under 50 ms.
// Never asserted; run under scripts/bench (a private display).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "api/models/app_language.h"
#include "bench/screens/gtk_bench_main.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "screens/contacts_screen.h"
#include "state/app_state.h"

namespace {

using namespace zunt;
namespace json = boost::json;
using Clock = std::chrono::steady_clock;

void settle() {
  while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

const char* kNames[] = {"Zoé", "Élodie", "Marc", "Léa", "Hugo", "Inès", "Jules", "Chloé", "Louis", "Manon"};

// A signed-in state with 5,000 contacts, or 1,000 incoming requests.
struct Seeded {
  explicit Seeded(bool requests) : api("http://127.0.0.1:9") {
    state::AppStateServices services{secure};
    services.localStoreDirectory = std::filesystem::temp_directory_path() / "zunt-bench-contacts";
    state = std::make_unique<state::AppState>(api, prefs, services);
    state->me = api::Me::fromJson(json::object{{"id", 1}, {"email", "a@x"}, {"username", "me"},
                                               {"display_name", "Me"}, {"role", "user"}});
    const api::UserInfo me = person(1);
    for (int i = 0; i < (requests ? 1000 : 5000); ++i) {
      const api::UserInfo user = person(1000 + i);
      if (!requests) {
        state->contacts[user.id] = user;
        continue;
      }
      state->incomingRequests.push_back(api::ContactRequest::fromJson(
          json::object{{"id", 50000 + i}, {"from", user.toJson()}, {"to", me.toJson()}, {"status", "pending"}}));
    }
  }
  static api::UserInfo person(std::int64_t id) {
    json::object o{{"id", id},
                   {"display_name", std::string(kNames[id % 10]) + " " + std::to_string(id)},
                   {"username", "user" + std::to_string(id)}};
    if (id % 3 == 0) o["status"] = "Disponible";
    if (id % 3 == 1) o["online"] = true;
    return api::UserInfo::fromJson(o);
  }
  api::ApiClient api;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  std::unique_ptr<state::AppState> state;
};

struct Shown {
  // Stops at the first drawing of the list shown (the rows beyond the view come in idle turns
  // after it); `frame()` runs the rest and reads the picture back.
  Shown(state::AppState& state, bool requests) : screen(state, screens::ContactsScreen::Routes{}) {
    auto& list = requests ? screen.requestsTab().list() : screen.contactsTab().list();
    bool drawn = false;
    auto watch = list.signal_draw().connect(
        [&drawn](const Cairo::RefPtr<Cairo::Context>&) {
          drawn = true;
          return false;
        },
        false);
    window.set_size_request(440, 900);
    window.add(screen);
    window.show_all();
    while (!drawn) Gtk::Main::iteration(false);
    watch.disconnect();
  }
  explicit Shown(state::AppState& state) : Shown(state, false) { settle(); }
  ~Shown() { window.remove(); }
  Glib::RefPtr<Gdk::Pixbuf> frame() {
    settle();
    return window.get_pixbuf();
  }
  Gtk::OffscreenWindow window;
  screens::ContactsScreen screen;
};

void firstFrame(benchmark::State& bench, bool requests) {
  Seeded seeded(requests);
  std::size_t built = 0;
  for (auto _ : bench) {
    auto shown = std::make_unique<Shown>(*seeded.state, requests);
    // The rest of the turn, the picture and taking the screen down are not timed.
    bench.PauseTiming();
    auto& list = requests ? shown->screen.requestsTab().list() : shown->screen.contactsTab().list();
    built = list.liveRowCount();
    auto picture = shown->frame();
    benchmark::DoNotOptimize(picture);
    shown.reset();
    settle();
    bench.ResumeTiming();
  }
  bench.counters["rows_built"] = static_cast<double>(built);
}

void BM_ContactsFirstFrame(benchmark::State& bench) { firstFrame(bench, false); }
BENCHMARK(BM_ContactsFirstFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_RequestsFirstFrame(benchmark::State& bench) { firstFrame(bench, true); }
BENCHMARK(BM_RequestsFirstFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_ContactsKeystroke(benchmark::State& bench) {
  Seeded seeded(false);
  Shown shown(*seeded.state);
  const char* queries[] = {"z", "zo", "zoe", "zoe 1", "", "l", "le", "lea", "e", "el", "elo", ""};
  std::size_t i = 0;
  std::vector<double> times, refreshes;
  // The frame is the first drawing of the list after the keystroke; the rows beyond the view are
  // built in idle turns after it (not timed), and the picture is read back untimed.
  bool drawn = false;
  auto& list = shown.screen.contactsTab().list();
  list.signal_draw().connect([&drawn](const Cairo::RefPtr<Cairo::Context>&) {
    drawn = true;
    return false;
  }, false);
  for (auto _ : bench) {
    const auto start = Clock::now();
    drawn = false;
    shown.screen.search().set_text(queries[i++ % std::size(queries)]);
    refreshes.push_back(ms(Clock::now() - start));
    while (!drawn) Gtk::Main::iteration(false);
    times.push_back(ms(Clock::now() - start));
    bench.PauseTiming();
    auto picture = shown.frame();
    benchmark::DoNotOptimize(picture);
    bench.ResumeTiming();
  }
  bench.counters["p99_ms"] = percentile(times, 0.99);
  bench.counters["max_ms"] = percentile(times, 1.0);
  // The screen's own part: the lists decided and the rows in view bound, before layout and drawing.
  bench.counters["refresh_p50_ms"] = percentile(refreshes, 0.5);
}
BENCHMARK(BM_ContactsKeystroke)->Unit(benchmark::kMillisecond)->Iterations(120);

void BM_ContactsScroll(benchmark::State& bench) {
  Seeded seeded(false);
  Shown shown(*seeded.state);
  auto& list = shown.screen.contactsTab().list();
  std::vector<double> times;
  std::size_t most = 0;
  for (auto _ : bench) {
    list.jumpTo(0);
    shown.frame();
    while (list.offset() < list.maxOffset()) {
      const auto start = Clock::now();
      list.jumpTo(std::min(list.maxOffset(), list.offset() + 120));
      auto picture = shown.frame();
      benchmark::DoNotOptimize(picture);
      times.push_back(ms(Clock::now() - start));
      most = std::max(most, list.liveRowCount());
    }
  }
  bench.counters["frames"] = static_cast<double>(times.size());
  bench.counters["p99_ms"] = percentile(times, 0.99);
  bench.counters["max_ms"] = percentile(times, 1.0);
  bench.counters["missed"] = static_cast<double>(std::count_if(times.begin(), times.end(), [](double t) { return t > 16; }));
  bench.counters["most_rows_built"] = static_cast<double>(most);
}
BENCHMARK(BM_ContactsScroll)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return zunt::bench::runScreenBenchmarks(argc, argv, "bench_contacts", ZUNT_BUNDLE_ICON_DIR,
                                          [] { api::setAppLanguage("fr"); });
}
