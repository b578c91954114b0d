// Message bubble figures: what the conversation list pays for one row coming into view, a bubble
// bound to a message (measured:0) and also measured at the list's width of 700 px (measured:1),
// in a shown window:
//   BindBubble/kind:0  a short text of someone else in a one-to-one conversation
//   BindBubble/kind:1  a long text (collapsed excerpt with a link) of my own, read
//   BindBubble/kind:2  the first of a run in a group: name, avatar, a quoted reply, reactions
//   BindBubble/kind:3  three emoji drawn large
// One frame that scrolls a viewport brings about 15 rows: goal under 1 ms each. A text bubble bound
// to another message of its layout keeps its widgets (kinds 0 and 1); the others are built anew.
// Run under scripts/bench (a private display).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtkmm.h>

#include <boost/json.hpp>

#include "api/api_client.h"
#include "api/models/app_language.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "state/app_state.h"
#include "toolkit/icon.h"
#include "widgets/brand.h"
#include "widgets/expandable_message_text.h"
#include "widgets/kit_style.h"
#include "widgets/message_widgets.h"

namespace {

using namespace zunt;
namespace json = boost::json;

bool gtkReady() {
  static const bool ready = [] {
    const bool ok = gtk_init_check(nullptr, nullptr);
    if (ok) {
      Gtk::Main::init_gtkmm_internals();
      toolkit::setIconThemeDirectory(ZUNT_BUNDLE_ASSETS "/icons");
      widgets::setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
    }
    return ok;
  }();
  return ready;
}

void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

json::object member(std::int64_t user, std::int64_t read) {
  return {{"user_id", user}, {"username", "u" + std::to_string(user)}, {"display_name", "Membre " + std::to_string(user)},
          {"joined_at", "2026-03-01T08:00:00Z"}, {"last_read_message_id", read}, {"last_delivered_message_id", read}};
}

api::Message message(json::object fields) {
  json::object m{{"id", 100}, {"conversation_id", 1}, {"sender_id", 2}, {"kind", "text"},
                 {"text", "D'accord, à demain !"}, {"created_at", "2026-03-01T10:00:00Z"}};
  for (auto& [k, v] : fields) m[k] = v;
  return api::Message::fromJson(m);
}

// A signed-in state without a server: the bubble reads only what is held.
struct Held {
  Held() : api("http://127.0.0.1:9"), state(api, prefs, state::AppStateServices{secure}) {
    api::setAppLanguage("fr");
    state.me = api::Me::fromJson(json::object{{"id", 1}, {"email", "a@x"}, {"username", "me"}, {"display_name", "Moi"},
                                              {"role", "user"}});
    state._upsertConversation(api::Conversation::fromJson(json::object{
        {"id", 1}, {"kind", "direct"}, {"created_at", "2026-03-01T08:00:00Z"},
        {"members", json::array{member(1, 500), member(2, 500)}}}));
    state._upsertConversation(api::Conversation::fromJson(json::object{
        {"id", 2}, {"kind", "group"}, {"created_at", "2026-03-01T08:00:00Z"},
        {"members", json::array{member(1, 500), member(2, 500), member(3, 90)}}}));
    state._upsertMessage(message({{"id", 50}, {"conversation_id", 2}, {"sender_id", 3},
                                  {"text", "Qui prend les billets pour samedi ?"}}));
  }
  api::ApiClient api;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  state::AppState state;
};

widgets::MessageBubbleInput inputOf(Held& held, int kind) {
  std::string longText = "Voici le compte rendu complet de la réunion, avec le lien https://example.org/cr.\n";
  for (int i = 0; i < 40; ++i) longText += "Point " + std::to_string(i) + " : discussion, décision et suite à donner.\n";
  switch (kind) {
    case 0:
      return {message({}), held.state.conversations.at(1), true, std::nullopt};
    case 1:
      return {message({{"sender_id", 1}, {"text", longText}}), held.state.conversations.at(1), true, std::nullopt};
    case 2:
      return {message({{"conversation_id", 2}, {"reply_to_id", 50}, {"text", "Moi, je m'en occupe ce soir."},
                       {"reactions", json::array{json::object{{"emoji", "👍"}, {"user_ids", json::array{1, 3}}},
                                                 json::object{{"emoji", "🎉"}, {"user_ids", json::array{3}}}}}}),
              held.state.conversations.at(2), true, std::nullopt};
    default:
      return {message({{"sender_id", 1}, {"text", "😀 🎉 ❤️"}}), held.state.conversations.at(1), true, std::nullopt};
  }
}

void BM_BindBubble(benchmark::State& bench) {
  if (!gtkReady()) {
    bench.SkipWithError("no display");
    return;
  }
  Held held;
  Gtk::Window window;
  window.set_default_size(700, 600);
  Gtk::Box page(Gtk::ORIENTATION_VERTICAL);
  widgets::MessageBubble bubble(held.state, widgets::MessageBubbleActions{});
  page.pack_start(bubble, Gtk::PACK_SHRINK);
  window.add(page);
  window.show_all();
  drain();
  // Two messages of the same kind in turn, as a pooled row is bound to the next one coming into view
  // (binding the same message again changes nothing and costs nothing).
  const widgets::MessageBubbleInput first = inputOf(held, static_cast<int>(bench.range(0)));
  widgets::MessageBubbleInput second = first;
  second.message.id += 1;
  if (bench.range(0) != 3) second.message.text += " Merci.";
  int height = 0;
  const bool measure = bench.range(1) == 1;
  bool turn = false;
  for (auto _ : bench) {
    turn = !turn;
    bubble.bind(turn ? first : second);
    if (!measure) continue;
    int minimum = 0, natural = 0;
    bubble.get_preferred_height_for_width(700, minimum, natural);
    height = natural;
    benchmark::DoNotOptimize(height);
  }
  bench.counters["height_px"] = height;
  window.remove();
  drain();
}
BENCHMARK(BM_BindBubble)->ArgNames({"kind", "measured"})->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

// What the parts of a bubble cost to build and drop, one of each per iteration.
void BM_BubblePart(benchmark::State& bench) {
  if (!gtkReady()) {
    bench.SkipWithError("no display");
    return;
  }
  Gtk::Window window;
  Gtk::Box page(Gtk::ORIENTATION_VERTICAL);
  window.add(page);
  window.show_all();
  drain();
  const int part = static_cast<int>(bench.range(0));
  for (auto _ : bench) {
    std::unique_ptr<Gtk::Widget> w;
    Gtk::Label footer("10:00");
    switch (part) {
      case 0:
        w = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
        break;
      case 1:
        w = std::make_unique<Gtk::Label>("Bonjour");
        break;
      case 2:
        w = std::make_unique<toolkit::Icon>("done_all", 15);
        break;
      case 3: {
        auto label = std::make_unique<Gtk::Label>("Bonjour");
        widgets::setInk(*label, 0xB3000000);
        w = std::move(label);
        break;
      }
      case 4:
        w = std::make_unique<widgets::ExpandableMessageText>(1, "Bonjour", widgets::MessageTextStyle{}, 0xFF000000, footer,
                                                             widgets::ExpandableMessageText::FooterSize{40, 16},
                                                             std::nullopt);
        break;
      default:
        w = std::make_unique<Gtk::EventBox>();
        break;
    }
    page.pack_start(*w, Gtk::PACK_SHRINK);
    w->show();
    page.remove(*w);
    w.reset();
  }
  window.remove();
  drain();
}
BENCHMARK(BM_BubblePart)->ArgName("part")->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
