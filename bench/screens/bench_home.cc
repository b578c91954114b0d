// The chat list's figures, with `ConversationListPane` in a real 420 × 760 window on a state
// seeded by hand with 10,000 conversations (a third of them groups, one in nine unread, some
// archived, muted and favourite) holding 100,000 messages of varied texts:
//   HomeFilterChange    all → unread → groups → favourites → all, each change to the end of the
//                       next drawn frame ("after-paint"); the live rows after each. Goal: p99
//                       under 16 ms, rows built only for the view and a margin.
//   HomeScroll/pxFrame  top to bottom of the list on the frame clock, `pxFrame` px a frame (33: a
//                       steady 2,000 px/s at 60 fps, its first 900 frames; 760: a viewport a
//                       frame, the whole list): each frame's work from "update" to "after-paint",
//                       and missed frames (an interval over 1.5 frame intervals). Goal: none over
//                       16 ms, none missed.
//   HomeTyping          someone starts or stops typing in a listed chat: the pane's refresh, and
//                       how many rows it bound again. Goal: p99 under 8 ms, one row rebound.
//   HomeSearch          a query typed letter by letter over the 10,000 conversations and 100,000
//                       held messages, each keystroke to the drawn results; "cold_" the first pass
//                       (nothing folded yet), then the warm passes. Goal: warm median under 50 ms.
//   HomeFirstFrame      the pane built on the ready store to its first drawn frame. Goal: under
//                       100 ms.
// Run under scripts/bench (a private display).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtkmm.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "api/api_client.h"
#include "api/models/app_language.h"
#include "bench/screens/frames.h"
#include "bench/screens/gtk_bench_main.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "screens/home_screen_pane.h"
#include "state/app_state.h"
#include "toolkit/overlay_host.h"
#include "toolkit/windowed_list.h"
#include "widgets/brand.h"

namespace {

using namespace zunt;
namespace json = boost::json;
using bench::drain;
using bench::msSince;
using bench::report;
using bench::waitForFrame;
using Clock = bench::FrameClock;

constexpr int kChats = 10000;
constexpr int kPerChat = 10;

std::string at(int minute) {
  return api::formatIsoTime(api::timeNow() - std::chrono::minutes(minute));
}

const char* kWords[] = {"bonjour", "demain", "réunion", "parfait", "merci", "on", "se", "voit", "à", "midi",
                        "le", "rapport", "est", "prêt", "envoie", "moi", "la", "version", "finale", "ok",
                        "café", "train", "vacances", "photo", "anniversaire", "dossier", "lundi", "soir"};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

std::string textOf(int i) {
  std::string t;
  const int words = 2 + (i * 7) % 24;
  for (int w = 0; w < words; ++w) t += std::string(kWords[(i * 13 + w * 5) % kWordCount]) + " ";
  return t;
}

json::object member(std::int64_t user, std::string name, std::optional<std::int64_t> lastRead = std::nullopt) {
  json::object m{{"user_id", user}, {"username", "u" + std::to_string(user)}, {"display_name", std::move(name)},
                 {"joined_at", at(600000)}};
  if (lastRead) m["last_read_message_id"] = *lastRead;
  return m;
}

// A signed-in state without a server, holding the conversations and their messages.
struct Seeded {
  Seeded() : api("http://127.0.0.1:9") {
    state::AppStateServices services{secure};
    services.localStoreDirectory =
        std::filesystem::temp_directory_path() / ("zunt-bench-home-" + std::to_string(getpid()));
    state = std::make_unique<state::AppState>(api, prefs, services);
    api.onUnauthorized = nullptr;
    state->me = api::Me::fromJson(json::object{{"id", 1}, {"email", "a@x"}, {"username", "me"},
                                               {"display_name", "Moi"}, {"role", "user"}});
    std::int64_t messageId = 1;
    for (int i = 0; i < kChats; ++i) {
      const std::int64_t id = 1000 + i;
      const std::int64_t peer = 100000 + i;
      const bool group = i % 3 == 0;
      const std::int64_t firstMessage = messageId;
      // One chat in nine keeps its last three messages unread.
      const std::int64_t lastRead = i % 9 == 0 ? firstMessage + kPerChat - 4 : firstMessage + kPerChat - 1;
      json::array members{member(1, "Moi", lastRead), member(peer, "Personne " + std::to_string(i))};
      if (group) members.push_back(member(peer + 50000, "Camille " + std::to_string(i)));
      json::object c{{"id", id}, {"kind", group ? "group" : "direct"}, {"created_at", at(500000)},
                     {"members", members}};
      if (group) c["title"] = "Groupe " + std::string(kWords[i % kWordCount]) + " " + std::to_string(i);
      state->_upsertConversation(api::Conversation::fromJson(c));
      std::vector<api::Message> held;
      held.reserve(kPerChat);
      for (int k = 0; k < kPerChat; ++k, ++messageId) {
        const std::int64_t sender = k % 2 == 0 ? peer : 1;
        held.push_back(api::Message::fromJson(json::object{
            {"id", messageId}, {"conversation_id", id}, {"sender_id", sender}, {"kind", "text"},
            {"text", textOf(static_cast<int>(messageId))}, {"created_at", at(i * 7 + (kPerChat - k))},
            {"seq", messageId}}));
      }
      state->_messages[id] = std::move(held);
      if (i % 97 == 5) state->archivedIds.insert(id);
      if (i % 50 == 7) state->favoriteIds.insert(id);
      if (i % 40 == 3) state->mutes[id] = api::timeNow() + std::chrono::hours(24 * 365);
    }
    for (int i = 0; i < 300; ++i) {
      api::UserInfo user;
      user.id = 100000 + i * 2 + 1;
      user.username = "c" + std::to_string(i);
      user.displayName = "Personne " + std::to_string(i * 2 + 1);
      user.online = i % 2 == 0;
      state->contacts[user.id] = user;
    }
    state->connected = true;
  }
  ~Seeded() { state->dispose(); }

  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  api::ApiClient api;
  std::unique_ptr<state::AppState> state;
};

Seeded& seeded() {
  static Seeded instance;
  return instance;
}

struct Shown {
  Shown() : pane(*seeded().state, std::nullopt, screens::ChatRowActions{}) {
    window.host.setContent(pane);
    waitForFrame(pane);
    drain();
  }
  ~Shown() { window.host.setContent(window.empty); }
  bench::OverlayWindow window{420, 760};
  screens::ConversationListPane pane;
};

void HomeFilterChange(benchmark::State& bench) {
  Shown shown;
  const state::ChatFilter order[] = {state::ChatFilter::unread, state::ChatFilter::groups,
                                     state::ChatFilter::favorites, state::ChatFilter::all};
  std::vector<double> ms, call;
  std::size_t live = 0;
  for (auto _ : bench) {
    for (int round = 0; round < 25; ++round) {
      for (const auto filter : order) {
        const auto start = Clock::now();
        shown.pane.setFilter(filter);
        call.push_back(msSince(start));
        waitForFrame(shown.pane);
        ms.push_back(msSince(start));
        live = std::max(live, shown.pane.list().liveRowCount());
        drain();
      }
    }
  }
  report(bench, ms);
  // The pane's refresh alone (the lists and the rows given to the list), before the frame.
  report(bench, call, "refresh_");
  bench.counters["max_live_rows"] = static_cast<double>(live);
}
BENCHMARK(HomeFilterChange)->Iterations(1)->Unit(benchmark::kMillisecond);

void HomeScroll(benchmark::State& bench) {
  Shown shown;
  const double step = static_cast<double>(bench.range(0));
  bench::ScrollFigures figures;
  // The steady case runs 15 s of frames; a viewport a frame goes to the end.
  for (auto _ : bench) figures = bench::scrollByFrames(shown.pane, shown.pane.list(), step, step < 100 ? 900 : 100000);
  report(bench, figures);
}
BENCHMARK(HomeScroll)->Arg(33)->Arg(760)->Iterations(1)->Unit(benchmark::kMillisecond);

void HomeTyping(benchmark::State& bench) {
  Shown shown;
  auto& state = *seeded().state;
  // The third row of the list: built, in view.
  const std::int64_t chat = state.sortedConversations()[2]->id;
  const std::int64_t typist = state.conversations.at(chat).other(1)->userId;
  std::vector<double> ms;
  std::size_t rebound = 0;
  for (auto _ : bench) {
    for (int i = 0; i < 200; ++i) {
      if (i % 2 == 0) state.typing[chat] = {{typist, state.clock().monotonic() + std::chrono::seconds(6)}};
      else state.typing.erase(chat);
      const std::size_t before = shown.pane.binds();
      const auto start = Clock::now();
      shown.pane.refresh();
      ms.push_back(msSince(start));
      rebound = std::max(rebound, shown.pane.binds() - before);
      waitForFrame(shown.pane);
    }
  }
  state.typing.erase(chat);
  report(bench, ms);
  bench.counters["max_rows_rebound"] = static_cast<double>(rebound);
}
BENCHMARK(HomeTyping)->Iterations(1)->Unit(benchmark::kMillisecond);

void HomeSearch(benchmark::State& bench) {
  Shown shown;
  const char* queries[] = {"ré", "réu", "réun", "réuni", "réunio", "réunion", "an", "ann", "anni", "anniv",
                           "va", "vac", "vaca", "vacan", "ca", "caf", "café", "Gr", "Gro", "Grou"};
  std::vector<double> cold, warm;
  for (auto _ : bench) {
    for (int round = 0; round < 6; ++round) {
      for (const char* q : queries) {
        const auto start = Clock::now();
        shown.pane.setSearch(q);
        waitForFrame(shown.pane);
        (round == 0 ? cold : warm).push_back(msSince(start));
        drain();
      }
      shown.pane.setSearch("");
      waitForFrame(shown.pane);
    }
  }
  report(bench, cold, "cold_");
  report(bench, warm, "warm_");
}
BENCHMARK(HomeSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

void HomeFirstFrame(benchmark::State& bench) {
  bench::OverlayWindow window(420, 760);
  std::vector<double> ms;
  for (auto _ : bench) {
    for (int i = 0; i < 30; ++i) {
      const auto start = Clock::now();
      auto pane = std::make_unique<screens::ConversationListPane>(*seeded().state, std::nullopt, screens::ChatRowActions{});
      window.host.setContent(*pane);
      waitForFrame(*pane);
      ms.push_back(msSince(start));
      window.host.setContent(window.empty);
      pane.reset();
      drain();
    }
  }
  report(bench, ms);
}
BENCHMARK(HomeFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return zunt::bench::runScreenBenchmarks(argc, argv, "bench_home", ZUNT_BUNDLE_ASSETS "/icons", [] {
    zunt::widgets::setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
    zunt::api::setAppLanguage("fr");
    seeded();
  });
}
