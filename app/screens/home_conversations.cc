#include "screens/home_conversations.h"

#include <gtkmm/label.h>

#include "l10n/tr.h"
#include "screens/shell_layout.h"
#include "state/app_state.h"
#include "toolkit/icon.h"
#include "widgets/message_texts.h"

namespace zunt::screens {

HomeConversations::HomeConversations(state::AppState& state, std::optional<std::int64_t> selected,
                                     std::function<void(std::int64_t)> open)
    : state_(state), selected_(selected), open_(std::move(open)) {
  set_name("home-conversations");
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  rows_.set_margin_top(8);
  rows_.set_margin_bottom(8);
  add(rows_);
  refresh();
  // Notifications come in bursts: one refresh per turn of the loop, none once the page is gone.
  state_.addObserver(
      [this, weak = std::weak_ptr<bool>(alive_)] {
        if (weak.expired() || pending_) return;
        pending_ = true;
        Glib::signal_idle().connect_once([this, weak] {
          if (weak.expired()) return;
          pending_ = false;
          refresh();
        });
      },
      std::weak_ptr<const void>(alive_));
}

void HomeConversations::refresh() {
  for (Gtk::Widget* child : rows_.get_children()) {
    rows_.remove(*child);
    delete child;
  }
  const auto conversations = state_.sortedConversations();
  if (conversations.empty()) {
    auto* none = new Gtk::Label(l10n::tr("select_conversation"));
    none->get_style_context()->add_class("dim-label");
    rows_.pack_start(*none, Gtk::PACK_SHRINK);
  }
  for (const api::Conversation* conversation : conversations) {
    auto* row = new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2);
    row->set_name("home-conversation-" + std::to_string(conversation->id));
    row->set_margin_start(16);
    row->set_margin_end(16);
    row->set_margin_top(6);
    row->set_margin_bottom(6);
    if (selected_ == conversation->id) row->get_style_context()->add_class("selected");
    auto* title = Gtk::make_managed<Gtk::Label>(conversation->displayTitle(state_.myId()));
    title->set_xalign(0);
    title->set_ellipsize(Pango::ELLIPSIZE_END);
    title->get_style_context()->add_class("title-small");
    row->pack_start(*title, Gtk::PACK_SHRINK);
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
    if (const api::Message* last = widgets::lastShownMessage(state_, conversation->id)) {
      if (const auto icon = widgets::messagePreviewIcon(*last, conversation->isSystem())) {
        auto* image = Gtk::make_managed<toolkit::Icon>(*icon, 16);
        image->get_style_context()->add_class("secondary-text");
        line->pack_start(*image, Gtk::PACK_SHRINK);
      }
      auto* preview = Gtk::make_managed<Gtk::Label>(widgets::messagePreview(state_, *last, false));
      preview->set_name("home-preview");
      preview->set_xalign(0);
      preview->set_ellipsize(Pango::ELLIPSIZE_END);
      preview->set_single_line_mode(true);
      preview->get_style_context()->add_class("body-medium");
      preview->get_style_context()->add_class("secondary-text");
      line->pack_start(*preview, Gtk::PACK_EXPAND_WIDGET);
    }
    row->pack_start(*line, Gtk::PACK_SHRINK);
    // The whole row opens the conversation, by click or from the keyboard.
    auto* button = new Gtk::Button();
    button->set_name("home-open-" + std::to_string(conversation->id));
    button->set_relief(Gtk::RELIEF_NONE);
    // Spoken by its title, else as a conversation (a group without a title yet).
    const std::string spoken = conversation->displayTitle(state_.myId());
    button->get_accessible()->set_name(spoken.empty() ? l10n::tr("conversations") : spoken);
    button->add(*Gtk::manage(row));
    button->signal_clicked().connect([this, id = conversation->id] {
      if (open_) open_(id);
    });
    rows_.pack_start(*button, Gtk::PACK_SHRINK);
  }
  rows_.show_all();
}

ChatHome::ChatHome(state::AppState& state, std::optional<std::int64_t> selected, ChatRouting routing)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL),
      state_(state),
      selected_(selected),
      routing_(std::move(routing)),
      list_(state, selected, [go = routing_.go](std::int64_t id) {
        if (go) Glib::signal_idle().connect_once([go, id] { go("/c/" + std::to_string(id)); });
      }) {
  set_name("chat-home");
  pack_start(list_, Gtk::PACK_EXPAND_WIDGET);
  list_.show_all();
  signal_size_allocate().connect([this](Gtk::Allocation&) {
    Gtk::Widget* top = get_toplevel();
    if (top == nullptr || !top->get_is_toplevel()) return;
    const int width = top->get_allocated_width(), height = top->get_allocated_height();
    // Switching layouts changes sizes: not inside the allocation itself.
    layoutIdle_.disconnect();
    layoutIdle_ = Glib::signal_idle().connect([this, width, height] {
      layoutFor(width, height);
      return false;
    });
  });
  layoutFor(1280, 800);
}

ChatHome::~ChatHome() { layoutIdle_.disconnect(); }

void ChatHome::layoutFor(int width, int height) {
  const int split = splitLayout(width, height) ? 1 : 0;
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
