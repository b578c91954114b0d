/*
 * Builds the chat list's widgets and keeps them matched to the app state. State notifications,
 * size changes, the filter and the search text all lead to refresh(), which has the memo recompute
 * the lists, updates header, bar and banner, and gives the windowed list keyed rows with
 * revisions. The list calls back create() for a widget of a kind and bind() to fill it for a key,
 * while updateTop() edits the first row in place. Taps go the other way, through the state or the
 * actions passed in. Work that runs later checks a weak copy of alive_ before it touches the pane.
 */
#include "screens/home_screen_pane.h"

#include <atkmm/object.h>
#include <giomm/settings.h>
#include <giomm/settingsschemasource.h>
#include <gtkmm/button.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>

#include <charconv>
#include <cmath>
#include <ctime>

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "screens/favorites_screen.h"
#include "screens/shell_layout.h"
#include "state/app_state.h"
#include "state/device_settings.h"
#include "toolkit/motion.h"
#include "widgets/badges.h"
#include "widgets/dialogs.h"
#include "widgets/paint.h"
#include "widgets/season_stand_ins.h"
#include "widgets/chat_look.h"
#include "widgets/winter_backdrop.h"

namespace zunt::screens {

namespace {

// The value travels with each row to the list and comes back as the argument of create(), so
// create(), bind() and kindOf() must agree on what widget a kind has.
enum Kind { kSpacer, kTop, kChat, kSection, kArchived, kHit, kNote, kEmpty, kFavorites };

// Prefixes decide for numbered keys, so "chat-42" is kChat and "hit-7" is kHit. Keys that match
// nothing, such as "footer" and "search-limited", fall through to kNote, and bind() tells those
// apart by the key itself.
int kindOf(const std::string& key) {
  if (key == "spacer") return kSpacer;
  if (key == "top") return kTop;
  if (key.rfind("chat-", 0) == 0) return kChat;
  if (key == "search-conversations" || key == "search-messages") return kSection;
  if (key == "archived-row") return kArchived;
  if (key.rfind("hit-", 0) == 0) return kHit;
  if (key == "favorites-button") return kFavorites;
  if (key == "empty") return kEmpty;
  return kNote;
}

// The desktop's screen reader switch; false where its schema is not installed.
bool screenReaderOn() {
  // The lookup comes first because Gio::Settings::create() aborts the program on a schema that is
  // not installed. The true makes it search the parent sources too.
  auto source = Gio::SettingsSchemaSource::get_default();
  if (!source || !source->lookup("org.gnome.desktop.a11y.applications", true)) return false;
  return Gio::Settings::create("org.gnome.desktop.a11y.applications")->get_boolean("screen-reader-enabled");
}

// Removing only detaches a child, so each is deleted as well. get_children() returns a vector of
// its own, which lets the loop change the box as it goes.
void clear(Gtk::Box& box) {
  for (Gtk::Widget* child : box.get_children()) {
    box.remove(*child);
    delete child;
  }
}

}  // namespace

// The order of the steps matters: the header comes before the offline banner, whose margin reads
// its height, and the buttons, the bar and the list must all exist before the closing refresh(),
// which uses them without null checks.
ConversationListPane::ConversationListPane(state::AppState& state, std::optional<std::int64_t> openId,
                                           ChatRowActions actions, engine::Clock& clock)
    : state_(state),
      openId_(openId),
      actions_(std::move(actions)),
      blocks_(widgets::blocksStateOf(state)),
      clock_(clock) {
  set_name("conversation-list-pane");
  usePeopleIndex();
  // A new pane starts without selection and with the locked row hidden; search and filter stay.
  state_.chatSelection.reset();
  // Read once here; a later change has to come in through setAccessibleNavigation().
  accessibleNavigation_ = screenReaderOn();
  // Only a caller that passed no railLayout gets this one. Outside a window the cast gives null
  // and the answer is false.
  if (!actions_.railLayout) {
    actions_.railLayout = [this] {
      auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
      return window != nullptr && railLayout(window->get_allocated_width(), window->get_allocated_height());
    };
  }

  // Both callbacks hold a bare `this`, so the list must not outlive the pane's members; the
  // destructor sees to that.
  list_ = std::make_unique<toolkit::WindowedList>(
      toolkit::WindowedList::Origin::top,
      toolkit::WindowedList::Delegate{[this](int kind) { return create(kind); },
                                      [this](Gtk::Widget& w, const std::string& key) { bind(w, key); }},
      clock);
  list_->setBounce(true);
  list_->get_accessible()->set_name(l10n::tr("conversations"));
  list_->get_accessible()->set_role(Atk::ROLE_LIST);
  list_->set_vexpand(true);
  column_.pack_start(*list_, Gtk::PACK_EXPAND_WIDGET);
  add(column_);

  auto* leading = Gtk::make_managed<Gtk::Box>();
  more_ = std::make_unique<widgets::RoundButton>("more_horiz", l10n::tr("more_actions"), 44, false,
                                                 [this] { openMenu(); });
  done_ = std::make_unique<widgets::RoundButton>("check", l10n::tr("chats_select_done"), 44, true,
                                                 [this] { state_.selectChats(std::nullopt); });
  done_->set_name("select-done");
  compose_ = std::make_unique<widgets::RoundButton>("add", l10n::tr("new_message"), 44, true, [this] {
    if (actions_.push) actions_.push("/new-chat");
  });
  compose_->set_name("new-chat");
  // In winter, snow on the new-message button.
  composeCap_ = std::make_unique<widgets::SnowCapped>(state_.christmas(), 8, 5, 7, *compose_);
  leading->pack_start(*more_, Gtk::PACK_SHRINK);
  leading->pack_start(*done_, Gtk::PACK_SHRINK);
  header_ = std::make_unique<widgets::ChatListHeader>(0, state_.christmas(), l10n::tr("conversations"), leading,
                                             std::vector<Gtk::Widget*>{composeCap_.get()});
  // The header floats over the top of the list and takes no room in the column. The spacer row
  // keeps the first real row clear of it.
  header_->set_valign(Gtk::ALIGN_START);
  add_overlay(*header_);
  header_->show();
  leading->show();
  // The done button is left out: refresh() shows it while selecting, in place of the other two.
  more_->show();
  compose_->show();
  composeCap_->show();

  offline_.set_name("offline-banner");
  offline_.get_style_context()->add_class("label-small");
  offline_.get_style_context()->add_class("offline-banner");
  offline_.set_valign(Gtk::ALIGN_START);
  offline_.set_hexpand(true);
  offline_.property_margin_top() = static_cast<int>(header_->drawnHeight());
  // Shown by the connection only, whatever shows the pane.
  offline_.set_no_show_all(true);
  add_overlay(offline_);

  // The bar starts without a read action. It has to exist before refresh(), which sets its
  // visibility and builds another once a selected chat has unread messages.
  buildBar(false);
  buildAssistantButton();

  // The header shrinks with the offset, so the banner's top margin is set again each time to stay
  // right below it.
  list_->signalOffset().connect([this](double offset) {
    header_->setOffset(offset);
    offline_.property_margin_top() = static_cast<int>(header_->drawnHeight());
  });
  list_->signalScrollStart().connect([this] { reveal_.scrollStart(); });
  list_->signalScrollEnd().connect([this] { reveal_.scrollEnd(); });
  // Drags arrive in quick succession, so the top block is updated only when the locked row flips
  // between shown and hidden.
  list_->signalDragUpdate().connect([this](double delta, double offset) {
    const bool was = reveal_.shown();
    reveal_.dragUpdate(delta, offset, revealConditions());
    if (reveal_.shown() != was) updateTop();
  });
  list_->signalScrollInput().connect([this](toolkit::WindowedList::ScrollSource, double delta) {
    const bool was = reveal_.shown();
    reveal_.wheel(delta, list_->offset(), revealConditions());
    if (reveal_.shown() != was) updateTop();
  });

  column_.show_all();
  refresh();
  // Notifications come in bursts: one refresh per turn of the loop, none once the pane is gone.
  state_.addObserver(
      [this, weak = std::weak_ptr<bool>(alive_)] {
        // With three notifications before the loop is idle, the first sets pending_ and queues a
        // refresh, and the other two return here.
        if (weak.expired() || pending_) return;
        pending_ = true;
        Glib::signal_idle().connect_once([this, weak] {
          // Checked a second time, since the pane can be destroyed between the notification and
          // the idle call. pending_ is cleared before refresh(), so a change reported during it
          // queues another.
          if (weak.expired()) return;
          pending_ = false;
          refresh();
        });
      },
      std::weak_ptr<const void>(alive_));
}

// The rows' pictures and tags ask who someone is: from an index, not a walk of every conversation.
void ConversationListPane::usePeopleIndex() {
  // Both callbacks share one index, which lives as long as either of them. They capture the state
  // and not the pane, so a copy of them does not depend on `this`.
  auto index = std::make_shared<PeopleIndex>();
  state::AppState& state = state_;
  blocks_.avatarVersionOf = [index, &state](std::int64_t userId) { return index->avatarVersionOf(state, userId); };
  blocks_.badgeOf = [index, &state](std::int64_t userId) { return index->badgeOf(state, userId); };
}

// The list is destroyed by hand, after the column that holds it is taken out of the overlay. Left
// to member order it would go after header_, memo_ and reveal_, which are declared later and which
// its callbacks use.
ConversationListPane::~ConversationListPane() {
  *alive_ = false;
  state_.chatSelection.reset();
  remove();
  list_.reset();
}

// The bar is built anew when the read pill's state changes (it is inert without a read action).
void ConversationListPane::buildBar(bool canRead) {
  // Read from the old bar and handed to the new one, so that a swap in the middle of a selection
  // keeps the bar's state.
  const bool visible = bar_ && bar_->shown();
  // The qualified name is needed because Gtk::Bin's own remove(), which takes no argument, hides
  // the one that takes a widget.
  if (bar_) Gtk::Container::remove(*bar_);
  barCanRead_ = canRead;
  // The selection is read when the button is pressed, not when the bar is built. It is passed by
  // value, so the action keeps its ids after it has ended the selection.
  const auto run = [this](engine::Task<void> (ConversationListPane::*action)(std::set<std::int64_t>)) {
    return [this, action] { engine::spawn((this->*action)(lists_.visibleSelection), "chat selection"); };
  };
  bar_ = std::make_unique<widgets::ChatSelectionBar>(visible, run(&ConversationListPane::archiveSelected),
                                                     run(&ConversationListPane::deleteSelected),
                                                     canRead ? std::function<void()>(run(&ConversationListPane::readSelected))
                                                             : std::function<void()>(),
                                                     clock_);
  bar_->set_valign(Gtk::ALIGN_END);
  add_overlay(*bar_);
  bar_->show();
}

engine::Task<void> ConversationListPane::archiveSelected(std::set<std::int64_t> ids) {
  if (ids.empty()) co_return;
  // One id takes the singular text; three take the plural with n = "3".
  const std::string message = ids.size() == 1 ? l10n::tr("chat_archived")
                                              : l10n::tr("chats_archived_n", {{"n", std::to_string(ids.size())}});
  state_.selectChats(std::nullopt);
  state::AppState& state = state_;
  // The inner lambda captures nothing and takes the state and the ids as parameters, because a
  // coroutine's parameters live in its frame while captures would go with the temporary lambda.
  co_await widgets::runAction(
      *this,
      [](state::AppState& s, std::set<std::int64_t> all) -> engine::Task<void> {
        // The first failure stops the loop.
        for (const std::int64_t id : all) co_await s.setArchived(id, true);
      }(state, ids),
      message);
}

engine::Task<void> ConversationListPane::readSelected(std::set<std::int64_t> ids) {
  state_.selectChats(std::nullopt);
  // A local reference, so that the loop reads no member of the pane after a wait, during which the
  // pane may have gone.
  state::AppState& state = state_;
  // One at a time; the state marks only while the user is looking and swallows server errors.
  for (const std::int64_t id : ids) {
    // Chats with nothing unread cost no call: for ids 3 and 8 with only 8 unread, markRead() runs
    // once.
    if (state.unreadCount(id) > 0) co_await state.markRead(id);
  }
}

engine::Task<void> ConversationListPane::deleteSelected(std::set<std::int64_t> ids) {
  if (ids.empty()) co_return;
  // The dialog and the clearing both wait, and the pane can be destroyed meanwhile. This weak copy
  // is how the code after each wait finds out.
  const std::weak_ptr<bool> alive = alive_;
  const std::string text = ids.size() == 1 ? l10n::tr("clear_chat_confirm")
                                           : l10n::tr("chats_delete_confirm", {{"n", std::to_string(ids.size())}});
  const bool yes = co_await widgets::confirmDialog(*this, text, l10n::tr("delete"), true);
  // Answering no leaves the selection as it was.
  if (!yes || alive.expired()) co_return;
  state_.selectChats(std::nullopt);
  state::AppState& state = state_;
  // Copied before the second wait, so the last step needs no member. With chat 7 open and ids 3
  // and 7 it goes to "/"; with ids 3 and 4 the open chat stays.
  const std::optional<std::int64_t> open = openId_;
  auto go = actions_.go;
  co_await widgets::runAction(*this, [](state::AppState& s, std::set<std::int64_t> all) -> engine::Task<void> {
    for (const std::int64_t id : all) co_await s.clearConversation(id);
  }(state, ids));
  if (!alive.expired() && open && ids.contains(*open) && go) go("/");
}

LockedReveal::Conditions ConversationListPane::revealConditions() const {
  // The fields are filled by position: locked chats exist, no filter is set, a search is running,
  // selecting. The first two are read live from the state, the last two as of the latest refresh.
  return {!state_.lockedIds.empty(), state_.listFilter == state::ChatFilter::all, !lists_.query.empty(),
          lists_.selecting};
}

void ConversationListPane::setAccessibleNavigation(bool on) {
  accessibleNavigation_ = on;
  updateTop();
}

bool ConversationListPane::handleBack() {
  // The optional itself marks selection mode, so a selection holding no chats still counts and is
  // ended here.
  if (!state_.chatSelection) return false;
  state_.selectChats(std::nullopt);
  return true;
}

void ConversationListPane::setFilter(state::ChatFilter filter) {
  state_.listFilter = filter;
  // Hidden before refresh(), whose updateTop() reads the reveal state.
  reveal_.hide();
  refresh();
}

void ConversationListPane::setSearch(const std::string& text) {
  // When the text came from the field itself, updateTop() finds both equal and does not write it
  // back, which would disturb the cursor.
  state_.listSearch = text;
  refresh();
}

void ConversationListPane::toggle(std::int64_t id) {
  // Works on a copy and hands the result to selectChats(). From {4, 9}, toggling 9 gives {4};
  // toggling 4 then gives an empty set, not an absent one. With no selection yet it starts from an
  // empty set.
  std::set<std::int64_t> selection = state_.chatSelection.value_or(std::set<std::int64_t>{});
  if (!selection.erase(id)) selection.insert(id);
  state_.selectChats(std::move(selection));
}

void ConversationListPane::startSelection(std::optional<std::int64_t> id) {
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) window->unset_focus();
  reveal_.hide();
  std::set<std::int64_t> selection;
  if (id) selection.insert(*id);
  state_.selectChats(std::move(selection));
}

void ConversationListPane::on_size_allocate(Gtk::Allocation& allocation) {
  // Refreshing on each allocation could go round for ever, as a refresh can itself cause a new
  // layout. It also waits for idle, so no widgets change in the middle of this one.
  const bool changed = allocation.get_width() != width_ || allocation.get_height() != height_;
  width_ = allocation.get_width();
  height_ = allocation.get_height();
  Gtk::Overlay::on_size_allocate(allocation);
  if (changed) Glib::signal_idle().connect_once([this, weak = std::weak_ptr<bool>(alive_)] {
      if (!weak.expired()) refresh();
    });
}

void ConversationListPane::refresh() {
  // Part of the footer's revision in listRows(), which makes that row bind again after each
  // refresh.
  ++generation_;
  // The order is fixed: fingerprint, lists, then rows. lists_ and rows_ are references into the
  // memo, so what follows sees the new results only after these calls.
  const ListFingerprint& fingerprint = memo_.fingerprint(state_);
  memo_.lists(state_, fingerprint, state_.listSearch, state_.listFilter, openId_, state_.chatSelection);
  Gtk::Window* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  // Until the pane sits in a window, its own last allocated size stands in.
  const int w = window ? window->get_allocated_width() : width_;
  const int h = window ? window->get_allocated_height() : height_;
  memo_.rows(state_, state_.listFilter, w, h, !state_.contacts.empty(), footerKnown());
  if (lists_.selecting || !lists_.query.empty() || state_.listFilter != state::ChatFilter::all) {
    if (lists_.selecting) reveal_.hide();
  }

  // Setting the title lays the header out again: only when it changed.
  if (const std::string title = paneTitle(lists_); header_->largeTitle().get_text() != title) header_->setTitle(title);
  more_->set_visible(!lists_.selecting);
  done_->set_visible(lists_.selecting);
  compose_->set_visible(!lists_.selecting);
  bool canRead = false;
  // One selected chat with unread messages is enough: counts of 0 and 2 give true.
  for (const std::int64_t id : lists_.visibleSelection) canRead = canRead || state_.unreadCount(id) > 0;
  // Swapped only when the answer changes, and before setVisible(), which must reach the bar that
  // stays.
  if (canRead != barCanRead_) buildBar(canRead);
  bar_->setVisible(lists_.selecting && !lists_.visibleSelection.empty());

  const auto offline = offlineBannerKey(state_.connected, state_.startedOffline);
  offline_.set_text(offline ? l10n::tr(*offline) : "");
  offline_.set_visible(offline.has_value());

  updateSeason();
  // Comes before updateTop(), which can do nothing until the list has created the top row.
  list_->setRows(listRows(fingerprint, offline.has_value()));
  updateTop();
  refreshExtras();
}

void ConversationListPane::updateSeason() {
  const bool winter = state_.christmas();
  header_->setWinter(winter);
  composeCap_->setOn(winter);
  // Follows the button inside it, whose visibility refresh() has set by now; otherwise an empty
  // cap would stay while selecting.
  composeCap_->set_visible(compose_->get_visible());
  // Null until the top row has been created.
  if (searchCap_ != nullptr) searchCap_->setOn(winter);
}

std::uint64_t ConversationListPane::lookHash() {
  std::uint64_t h = std::hash<std::string>{}(api::appLanguage());
  h = hashMix(h, widgets::darkTheme(*this) ? 1 : 2);
  h = hashMix(h, widgets::roleColor(*this, "primary", 0));
  // Rounded to whole percents, so a scale of 1.15 counts as 115 and smaller differences rebind
  // nothing.
  h = hashMix(h, static_cast<std::uint64_t>(std::lround(state_.device().textScale() * 100)));
  // Times read "hier" or a weekday from the day on.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The day of the year stays below 1000, so no two days share a number: 1 February 2025 gives 125
  // * 1000 + 31 = 125031. A new day is noticed at the first refresh after local midnight.
  return hashMix(h, static_cast<std::uint64_t>(local.tm_year * 1000 + local.tm_yday));
}

std::vector<toolkit::WindowedList::Row> ConversationListPane::listRows(const ListFingerprint& fingerprint,
                                                                      bool offline) {
  const std::uint64_t look = lookHash();
  // Rows other than conversations follow the lists (the archived count, hits, notes).
  const std::uint64_t others = hashMix(look, memo_.version());
  std::vector<toolkit::WindowedList::Row> rows;
  // Room for the spacer, the top block and the empty state besides the model's keys.
  rows.reserve(rows_.keys.size() + 3);
  // The offline banner is pinned under the header: the rows start below both.
  rows.push_back({"spacer", kSpacer, hashMix(static_cast<std::uint64_t>(header_->maxExtent()), offline ? 2u : 1u)});
  // The revision stays 1, since updateTop() changes this row's widgets directly and bind() does
  // nothing for it.
  rows.push_back({"top", kTop, 1, true});
  const auto& selection = state_.chatSelection;
  for (const auto& key : rows_.keys) {
    const int kind = kindOf(key);
    // The encryption footer follows the encryption status, which the lists do not hold.
    if (key == "footer") {
      rows.push_back({key, kind, hashMix(others, generation_)});
      continue;
    }
    if (kind != kChat) {
      rows.push_back({key, kind, others});
      continue;
    }
    std::int64_t id = 0;
    // Skips the five characters of "chat-", so "chat-42" gives 42. A number that does not parse
    // leaves id at 0.
    std::from_chars(key.data() + 5, key.data() + key.size(), id);
    // Three states: absent outside selection mode, otherwise whether this chat is selected. bind()
    // works it out the same way.
    std::optional<bool> selected;
    if (selection) selected = selection->contains(id);
    // The revision has to cover all that the tile shows, the open and selected marks included, or
    // a change would leave the old tile standing.
    rows.push_back({key, kChat, conversationRowRevision(state_, fingerprint, id, openId_ == id, selected, look)});
  }
  if (rows_.emptyText) rows.push_back({"empty", kEmpty, others, false, true});
  return rows;
}

std::unique_ptr<Gtk::Widget> ConversationListPane::create(int kind) {
  switch (kind) {
    case kSpacer: return std::make_unique<Gtk::Box>();
    case kTop: {
      auto top = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
      // Fills the box at once and stores bare pointers to its parts, which updateTop() uses from
      // then on.
      buildTop(*top);
      return top;
    }
    case kEmpty: return std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    // The list's rows take the chat text size.
    default: {
      Gtk::Widget* row = nullptr;
      if (kind == kChat) row = Gtk::manage(new ConversationTile(state_, &blocks_, actions_));
      else row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
      row->show();
      // The wrapper is what the list gets, so bind() must go through rowContent() to reach the
      // tile or box inside.
      return std::make_unique<widgets::ChatTextScale>(*row, std::nullopt, &blocks_);
    }
  }
}

// The row's own widget inside its text size.
Gtk::Widget& ConversationListPane::rowContent(Gtk::Widget& widget) {
  // Rows of kind kEmpty are created without the wrapper, so the cast fails and the widget itself
  // is the content.
  auto* scale = dynamic_cast<widgets::ChatTextScale*>(&widget);
  return scale != nullptr ? *scale->get_child() : widget;
}

void ConversationListPane::buildTop(Gtk::Box& top) {
  top.property_margin_top() = 4;
  top.property_margin_bottom() = 4;
  buildTopExtras(top);
  search_ = Gtk::make_managed<Gtk::SearchEntry>();
  search_->set_name("chat-search");
  search_->property_margin_start() = 16;
  search_->property_margin_end() = 16;
  search_->set_icon_tooltip_text(l10n::tr("search_clear"), Gtk::ENTRY_ICON_SECONDARY);
  search_->get_style_context()->add_class("chat-search");
  // Set before the signal is connected, so filling in a kept search does not start a refresh while
  // the row is being built.
  search_->set_text(state_.listSearch);
  if (state_.device().privateKeyboard()) {
    search_->set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI | Gtk::INPUT_HINT_INHIBIT_OSK);
  }
  search_->signal_changed().connect([this] {
    if (settingSearch_) return;
    setSearch(search_->get_text());
  });
  searchCap_ = Gtk::make_managed<widgets::SnowCapped>(state_.christmas(), 6, 5.5, 22, *search_);
  top.pack_start(*searchCap_, Gtk::PACK_SHRINK);
  chips_ = Gtk::make_managed<Gtk::Box>();
  // Forgets any earlier bar along with its box, so that updateTop() builds the chips into this new
  // one.
  chipsBar_ = nullptr;
  chipsShown_.reset();
  chips_->property_margin_start() = 14;
  top.pack_start(*chips_, Gtk::PACK_SHRINK);
  lockedRow_ = Gtk::make_managed<Gtk::Revealer>();
  lockedRow_->set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
  lockedRow_->set_transition_duration(220);
  auto* locked = Gtk::make_managed<widgets::DrawerRow>("lock", l10n::tr("locked_chats"), nullptr, [this] {
    if (actions_.go) actions_.go("/locked");
  });
  locked->set_name("locked-row");
  lockedRow_->add(*locked);
  top.pack_start(*lockedRow_, Gtk::PACK_SHRINK);
  filterEmpty_ = Gtk::make_managed<Gtk::Label>();
  filterEmpty_->get_style_context()->add_class("secondary-text");
  filterEmpty_->property_margin_top() = 24;
  top.pack_start(*filterEmpty_, Gtk::PACK_SHRINK);
  top.show_all();
}

void ConversationListPane::updateTop() {
  // refresh() and the setters can get here before the list has created the top row.
  if (search_ == nullptr) return;
  const auto filter = state_.listFilter;
  search_->set_placeholder_text(l10n::tr(searchHintKey(filter)));
  search_->set_sensitive(!lists_.selecting);
  if (search_->get_text() != state_.listSearch) {
    // set_text() emits the changed signal at once. The flag makes the handler ignore it, or this
    // update would call setSearch() and refresh() from within itself.
    settingSearch_ = true;
    search_->set_text(state_.listSearch);
    settingSearch_ = false;
  }
  // The chips are built again only when what they show changed (refreshes come with every event).
  const auto chips = std::make_tuple(filter, lists_.unreadChats, lists_.selecting);
  // If at most the filter differs, the bar is kept and only its current chip moves. An unread
  // count going from 3 to 4, or a change of selection mode, builds a new bar.
  if (chipsShown_ && chipsBar_ != nullptr && std::get<1>(*chipsShown_) == lists_.unreadChats &&
      std::get<2>(*chipsShown_) == lists_.selecting) {
    chipsBar_->setCurrent(filter);
  } else if (chipsShown_ != chips) {
    updateChips(filter);
  }
  chipsShown_ = chips;
  Gtk::Window* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  const bool rail = window && railLayout(window->get_allocated_width(), window->get_allocated_height());
  lockedRow_->set_transition_duration(toolkit::animationsEnabled() ? 220 : 0);
  lockedRow_->set_reveal_child(lockedRowShown(reveal_.shown(), accessibleNavigation_, revealConditions(), rail));
  filterEmpty_->set_text(rows_.filterEmptyText ? l10n::tr(*rows_.filterEmptyText) : "");
  filterEmpty_->set_visible(rows_.filterEmptyText.has_value());
}

void ConversationListPane::updateChips(state::ChatFilter filter) {
  // Deletes the old bar, so chipsBar_ must not be used until it is set again at the end.
  clear(*chips_);
  auto* bar = new widgets::ChatFilterBar(filter, lists_.unreadChats,
                                         lists_.selecting ? std::function<void(state::ChatFilter)>()
                                                          : [this](state::ChatFilter f) { setFilter(f); });
  bar->set_opacity(lists_.selecting ? 0.4 : 1);
  bar->set_sensitive(!lists_.selecting);
  chips_->pack_start(*bar, Gtk::PACK_EXPAND_WIDGET);
  bar->show();
  chipsBar_ = bar;
}

// A widget may still hold what an earlier binding put there, so each branch sets all it shows, and
// the box rows are emptied first.
void ConversationListPane::bind(Gtk::Widget& widget, const std::string& key) {
  ++binds_;
  const int kind = kindOf(key);
  if (kind == kSpacer) {
    // The header's full height plus the banner's, which is 0 while hidden: 120 and 24 would give
    // 144. The -1 leaves the width free.
    widget.set_size_request(-1, static_cast<int>(header_->maxExtent()) + offlineBannerHeight());
    return;
  }
  if (kind == kTop) return;
  if (kind == kChat) {
    const std::int64_t id = std::stoll(key.substr(5));
    // The cast is unchecked and relies on create() having made a ConversationTile for this kind.
    auto& tile = static_cast<ConversationTile&>(rowContent(widget));
    std::optional<bool> selected;
    if (state_.chatSelection) selected = state_.chatSelection->contains(id);
    // The callbacks capture the id by value, as this call's locals are gone when they run.
    tile.bind(id, openId_ == id, selected, [this, id] { toggle(id); }, [this, id] { startSelection(id); });
    return;
  }
  auto& box = static_cast<Gtk::Box&>(rowContent(widget));
  clear(box);
  Gtk::Widget* content = nullptr;
  if (kind == kSection) {
    content = new widgets::SearchHeader(l10n::tr(key == "search-conversations" ? "conversations" : "search_messages"));
  } else if (kind == kArchived) {
    Gtk::Widget* trailing = nullptr;
    // Unread archived chats show as a badge; with none, a plain label gives the number of archived
    // chats instead.
    if (lists_.archivedUnread >= 1) {
      trailing = Gtk::make_managed<widgets::CountBadge>(lists_.archivedUnread, true, 20, &blocks_);
    } else {
      auto* count = Gtk::make_managed<Gtk::Label>(std::to_string(lists_.archived.size()));
      count->get_style_context()->add_class("label-small");
      trailing = count;
    }
    trailing->property_margin_end() = 16;
    auto* row = new widgets::DrawerRow("archive_outlined", l10n::tr("archived_chats"), trailing, [this] {
      if (actions_.go) actions_.go("/archived");
    });
    row->set_name("archived-row");
    // Selecting: dimmed and inert.
    row->set_opacity(lists_.selecting ? 0.4 : 1);
    row->set_sensitive(!lists_.selecting);
    content = row;
  } else if (kind == kHit) {
    const std::int64_t mid = std::stoll(key.substr(4));
    for (const auto& hit : lists_.hits) {
      if (hit.message.id != mid) continue;
      const auto held = state_.conversations.find(hit.message.conversationId);
      // A hit whose conversation the state does not hold leaves content null, and the row stays
      // empty.
      if (held == state_.conversations.end()) break;
      content = new MessageHitTile(state_, &blocks_, held->second, hit, actions_.go);
      break;
    }
  } else if (kind == kFavorites) {
    // Dereferenced without a check, so a "favorites-button" row may be listed only while
    // rows_.favoritesKey is set. The empty state relies on rows_.emptyText in the same way.
    auto* button = new Gtk::Button(l10n::tr(*rows_.favoritesKey));
    button->set_name(*rows_.favoritesKey == "favorites_add" ? "favorites-add" : "favorites-manage");
    button->get_style_context()->add_class("favorites-button");
    button->set_relief(Gtk::RELIEF_NONE);
    button->set_halign(Gtk::ALIGN_CENTER);
    const bool add = *rows_.favoritesKey == "favorites_add";
    button->signal_clicked().connect([this, add] {
      if (add) {
        addFavorites(*this, state_);
      } else {
        engine::spawn(openFavorites(*this, state_), "favourites");
      }
    });
    content = button;
  } else if (kind == kEmpty) {
    auto* empty = new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12);
    empty->set_valign(Gtk::ALIGN_CENTER);
    auto* view = Gtk::make_managed<widgets::WinterEmpty>("forum", l10n::tr(*rows_.emptyText), "");
    empty->pack_start(*view, Gtk::PACK_SHRINK);
    if (rows_.emptyButton) {
      const bool add = *rows_.emptyButton == "empty-add-contact";
      auto* button = Gtk::make_managed<Gtk::Button>(l10n::tr(add ? "add_contact_title" : "new_chat"));
      button->set_name(*rows_.emptyButton);
      button->set_image_from_icon_name(add ? "person_add" : "edit");
      button->set_always_show_image(true);
      button->set_halign(Gtk::ALIGN_CENTER);
      button->signal_clicked().connect([this, add] {
        if (actions_.push) actions_.push(add ? "/contacts/add" : "/new-chat");
      });
      empty->pack_start(*button, Gtk::PACK_SHRINK);
    }
    content = empty;
  } else if (key == "footer") {
    content = footerRow();
  } else if (key == "search-limited") {
    auto* note = new Gtk::Label(l10n::tr("search_limited", {{"count", "100"}}));
    note->set_name("search-limited");
    note->get_style_context()->add_class("label-small");
    note->get_style_context()->add_class("secondary-text");
    note->property_margin() = 12;
    content = note;
  }
  // Reached with null for an unknown key or a hit that was not found; the box has been cleared
  // already and stays blank.
  if (content == nullptr) return;
  // manage() hands the widget to the box, where it stays until the next bind() clears it.
  box.pack_start(*Gtk::manage(content), Gtk::PACK_EXPAND_WIDGET);
  box.show_all();
}

}  // namespace zunt::screens
