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

ForwardScreen::ForwardScreen(state::AppState& state, api::Message message,
                             engine::Completer<std::vector<std::int64_t>> done)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), state_(state), message_(std::move(message)), done_(std::move(done)) {
  set_name("forward-screen");
  auto* bar = Gtk::make_managed<toolkit::TopBar>(tr("forward_to"));
  bar->setBack([this] { if (auto* nav = toolkit::Navigator::of(*this)) nav->pop(); }, tr("back"));
  pack_start(*bar, Gtk::PACK_SHRINK);
  auto* preview = Gtk::make_managed<Gtk::Label>(message_.text.empty() && !message_.attachments.empty()
                                                    ? message_.attachments.front().name
                                                    : message_.text);
  preview->set_name("forward-preview");
  preview->set_use_markup(false);
  preview->set_lines(2);
  preview->set_ellipsize(Pango::ELLIPSIZE_END);
  preview->set_line_wrap(true);
  preview->set_xalign(0);
  preview->set_margin_start(16);
  preview->set_margin_end(16);
  preview->set_margin_top(8);
  preview->set_margin_bottom(8);
  pack_start(*preview, Gtk::PACK_SHRINK);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  for (const auto& [id, conversation] : state_.conversations) {
    if (conversation.isSystem() || state_.isSealed(id)) continue;
    auto* row = Gtk::make_managed<Gtk::CheckButton>(conversation.displayTitle(state_.myId()));
    row->set_name("forward-" + std::to_string(id));
    row->set_margin_start(16);
    row->signal_toggled().connect([this, id] { toggle(id); });
    list->pack_start(*row, Gtk::PACK_SHRINK);
  }
  scroll->add(*list);
  pack_start(*scroll, Gtk::PACK_EXPAND_WIDGET);
  auto* send = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, tr("send"));
  send->set_name("forward-send");
  send->set_sensitive(false);
  send->set_margin_start(16);
  send->set_margin_end(16);
  send->set_margin_bottom(16);
  send->signal_clicked().connect([this] { engine::spawn(this->send(), "forward"); });
  sendButton_ = send;
  pack_start(*send, Gtk::PACK_SHRINK);
  show_all_children();
}

ForwardScreen::~ForwardScreen() {
  *alive_ = false;
  // Left without sending: nothing was forwarded.
  done_.complete({});
}

void ForwardScreen::toggle(std::int64_t conversationId) {
  if (!chosen_.erase(conversationId)) chosen_.insert(conversationId);
  if (sendButton_) sendButton_->set_sensitive(!chosen_.empty());
}

engine::Task<void> ForwardScreen::send() {
  auto alive = alive_;
  const std::vector<std::int64_t> targets(chosen_.begin(), chosen_.end());
  const ActionReport report = ActionReport::take(*this);
  const auto session = state_.sessionToken();
  bool failed = false;
  for (const std::int64_t target : targets) {
    try {
      co_await state_.forward(message_, target);
    } catch (...) {
      failed = true;
      report.failure(std::current_exception());
    }
    if (!*alive || !session.current()) co_return;
  }
  if (failed) co_return;
  done_.complete(targets);
  if (auto* nav = toolkit::Navigator::of(*this)) nav->pop();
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
