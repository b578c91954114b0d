// The per-chat pages' figures, on a state seeded by hand (no server).
//   ExportText50k:      the export text of a chat of 50,000 messages, 2,000 with a file or a link.
//                       Goal: under 100 ms (median).
//   ProfileFirstBuild:  the profile of that chat's contact, built and drawn. Goal: under 50 ms.
//   ProfileTypingRefresh: a typing notification with that profile open, to the page read again and
//                       drawn (median and p99 of 200 as counters). Goal: p99 under 4 ms (no rescan
//                       of the history: the "rescans" counter stays 0).
//   PickerOpen:         the chat picker over 10,000 conversations and 5,000 contacts, built in a
//                       window and drawn to its first frame. Goal: under 50 ms.
//                       Each figure is to the first frame drawn (and read back); "settled_" counters
//                       add what the windowed lists build after it (the rows above and below view).
//   PickerKeystroke:    one more letter typed in the picker's search, to the redrawn lists; the
//                       median and p99 of 200 keystrokes as counters. Goal: p99 under 16 ms
//                       (rows built only in view).
//   StarredAllChats:    the all-chats starred page, 1,000 starred among 100,000 held messages,
//                       built and drawn. Goal: under 50 ms.
// Run under scripts/bench (a private display).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "bench/screens/gtk_bench_main.h"
#include "api/models/app_language.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "screens/chat_export.h"
#include "screens/chat_picker_screen.h"
#include "screens/starred_page.h"
#include "state/app_state.h"
#include "toolkit/icon.h"
#include "widgets/user_profile.h"

namespace {

using namespace zunt;
namespace json = boost::json;

void settle() {
  while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Lays out and draws what changed now, rather than at the frame clock's next tick, and makes sure
// the drawing reached the window's picture (without converting it to a pixbuf, which would cost
// more than the drawing measured).
void readBack(Gtk::OffscreenWindow& window) {
  window.check_resize();
  if (auto gdk = window.get_window()) {
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
    gdk_window_process_updates(gdk->gobj(), TRUE);
#pragma clang diagnostic pop
  }
  cairo_surface_t* surface = gtk_offscreen_window_get_surface(window.gobj());
  if (surface != nullptr) cairo_surface_flush(surface);
  benchmark::DoNotOptimize(surface);
}

// Runs the loop until the window has drawn a frame, and reads that frame back: what the user sees
// first. The windowed lists build the rows above and below the view only after that frame.
void untilFirstFrame(Gtk::OffscreenWindow& window) {
  bool drawn = false;
  auto connection = window.signal_draw().connect(
      [&drawn](const Cairo::RefPtr<Cairo::Context>&) {
        drawn = true;
        return false;
      },
      true);
  while (!drawn) Gtk::Main::iteration(true);
  connection.disconnect();
  readBack(window);
}

// The median and the 99th percentile of what each iteration took, as counters in milliseconds.
void reportPercentiles(benchmark::State& bench, std::vector<double> samples, const std::string& prefix = "") {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  bench.counters[prefix + "p50_ms"] = samples[samples.size() / 2];
  bench.counters[prefix + "p99_ms"] = samples[static_cast<std::size_t>(0.99 * static_cast<double>(samples.size() - 1))];
}

// Opens the page `make` builds in a 440 x 900 window, timed to its first frame; the time until
// everything settled (the rows beyond the view built too) is reported beside it.
template <typename Make>
void measureOpening(benchmark::State& bench, Make make) {
  std::vector<double> settled;
  for (auto _ : bench) {
    const auto start = Clock::now();
    Gtk::OffscreenWindow window;
    window.set_size_request(440, 900);
    auto page = make();
    window.add(*page);
    window.show_all();
    untilFirstFrame(window);
    bench.SetIterationTime(msSince(start) / 1000);
    settle();
    settled.push_back(msSince(start));
    window.remove();
  }
  reportPercentiles(bench, std::move(settled), "settled_");
}

std::string at(int minute) {
  return api::formatIsoTime(api::Time(std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}) +
                            std::chrono::minutes(minute));
}

json::object member(std::int64_t user, std::string name) {
  return {{"user_id", user}, {"username", "u" + std::to_string(user)}, {"display_name", std::move(name)},
          {"joined_at", at(0)}};
}

// A signed-in state whose conversations, messages and contacts are put in place by hand.
struct Seeded {
  Seeded() : api("http://127.0.0.1:9") {
    state::AppStateServices services{secure};
    services.localStoreDirectory = std::filesystem::temp_directory_path() / "zunt-bench-chat-pages";
    state = std::make_unique<state::AppState>(api, prefs, services);
    state->me = api::Me::fromJson(json::object{{"id", 1}, {"email", "a@x"}, {"username", "me"},
                                               {"display_name", "Me"}, {"role", "user"}});
  }
  api::Message message(std::int64_t id, std::int64_t chat, std::int64_t sender, int minute, json::object more = {}) {
    json::object m{{"id", id}, {"conversation_id", chat}, {"sender_id", sender}, {"kind", "text"},
                   {"text", "message " + std::to_string(id)}, {"created_at", at(minute)}, {"seq", id}};
    for (auto& [k, v] : more) m[k] = v;
    return api::Message::fromJson(m);
  }
  api::ApiClient api;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  std::unique_ptr<state::AppState> state;
};

// Chat 7 with Alice (user 2): 50,000 messages, 1,000 photos and 1,000 links among them.
void seedLongChat(Seeded& seeded) {
  seeded.state->_upsertConversation(api::Conversation::fromJson(
      json::object{{"id", 7}, {"kind", "direct"}, {"created_at", at(0)},
                   {"members", json::array{member(1, "Me"), member(2, "Alice")}}}));
  std::vector<api::Message> held;
  held.reserve(50000);
  for (int i = 1; i <= 50000; ++i) {
    json::object more;
    if (i % 50 == 0) {
      more["kind"] = "photo";
      more["attachments"] = json::array{json::object{{"id", i}, {"name", "photo.jpg"}, {"mime", "image/jpeg"}}};
    } else if (i % 50 == 25) {
      more["text"] = "voir https://example.org/page/" + std::to_string(i);
    }
    held.push_back(seeded.message(i, 7, i % 2 ? 1 : 2, i, std::move(more)));
  }
  seeded.state->_messages[7] = std::move(held);
  api::UserInfo alice;
  alice.id = 2;
  alice.username = "alice";
  alice.displayName = "Alice";
  alice.status = "En vacances";
  seeded.state->contacts[alice.id] = alice;
}

void BM_ExportText50k(benchmark::State& bench) {
  Seeded seeded;
  seedLongChat(seeded);
  const api::Time now = api::Time(std::chrono::sys_days{std::chrono::year{2027} / 1 / 1});
  for (auto _ : bench) {
    std::string text = screens::chatExportText(*seeded.state, 7, "fr", now);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ExportText50k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

// The profile of Alice, whose chat holds 50,000 messages, built in a window to its first frame.
void BM_ProfileFirstBuild(benchmark::State& bench) {
  Seeded seeded;
  seedLongChat(seeded);
  measureOpening(bench, [&] { return std::make_unique<widgets::_ProfilePage>(*seeded.state, 2, false); });
}
BENCHMARK(BM_ProfileFirstBuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly();

// With that profile open, a typing notification of the chat: what the page does again (it reads
// the state and finds nothing changed; the media summary is not made again).
void BM_ProfileTypingRefresh(benchmark::State& bench) {
  Seeded seeded;
  seedLongChat(seeded);
  Gtk::OffscreenWindow window;
  window.set_size_request(440, 900);
  widgets::_ProfilePage page(*seeded.state, 2, false);
  window.add(page);
  window.show_all();
  settle();
  const int scans = page.mediaCache().builds();
  const int builds = page.builds();
  std::vector<double> samples;
  bool typing = true;
  for (auto _ : bench) {
    const auto start = Clock::now();
    seeded.state->_onEvent("typing", json::value(json::object{{"conversation_id", 7}, {"user_id", 2}, {"activity", typing ? "typing" : "recording"}}));
    typing = !typing;
    settle();
    readBack(window);
    const double took = msSince(start);
    bench.SetIterationTime(took / 1000);
    samples.push_back(took);
  }
  bench.counters["rescans"] = page.mediaCache().builds() - scans;
  bench.counters["rebuilds"] = page.builds() - builds;
  reportPercentiles(bench, std::move(samples));
  window.remove();
}
BENCHMARK(BM_ProfileTypingRefresh)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200)->Repetitions(3);

void seedMany(Seeded& seeded) {
  for (int i = 0; i < 10000; ++i) {
    const std::int64_t id = 1000 + i;
    const std::int64_t peer = 100000 + i;
    const bool group = i % 2 == 0;
    json::object c{{"id", id}, {"kind", group ? "group" : "direct"}, {"created_at", at(i)},
                   {"members", json::array{member(1, "Me"), member(peer, "Personne " + std::to_string(i))}}};
    if (group) c["title"] = "Groupe " + std::to_string(i);
    seeded.state->_upsertConversation(api::Conversation::fromJson(c));
    if (!group) seeded.state->_messages[id] = {seeded.message(id * 10, id, peer, i)};
  }
  for (int i = 0; i < 5000; ++i) {
    api::UserInfo user;
    user.id = 200000 + i;
    user.username = "c" + std::to_string(i);
    user.displayName = "Contact " + std::to_string(i);
    seeded.state->contacts[user.id] = user;
  }
}

screens::ChatPickerScreen::Params pickerParams() {
  screens::ChatPickerScreen::Params params;
  params.titleKey = "favorites_add";
  params.actionKey = "favorites_add";
  params.actionIcon = "check";
  params.onPick = [](std::int64_t) -> engine::Task<void> { co_return; };
  return params;
}

void BM_PickerOpen(benchmark::State& bench) {
  Seeded seeded;
  seedMany(seeded);
  measureOpening(bench, [&] { return std::make_unique<screens::ChatPickerScreen>(*seeded.state, pickerParams()); });
}
BENCHMARK(BM_PickerOpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly();

void BM_PickerKeystroke(benchmark::State& bench) {
  Seeded seeded;
  seedMany(seeded);
  Gtk::OffscreenWindow window;
  window.set_size_request(440, 900);
  screens::ChatPickerScreen picker(*seeded.state, pickerParams());
  window.add(picker);
  window.show_all();
  settle();
  picker.setSearching(true);
  settle();
  Gtk::Entry* entry = nullptr;
  std::function<void(Gtk::Widget&)> findEntry = [&](Gtk::Widget& w) {
    if (auto* e = dynamic_cast<Gtk::Entry*>(&w)) entry = e;
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (Gtk::Widget* child : c->get_children()) findEntry(*child);
  };
  findEntry(picker);
  const char* queries[] = {"g", "gr", "gro", "grou", "p", "pe", "per", "c", "co", "con"};
  std::size_t i = 0;
  std::vector<double> samples;
  int draws = 0;
  auto counting = window.signal_draw().connect(
      [&draws](const Cairo::RefPtr<Cairo::Context>&) {
        ++draws;
        return false;
      },
      false);
  for (auto _ : bench) {
    // To the lists laid out, drawn and read back, the rows around the view included: the frame
    // clock would add its wait for the next frame to the work measured.
    const auto start = Clock::now();
    entry->set_text(queries[i++ % std::size(queries)]);
    settle();
    readBack(window);
    const double took = msSince(start);
    bench.SetIterationTime(took / 1000);
    samples.push_back(took);
  }
  counting.disconnect();
  // At least one per keystroke: every figure includes drawing the lists.
  bench.counters["draws_per_key"] = static_cast<double>(draws) / static_cast<double>(bench.iterations());
  reportPercentiles(bench, std::move(samples));
  window.remove();
}
// One keystroke per iteration; the percentiles are over the keystrokes of a run.
BENCHMARK(BM_PickerKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200)->Repetitions(3);

void BM_StarredAllChats(benchmark::State& bench) {
  Seeded seeded;
  for (int c = 0; c < 100; ++c) {
    const std::int64_t id = 5000 + c;
    seeded.state->_upsertConversation(api::Conversation::fromJson(
        json::object{{"id", id}, {"kind", "direct"}, {"created_at", at(0)},
                     {"members", json::array{member(1, "Me"), member(300 + c, "Pair " + std::to_string(c))}}}));
    std::vector<api::Message> held;
    held.reserve(1000);
    for (int m = 0; m < 1000; ++m) {
      const std::int64_t mid = id * 1000 + m;
      held.push_back(seeded.message(mid, id, m % 2 ? 1 : 300 + c, m));
      if (m % 100 == 0) seeded.state->starredIds.insert(mid);
    }
    seeded.state->_messages[id] = std::move(held);
  }
  measureOpening(bench, [&] { return std::make_unique<screens::StarredPage>(*seeded.state, std::nullopt, nullptr); });
}
BENCHMARK(BM_StarredAllChats)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
  return zunt::bench::runScreenBenchmarks(argc, argv, "bench_chat_pages", ZUNT_BUNDLE_ICON_DIR,
                                          [] { api::setAppLanguage("fr"); });
}
