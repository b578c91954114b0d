// Conversation screen figures, with `ChatView` in a real 720 × 760 window on a state seeded by hand
// with realistic messages (varied lengths, long texts, links, replies, group events, a day change
// every 40 messages, two senders) over the "bokeh" picture wallpaper with glass bubbles:
//   ChatOpen/n          building the screen to the end of its first drawn frame ("after-paint"),
//                       for 50, 5,000 and 50,000 messages. Goal: p99 <= 50 ms; 5,000 within 1.2x
//                       of 50, 50,000 within 1.5x.
//   ChatScroll/pxFrame  newest to oldest of 5,000 messages on the frame clock, `pxFrame` px a
//                       frame (33: a steady 2,000 px/s at 60 fps, its first 900 frames; 760: a
//                       viewport a frame, the whole history): each
//                       frame's work from "update" to "after-paint", and missed frames (an interval
//                       over 1.5 frame intervals). Goal: steady, no frame over 16 ms, none missed.
//   ChatTyping/n        a typing event with the conversation open: the refresh's work. Goal: p99
//                       under 4 ms, 5,000 within 1.5x of 50.
//   ChatBringToCentre   a message 4,000 rows back to the centre, to the first frame showing it
//                       (median). Goal: under 50 ms.
//   ChatSearchKeystroke a search keystroke over 10,000 held messages to the updated counter
//                       (`_runSearch`, which also starts the jump), beside bare `searchMessages`
//                       of the same queries in the same run. Goal: within 1.5x, p99 under 16 ms.
//   ChatMemory/n        resident growth from before opening to after scrolling end to end, and
//                       the peak of live rows, for 50 and 50,000 messages in one run. Goal: within
//                       16 MB of each other, the same peak.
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
#include "bench/run_task.h"
#include "bench/screens/frames.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "screens/chat_view.h"
#include "state/app_state.h"
#include "state/message_search.h"
#include "tests/support/resident.h"
#include "toolkit/icon.h"
#include "toolkit/overlay_host.h"
#include "toolkit/windowed_list.h"
#include "widgets/brand.h"

namespace {

using namespace zunt;
namespace json = boost::json;
using Clock = std::chrono::steady_clock;
using bench::drain;
using bench::report;
using bench::waitForFrame;

bool gtkReady() {
  static const bool ready = [] {
    const bool ok = gtk_init_check(nullptr, nullptr);
    if (ok) {
      Gtk::Main::init_gtkmm_internals();
      toolkit::setIconThemeDirectory(ZUNT_BUNDLE_ASSETS "/icons");
      widgets::setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
      api::setAppLanguage("fr");
    }
    return ok;
  }();
  return ready;
}

std::string iso(int minute) {
  return api::formatIsoTime(api::Time(std::chrono::sys_days{std::chrono::year{2026} / 3 / 1}) + std::chrono::minutes(minute));
}

const char* kWords[] = {"bonjour", "demain", "réunion", "parfait", "merci", "on", "se", "voit", "à", "midi",
                        "le", "rapport", "est", "prêt", "envoie", "moi", "la", "version", "finale", "ok"};

std::string textOf(int i) {
  if (i % 97 == 0) {  // a long text, folded in the bubble
    std::string t;
    for (int w = 0; w < 400; ++w) t += std::string(kWords[(i + w) % 20]) + " ";
    return t;
  }
  std::string t;
  const int words = 2 + (i * 7) % 30;
  for (int w = 0; w < words; ++w) t += std::string(kWords[(i + w * 3) % 20]) + " ";
  if (i % 11 == 0) t += "https://exemple.fr/page/" + std::to_string(i);
  return t;
}

// A signed-in state without a server, holding one group of `count` messages.
struct Seeded {
  explicit Seeded(int count) : api("http://127.0.0.1:9") {
    state::AppStateServices services{secure};
    services.localStoreDirectory = std::filesystem::temp_directory_path() / ("zunt-bench-chat-" + std::to_string(getpid()));
    state = std::make_unique<state::AppState>(api, prefs, services);
    api.onUnauthorized = nullptr;
    state->me = api::Me::fromJson(json::object{{"id", 1}, {"email", "a@x"}, {"username", "me"},
                                               {"display_name", "Moi"}, {"role", "user"}});
    bench::wait(state->setWallpaper("bokeh"));
    json::array members;
    for (int u = 1; u <= 3; ++u)
      members.push_back(json::object{{"user_id", u}, {"username", "u" + std::to_string(u)},
                                     {"display_name", "Personne " + std::to_string(u)}, {"joined_at", iso(0)}});
    state->_upsertConversation(api::Conversation::fromJson(
        json::object{{"id", 1}, {"kind", "group"}, {"title", "Équipe"}, {"created_at", iso(0)}, {"members", members}}));
    for (int i = 1; i <= count; ++i) {
      json::object m{{"id", i}, {"conversation_id", 1}, {"sender_id", 1 + i % 3}, {"kind", "text"},
                     {"text", textOf(i)}, {"created_at", iso(i * 36)}};  // a new day every 40
      if (i % 13 == 0 && i > 1) m["reply_to_id"] = i - 1;
      if (i % 53 == 0) {
        m["kind"] = "system";
        m.erase("sender_id");
        m["text"] = json::serialize(json::object{{"event", "members_added"}, {"user_ids", json::array{3}}});
      }
      state->_upsertMessage(api::Message::fromJson(m));
    }
  }
  ~Seeded() { state->dispose(); }

  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  api::ApiClient api;
  std::unique_ptr<state::AppState> state;
};

void ChatOpen(benchmark::State& bench) {
  if (!gtkReady()) return bench.SkipWithError("no display");
  Seeded seeded(static_cast<int>(bench.range(0)));
  bench::OverlayWindow window(720, 760);
  std::vector<double> ms;
  for (auto _ : bench) {
    for (int i = 0; i < 100; ++i) {
      const auto start = Clock::now();
      auto view = std::make_unique<screens::ChatView>(*seeded.state, 1, true);
      window.host.setContent(*view);
      waitForFrame(*view);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      window.host.setContent(window.empty);
      view.reset();
      drain();
    }
  }
  report(bench, ms);
}
BENCHMARK(ChatOpen)->Arg(50)->Arg(5000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

void ChatScroll(benchmark::State& bench) {
  if (!gtkReady()) return bench.SkipWithError("no display");
  Seeded seeded(5000);
  bench::OverlayWindow window(720, 760);
  screens::ChatView view(*seeded.state, 1, true);
  window.host.setContent(view);
  waitForFrame(view);
  const double step = static_cast<double>(bench.range(0));
  bench::ScrollFigures figures;
  // The steady case runs 15 s of frames (the whole history would take minutes at that pace).
  for (auto _ : bench) figures = bench::scrollByFrames(view, *view.list(), step, step < 100 ? 900 : 100000);
  report(bench, figures);
  window.host.setContent(window.empty);
}
BENCHMARK(ChatScroll)->Arg(33)->Arg(760)->Iterations(1)->Unit(benchmark::kMillisecond);

void ChatTyping(benchmark::State& bench) {
  if (!gtkReady()) return bench.SkipWithError("no display");
  Seeded seeded(static_cast<int>(bench.range(0)));
  bench::OverlayWindow window(720, 760);
  screens::ChatView view(*seeded.state, 1, true);
  window.host.setContent(view);
  waitForFrame(view);
  std::vector<double> ms;
  for (auto _ : bench) {
    for (int i = 0; i < 200; ++i) {
      // Someone starts or stops typing: the store notifies, the screen refreshes once.
      if (i % 2 == 0)
        seeded.state->typing[1] = {{2, seeded.state->clock().monotonic() + std::chrono::seconds(6)}};
      else
        seeded.state->typing.erase(1);
      const auto start = Clock::now();
      view.refreshNow();
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      waitForFrame(view);
    }
  }
  report(bench, ms);
  window.host.setContent(window.empty);
}
BENCHMARK(ChatTyping)->Arg(50)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

void ChatBringToCentre(benchmark::State& bench) {
  if (!gtkReady()) return bench.SkipWithError("no display");
  Seeded seeded(5000);
  bench::OverlayWindow window(720, 760);
  screens::ChatView view(*seeded.state, 1, true);
  window.host.setContent(view);
  waitForFrame(view);
  toolkit::WindowedList& list = *view.list();
  std::vector<double> ms;
  for (auto _ : bench) {
    for (int i = 0; i < 20; ++i) {
      list.jumpTo(0);
      waitForFrame(view);
      const auto start = Clock::now();
      list.bringToCentre("i" + std::to_string(1000 - i), false);
      waitForFrame(view);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  report(bench, ms);
  window.host.setContent(window.empty);
}
BENCHMARK(ChatBringToCentre)->Iterations(1)->Unit(benchmark::kMillisecond);

void ChatMemory(benchmark::State& bench) {
  if (!gtkReady()) return bench.SkipWithError("no display");
  const int count = static_cast<int>(bench.range(0));
  Seeded seeded(count);
  bench::OverlayWindow window(720, 760);
  std::size_t peak = 0;
  std::int64_t growth = 0;
  for (auto _ : bench) {
    drain();
    const std::int64_t before = testing::residentBytes();
    auto view = std::make_unique<screens::ChatView>(*seeded.state, 1, true);
    window.host.setContent(*view);
    waitForFrame(*view);
    toolkit::WindowedList& list = *view->list();
    while (true) {
      peak = std::max(peak, list.liveRowCount());
      if (list.offset() >= list.maxOffset() - 0.5) break;
      list.jumpTo(list.offset() + list.viewportHeight());
      waitForFrame(*view);
    }
    growth = testing::residentBytes() - before;
    window.host.setContent(window.empty);
    view.reset();
    drain();
  }
  bench.counters["growth_MB"] = static_cast<double>(growth) / (1 << 20);
  bench.counters["peak_live_rows"] = static_cast<double>(peak);
}
BENCHMARK(ChatMemory)->Arg(50)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

void ChatSearchKeystroke(benchmark::State& bench) {
  if (!gtkReady()) return bench.SkipWithError("no display");
  Seeded seeded(10000);
  bench::OverlayWindow window(720, 760);
  screens::ChatView view(*seeded.state, 1, true);
  window.host.setContent(view);
  waitForFrame(view);
  view._startSearch();
  drain();
  const char* queries[] = {"ré", "réu", "réun", "réuni", "réunio", "réunion", "pa", "par", "parf", "parfait",
                           "me", "mer", "merc", "merci", "ra", "rap", "rapp", "rapport"};
  std::vector<double> screen, bare;
  for (auto _ : bench) {
    for (int round = 0; round < 20; ++round) {
      for (const char* q : queries) {
        auto start = Clock::now();
        view._runSearch(q);
        screen.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        const state::SearchList list{seeded.state->messages(1), false};
        start = Clock::now();
        benchmark::DoNotOptimize(state::searchMessages({&list, 1}, q, 1000));
        bare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
      drain();
    }
  }
  report(bench, screen);
  report(bench, bare, "bare_");
}
BENCHMARK(ChatSearchKeystroke)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
