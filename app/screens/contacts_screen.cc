/*
 * Draws the contacts page: two windowed lists, contacts and requests, under a header, a search
 * entry and a tab bar, with a selection mode that swaps the header buttons and raises action
 * pills. State notifications, keystrokes, tab and selection changes lead to
 * ContactsScreen::refresh, which recomputes both views and hands them to the tabs' show. A show
 * stores its view, then sets keyed rows with revisions; the list calls back into create and bind,
 * which look the key up in that stored view. User actions run through closures into coroutines
 * that wait on dialogs and on the state.
 */
#include "screens/contacts_screen.h"

#include <atkmm/object.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/menu.h>
#include <gtkmm/separatormenuitem.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "l10n/tr.h"
#include "screens/app_shell.h"
#include "screens/chat_settings_pages.h"
#include "screens/page_refresh.h"
#include "state/app_state.h"
#include "state/device_settings.h"
#include "toolkit/motion.h"
#include "widgets/badges.h"
#include "widgets/chat_list_parts.h"
#include "widgets/chat_stand_ins.h"
#include "widgets/context_sheet.h"
#include "widgets/dialogs.h"
#include "widgets/icon_menu_item.h"
#include "widgets/page_body.h"
#include "widgets/season_stand_ins.h"
#include "widgets/stand_ins.h"
#include "widgets/winter_stand_ins.h"

namespace zunt::screens {

engine::Task<void> openChatWith(Gtk::Widget& context, state::AppState& state, std::int64_t userId,
                                std::function<void(const std::string&)> go) {
  // Taken before the wait, so that a session which ends while the chat is being opened is noticed
  // afterwards and the answer of the old one leads nowhere.
  const state::AppState::SessionToken session = state.sessionToken();
  auto mounted = std::make_shared<widgets::MountedView>(context);
  const std::optional<std::int64_t> id = co_await widgets::runAction(context, state.openDirect(userId));
  // Four ways to end without navigating: no chat id came back, the session changed, the asking
  // view left the screen, or no route callback was given. Past this line a chat id of 42 becomes
  // "/c/42".
  if (!id || !session.current() || !mounted->mounted() || !go) co_return;
  go("/c/" + std::to_string(*id));
}

namespace {

// Room left under the rows for the pills while a tab's selection is open.
constexpr int kPillsRoom = 88;
// A finger's horizontal swipe faster than this (px/s) changes the tab.
constexpr int kTabsSwipeVelocity = 300;

// The colours are named ones that the theme has to define. The class names here must match those
// added in centredNote, buildTabBar, openHeaderMenu and the constructor.
const char* kContactsCss =
    ".contacts-search { border-radius: 28px; border: none; box-shadow: none; min-height: 44px;"
    " background-color: @surface_container_highest; padding-left: 14px; padding-right: 14px; }"
    ".contacts-tab { border: none; border-radius: 0; background: none; box-shadow: none; min-height: 44px;"
    " border-bottom: 3px solid transparent; color: @on_surface_variant; }"
    ".contacts-tab.current { border-bottom-color: @primary; color: @primary; }"
    ".contacts-tabs { border-bottom: 1px solid @outline_variant; }"
    ".contacts-note { color: @on_surface_variant; }"
    ".contacts-menu { border-radius: 22px; }"
    ".blocked-title { color: @error; }"
    ".blocked-divider { background-color: @outline_variant; min-height: 1px; }";

void styleOnce() {
  static bool done = false;
  if (done) return;
  auto provider = Gtk::CssProvider::create();
  try {
    provider->load_from_data(kContactsCss);
  } catch (const Glib::Error&) {
    // The theme's colours are not defined yet: GTK's look until the next screen.
    return;
  }
  // Set after the load has succeeded, so a failed load is tried again by the next screen, while a
  // successful one adds the provider to the display a single time.
  done = true;
  // One step above the application priority, so these rules win over those of a provider added at
  // the plain application priority.
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

// The kind decides which widget class create makes, and bind casts by the row's key; a row's key
// and kind must therefore agree. Here kContact goes with "contact-" keys and a ContactRow, and the
// other kinds with a plain box.
enum ContactKind { kSpacer, kNote, kEmpty, kContact, kBlocked };
// The same pairing for the requests list: kIncoming and kOutgoing share the tile class, the rest
// are plain boxes.
enum RequestKind { kRequestSpacer, kRequestNote, kTitle, kIncoming, kOutgoing };

// Turns a row's visible text into its revision: equal text gives an equal number, and the row is
// then left as it is.
std::uint64_t hashOf(const std::string& text) { return std::hash<std::string>{}(text); }

api::Time nowOf(engine::Clock& clock) { return std::chrono::time_point_cast<std::chrono::microseconds>(clock.now()); }

// The label is managed, so the container it is packed into owns it. `name` is the widget name, not
// something the user reads.
Gtk::Label* centredNote(const std::string& text, const std::string& name) {
  auto* note = Gtk::make_managed<Gtk::Label>(text);
  note->set_name(name);
  note->set_line_wrap(true);
  note->set_justify(Gtk::JUSTIFY_CENTER);
  note->get_style_context()->add_class("body-large");
  note->get_style_context()->add_class("contacts-note");
  note->property_margin() = 32;
  return note;
}

// The outcome is shown by the message bar alone.
engine::Task<void> dropResult(engine::Task<bool> task) { co_await std::move(task); }

}  // namespace

// ---- _ContactsTab ----

_TabList::_TabList(const char* name, const std::string& spokenName, const widgets::BlocksState* blocks,
                   engine::Clock& clock)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      blocks_(blocks),
      clock_(clock),
      list_(toolkit::WindowedList::Origin::top,
            toolkit::WindowedList::Delegate{[this](int kind) { return create(kind); },
                                            [this](Gtk::Widget& w, const std::string& key) { bind(w, key); }},
            clock) {
  // No rows are set here: the delegate's lambdas lead to the derived tab's create and bind, and
  // that part of the object does not exist until this constructor has finished.
  set_name(name);
  list_.get_accessible()->set_name(spokenName);
  list_.get_accessible()->set_role(Atk::ROLE_LIST);
  list_.set_vexpand(true);
  pack_start(list_, Gtk::PACK_EXPAND_WIDGET);
  list_.show();
}

_TabList::~_TabList() {
  // The list is a member and not a managed child, so it is taken out before its own destructor
  // runs. When gobj() is null GTK has already torn this box down and there is nothing to remove it
  // from.
  if (gobj() != nullptr) remove(list_);
}

_ContactsTab::_ContactsTab(const widgets::BlocksState* blocks, Actions actions, engine::Clock& clock)
    : _TabList("contacts-tab-view", l10n::tr("contacts"), blocks, clock), actions_(std::move(actions)) {}

// Rebuilds the tab from a new view. `selected` is none outside selection mode, and an empty set
// while selecting with nothing ticked; the two give different rows.
void _ContactsTab::show(ContactsTabView view, const std::optional<std::set<std::int64_t>>& selected,
                        int pillsRoom) {
  view_ = std::move(view);
  selected_ = selected;
  pillsRoom_ = pillsRoom;
  ++generation_;
  byId_.clear();
  // The map points into view_.rows, so it has to be filled after the move into view_ and again at
  // each show. A pointer kept from an earlier show would dangle.
  for (const api::UserInfo& user : view_.rows) byId_.emplace(user.id, &user);
  // The section is made the first time a view asks for it and then kept, so the users it has
  // fetched survive later shows.
  if (view_.blockedSection && !blocked_ && actions_.makeBlocked) blocked_ = actions_.makeBlocked();
  if (!view_.blockedSection && blocked_) {
    // One of the list's boxes may still hold the section; it leaves that box before it is
    // destroyed.
    if (Gtk::Container* parent = blocked_->get_parent()) parent->remove(*blocked_);
    blocked_.reset();
  }
  // The way a state notification reaches the section: the screen's refresh calls show, and show
  // calls this.
  if (blocked_) blocked_->refresh();

  std::vector<toolkit::WindowedList::Row> rows;
  // A row is a key, a kind and a revision. Fixed content carries a constant revision and so is not
  // bound again by later shows.
  rows.push_back({"top", kSpacer, 1});
  switch (view_.content) {
    case ContactsTabView::Content::noResults: rows.push_back({"no-results", kNote, 1}); break;
    case ContactsTabView::Content::empty: rows.push_back({"contacts-empty", kEmpty, 1, false, true}); break;
    case ContactsTabView::Content::list: {
      if (view_.noContacts) rows.push_back({"no-contacts", kNote, 1});
      for (const api::UserInfo& user : view_.rows) {
        // Rebound only when what the row shows changed.
        std::string look = user.displayName;
        // The line breaks keep neighbouring fields apart: without them the name "ab" with user
        // name "c" would look the same as "a" with "bc".
        look += '\n' + user.username + '\n' + user.status + '\n' + std::to_string(user.avatarVersion);
        // An unknown presence counts as offline.
        look += user.online.value_or(false) ? "\no" : "\n";
        // Counted in microseconds, 60000000 is one minute, so a change within the same minute
        // leaves the row alone: 119999999 gives 1 and 120000000 gives 2.
        if (user.lastSeenAt) look += std::to_string(user.lastSeenAt->time_since_epoch().count() / 60000000);
        // Three states: no selection, ticked, not ticked. Opening or closing the selection
        // therefore changes the look of each contact row and binds it again, which is what shows
        // or hides the ticks.
        look += selected_ ? (selected_->contains(user.id) ? "\n+" : "\n-") : "\n";
        look += '\n' + user.badge;  // a contact's level is its own badge
        // The id travels in the key, as in "contact-42", and bind parses it back from there.
        rows.push_back({"contact-" + std::to_string(user.id), kContact, hashOf(look)});
      }
      // The section draws its own content, so the row has nothing to hash; blockedChanged raises
      // this number when the list has to take the row as changed.
      if (blocked_) rows.push_back({"blocked", kBlocked, blockedRevision_, true});
      break;
    }
  }
  // A constant revision is enough because the room is either 0, which adds no row, or the one
  // height kPillsRoom.
  if (pillsRoom_ > 0) rows.push_back({"pills-room", kSpacer, 2});
  list().setRows(std::move(rows));
}

// Called when the blocked section's rows changed. The higher revision marks its row as changed,
// and the show that follows hands that to the list.
void _ContactsTab::blockedChanged() {
  ++blockedRevision_;
  // Passes a copy of the view, since show moves its argument into view_ and would otherwise be
  // moving view_ into itself.
  show(ContactsTabView(view_), selected_, pillsRoom_);
}

// Makes an empty widget for a kind; the content comes with bind. Widgets are pooled, so what is
// made here may serve several keys in turn.
std::unique_ptr<Gtk::Widget> _ContactsTab::create(int kind) {
  switch (kind) {
    case kContact: return std::make_unique<ContactRow>(blocks_, actions_.row, clock_);
    default: return std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  }
}

// Fills a widget for one key from the view stored by show. Since the widget may have served
// another row before, each branch sets whatever an earlier use could have left behind.
void _ContactsTab::bind(Gtk::Widget& widget, const std::string& key) {
  if (key.rfind("contact-", 0) == 0) {
    // "contact-" has 8 characters, so "contact-42" leaves "42". The conversion throws on text that
    // is not a number, so keys with this prefix must end in an id.
    const std::int64_t id = std::stoll(key.substr(8));
    const auto found = byId_.find(id);
    // A key the current view no longer knows leaves the widget untouched.
    if (found == byId_.end()) return;
    const api::UserInfo& user = *found->second;
    std::optional<bool> selected;
    if (selected_) selected = selected_->contains(id);
    // The subtitle is worked out at binding time from the clock, not when the view was built.
    static_cast<ContactRow&>(widget).bind(user, selected, contactSubtitle(user, nowOf(clock_)));
    return;
  }
  auto& box = static_cast<Gtk::Box&>(widget);
  if (key == "blocked") {
    // Already in this box: taking it out and putting it back would gain nothing.
    if (blocked_ && blocked_->get_parent() == &box) return;
    for (Gtk::Widget* child : box.get_children()) {
      if (child == blocked_.get()) continue;
      box.remove(*child);
      delete child;
    }
    if (!blocked_) return;
    // A widget can have one parent at a time, and the section may still sit in the box it was
    // bound to before.
    if (Gtk::Container* parent = blocked_->get_parent()) parent->remove(*blocked_);
    box.pack_start(*blocked_, Gtk::PACK_SHRINK);
    blocked_->show();
    return;
  }
  // A pooled box may still hold the blocked section of another time: it is the screen's.
  if (blocked_ && blocked_->get_parent() == &box) box.remove(*blocked_);
  clearBox(box);
  if (key == "top") {
    box.set_size_request(-1, 4);
  } else if (key == "pills-room") {
    box.set_size_request(-1, pillsRoom_);
  } else if (key == "no-results") {
    // -1 gives the height back to the content, in case the box carries the fixed height of a
    // spacer.
    box.set_size_request(-1, -1);
    box.pack_start(*centredNote(l10n::tr("no_results"), "no-results"), Gtk::PACK_SHRINK);
  } else if (key == "no-contacts") {
    box.set_size_request(-1, -1);
    box.pack_start(*centredNote(l10n::tr("no_contacts"), "no-contacts"), Gtk::PACK_SHRINK);
  } else if (key == "contacts-empty") {
    box.set_size_request(-1, -1);
    auto* empty = Gtk::make_managed<widgets::WinterEmpty>("person_add", l10n::tr("contacts_empty_title"),
                                                          l10n::tr("contacts_empty_help"));
    empty->set_name("contacts-empty");
    empty->set_valign(Gtk::ALIGN_CENTER);
    // Expands to the height the row is given, so that the centred alignment puts the block in the
    // middle and not at the top.
    empty->set_vexpand(true);
    box.pack_start(*empty, Gtk::PACK_EXPAND_WIDGET);
  }
  // New GTK 3 widgets start hidden, so the children just packed need this to appear.
  box.show_all();
}

// ---- _RequestsTab ----

_RequestsTab::_RequestsTab(const widgets::BlocksState* blocks, Actions actions, engine::Clock& clock)
    : _TabList("requests-tab-view", l10n::tr("requests"), blocks, clock), actions_(std::move(actions)) {}

// Stores the view and sets the rows as the contacts tab does, but gives the request tiles a fresh
// revision each time instead of a hash of their look.
void _RequestsTab::show(RequestsTabView view, const std::optional<std::set<std::int64_t>>& selected,
                        int pillsRoom) {
  view_ = std::move(view);
  selected_ = selected;
  pillsRoom_ = pillsRoom;
  ++generation_;
  // Tiles show texts of the moment (a sending time): bound again at every refresh.
  const std::uint64_t revision = generation_;
  std::vector<toolkit::WindowedList::Row> rows;
  rows.push_back({"top", kRequestSpacer, 1});
  switch (view_.content) {
    case RequestsTabView::Content::noRequests: rows.push_back({"no-requests", kRequestNote, 1}); break;
    case RequestsTabView::Content::noResults: rows.push_back({"no-results", kRequestNote, 1}); break;
    case RequestsTabView::Content::list:
      if (!view_.incoming.empty()) {
        rows.push_back({"incoming-title", kTitle, 1});
        for (const auto& r : view_.incoming) rows.push_back({"in-" + std::to_string(r.id), kIncoming, revision});
      }
      if (!view_.outgoing.empty()) {
        // The revision switches between 1 and 2 with the selection because bind dims this title
        // while selecting; with a constant one the title would keep its old look. The incoming
        // title is not dimmed and stays at 1.
        rows.push_back({"outgoing-title", kTitle, selected_ ? 2u : 1u});
        for (const auto& r : view_.outgoing) rows.push_back({"out-" + std::to_string(r.id), kOutgoing, revision});
      }
      break;
  }
  if (pillsRoom_ > 0) rows.push_back({"pills-room", kRequestSpacer, 2});
  list().setRows(std::move(rows));
}

std::unique_ptr<Gtk::Widget> _RequestsTab::create(int kind) {
  if (kind == kIncoming || kind == kOutgoing) {
    return std::make_unique<_RequestTile>(blocks_, actions_.showProfile, clock_);
  }
  return std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
}

void _RequestsTab::bind(Gtk::Widget& widget, const std::string& key) {
  // The dash matters: "incoming-title" starts with "in" but not with "in-", and "outgoing-title"
  // not with "out-", so the titles fall through to the box branch.
  const bool incoming = key.rfind("in-", 0) == 0;
  if (incoming || key.rfind("out-", 0) == 0) {
    // Skips the prefix, 3 characters for "in-7" and 4 for "out-7", leaving "7" in both cases.
    const std::int64_t id = std::stoll(key.substr(incoming ? 3 : 4));
    const auto& list = incoming ? view_.incoming : view_.outgoing;
    const auto found = std::find_if(list.begin(), list.end(), [id](const auto& r) { return r.id == id; });
    if (found == list.end()) return;
    // A copy, because the button closures below keep the request and may run after another show
    // has replaced view_.
    const api::ContactRequest request = *found;
    auto& tile = static_cast<_RequestTile&>(widget);
    std::vector<_RequestTile::Action> actions;
    // The closure stores the bare pointer `what`, so pass string literals: the characters of a
    // temporary string would be gone by the time the button is pressed.
    const auto act = [this, request](const char* what) {
      return [this, request, what] {
        if (actions_.run) actions_.run(request, what);
      };
    };
    const std::string prefix = "request-" + std::to_string(id);
    if (incoming) {
      actions.push_back({prefix + "-decline", toolkit::ButtonStyle::outlined, l10n::tr("decline"), "", act("decline")});
      actions.push_back({prefix + "-accept", toolkit::ButtonStyle::filled, l10n::tr("accept"), "", act("accept")});
      std::optional<bool> selected;
      std::function<void()> onTap, onLongPress;
      // One gesture is set at a time: while selecting a tap toggles the request, otherwise a long
      // press starts a selection with it. The other callback stays empty.
      if (selected_) {
        selected = selected_->contains(id);
        onTap = [this, id] {
          if (actions_.onToggle) actions_.onToggle(id);
        };
      } else {
        onLongPress = [this, id] {
          if (actions_.onSelect) actions_.onSelect(id);
        };
      }
      tile.bind(prefix, request.from, incomingSubtitle(request), std::move(actions), selected, onTap, onLongPress);
      // A pooled tile may last have shown an outgoing request dimmed during a selection, so both
      // properties are set back.
      tile.set_opacity(1);
      tile.set_sensitive(true);
    } else {
      actions.push_back({prefix + "-cancel", toolkit::ButtonStyle::text, l10n::tr("cancel"), "", act("cancel")});
      actions.push_back(
          {prefix + "-resend", toolkit::ButtonStyle::outlined, l10n::tr("resend"), "notifications_active", act("resend")});
      // Outgoing requests cannot be selected. They get no selection state even while one is open,
      // so their buttons stay in place and the whole tile is made inert below.
      tile.bind(prefix, request.to, outgoingSubtitle(request, nowOf(clock_)), std::move(actions), std::nullopt, nullptr,
                nullptr);
      // Dimmed and inert while requests are selected.
      tile.set_opacity(selected_ ? 0.4 : 1);
      tile.set_sensitive(!selected_);
    }
    return;
  }
  auto& box = static_cast<Gtk::Box&>(widget);
  clearBox(box);
  // Undoes the dimming of an earlier outgoing title; the branch for that title puts it on again
  // when needed.
  box.set_opacity(1);
  box.set_sensitive(true);
  if (key == "top") {
    box.set_size_request(-1, 4);
  } else if (key == "pills-room") {
    box.set_size_request(-1, pillsRoom_);
  } else if (key == "no-requests" || key == "no-results") {
    box.set_size_request(-1, -1);
    box.pack_start(*centredNote(l10n::tr(key == "no-requests" ? "no_requests" : "no_results"), key),
                   Gtk::PACK_SHRINK);
  } else if (key == "incoming-title" || key == "outgoing-title") {
    box.set_size_request(-1, -1);
    auto* title = Gtk::make_managed<Gtk::Label>(l10n::tr(key == "incoming-title" ? "incoming_requests" : "outgoing_requests"));
    title->set_name(key);
    title->set_xalign(0);
    title->get_style_context()->add_class("title-small");
    // Lets assistive technology present the label as a heading of the requests below it.
    title->get_accessible()->set_role(Atk::ROLE_HEADING);
    title->property_margin_start() = 20;
    title->property_margin_end() = 20;
    title->property_margin_top() = 12;
    title->property_margin_bottom() = 6;
    box.pack_start(*title, Gtk::PACK_SHRINK);
    if (key == "outgoing-title" && selected_) {
      box.set_opacity(0.4);
      box.set_sensitive(false);
    }
  }
  box.show_all();
}

// ---- ContactsScreen ----

ContactsScreen::ContactsScreen(state::AppState& state, Routes routes, engine::Clock& clock)
    : state_(state), routes_(std::move(routes)), clock_(clock), blocks_(widgets::blocksStateOf(state)) {
  // Comes before the widgets are built, so that the style classes they take have their rules from
  // the first drawing on.
  styleOnce();
  set_name("contacts-screen");
  tab_ = initialContactsTab(state_);
  buildHeader();
  column_.pack_start(*header_, Gtk::PACK_SHRINK);

  search_.set_name("contacts-search");
  search_.get_style_context()->add_class("contacts-search");
  search_.set_placeholder_text(l10n::tr("search"));
  search_.get_accessible()->set_name(l10n::tr("search"));
  search_.set_icon_tooltip_text(l10n::tr("search_clear"), Gtk::ENTRY_ICON_SECONDARY);
  if (state_.device().privateKeyboard()) {
    search_.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI | Gtk::INPUT_HINT_INHIBIT_OSK);
  }
  // A keystroke changes no contact: the sorted list is kept.
  search_.signal_changed().connect([this] { refresh(false); });
  searchCap_ = std::make_unique<widgets::SnowCapped>(state_.christmas(), 6, 5.5, 22, search_);
  searchCap_->property_margin_start() = 16;
  searchCap_->property_margin_end() = 16;
  searchCap_->property_margin_top() = 4;
  searchCap_->property_margin_bottom() = 8;
  column_.pack_start(*searchCap_, Gtk::PACK_SHRINK);

  buildTabBar();
  column_.pack_start(tabBar_, Gtk::PACK_SHRINK);

  ContactRowActions rowActions;
  rowActions.toggle = [this](std::int64_t id) { _toggle(id); };
  rowActions.openChat = [this](std::int64_t id) {
    // The route changes after the event that asked.
    auto go = routes_.go;
    // Holds a copy of the route callback and not the screen, so the idle call still works if the
    // screen is destroyed before the loop gets to it.
    std::function<void(const std::string&)> later = [go](const std::string& to) {
      if (go) Glib::signal_idle().connect_once([go, to] { go(to); });
    };
    engine::spawn(openChatWith(*this, state_, id, later), "open chat");
  };
  rowActions.showProfile = [this](std::int64_t id) {
    engine::spawn(widgets::showUserProfile(*this, state_, id), "user profile");
  };
  rowActions.menu = [this](Gtk::Widget& row, const api::UserInfo& user) {
    engine::spawn(_contactMenu(row, user), "contact sheet");
  };
  // rowActions is copied here, not moved, because its showProfile is used again for the requests
  // tab. The second member is a factory which the tab calls when a view first wants the blocked
  // section.
  _ContactsTab::Actions contactActions{rowActions, [this] {
                                         _BlockedSection::Actions a;
                                         a.showProfile = [this](std::int64_t id) {
                                           engine::spawn(widgets::showUserProfile(*this, state_, id), "user profile");
                                         };
                                         a.unblock = [this](Gtk::Widget& context, std::int64_t id, std::string name) {
                                           engine::spawn(toggleBlock(context, state_, id, std::move(name)), "unblock");
                                         };
                                         // contacts_ is read when the section reports a change,
                                         // not here, where it is still empty. The first section
                                         // can be made no earlier than the refresh at the end of
                                         // this constructor, when contacts_ is set.
                                         a.changed = [this] { contacts_->blockedChanged(); };
                                         return std::make_unique<_BlockedSection>(state_, &blocks_, std::move(a));
                                       }};
  contacts_ = std::make_unique<_ContactsTab>(&blocks_, std::move(contactActions), clock_);

  _RequestsTab::Actions requestActions;
  requestActions.onToggle = [this](std::int64_t id) { _toggle(id); };
  requestActions.onSelect = [this](std::int64_t id) { _select(id); };
  requestActions.showProfile = rowActions.showProfile;
  requestActions.run = [this](const api::ContactRequest& request, const std::string& what) {
    runRequest(request, what);
  };
  requests_ = std::make_unique<_RequestsTab>(&blocks_, std::move(requestActions), clock_);

  stack_.add(*contacts_, "contacts");
  stack_.add(*requests_, "requests");
  stack_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
  stack_.set_vexpand(true);
  // A horizontal swipe of a finger changes the tab, except while selecting.
  swipe_ = Gtk::GestureSwipe::create(stack_);
  swipe_->set_touch_only(true);
  // In the capture phase the gesture sees the touch before the rows inside the stack do.
  swipe_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  swipe_->signal_swipe().connect([this](double vx, double vy) {
    // Speeds of -450 across and 120 down pass and lead to the requests tab. 200 across is too
    // slow, and 400 across with -500 down counts as scrolling.
    if (selection_.selecting() || std::abs(vx) < kTabsSwipeVelocity || std::abs(vx) < std::abs(vy)) return;
    // A negative speed is a movement to the left, which brings in the page on the right. At the
    // tab already shown this is no more than a refresh.
    setTab(vx < 0 ? kRequestsTab : kContactsTab);
  });
  body_ = std::make_unique<widgets::PageBody>(stack_, 720);
  stack_.set_valign(Gtk::ALIGN_FILL);
  body_->set_vexpand(true);
  column_.pack_start(*body_, Gtk::PACK_EXPAND_WIDGET);
  add(column_);

  // Turns a member coroutine into a pill's callback, started as a task of its own on each press.
  const auto run = [this](engine::Task<void> (ContactsScreen::*action)()) {
    return [this, action] { engine::spawn((this->*action)(), "contacts selection"); };
  };
  contactsPills_ = std::make_unique<widgets::SelectionPillsBar>(
      false,
      std::vector<widgets::SelectionPillsBar::Pill>{
          {{"contacts-remove", "contacts_remove", true, false}, run(&ContactsScreen::_removeSelected)},
          {{"contacts-block", "block", true, true}, run(&ContactsScreen::_blockSelected)}},
      clock_);
  requestsPills_ = std::make_unique<widgets::SelectionPillsBar>(
      false,
      std::vector<widgets::SelectionPillsBar::Pill>{
          {{"requests-accept", "accept", true, false}, run(&ContactsScreen::_acceptSelected)},
          {{"requests-decline", "decline", true, true}, run(&ContactsScreen::_declineSelected)}},
      clock_);
  for (auto* bar : {contactsPills_.get(), requestsPills_.get()}) {
    // The bars float over the bottom of the lists. The spacer row of kPillsRoom that show adds
    // lets the last row be scrolled clear of them.
    bar->set_valign(Gtk::ALIGN_END);
    bar->set_halign(Gtk::ALIGN_FILL);
    bar->property_margin_start() = 16;
    bar->property_margin_end() = 16;
    bar->property_margin_bottom() = 12;
    // The bars are overlays and not children of column_, so the show_all below does not reach them
    // and they are shown one by one here.
    add_overlay(*bar);
    bar->show();
  }
  column_.show_all();
  // Has to follow show_all: a GtkStack does not switch to a child that is still hidden.
  stack_.set_visible_child(tab_ == kRequestsTab ? "requests" : "contacts");
  refresh();
  // Notifications come in bursts: one refresh per turn of the loop, none once the screen is gone.
  state_.addObserver([this] { idle_.schedule(); }, alive_);
}

ContactsScreen::~ContactsScreen() {
  *alive_ = false;
  // The members leave the tree while it still stands; when GTK destroyed it first (a managed
  // screen in its shell), they go with it.
  if (gobj() != nullptr) {
    // Takes the tree apart from the outside in. Gtk::Bin's remove() without arguments hides the
    // one that takes a widget, hence the explicit class name.
    Gtk::Container::remove(*contactsPills_);
    Gtk::Container::remove(*requestsPills_);
    remove();
    column_.remove(*body_);
    body_->remove();
    stack_.remove(*contacts_);
    stack_.remove(*requests_);
  }
  // The tabs hold pointers to blocks_ and closures over this screen, so they go now, while the
  // other members still exist.
  contacts_.reset();
  requests_.reset();
}

// Builds the leading slot and the add button. The slot holds both the menu and the done button,
// and refresh shows one or the other depending on the selection.
void ContactsScreen::buildHeader() {
  more_ = std::make_unique<widgets::RoundButton>("more_horiz", l10n::tr("more_actions"), 44, false,
                                                 [this] { openHeaderMenu(); });
  more_->set_name("contacts-menu");
  done_ = std::make_unique<widgets::RoundButton>("check", l10n::tr("chats_select_done"), 44, true,
                                                 [this] { endSelection(); });
  done_->set_name("contacts-select-done");
  leading_.pack_start(*more_, Gtk::PACK_SHRINK);
  leading_.pack_start(*done_, Gtk::PACK_SHRINK);
  add_ = std::make_unique<widgets::RoundButton>("add", l10n::tr("add_contact_title"), 44, true, [this] {
    // The callback is copied and run from an idle call, so the click has been handled before the
    // route changes.
    auto push = routes_.push;
    if (push) Glib::signal_idle().connect_once([push] { push("/contacts/add"); });
  });
  add_->set_name("add-contact");
  // The wrappers nest from the inside out: the button in the pulse, the pulse in the cap, the cap
  // in the header. Hiding addCap_ therefore hides the whole button.
  pulse_ = std::make_unique<widgets::AttentionPulse>(addPulseActive(state_), *add_, 6, clock_);
  addCap_ = std::make_unique<widgets::SnowCapped>(state_.christmas(), 8, 5, 7, *pulse_);
  header_ = std::make_unique<widgets::ChatListHeader>(0, state_.christmas(), l10n::tr("contacts"), &leading_,
                                                      std::vector<Gtk::Widget*>{addCap_.get()});
  // Drawn once expanded: the screen's lists scroll under it, never collapsing it.
  header_->setOffset(0);
  // done_ is left hidden, as the screen opens without a selection. The show calls have to name the
  // widgets because of the flag set below.
  leading_.show();
  more_->show();
  addCap_->show_all();
  // Their visibility follows the selection alone, whatever shows the page.
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{more_.get(), done_.get(), addCap_.get()}) w->set_no_show_all(true);
}

Gtk::Widget& ContactsScreen::addButton() { return *add_; }

void ContactsScreen::buildTabBar() {
  tabBar_.set_name("contacts-tabs");
  tabBar_.get_style_context()->add_class("contacts-tabs");
  tabBar_.set_homogeneous(true);
  contactsTab_.set_name("tab-contacts");
  contactsTab_.set_label(l10n::tr("contacts"));
  requestsTab_.set_name("tab-requests");
  requestsText_.set_text(l10n::tr("requests"));
  requestsLabel_.set_halign(Gtk::ALIGN_CENTER);
  requestsLabel_.pack_start(requestsText_, Gtk::PACK_SHRINK);
  // The tab holds a box instead of a plain label, so that updateTabBar can put the count badge
  // beside the text.
  requestsTab_.add(requestsLabel_);
  for (auto* button : {&contactsTab_, &requestsTab_}) {
    button->get_style_context()->add_class("contacts-tab");
    button->get_style_context()->add_class("title-small");
    button->set_relief(Gtk::RELIEF_NONE);
    button->get_accessible()->set_role(Atk::ROLE_PAGE_TAB);
    tabBar_.pack_start(*button, Gtk::PACK_EXPAND_WIDGET);
  }
  contactsTab_.signal_clicked().connect([this] { setTab(kContactsTab); });
  requestsTab_.signal_clicked().connect([this] { setTab(kRequestsTab); });
  tabBar_.show_all();
}

void ContactsScreen::updateTabBar() {
  for (int t : {kContactsTab, kRequestsTab}) {
    auto css = tabButton(t).get_style_context();
    if (t == tab_) css->add_class("current");
    else css->remove_class("current");
  }
  const auto count = static_cast<std::int64_t>(state_.incomingRequests.size());
  // The badge and the spoken name are rebuilt when the count differs from the last one, so a
  // refresh for a keystroke leaves them alone.
  if (count != badgeCount_) {
    badgeCount_ = count;
    // Taken out of its box before the reset destroys it.
    if (requestsBadge_) requestsLabel_.remove(*requestsBadge_);
    requestsBadge_.reset();
    if (count > 0) {
      requestsBadge_ = std::make_unique<widgets::CountBadge>(count, false, 20, &blocks_);
      requestsBadge_->set_valign(Gtk::ALIGN_CENTER);
      requestsLabel_.pack_start(*requestsBadge_, Gtk::PACK_SHRINK);
      requestsBadge_->show();
    }
    // The badge's digits are no name: the tab is named by its text and its count.
    requestsTab_.get_accessible()->set_name(count > 0 ? l10n::tr("requests") + ", " + std::to_string(count)
                                                      : l10n::tr("requests"));
  }
  contactsTab_.get_accessible()->set_name(l10n::tr("contacts"));
  // While selecting the bar is dimmed and takes no input.
  tabBar_.set_opacity(selection_.selecting() ? 0.4 : 1);
  tabBar_.set_sensitive(!selection_.selecting());
}

// The one place that changes the tab, shared by the tab buttons and the swipe. An unknown number
// is ignored.
void ContactsScreen::setTab(int tab) {
  if (tab != kContactsTab && tab != kRequestsTab) return;
  // A tab change ends the selection.
  if (selection_.selecting() && tab != selection_.tab) selection_.selected.reset();
  if (tab == tab_) {
    refresh(false);
    return;
  }
  tab_ = tab;
  // Set before the child changes, since the switch uses the duration in force at that moment: 200
  // ms, or none with animations turned off.
  stack_.set_transition_duration(toolkit::animationsEnabled() ? 200 : 0);
  stack_.set_visible_child(tab_ == kRequestsTab ? "requests" : "contacts");
  refresh(false);
}

std::string ContactsScreen::query() const { return contactsQuery(search_.get_text().raw()); }

// Setting the text emits the entry's changed signal, and that does the refresh. During a selection
// the text is frozen, just as the entry is disabled for the user.
void ContactsScreen::setSearch(const std::string& text) {
  if (selection_.selecting()) return;
  search_.set_text(text);
}

// Opens a selection on the current tab, empty from the header menu or holding the request that was
// pressed long.
void ContactsScreen::_select(std::optional<std::int64_t> id) {
  // The search entry may hold the focus, and the refresh below makes it insensitive.
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) window->unset_focus();
  selection_.tab = tab_;
  // An empty set is an open selection with nothing ticked; no set at all means that no selection
  // is open.
  selection_.selected = std::set<std::int64_t>{};
  if (id) selection_.selected->insert(*id);
  refresh(false);
}

void ContactsScreen::_toggle(std::int64_t id) {
  std::set<std::int64_t> next = selection_.selected.value_or(std::set<std::int64_t>{});
  // erase returns 0 when the id was absent, and then it is added: with {3, 5}, toggling 5 leaves
  // {3} and toggling 8 gives {3, 5, 8}. Removing the last id leaves an empty set, so the selection
  // stays open and just the pills go.
  if (!next.erase(id)) next.insert(id);
  selection_.selected = std::move(next);
  refresh(false);
}

void ContactsScreen::endSelection() {
  if (!selection_.selecting()) return;
  selection_.selected.reset();
  refresh(false);
}

// True tells the caller that the request was used up by closing the selection; false leaves going
// back to the caller.
bool ContactsScreen::onBackRequest() {
  if (!selection_.selecting()) return false;
  endSelection();
  return true;
}

// Looks upwards for the nearest shell and hides its bar while selecting. A screen standing outside
// a shell finds none, and nothing happens.
void ContactsScreen::followShell() {
  for (Gtk::Widget* w = get_parent(); w != nullptr; w = w->get_parent()) {
    if (auto* shell = dynamic_cast<AppShell*>(w)) {
      shell->setHideBar(selection_.selecting());
      return;
    }
  }
}

// Brings the whole page in line with the state, the selection, the search text and the tab. Pass
// false when no contact can have changed, which keeps the cached sorting.
void ContactsScreen::refresh(bool stateChanged) {
  // Computed first because the title's count, the ticks and the pills all take their ids from it
  // and so agree with each other.
  visible_ = visibleSelection(state_, selection_);
  const bool selecting = selection_.selecting();
  const std::string title = contactsTitle(selection_, visible_.size());
  if (header_->largeTitle().get_text() != title) header_->setTitle(title);
  more_->set_visible(!selecting);
  done_->set_visible(selecting);
  addCap_->set_visible(!selecting);
  pulse_->setActive(addPulseActive(state_));
  search_.set_sensitive(!selecting);
  updateTabBar();

  const std::string q = query();
  const bool contactsSelecting = selecting && !selection_.inRequests();
  const bool requestsSelecting = selecting && selection_.inRequests();
  // The tab being selected in gets a set, possibly empty; the other one gets none and draws its
  // rows without ticks.
  std::optional<std::set<std::int64_t>> contactsSelected, requestsSelected;
  if (contactsSelecting) contactsSelected = visible_;
  if (requestsSelecting) requestsSelected = visible_;
  // The first call has no cache and sorts whatever the argument. Later ones sort again for a
  // change of state, not for a keystroke, a tick or a change of tab.
  if (!sorted_ || stateChanged) sorted_ = state_.sortedContacts();
  contacts_->show(contactsTabView(state_, q, contactsSelecting, &folds_, &*sorted_), contactsSelected,
                  contactsSelecting ? kPillsRoom : 0);
  // The hidden tab is brought up to date as well, so changing tabs uncovers a current list.
  requests_->show(requestsTabView(state_, q), requestsSelected, requestsSelecting ? kPillsRoom : 0);
  // Needs at least one visible ticked contact, so the pills have something to act on when they
  // appear.
  contactsPills_->setVisible(contactsSelecting && !visible_.empty());
  requestsPills_->setVisible(requestsSelecting && !visible_.empty());
  followShell();
}

// Pairs of a value for _menuChoice and a translation key. When the state offers nothing to select
// on this tab, help is the sole entry.
std::vector<std::pair<std::string, std::string>> ContactsScreen::menuEntries() const {
  std::vector<std::pair<std::string, std::string>> entries;
  if (const auto key = selectEntryKey(state_, tab_)) entries.emplace_back("select", *key);
  entries.emplace_back("help", "help");
  return entries;
}

void ContactsScreen::_menuChoice(const std::string& value) {
  if (value == "select") _select();
  else if (value == "help") engine::spawn(widgets::openHelp(*this), "help");
}

void ContactsScreen::openHeaderMenu() {
  auto* menu = Gtk::make_managed<Gtk::Menu>();
  menu->set_name("contacts-header-menu");
  menu->get_style_context()->add_class("contacts-menu");
  // The menu can outlast the screen, so its items hold this weak handle and test it before they
  // touch `this`.
  const std::weak_ptr<bool> alive = alive_;
  for (const auto& entry : menuEntries()) {
    const std::string value = entry.first;
    const std::string icon = value == "select" ? "check_circle_outline" : "help_outline";
    auto& item = widgets::iconMenuItem(value, icon, l10n::tr(entry.second));
    item.set_name("contacts-menu-" + value);
    item.signal_activate().connect([this, alive, value] {
      // Closed meanwhile: the choice is dropped.
      if (alive.expired()) return;
      _menuChoice(value);
    });
    menu->append(item);
    // Sits between the two entries. Without the select entry there is no separator either, so the
    // menu does not start with a line.
    if (value == "select") menu->append(*Gtk::make_managed<Gtk::SeparatorMenuItem>());
  }
  menu->show_all();
  // Over the button's rectangle, its top corner on the button's.
  menu->popup_at_widget(more_.get(), Gdk::GRAVITY_NORTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
}

// Starts the state's task for a tile button. `what` is one of the words given to `act` in
// _RequestsTab::bind, and anything other than the first three means resend, so a new action needs
// a branch before the last.
void ContactsScreen::runRequest(const api::ContactRequest& request, const std::string& what) {
  engine::Task<void> task = what == "accept"    ? state_.acceptRequest(request)
                            : what == "decline" ? state_.declineRequest(request)
                            : what == "cancel"  ? state_.cancelRequest(request)
                                                : state_.resendRequest(request);
  std::optional<std::string> success;
  // A resend gets a message of success; for the other actions it stays empty.
  if (what == "resend") success = l10n::tr("request_resent");
  engine::spawn(dropResult(widgets::runAction(*this, std::move(task), success)), "contact request");
}

namespace {

// Runs `each` for every item in turn under one runAction: the first failure stops the rest.
template <typename T>
engine::Task<void> oneByOne(std::vector<T> items, std::function<engine::Task<void>(T)> each) {
  // Both parameters are taken by value and live in the coroutine, so they last across the waits.
  // With three items and a failure at the second, the first stays done and the third is not
  // started.
  for (T& item : items) co_await each(std::move(item));
}

}  // namespace

engine::Task<void> ContactsScreen::_removeSelected() {
  // Copied before the question is asked, so what is removed is what the dialog named, even if the
  // state changes while it is open.
  std::vector<api::UserInfo> list = _chosen(state_, selection_);
  const std::weak_ptr<bool> alive = alive_;
  const bool yes = co_await widgets::confirmDialog(*this, removeConfirmText(list), l10n::tr("contacts_remove"), true);
  // A refusal returns with the selection still open. The handle is tested before endSelection,
  // which uses members of the screen.
  if (!yes || alive.expired()) co_return;
  endSelection();
  // The closure holds the state and not the screen, since items may still be waiting their turn
  // when the screen closes.
  state::AppState* state = &state_;
  co_await widgets::runAction(*this, oneByOne<api::UserInfo>(std::move(list), [state](api::UserInfo user) {
    return state->removeContact(user.id);
  }));
}

engine::Task<void> ContactsScreen::_blockSelected() {
  std::vector<api::UserInfo> list = _chosen(state_, selection_);
  const std::weak_ptr<bool> alive = alive_;
  const bool yes = co_await widgets::confirmDialog(*this, blockConfirmText(list), l10n::tr("block"), true);
  if (!yes || alive.expired()) co_return;
  endSelection();
  // The message needs the names, so it is made before the list is moved into the task.
  const std::string done = blockedDoneText(list);
  state::AppState* state = &state_;
  co_await widgets::runAction(*this,
                              oneByOne<api::UserInfo>(std::move(list),
                                                      [state](api::UserInfo user) { return state->blockUser(user.id); }),
                              done);
}

engine::Task<void> ContactsScreen::_acceptSelected() {
  // Has to come before endSelection, which clears the ids that the list is picked by. Accepting
  // asks for no confirmation.
  std::vector<api::ContactRequest> list = _chosenRequests(state_, selection_);
  endSelection();
  state::AppState* state = &state_;
  co_await widgets::runAction(*this, oneByOne<api::ContactRequest>(std::move(list), [state](api::ContactRequest r) {
    return state->acceptRequest(std::move(r));
  }));
}

engine::Task<void> ContactsScreen::_declineSelected() {
  std::vector<api::ContactRequest> list = _chosenRequests(state_, selection_);
  const std::weak_ptr<bool> alive = alive_;
  // The text is optional: for a number of requests that yields none, they are declined without a
  // question.
  if (const auto text = declineConfirmText(list.size())) {
    const bool yes = co_await widgets::confirmDialog(*this, *text, l10n::tr("decline"), true);
    if (!yes || alive.expired()) co_return;
  }
  // Reached with and without a dialog. The list is already a copy, so clearing the selection does
  // not affect it.
  endSelection();
  state::AppState* state = &state_;
  co_await widgets::runAction(*this, oneByOne<api::ContactRequest>(std::move(list), [state](api::ContactRequest r) {
    return state->declineRequest(std::move(r));
  }));
}

// `user` is taken by value because the row may be bound to another contact, or go away, while the
// sheet is open.
engine::Task<void> ContactsScreen::_contactMenu(Gtk::Widget& row, api::UserInfo user) {
  const auto view = std::make_shared<widgets::MountedView>(row);
  const std::weak_ptr<bool> alive = alive_;
  // The first string of each action is what the sheet answers with, and _contactAnswer compares
  // against it; change them together.
  std::vector<widgets::SheetAction> actions{
      {"message", "chat_bubble_outline", l10n::tr("contact_write")},
      {"remove", "person_remove", l10n::tr("contacts_remove")},
      {"block", "block", l10n::tr("block_name", {{"name", user.displayName}}), true}};
  const auto choice = co_await widgets::showContextSheet(row, std::move(actions), contactSheetHeader(&blocks_, user));
  // The row's view is gone (a rebuild, the screen closed): the answer is dropped.
  if (!choice || alive.expired() || !view->mounted()) co_return;
  // The screen replaces the row as the context from here on: rows are recycled, and the dialogs
  // that follow should not depend on one.
  co_await _contactAnswer(*this, std::move(user), *choice);
}

// Carries out one answer from a contact's sheet. A value without a branch does nothing.
engine::Task<void> ContactsScreen::_contactAnswer(Gtk::Widget& row, api::UserInfo user, std::string value) {
  const std::weak_ptr<bool> alive = alive_;
  state::AppState& state = state_;
  if (value == "open") {
    co_await widgets::showUserProfile(row, state, user.id);
  } else if (value == "message") {
    auto go = routes_.go;
    // As with a tap on a row, the route changes from an idle call that holds its own copy of the
    // callback.
    std::function<void(const std::string&)> later = [go](const std::string& to) {
      if (go) Glib::signal_idle().connect_once([go, to] { go(to); });
    };
    co_await openChatWith(row, state, user.id, later);
  } else if (value == "remove") {
    const bool yes = co_await widgets::confirmDialog(
        row, l10n::tr("remove_contact_confirm", {{"name", user.displayName}}), l10n::tr("contacts_remove"), true);
    // Tested after the question and before `row` is used again, because _contactMenu passes the
    // screen itself as `row`.
    if (!yes || alive.expired()) co_return;
    co_await widgets::runAction(row, state.removeContact(user.id));
  } else if (value == "block") {
    // The name goes along for the texts about this contact; the question and the outcome are left
    // to toggleBlock, which also serves the unblock action of the blocked section.
    co_await toggleBlock(row, state, user.id, user.displayName);
  }
}

}  // namespace zunt::screens
