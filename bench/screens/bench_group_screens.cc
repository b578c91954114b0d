// The group pages' figures, on a state seeded by hand (no server).
//   NewGroupOpen:    the new group page over 5,000 contacts, built in a window and drawn to its
//                    first frame (the rows beyond the view follow in idle turns). Goal: under 50 ms.
//   NewGroupTick:    one contact ticked or unticked, to the redrawn page. Goal: p99 under 16 ms.
//   GroupPageOpen:   the group page of a group of 1,000 members, built and drawn to its first
//                    frame. Goal: under 50 ms.
//   GroupRoleChange: one member's role changed in the state, to the page refreshed and drawn.
//                    Goal: p99 under 8 ms.
// Run under scripts/bench (a private display).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <algorithm>
#include <filesystem>

#include "api/models/app_language.h"
#include "bench/screens/gtk_bench_main.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "screens/group_screens/group_screens.h"
#include "state/app_state.h"

namespace {

using namespace zunt;
namespace json = boost::json;

void settle() {
  while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

// Runs the loop until `page` has been drawn once: its first frame (the rows beyond the view come
// in idle turns after it, as they would on screen).
void firstFrame(Gtk::Widget& page) {
  bool drawn = false;
  auto drawing = page.signal_draw().connect(
      [&drawn](const Cairo::RefPtr<Cairo::Context>&) {
        drawn = true;
        return false;
      },
      true);
  while (!drawn && Gtk::Main::events_pending()) Gtk::Main::iteration(false);
  drawing.disconnect();
}

// Each iteration: a page made by `make`, shown in a window and drawn to its first frame; its
// teardown is not timed.
void openToFirstFrame(benchmark::State& bench, const std::function<std::unique_ptr<Gtk::Widget>()>& make) {
  for (auto _ : bench) {
    Gtk::OffscreenWindow window;
    window.set_size_request(440, 900);
    auto page = make();
    window.add(*page);
    window.show_all();
    firstFrame(*page);
    auto picture = window.get_pixbuf();
    benchmark::DoNotOptimize(picture);
    bench.PauseTiming();
    settle();
    window.remove();
    page.reset();
    settle();
    bench.ResumeTiming();
  }
}

double p99(const std::vector<double>& v) {
  std::vector<double> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  return sorted[static_cast<std::size_t>(0.99 * (sorted.size() - 1))];
}

struct Seeded {
  Seeded() : api("http://127.0.0.1:9") {
    state::AppStateServices services{secure};
    services.localStoreDirectory = std::filesystem::temp_directory_path() / "zunt-bench-group-screens";
    state = std::make_unique<state::AppState>(api, prefs, services);
    state->me = api::Me::fromJson(json::object{{"id", 1}, {"email", "a@x"}, {"username", "me"},
                                               {"display_name", "Me"}, {"role", "user"}});
  }
  void contacts(int count) {
    for (int i = 0; i < count; ++i) {
      api::UserInfo user;
      user.id = 200000 + i;
      user.username = "c" + std::to_string(i);
      user.displayName = "Contact " + std::to_string(i);
      user.online = i % 7 == 0;
      state->contacts[user.id] = user;
    }
  }
  // A group of `count` members run by me, a tenth of them admins.
  void group(int count) {
    json::array members;
    for (int i = 0; i < count; ++i) {
      const std::int64_t user = i == 0 ? 1 : 300000 + i;
      members.push_back(json::object{{"user_id", user}, {"username", "u" + std::to_string(user)},
                                     {"display_name", i == 0 ? "Me" : "Member " + std::to_string(i)},
                                     {"role", i == 0 ? "owner" : i % 10 == 0 ? "admin" : "member"},
                                     {"joined_at", "2026-01-01T00:00:00Z"}});
    }
    state->_upsertConversation(api::Conversation::fromJson(json::object{{"id", 7},
                                                                        {"kind", "group"},
                                                                        {"title", "Grand groupe"},
                                                                        {"description", "Mille membres"},
                                                                        {"created_at", "2026-01-01T00:00:00Z"},
                                                                        {"members", members}}));
  }
  api::ApiClient api;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  std::unique_ptr<state::AppState> state;
};

void BM_NewGroupOpen(benchmark::State& bench) {
  Seeded seeded;
  seeded.contacts(5000);
  openToFirstFrame(bench, [&] { return std::make_unique<screens::NewGroupScreen>(*seeded.state, screens::GroupRouting{}); });
}
BENCHMARK(BM_NewGroupOpen)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_NewGroupTick(benchmark::State& bench) {
  Seeded seeded;
  seeded.contacts(5000);
  Gtk::OffscreenWindow window;
  window.set_size_request(440, 900);
  screens::NewGroupScreen page(*seeded.state, screens::GroupRouting{});
  window.add(page);
  window.show_all();
  settle();
  // The first contacts on screen, ticked and unticked in turn.
  std::int64_t i = 0;
  for (auto _ : bench) {
    const std::int64_t user = 200000 + (i % 5);
    const bool ticked = std::find(page.selected().begin(), page.selected().end(), user) != page.selected().end();
    page.toggle(user, !ticked);
    settle();
    auto picture = window.get_pixbuf();
    benchmark::DoNotOptimize(picture);
    ++i;
  }
  window.remove();
}
BENCHMARK(BM_NewGroupTick)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly()
    ->ComputeStatistics("p99", p99);

void BM_GroupPageOpen(benchmark::State& bench) {
  Seeded seeded;
  seeded.contacts(200);
  seeded.group(1000);
  openToFirstFrame(bench, [&] { return std::make_unique<screens::GroupInfoScreen>(*seeded.state, 7); });
}
BENCHMARK(BM_GroupPageOpen)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_GroupRoleChange(benchmark::State& bench) {
  Seeded seeded;
  seeded.contacts(200);
  seeded.group(1000);
  Gtk::OffscreenWindow window;
  window.set_size_request(440, 900);
  screens::GroupInfoScreen page(*seeded.state, 7);
  window.add(page);
  window.show_all();
  settle();
  std::size_t i = 0;
  for (auto _ : bench) {
    // A member in view promoted or demoted, as the server's answer stores it.
    api::Member& member = seeded.state->conversations.at(7).members[1 + i % 3];
    member.role = member.role == "admin" ? "member" : "admin";
    seeded.state->notifyListeners();
    settle();
    auto picture = window.get_pixbuf();
    benchmark::DoNotOptimize(picture);
    ++i;
  }
  window.remove();
}
BENCHMARK(BM_GroupRoleChange)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly()
    ->ComputeStatistics("p99", p99);

}  // namespace

int main(int argc, char** argv) {
  return zunt::bench::runScreenBenchmarks(argc, argv, "bench_group_screens", ZUNT_BUNDLE_ICON_DIR,
                                          [] { api::setAppLanguage("fr"); });
}
