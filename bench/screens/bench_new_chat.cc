// The new chat page's figures over 5,000 contacts, on a state seeded by hand (no server), drawn
// in an offscreen window with motion reduced (the page in place at its first frame).
//   NewChatOpen:      the page built, laid out and drawn to its first frame. Goal: under 50 ms.
//   NewChatKeystroke: one more letter in the search field, to the redrawn lines. Goal: 16 ms.
//   NewChatJump:      a letter of the index, to the list redrawn at its section. Goal: 16 ms.
// Run under scripts/bench (a private display).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <filesystem>

#include "api/models/app_language.h"
#include "bench/screens/gtk_bench_main.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "screens/new_chat_screen.h"
#include "state/app_state.h"
#include "toolkit/motion.h"

namespace {

using namespace zunt;
namespace json = boost::json;

void settle() {
  while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

double p99(const std::vector<double>& v) {
  std::vector<double> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  return sorted[static_cast<std::size_t>(0.99 * (sorted.size() - 1))];
}

// A signed-in state with 5,000 contacts over every initial, some accented, some with a digit.
struct Seeded {
  Seeded() : api("http://127.0.0.1:9") {
    state::AppStateServices services{secure};
    services.localStoreDirectory = std::filesystem::temp_directory_path() / "zunt-bench-new-chat";
    state = std::make_unique<state::AppState>(api, prefs, services);
    state->me = api::Me::fromJson(json::object{{"id", 1}, {"email", "a@x"}, {"username", "me"},
                                               {"display_name", "Me"}, {"role", "user"}});
    static const char* kFirst[] = {"Émile", "Ana", "Bruno", "Chloé", "David", "Inès", "Zoé", "Marc", "Noé", "2Pac",
                                   "Ωmega", "Yann", "Théo", "Léa", "Oscar", "Paul", "Quentin", "Rémi", "Sarah"};
    for (int i = 0; i < 5000; ++i) {
      api::UserInfo user;
      user.id = 1000 + i;
      user.username = "user" + std::to_string(i);
      user.displayName = std::string(kFirst[i % std::size(kFirst)]) + " " + std::to_string(i);
      user.status = i % 3 == 0 ? "Disponible" : "";
      user.online = i % 5 == 0;
      state->contacts[user.id] = user;
    }
  }
  api::ApiClient api;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  std::unique_ptr<state::AppState> state;
};

screens::NewChatRouting routing() { return {[](const std::string&) {}, [](const std::string&) {}}; }

void BM_NewChatOpen(benchmark::State& bench) {
  Seeded seeded;
  for (auto _ : bench) {
    Gtk::OffscreenWindow window;
    window.set_size_request(900, 700);
    auto page = std::make_unique<screens::NewChatPage>(*seeded.state, routing());
    window.add(*page);
    window.show_all();
    settle();
    auto picture = window.get_pixbuf();
    benchmark::DoNotOptimize(picture);
    window.remove();
  }
}
BENCHMARK(BM_NewChatOpen)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_NewChatKeystroke(benchmark::State& bench) {
  Seeded seeded;
  Gtk::OffscreenWindow window;
  window.set_size_request(900, 700);
  screens::NewChatPage page(*seeded.state, routing());
  window.add(page);
  window.show_all();
  settle();
  const char* queries[] = {"e", "em", "emi", "emil", "1", "12", "a", "an", "ana", "us", "use", "user4"};
  std::size_t i = 0;
  for (auto _ : bench) {
    page.screen().searchField().set_text(queries[i++ % std::size(queries)]);
    settle();
    auto picture = window.get_pixbuf();
    benchmark::DoNotOptimize(picture);
  }
  window.remove();
}
BENCHMARK(BM_NewChatKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly()
    ->ComputeStatistics("p99", p99);

void BM_NewChatJump(benchmark::State& bench) {
  Seeded seeded;
  Gtk::OffscreenWindow window;
  window.set_size_request(900, 700);
  screens::NewChatPage page(*seeded.state, routing());
  window.add(page);
  window.show_all();
  settle();
  const char letters[] = "AMZBYCNQ#DT";
  std::size_t i = 0;
  for (auto _ : bench) {
    page.screen()._jumpTo(letters[i++ % (sizeof(letters) - 1)]);
    settle();
    auto picture = window.get_pixbuf();
    benchmark::DoNotOptimize(picture);
  }
  window.remove();
}
BENCHMARK(BM_NewChatJump)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly()
    ->ComputeStatistics("p99", p99);

}  // namespace

int main(int argc, char** argv) {
  return zunt::bench::runScreenBenchmarks(argc, argv, "bench_new_chat", ZUNT_BUNDLE_ICON_DIR, [] {
    api::setAppLanguage("fr");
    toolkit::setReduceMotion(true);
  });
}
