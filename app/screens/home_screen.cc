#include "screens/home_screen.h"

#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/separator.h>
#include <gtkmm/window.h>

#include <optional>
#include <set>

#include "l10n/tr.h"
#include "screens/app_shell.h"
#include "screens/chat_settings_pages.h"
#include "screens/home_screen_lists.h"
#include "screens/home_screen_pane.h"
#include "screens/shell_layout.h"
#include "state/app_state.h"
#include "widgets/brand.h"
#include "widgets/stand_ins.h"
#include "widgets/winter_backdrop.h"
#include "widgets/winter_chip.h"

namespace zunt::screens {

namespace {

constexpr int kPaneWidth = 360;
constexpr int kArtWidth = 120;

// The right side of the split layout while no conversation is open: the brand art and "select a
// conversation" on the winter backdrop.
Gtk::Widget* placeholder(const widgets::BlocksState& blocks) {
  const bool winter = widgets::winterOn(&blocks);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  column->set_valign(Gtk::ALIGN_CENTER);
  column->set_halign(Gtk::ALIGN_CENTER);
  auto* art = Gtk::make_managed<widgets::ZuntArt>(kArtWidth, false, std::nullopt, true, &blocks);
  art->set_name("home-placeholder-art");
  art->set_halign(Gtk::ALIGN_CENTER);
  column->pack_start(*art, Gtk::PACK_SHRINK);
  auto* text = Gtk::make_managed<Gtk::Label>(l10n::tr("select_conversation"));
  text->get_style_context()->add_class("body-large");
  text->get_style_context()->add_class("secondary-text");
  auto* chip = Gtk::make_managed<widgets::WinterChip>(winter, *text);
  chip->set_halign(Gtk::ALIGN_CENTER);
  column->pack_start(*chip, Gtk::PACK_SHRINK);
  auto* backdrop = new widgets::WinterBackdrop(winter, *column);
  backdrop->set_name("home-placeholder");
  backdrop->show_all();
  return backdrop;
}

}  // namespace

bool addHomeStyle(const char* css) {
  auto provider = Gtk::CssProvider::create();
  try {
    provider->load_from_data(css);
  } catch (const Glib::Error&) {
    return false;
  }
  // Above the theme's own stylesheet, which styles every button and label.
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  return true;
}

ChatRowActions chatRowActions(state::AppState& state, const ChatRouting& routing) {
  ChatRowActions actions;
  // The page that asked is replaced by the navigation: after its event.
  actions.go = [go = routing.go](const std::string& to) {
    if (go) Glib::signal_idle().connect_once([go, to] { go(to); });
  };
  actions.push = routing.push;
  actions.pickMuteDuration = [](Gtk::Widget& context) { return pickMuteDuration(context); };
  actions.clearChat = [&state](Gtk::Widget& context, std::int64_t id) { return clearChat(context, state, id); };
  actions.deleteChat = [&state](Gtk::Widget& context, std::int64_t id) { return deleteChat(context, state, id); };
  actions.toggleBlock = [&state](Gtk::Widget& context, std::int64_t userId, std::string name) {
    return toggleBlock(context, state, userId, std::move(name));
  };
  return actions;
}

FixedWidthBox::FixedWidthBox(Gtk::Widget& child, int width) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), width_(width) {
  pack_start(child, Gtk::PACK_EXPAND_WIDGET);
  // A child that asks to expand (a banner does) would otherwise share the row's extra width.
  set_hexpand(false);
}

void FixedWidthBox::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = width_; }

void FixedWidthBox::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  minimum = natural = width_;
}

WindowLayoutBox::WindowLayoutBox() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  signal_size_allocate().connect([this](Gtk::Allocation&) {
    Gtk::Widget* top = get_toplevel();
    if (top == nullptr || !top->get_is_toplevel()) return;
    const int width = top->get_allocated_width(), height = top->get_allocated_height();
    if (width == width_ && height == height_) return;
    // Switching layouts changes sizes: not inside the allocation itself.
    idle_.disconnect();
    idle_ = Glib::signal_idle().connect([this, width, height] {
      layoutFor(width, height);
      return false;
    });
  });
}

WindowLayoutBox::~WindowLayoutBox() { idle_.disconnect(); }

void WindowLayoutBox::layoutFor(int width, int height) {
  width_ = width;
  height_ = height;
  laidOut_ = true;
  build();
}

void WindowLayoutBox::follow() {
  if (!laidOut_) return;
  build();
  if (shell_) shell_->refresh();
}

void WindowLayoutBox::on_hierarchy_changed(Gtk::Widget* previousToplevel) {
  Gtk::Box::on_hierarchy_changed(previousToplevel);
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  if (window == nullptr) return;
  int width = 0, height = 0;
  if (window->get_realized()) {
    width = window->get_allocated_width();
    height = window->get_allocated_height();
  } else {
    window->get_size(width, height);
  }
  if (laidOut_ && width == width_ && height == height_) return;
  layoutFor(width, height);
}

HomeScreen::HomeScreen(state::AppState& state, std::optional<std::int64_t> id, bool assistant, ChatRouting routing)
    : state_(state),
      id_(id),
      assistant_(assistant),
      routing_(std::move(routing)),
      blocks_(widgets::blocksStateOf(state)),
      observer_(state, *this, [this] { follow(); }) {
  set_name("home-screen");
}

HomeScreen::~HomeScreen() {
  // GTK may have taken this box apart already (a managed page): only what is owned here goes,
  // the shell first, with the column it was given.
  shell_.reset();
  chat_.reset();
  pane_.reset();
  locked_.reset();
  side_.reset();
}

bool HomeScreen::idLocked() const {
  if (!id_ || !state_.isLocked(*id_)) return false;
  // A chat just locked from its own screen while the locked area stayed closed stays shown there
  // until the user leaves it or the area closes again.
  return !(chat_ && chat_->keptOpen());
}


void HomeScreen::clear() {
  for (Gtk::Widget* child : get_children()) remove(*child);
  shell_.reset();
  chat_.reset();
  pane_.reset();
  locked_.reset();
  side_.reset();
}

void HomeScreen::build() {
  layout_ = homeLayout(id_, idLocked(), assistant_, width_, height_);
  if (built_ == layout_) return;
  built_ = layout_;
  // A resize that swaps one list for another (side by side and alone) keeps what was selected: a
  // new pane starts without selection, the person did not leave the list.
  const bool hadPane = pane_ != nullptr;
  std::optional<std::set<std::int64_t>> selection = state_.chatSelection;
  clear();
  const ChatRowActions actions = chatRowActions(state_, routing_);
  const auto inShell = [this](Gtk::Widget* body) {
    shell_ = std::make_unique<AppShell>(state_, routing_.go, ShellSection::chats, body);
    pack_start(*shell_, Gtk::PACK_EXPAND_WIDGET);
  };
  switch (layout_) {
    case HomeLayout::locked:
      locked_ = std::make_unique<LockedChatsScreen>(state_, id_, routing_);
      pack_start(*locked_, Gtk::PACK_EXPAND_WIDGET);
      break;
    case HomeLayout::split: {
      pane_ = std::make_unique<ConversationListPane>(state_, id_, actions);
      auto* row = new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL);
      row->pack_start(*Gtk::make_managed<FixedWidthBox>(*pane_, kPaneWidth), Gtk::PACK_SHRINK);
      row->pack_start(*Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_VERTICAL), Gtk::PACK_SHRINK);
      if (assistant_) {
        side_ = std::make_unique<widgets::AssistantView>(false);
      } else if (id_) {
        // Keyed by the id: another conversation is another page, so a fresh view.
        chat_ = std::make_unique<ChatView>(state_, *id_, false, routing_);
      } else {
        side_.reset(placeholder(blocks_));
      }
      row->pack_start(chat_ ? static_cast<Gtk::Widget&>(*chat_) : *side_, Gtk::PACK_EXPAND_WIDGET);
      inShell(row);
      break;
    }
    case HomeLayout::assistantPage:
      side_ = std::make_unique<widgets::AssistantView>(true);
      pack_start(*side_, Gtk::PACK_EXPAND_WIDGET);
      break;
    case HomeLayout::pane: {
      pane_ = std::make_unique<ConversationListPane>(state_, std::nullopt, actions);
      auto* body = new Gtk::Box(Gtk::ORIENTATION_VERTICAL);
      body->pack_start(*pane_, Gtk::PACK_EXPAND_WIDGET);
      inShell(body);
      break;
    }
    case HomeLayout::chat:
      chat_ = std::make_unique<ChatView>(state_, *id_, true, routing_);
      pack_start(*chat_, Gtk::PACK_EXPAND_WIDGET);
      break;
  }
  if (hadPane && pane_ && selection) state_.selectChats(std::move(selection));
  show_all();
}

bool HomeScreen::onBackRequest() {
  if (pane_ && pane_->handleBack()) return true;
  if (chat_) return chat_->onBackRequest();
  if (locked_ && locked_->chat()) return locked_->chat()->onBackRequest();
  return false;
}

}  // namespace zunt::screens
