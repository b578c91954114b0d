/*
 * Builds the chat page from one list pane that lives as long as the page and a conversation view
 * that is made anew when the layout switches. The constructor lays out once for an assumed size;
 * later size allocations queue an idle call to layoutFor, which rebuilds the children when the
 * split decision changes.
 */
#include "screens/home_conversations.h"

#include <gtkmm/label.h>

#include "l10n/tr.h"
#include "screens/shell_layout.h"
#include "state/app_state.h"
#include "toolkit/icon.h"
#include "widgets/message_texts.h"

namespace zunt::screens {

namespace {

// The rows go to a conversation after the event that asked (the page is replaced meanwhile).
ChatRowActions paneActions(const ChatRouting& routing) {
  ChatRowActions actions;
  // The callback is copied into both lambdas, so the idle call still has it once the pane and its
  // routing are gone.
  actions.go = [go = routing.go](const std::string& to) {
    if (go) Glib::signal_idle().connect_once([go, to] { go(to); });
  };
  actions.push = routing.push;
  return actions;
}

}  // namespace

ChatHome::ChatHome(state::AppState& state, std::optional<std::int64_t> selected, ChatRouting routing)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL),
      state_(state),
      selected_(selected),
      routing_(std::move(routing)),
      list_(state, selected, paneActions(routing_)) {
  set_name("chat-home");
  pack_start(list_, Gtk::PACK_EXPAND_WIDGET);
  list_.show_all();
  signal_size_allocate().connect([this](Gtk::Allocation&) {
    Gtk::Widget* top = get_toplevel();
    if (top == nullptr || !top->get_is_toplevel()) return;
    const int width = top->get_allocated_width(), height = top->get_allocated_height();
    // Switching layouts changes sizes: not inside the allocation itself.
    layoutIdle_.disconnect();
    // The earlier idle call has just been dropped, so a burst of allocations ends in one layout
    // for the last size; returning false makes it run once.
    layoutIdle_ = Glib::signal_idle().connect([this, width, height] {
      layoutFor(width, height);
      return false;
    });
  });
  layoutFor(1280, 800);
}

// A pending idle call holds this and must not outlive the page.
ChatHome::~ChatHome() { layoutIdle_.disconnect(); }

void ChatHome::layoutFor(int width, int height) {
  const int split = splitLayout(width, height) ? 1 : 0;
  // A resize that stays on the same side of the limit keeps the open ChatView; split_ starts at
  // -1, so the first call goes through.
  if (split == split_) return;
  split_ = split;
  for (Gtk::Widget* child : get_children()) remove(*child);
  chat_.reset();
  if (split_ == 1) {
    // The list beside the conversation; "Sélectionnez une discussion" while none is selected.
    list_.set_size_request(360, -1);
    pack_start(list_, Gtk::PACK_SHRINK);
    pack_start(divider_, Gtk::PACK_SHRINK);
    chat_ = std::make_unique<ChatView>(state_, selected_.value_or(0), false, routing_);
    pack_start(*chat_, Gtk::PACK_EXPAND_WIDGET);
    divider_.show();
  } else if (selected_) {
    chat_ = std::make_unique<ChatView>(state_, *selected_, true, routing_);
    pack_start(*chat_, Gtk::PACK_EXPAND_WIDGET);
  } else {
    list_.set_size_request(-1, -1);
    pack_start(list_, Gtk::PACK_EXPAND_WIDGET);
  }
  show_all();
}

}  // namespace zunt::screens
