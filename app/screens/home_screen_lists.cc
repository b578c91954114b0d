/*
 * Builds the secondary chat lists and the locked section around one of them. A list page's
 * `listRows` names its rows by string keys; `refresh` turns these into typed rows for the windowed
 * list, which calls back into `create` for a widget and `bind` for its content. The concrete pages
 * call `refresh` at the end of their own constructors, since a virtual call from the base
 * constructor would not reach their `listRows`. `LockedChatsScreen` picks gate, list, chat or
 * split from the lock state, the route's chat and the window's size, and rebuilds when that choice
 * changes.
 */
#include "screens/home_screen_lists.h"

#include <glibmm/main.h>
#include <gtkmm/menu.h>
#include <gtkmm/separator.h>
#include <gtkmm/window.h>

#include "l10n/tr.h"
#include "screens/app_shell.h"
#include "screens/home_screen_footer.h"
#include "screens/shell_layout.h"
#include "state/app_state.h"
#include "toolkit/icon.h"
#include "widgets/chat_lock.h"
#include "widgets/chat_look.h"
#include "widgets/dialogs.h"
#include "widgets/icon_menu_item.h"
#include "widgets/settings_kit.h"

namespace zunt::screens {

namespace {

enum Kind { kChat, kNote, kFooter };

constexpr int kPaneWidth = 360;
constexpr int kOpenLockSize = 72;

// Sorts by the key's form: "chat-42" is a chat, "footer" the footer, and any other key a note.
// `refresh` and `bind` both use it, so the kind a widget was created for matches the one it is
// bound as.
int kindOf(const std::string& key) {
  if (key.rfind("chat-", 0) == 0) return kChat;
  return key == "footer" ? kFooter : kNote;
}

// The right side of the locked section's split layout while no chat is open.
Gtk::Widget* lockedPlaceholder() {
  // Returned without an owner: the caller takes it into `side_`. The icon and the label are
  // managed and go with the column.
  auto* column = new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16);
  column->set_name("locked-placeholder");
  column->set_valign(Gtk::ALIGN_CENTER);
  column->set_halign(Gtk::ALIGN_CENTER);
  auto* icon = Gtk::make_managed<toolkit::Icon>("lock_open", kOpenLockSize);
  icon->get_style_context()->add_class("primary-icon");
  column->pack_start(*icon, Gtk::PACK_SHRINK);
  auto* text = Gtk::make_managed<Gtk::Label>(l10n::tr("select_conversation"));
  text->get_style_context()->add_class("body-large");
  column->pack_start(*text, Gtk::PACK_SHRINK);
  column->show_all();
  return column;
}

void ensureStyle() {
  // Shared by all list pages, so the rules are added to the screen once; a failed attempt leaves
  // it false and the next page tries again.
  static bool done = false;
  if (!done) done = addHomeStyle(".primary-icon { color: @primary; } .locked-title-rail { font-weight: 700; }");
}

}  // namespace

// ---- the list page ----

SideChatList::SideChatList(state::AppState& state, std::optional<std::int64_t> openId, ChatRouting routing)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      state_(state),
      openId_(openId),
      routing_(std::move(routing)),
      blocks_(widgets::blocksStateOf(state)),
      actions_(chatRowActions(state, routing_)),
      observer_(state, *this, [this] { refresh(); }) {
  ensureStyle();
  get_style_context()->add_class("background");
  pack_start(bar_, Gtk::PACK_SHRINK);
  list_ = std::make_unique<toolkit::WindowedList>(
      toolkit::WindowedList::Origin::top,
      toolkit::WindowedList::Delegate{[this](int kind) { return create(kind); },
                                      [this](Gtk::Widget& w, const std::string& key) { bind(w, key); }},
      state.clock());
  list_->set_vexpand(true);
  atk_object_set_role(list_->get_accessible()->gobj(), ATK_ROLE_LIST);
  pack_start(*list_, Gtk::PACK_EXPAND_WIDGET);
  empty_.set_name("side-list-empty");
  empty_.get_style_context()->add_class("body-large");
  empty_.get_style_context()->add_class("secondary-text");
  empty_.set_line_wrap(true);
  empty_.set_justify(Gtk::JUSTIFY_CENTER);
  empty_.set_vexpand(true);
  // Keeps a show_all on the surrounding page from revealing this text next to the list; `refresh`
  // decides when it is seen.
  empty_.set_no_show_all(true);
  pack_start(empty_, Gtk::PACK_EXPAND_WIDGET);
}

SideChatList::~SideChatList() {
  // The rows refer to this page: they go first.
  if (list_) list_->setRows({});
}

void SideChatList::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  Gtk::Widget* top = get_toplevel();
  // The window's height counts, not the page's, which is only the fallback outside a window. A
  // change of width alone ends at the next line and schedules nothing.
  const int height = top && top->get_is_toplevel() ? top->get_allocated_height() : allocation.get_height();
  if (height == height_) return;
  height_ = height;
  // The footer's place follows the window's height: not inside the allocation itself.
  Glib::signal_idle().connect_once([this, alive = std::weak_ptr<bool>(aliveToken())] {
    // The page may be destroyed before the idle turn comes. The weak token does not keep it alive,
    // and both a freed token and one set to false stop the call.
    if (alive.lock() && *alive.lock()) refresh();
  });
}

void SideChatList::refresh() {
  // Each refresh gives its rows a new number, so a row with an unchanged key still differs from
  // its predecessor when its chat's data may have changed.
  ++generation_;
  Gtk::Widget* top = get_toplevel();
  const int height = top && top->get_is_toplevel() ? top->get_allocated_height() : 800;
  // Kept in the member because `bind` reads `noteKey` from it later, when the list asks for the
  // note row.
  rows_ = listRows(height);
  std::vector<toolkit::WindowedList::Row> rows;
  for (const auto& key : rows_.keys) rows.push_back({key, kindOf(key), generation_});
  list_->setRows(std::move(rows));
  list_->set_visible(!rows_.emptyKey);
  empty_.set_text(rows_.emptyKey ? l10n::tr(*rows_.emptyKey) : "");
  empty_.set_visible(rows_.emptyKey.has_value());
  // The pinned footer is made or dropped only when its place changes, so repeated refreshes keep
  // the same widget. It is taken out of the box before its owner destroys it.
  if (rows_.footerPinned && !pinned_) {
    pinned_ = std::make_unique<E2EEFooter>(state_, true);
    pack_end(*pinned_, Gtk::PACK_SHRINK);
    pinned_->show();
  } else if (!rows_.footerPinned && pinned_) {
    remove(*pinned_);
    pinned_.reset();
  }
}

std::unique_ptr<Gtk::Widget> SideChatList::create(int kind) {
  if (kind == kChat) {
    // The chat text size scales the rows.
    auto* tile = Gtk::make_managed<ConversationTile>(state_, &blocks_, actions_);
    auto scale = std::make_unique<widgets::ChatTextScale>(*tile, std::nullopt, &blocks_);
    scale->show_all();
    return scale;
  }
  // Notes and footers start as the same empty box; `bind` fills it by key.
  return std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
}

void SideChatList::bind(Gtk::Widget& widget, const std::string& key) {
  const int kind = kindOf(key);
  if (kind == kChat) {
    // The casts rely on `create`: a chat row is a text scale whose only child is the tile.
    auto& scale = static_cast<widgets::ChatTextScale&>(widget);
    auto* tile = static_cast<ConversationTile*>(scale.get_child());
    // Skips the five characters of "chat-", so "chat-42" gives 42. The rest must be an integer, as
    // `stoll` throws otherwise.
    const std::int64_t id = std::stoll(key.substr(5));
    // No selection in these lists: the sheet offers no "select" either.
    tile->bind(id, openId_ == id, std::nullopt, nullptr, nullptr);
    return;
  }
  auto& box = static_cast<Gtk::Box&>(widget);
  // A box bound before still holds its former content, which would otherwise stay above the new
  // one.
  for (Gtk::Widget* child : box.get_children()) {
    box.remove(*child);
    delete child;
  }
  if (kind == kFooter) {
    box.pack_start(*new E2EEFooter(state_, false), Gtk::PACK_SHRINK);
  } else {
    auto* note = new Gtk::Label(l10n::tr(rows_.noteKey));
    note->set_name("side-list-note");
    note->get_style_context()->add_class("body-small");
    note->get_style_context()->add_class("secondary-text");
    note->set_line_wrap(true);
    note->set_justify(Gtk::JUSTIFY_CENTER);
    note->property_margin() = 24;
    box.pack_start(*note, Gtk::PACK_SHRINK);
  }
  // Nothing else keeps a pointer to the new child, so the box becomes its owner.
  for (Gtk::Widget* child : box.get_children()) Gtk::manage(child);
  box.show_all();
}

// ---- locked ----

LockedChatsPane::LockedChatsPane(state::AppState& state, std::optional<std::int64_t> openId, bool railLayout,
                                 ChatRouting routing)
    : SideChatList(state, openId, std::move(routing)) {
  set_name("locked-chats-pane");
  bar_.setTitle(l10n::tr("locked_chats"));
  if (railLayout) bar_.titleLabel().get_style_context()->add_class("locked-title-rail");
  if (!railLayout) {
    // `go` comes from the member, as the constructor's parameter has been moved into the base. The
    // closures hold copies and never touch the pane, which the navigation may destroy.
    bar_.setBack([go = routing_.go] {
      if (go) Glib::signal_idle().connect_once([go] { go("/"); });
    }, widgets::backTooltip());
  }
  auto& more = bar_.addAction("more_vert", l10n::tr("more_actions"), nullptr);
  more.set_name("locked-menu");
  more.signal_clicked().connect([this, &more] {
    auto* menu = Gtk::make_managed<Gtk::Menu>();
    menu->get_style_context()->add_class("chat-list-menu");
    auto& item = widgets::iconMenuItem("code", "pin", l10n::tr("lock_code_change"));
    item.signal_activate().connect([this, alive = std::weak_ptr<bool>(aliveToken())] {
      // After the menu has closed.
      Glib::signal_idle().connect_once([this, alive] {
        if (alive.lock() && *alive.lock()) engine::spawn(changeCode(), "lock code change");
      });
    });
    menu->append(item);
    menu->show_all();
    menu->attach_to_widget(more);
    menu->popup_at_widget(&more, Gdk::GRAVITY_SOUTH_EAST, Gdk::GRAVITY_NORTH_EAST, nullptr);
  });
  list().get_accessible()->set_name(l10n::tr("locked_chats"));
  refresh();
}

engine::Task<void> LockedChatsPane::changeCode() {
  // The token is copied before the first suspension, so it can still be read after the pane is
  // gone. Once the identity check returns, no member may be used until it has been tested.
  const std::shared_ptr<bool> alive = aliveToken();
  if (!co_await widgets::verifyIdentity(*this, state_)) co_return;
  if (!*alive) co_return;
  co_await widgets::changeLockCode(*this, state_);
}

SideListRows LockedChatsPane::listRows(int height) const { return lockedListRows(state_, height); }

LockedChatsScreen::LockedChatsScreen(state::AppState& state, std::optional<std::int64_t> openId, ChatRouting routing)
    : state_(state), openId_(openId), routing_(std::move(routing)), observer_(state, *this, [this] { follow(); }) {
  set_name("locked-chats-screen");
}

LockedChatsScreen::~LockedChatsScreen() {
  // GTK may have taken this box apart already (a managed page): only what is owned here goes,
  // the shell first, with the column it was given.
  shell_.reset();
  chat_.reset();
  pane_.reset();
  gate_.reset();
  side_.reset();
}

void LockedChatsScreen::clear() {
  // The children are detached while their owners still hold them; then the shell goes before the
  // parts placed inside it.
  for (Gtk::Widget* child : get_children()) remove(*child);
  shell_.reset();
  gate_.reset();
  chat_.reset();
  pane_.reset();
  side_.reset();
}

void LockedChatsScreen::build() {
  layout_ = lockedLayout(state_.locksOpen, openId_, width_, height_);
  const bool rail = railLayout(width_, height_);
  // The gate and the list differ with the rail (the back button, the title); the chat alone not.
  const std::pair<LockedLayout, bool> key{layout_, layout_ == LockedLayout::chat ? false : rail};
  // State notifications also lead here, and an unchanged key keeps the widgets and what they hold.
  // With the chat alone, a rail that comes or goes gives {chat, false} both times and the view
  // stays; at the gate the pair changes and the page is rebuilt.
  if (built_ == key) return;
  built_ = key;
  clear();
  const auto inShell = [this](Gtk::Widget& content) {
    // The shell manages the box it is given, so the content goes into a fresh one and stays owned
    // by this screen.
    auto* body = new Gtk::Box(Gtk::ORIENTATION_VERTICAL);
    body->pack_start(content, Gtk::PACK_EXPAND_WIDGET);
    shell_ = std::make_unique<AppShell>(state_, routing_.go, ShellSection::locked, body);
    pack_start(*shell_, Gtk::PACK_EXPAND_WIDGET);
  };
  switch (layout_) {
    case LockedLayout::gate: {
      // Stays empty with the rail, so the gate gets no way back of its own.
      std::function<void()> back;
      if (!rail) {
        back = [go = routing_.go] {
          if (go) Glib::signal_idle().connect_once([go] { go("/"); });
        };
      }
      gate_ = std::make_unique<widgets::LockedGate>(state_, l10n::tr("locked_chats"), back, routing_.route);
      if (rail) {
        inShell(*gate_);
      } else {
        pack_start(*gate_, Gtk::PACK_EXPAND_WIDGET);
      }
      break;
    }
    case LockedLayout::split: {
      // Always the rail form here: a bold title and no back button.
      pane_ = std::make_unique<LockedChatsPane>(state_, openId_, true, routing_);
      auto* row = new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL);
      row->pack_start(*Gtk::make_managed<FixedWidthBox>(*pane_, kPaneWidth), Gtk::PACK_SHRINK);
      row->pack_start(*Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_VERTICAL), Gtk::PACK_SHRINK);
      if (openId_) {
        chat_ = std::make_unique<ChatView>(state_, *openId_, false, routing_);
      } else {
        side_.reset(lockedPlaceholder());
      }
      // After `clear` exactly one of the two is set, so the dereference of `side_` holds whenever
      // there is no chat.
      row->pack_start(chat_ ? static_cast<Gtk::Widget&>(*chat_) : *side_, Gtk::PACK_EXPAND_WIDGET);
      shell_ = std::make_unique<AppShell>(state_, routing_.go, ShellSection::locked, row);
      pack_start(*shell_, Gtk::PACK_EXPAND_WIDGET);
      break;
    }
    case LockedLayout::pane:
      // No chat is open beside this list, so no row is marked as the open one.
      pane_ = std::make_unique<LockedChatsPane>(state_, std::nullopt, rail, routing_);
      if (rail) {
        inShell(*pane_);
      } else {
        pack_start(*pane_, Gtk::PACK_EXPAND_WIDGET);
      }
      break;
    case LockedLayout::chat:
      // Relies on `lockedLayout` choosing this case only when the route has a chat; the id is read
      // unchecked.
      chat_ = std::make_unique<ChatView>(state_, *openId_, true, routing_);
      pack_start(*chat_, Gtk::PACK_EXPAND_WIDGET);
      break;
  }
  show_all();
}

// ---- archived ----

ArchivedChatsScreen::ArchivedChatsScreen(state::AppState& state, ChatRouting routing)
    : SideChatList(state, std::nullopt, std::move(routing)) {
  set_name("archived-chats-screen");
  bar_.setTitle(l10n::tr("archived_chats"));
  bar_.setBack([go = routing_.go] {
    if (go) Glib::signal_idle().connect_once([go] { go("/"); });
  }, widgets::backTooltip());
  list().get_accessible()->set_name(l10n::tr("archived_chats"));
  refresh();
}

// The height is ignored, so a resize rebinds the same rows and moves nothing.
SideListRows ArchivedChatsScreen::listRows(int) const { return archivedListRows(state_); }

}  // namespace zunt::screens
