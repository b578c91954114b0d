// Composer figures, with `ChatView` in a real 720 × 760 window over a state seeded by hand:
//   ComposerKeystroke/lines  a key through GTK to the frame clock's "after-paint", with 9,000 code
//                            points in the field as one paragraph (lines = 1) or 300 lines:
//                            accepted keystrokes (a letter, then Backspace) and, at 10,000, refused
//                            ones (the handler's time; a refused key must not draw the field), beside a
//                            bare Gtk::TextView holding the same text in the same run. Goal: p99
//                            under 16 ms, the median within 1.3x of the bare view.
//   EmojiPanelOpen           the panel's toggle to its first painted frame, the first time in the
//                            process and later (median). Goal: first under 100 ms, later under 16.
//   EmojiSearch/lang         a search keystroke over the whole table to the repainted grid (p99), in
//                            fr, en, de, it. Goal: under 16 ms.
//   PasteStall               the longest main-loop stall while 20 MB of text is pasted into the
//                            field, beside GTK's own request of the same text. Goal: at most 1.2x.
// Run under scripts/bench (a private display).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtkmm.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "bench/screens/frames.h"
#include "api/api_client.h"
#include "api/models/app_language.h"
#include "bench/run_task.h"
#include "bench/state/stall_meter.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "screens/chat_view.h"
#include "state/app_state.h"
#include "toolkit/emoji_picker.h"
#include "toolkit/icon.h"
#include "toolkit/overlay_host.h"
#include "widgets/brand.h"

namespace {

using namespace zunt;
namespace json = boost::json;
using Clock = std::chrono::steady_clock;
using bench::drain;
using bench::percentile;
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

// A signed-in state without a server, with one conversation the user may write in.
struct Seeded {
  Seeded() : api("http://127.0.0.1:9") {
    state::AppStateServices services{secure};
    services.localStoreDirectory =
        std::filesystem::temp_directory_path() / ("zunt-bench-composer-" + std::to_string(getpid()));
    state = std::make_unique<state::AppState>(api, prefs, services);
    api.onUnauthorized = nullptr;
    state->me = api::Me::fromJson(json::object{{"id", 1}, {"email", "a@x"}, {"username", "me"},
                                               {"display_name", "Moi"}, {"role", "user"}});
    json::array members;
    for (int u = 1; u <= 3; ++u)
      members.push_back(json::object{{"user_id", u}, {"username", "u" + std::to_string(u)},
                                     {"display_name", "Personne " + std::to_string(u)},
                                     {"joined_at", "2026-03-01T00:00:00Z"}});
    state->_upsertConversation(api::Conversation::fromJson(json::object{
        {"id", 1}, {"kind", "group"}, {"title", "Équipe"}, {"created_at", "2026-03-01T00:00:00Z"}, {"members", members}}));
  }
  ~Seeded() { state->dispose(); }

  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  api::ApiClient api;
  std::unique_ptr<state::AppState> state;
};

// A key press and release delivered to the window, as the display would.
void sendKey(Gtk::Widget& widget, guint keyval) {
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget.gobj()));
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
}

// From before the key to the frame clock's next "after-paint"; none when nothing painted within
// 100 ms (then the handler's own time is `handled`).
struct KeyTiming {
  std::optional<double> painted;
  double handled = 0;
};
KeyTiming keyToFrame(Gtk::Widget& widget, guint keyval) {
  bool painted = false;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget.gobj());
  const gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* f) { *f = true; }), &painted);
  const auto start = Clock::now();
  sendKey(widget, keyval);
  KeyTiming t;
  t.handled = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const gint64 until = g_get_monotonic_time() + 100000;
  while (!painted && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
  if (painted) t.painted = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  g_signal_handler_disconnect(clock, id);
  drain();
  return t;
}

std::string textOf(int lines) {
  std::string text;
  const int perLine = 9000 / lines;
  for (int l = 0; l < lines; ++l) {
    std::string line(static_cast<std::size_t>(perLine - (l + 1 < lines ? 1 : 0)), 'a');
    for (std::size_t i = 5; i < line.size(); i += 6) line[i] = ' ';
    text += line;
    if (l + 1 < lines) text += '\n';
  }
  return text;
}

void placeEnd(Gtk::TextView& view) {
  view.get_buffer()->place_cursor(view.get_buffer()->end());
  view.grab_focus();
}

void ComposerKeystroke(benchmark::State& bench) {
  if (!gtkReady()) return bench.SkipWithError("no display");
  const int lines = static_cast<int>(bench.range(0));
  Seeded seeded;
  bench::OverlayWindow window(720, 760);
  screens::ChatView view(*seeded.state, 1, true);
  window.host.setContent(view);
  waitForFrame(view);
  screens::ChatComposer& composer = *view.composerView();
  // The bare view beside it, same text, same window size.
  Gtk::Window bareWindow;
  bareWindow.set_default_size(720, 200);
  Gtk::ScrolledWindow bareScroll;
  Gtk::TextView bare;
  bare.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  bareScroll.add(bare);
  bareWindow.add(bareScroll);
  bareWindow.show_all();
  drain();
  const std::string text = textOf(lines);
  std::vector<double> composerMs, bareMs, refusedMs;
  int refusedPaints = 0;
  for (auto _ : bench) {
    composer.setText(text);
    placeEnd(composer.field());
    bare.get_buffer()->set_text(text);
    placeEnd(bare);
    drain();
    for (int i = 0; i < 100; ++i) {
      const guint key = i % 2 == 0 ? GDK_KEY_b : GDK_KEY_BackSpace;
      if (auto t = keyToFrame(composer.field(), key).painted) composerMs.push_back(*t);
      bareWindow.present();
      if (auto t = keyToFrame(bare, key).painted) bareMs.push_back(*t);
      window.window.present();
      placeEnd(composer.field());
    }
    composer.setText(text + std::string(1000, 'z'));
    placeEnd(composer.field());
    drain();
    waitForFrame(composer.field());
    // The caret's own blink paints on its timer: off while refused keys are counted.
    Gtk::Settings::get_default()->property_gtk_cursor_blink() = false;
    drain();
    waitForFrame(composer.field());
    // The window may paint for other reasons (the season's animations): count the field's own draws.
    int fieldDraws = 0;
    auto counting = composer.field().signal_draw().connect(
        [&](const Cairo::RefPtr<Cairo::Context>&) {
          ++fieldDraws;
          return false;
        },
        false);
    for (int i = 0; i < 50; ++i) {
      const int before = fieldDraws;
      const KeyTiming t = keyToFrame(composer.field(), GDK_KEY_b);
      refusedMs.push_back(t.handled);
      refusedPaints += fieldDraws > before;
    }
    counting.disconnect();
    Gtk::Settings::get_default()->property_gtk_cursor_blink() = true;
  }
  bench.counters["p50_ms"] = percentile(composerMs, 0.5);
  bench.counters["p99_ms"] = percentile(composerMs, 0.99);
  bench.counters["bare_p50_ms"] = percentile(bareMs, 0.5);
  bench.counters["bare_p99_ms"] = percentile(bareMs, 0.99);
  bench.counters["ratio_p50"] = percentile(composerMs, 0.5) / std::max(1e-9, percentile(bareMs, 0.5));
  bench.counters["refused_p50_ms"] = percentile(refusedMs, 0.5);
  bench.counters["refused_p99_ms"] = percentile(refusedMs, 0.99);
  bench.counters["refused_paints"] = refusedPaints;
  window.host.setContent(window.empty);
}
BENCHMARK(ComposerKeystroke)->Arg(1)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

void EmojiPanelOpen(benchmark::State& bench) {
  if (!gtkReady()) return bench.SkipWithError("no display");
  Seeded seeded;
  bench::OverlayWindow window(720, 760);
  screens::ChatView view(*seeded.state, 1, true);
  window.host.setContent(view);
  waitForFrame(view);
  screens::ChatComposer& composer = *view.composerView();
  std::vector<double> later;
  double first = 0;
  for (auto _ : bench) {
    for (int i = 0; i < 30; ++i) {
      const auto start = Clock::now();
      composer._toggleEmoji();
      waitForFrame(*composer.emojiPanel());
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (i == 0)
        first = ms;
      else
        later.push_back(ms);
      composer._toggleEmoji();
      drain();
    }
  }
  bench.counters["first_ms"] = first;
  bench.counters["later_p50_ms"] = percentile(later, 0.5);
  window.host.setContent(window.empty);
}
BENCHMARK(EmojiPanelOpen)->Iterations(1)->Unit(benchmark::kMillisecond);

void EmojiSearch(benchmark::State& bench) {
  if (!gtkReady()) return bench.SkipWithError("no display");
  static const char* kLanguages[] = {"fr", "en", "de", "it"};
  static const char* kQueries[] = {"c", "ch", "cha", "chat", "k", "ka", "kat", "katz", "g", "ga", "gat", "gatt"};
  bench::OverlayWindow window(720, 760);
  toolkit::EmojiPickerConfig config;
  config.columns = 15;
  config.height = 320;
  config.language = kLanguages[bench.range(0)];
  toolkit::MemoryRecentEmoji recent;
  toolkit::EmojiPicker picker(config, recent);
  window.host.setContent(picker);
  waitForFrame(picker);
  std::vector<double> ms;
  for (auto _ : bench) {
    for (int round = 0; round < 10; ++round) {
      for (const char* q : kQueries) {
        const auto start = Clock::now();
        picker.search(q);
        waitForFrame(picker.grid());
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    }
  }
  bench.counters["p99_ms"] = percentile(ms, 0.99);
  bench.counters["p50_ms"] = percentile(ms, 0.5);
  window.host.setContent(window.empty);
}
BENCHMARK(EmojiSearch)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

void PasteStall(benchmark::State& bench) {
  if (!gtkReady()) return bench.SkipWithError("no display");
  Seeded seeded;
  bench::OverlayWindow window(720, 760);
  screens::ChatView view(*seeded.state, 1, true);
  window.host.setContent(view);
  waitForFrame(view);
  screens::ChatComposer& composer = *view.composerView();
  const std::string big(20 * 1000 * 1000, 'p');
  auto clipboard = Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD);
  double composerStall = 0, gtkStall = 0;
  for (auto _ : bench) {
    clipboard->set_text(big);
    drain();
    // GTK's own request of the same text.
    bench::StallMeter meter;
    meter.start();
    bool got = false;
    clipboard->request_text([&](const Glib::ustring&) { got = true; });
    bench::runUntil([&] { return got; });
    gtkStall = meter.stopMs();
    // The composer's paste of it (no files in a test clipboard: the text paste).
    composer.setText("");
    placeEnd(composer.field());
    meter.start();
    composer.field().get_buffer()->paste_clipboard(clipboard);
    bench::runUntil([&] { return !composer.text().empty(); });
    composerStall = meter.stopMs();
  }
  bench.counters["composer_stall_ms"] = composerStall;
  bench.counters["gtk_request_stall_ms"] = gtkStall;
  bench.counters["ratio"] = composerStall / std::max(1e-9, gtkStall);
  window.host.setContent(window.empty);
}
BENCHMARK(PasteStall)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
