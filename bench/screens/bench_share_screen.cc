// The share page's figure, on a state seeded by hand (no server).
//   ShareKeystroke: one more letter typed in the search field over 10,000 conversations, to the
//                   redrawn list. Goal: p99 under 16 ms (rows built only in view).
// Run under scripts/bench (a private display).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "api/models/app_language.h"
#include "bench/screens/gtk_bench_main.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "screens/share_screen.h"
#include "state/app_state.h"
#include "state/share_intent_service.h"

namespace {

using namespace zunt;
namespace json = boost::json;

// Runs the main loop until nothing is pending. iteration(false) never blocks, so a timer that is
// not yet due is not waited for.
void settle() {
  while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

// ISO time that many minutes after midnight UTC on 1 January 2026: at(90) is 01:30 that day, and
// the last chat's at(9999) falls on 7 January at 22:39.
std::string at(int minute) {
  return api::formatIsoTime(api::Time(std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}) +
                            std::chrono::minutes(minute));
}

// A signed-in state holding 10,000 chats, each with one message, half of them groups.
struct ManyChats {
  ManyChats() : api("http://127.0.0.1:9") {
    state::AppStateServices services{secure};
    services.localStoreDirectory = std::filesystem::temp_directory_path() / "zunt-bench-share";
    state = std::make_unique<state::AppState>(api, prefs, services);
    state->me = api::Me::fromJson(json::object{{"id", 1}, {"email", "a@x"}, {"username", "me"},
                                               {"display_name", "Me"}, {"role", "user"}});
    // Conversation ids run from 1000 to 10999 and peer ids from 100000 to 109999, so the two
    // ranges never meet. Each chat has its own peer and is one minute younger than the one before.
    for (int i = 0; i < 10000; ++i) {
      const std::int64_t id = 1000 + i;
      const std::int64_t peer = 100000 + i;
      const bool group = i % 2 == 0;
      json::array members{json::object{{"user_id", 1}, {"username", "me"}, {"display_name", "Me"}, {"joined_at", at(0)}},
                          json::object{{"user_id", peer}, {"username", "u" + std::to_string(peer)},
                                       {"display_name", "Personne " + std::to_string(i)}, {"joined_at", at(0)}}};
      json::object c{{"id", id}, {"kind", group ? "group" : "direct"}, {"created_at", at(i)}, {"members", members}};
      // Only even i gets a title, such as "Groupe 42"; a direct chat like i = 43 can be told apart
      // only by its peer, "Personne 43".
      if (group) c["title"] = "Groupe " + std::to_string(i);
      state->_upsertConversation(api::Conversation::fromJson(c));
      // Written straight into the state's message map. Ids and seq are ten times the conversation
      // id, so chat 1000 holds message 10000 and no two chats share one.
      state->_messages[id] = {api::Message::fromJson(json::object{
          {"id", id * 10}, {"conversation_id", id}, {"sender_id", peer}, {"kind", "text"}, {"text", "salut"},
          {"created_at", at(i)}, {"seq", id * 10}})};
    }
  }
  // Members are destroyed in reverse order, so the state, declared last, goes before the client,
  // preferences and secure store it was built on.
  api::ApiClient api;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  std::unique_ptr<state::AppState> state;
};

void BM_ShareKeystroke(benchmark::State& bench) {
  ManyChats seeded;
  state::ShareIntentService service;
  service.receive("un lien à voir");
  Gtk::OffscreenWindow window;
  window.set_size_request(440, 900);
  screens::ShareScreen page(*seeded.state, nullptr, service);
  window.add(page);
  window.show_all();
  settle();
  Gtk::Entry* entry = nullptr;
  // A std::function because the lambda calls itself by name. The walk covers the whole tree
  // without stopping at a hit.
  std::function<void(Gtk::Widget&)> findEntry = [&](Gtk::Widget& w) {
    if (auto* e = dynamic_cast<Gtk::Entry*>(&w); e != nullptr && w.get_name() == "share-search") entry = e;
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (Gtk::Widget* child : c->get_children()) findEntry(*child);
  };
  findEntry(page);
  // The letters begin the seeded titles and names, and the digits occur in their numbers. The
  // index wraps, so 200 iterations use each of the ten queries 20 times.
  const char* queries[] = {"g", "gr", "gro", "grou", "p", "pe", "per", "9", "99", "999"};
  std::size_t i = 0;
  std::vector<double> samples;
  for (auto _ : bench) {
    const auto start = std::chrono::steady_clock::now();
    entry->set_text(queries[i++ % std::size(queries)]);
    settle();
    // Taking the picture inside the timed part makes the sample include the drawn result, not just
    // the filtering.
    auto picture = window.get_pixbuf();
    benchmark::DoNotOptimize(picture);
    samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  bench.counters["p50_ms"] = samples[samples.size() / 2];
  // With 200 samples, 0.99 * 199 = 197.01 is cut to index 197, the third slowest; p50 reads index
  // 100.
  bench.counters["p99_ms"] = samples[static_cast<std::size_t>(0.99 * static_cast<double>(samples.size() - 1))];
  window.remove();
}
BENCHMARK(BM_ShareKeystroke)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
  return zunt::bench::runScreenBenchmarks(argc, argv, "bench_share_screen", ZUNT_BUNDLE_ICON_DIR,
                                          [] { api::setAppLanguage("fr"); });
}
