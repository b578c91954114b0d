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
#include "widgets/dialogs.h"

namespace zunt::widgets {

using l10n::tr;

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
