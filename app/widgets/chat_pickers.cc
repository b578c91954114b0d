#include "widgets/chat_pickers.h"

#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/list_tile.h"
#include "toolkit/navigator.h"
#include "toolkit/top_bar.h"
#include "widgets/choice_picker.h"
#include "widgets/dialogs.h"
#include "widgets/message_texts.h"

namespace zunt::widgets {

using l10n::tr;

engine::Task<std::optional<std::int64_t>> pickMuteDuration(Gtk::Widget& context) {
  co_return co_await pickChoice<std::int64_t>(
      context, {28800, 604800, -1}, 0, [](const std::int64_t& v) { return "mute-" + std::to_string(v); },
      [](const std::int64_t& v) { return tr(v == 28800 ? "mute_8h" : v == 604800 ? "mute_week" : "mute_always"); },
      tr("mute_title"), {}, tr("mute_desc"));
}

engine::Task<bool> deleteChat(Gtk::Widget& context, state::AppState& state, std::int64_t conversationId) {
  auto mounted = std::make_shared<MountedView>(context);
  const bool confirmed = co_await confirmDialog(context, tr("clear_chat_confirm"), tr("delete"), true);
  if (!confirmed || !mounted->mounted()) co_return false;
  co_return co_await runAction(context, state.clearConversation(conversationId));
}

bool canChangeEphemeral(const state::AppState& state, std::int64_t conversationId) {
  const auto it = state.conversations.find(conversationId);
  if (it == state.conversations.end()) return false;
  if (!it->second.isGroup()) return !it->second.isSystem();
  const api::Member* me = it->second.member(state.myId());
  return me && (me->role == "owner" || me->role == "admin");
}

EphemeralPage::EphemeralPage(state::AppState& state, std::int64_t conversationId)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0) {
  set_name("ephemeral-page");
  auto* bar = Gtk::make_managed<toolkit::TopBar>(tr("ephemeral_messages"));
  bar->setBack([this] { if (auto* nav = toolkit::Navigator::of(*this)) nav->pop(); }, tr("back"));
  pack_start(*bar, Gtk::PACK_SHRINK);
  const auto it = state.conversations.find(conversationId);
  const std::int64_t current = it == state.conversations.end() ? 0 : it->second.ephemeralSeconds;
  auto* row = Gtk::make_managed<toolkit::ListTile>(tr("ephemeral_delay"), ephemeralLabel(current));
  row->set_name("ephemeral-delay");
  row->setLeadingIcon("timer");
  const bool enabled = canChangeEphemeral(state, conversationId);
  row->setActivatable(enabled);
  row->set_sensitive(enabled);
  row->signalActivate().connect([this, &state, conversationId, current, row] {
    engine::spawn(
        [](Gtk::Widget* page, state::AppState* app, std::int64_t id, std::int64_t now, toolkit::ListTile* shown,
           std::shared_ptr<MountedView> mounted) -> engine::Task<void> {
          std::vector<std::int64_t> choices(std::begin(kEphemeralChoices), std::end(kEphemeralChoices));
          const auto picked = co_await pickChoice<std::int64_t>(
              *page, choices, now, [](const std::int64_t& v) { return "ephemeral-" + std::to_string(v); },
              [](const std::int64_t& v) { return ephemeralLabel(v); }, tr("ephemeral_delay"));
          if (!picked || *picked == now || !mounted->mounted()) co_return;
          if (co_await runAction(*page, app->setEphemeral(id, *picked)) && mounted->mounted())
            shown->setSubtitle(ephemeralLabel(*picked));
        }(this, &state, conversationId, current, row, std::make_shared<MountedView>(*this)),
        "ephemeral");
  });
  pack_start(*row, Gtk::PACK_SHRINK);
  show_all_children();
}

engine::Task<bool> openReport(Gtk::Widget& context, std::optional<std::int64_t>, std::string name, std::int64_t,
                              std::optional<api::Message>) {
  toolkit::Navigator* nav = toolkit::Navigator::of(context);
  if (!nav) co_return false;
  auto page = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  page->set_name("report-page");
  auto* bar = Gtk::make_managed<toolkit::TopBar>(tr("report"));
  Gtk::Box* shown = page.get();
  bar->setBack([shown] { if (auto* n = toolkit::Navigator::of(*shown)) n->pop(); }, tr("back"));
  page->pack_start(*bar, Gtk::PACK_SHRINK);
  auto* who = Gtk::make_managed<Gtk::Label>(name);
  who->set_use_markup(false);
  who->set_margin_top(16);
  page->pack_start(*who, Gtk::PACK_SHRINK);
  page->show_all();
  co_await nav->push(std::move(page));
  co_return false;
}

}  // namespace zunt::widgets
