/*
 * Shows chats and contacts in one searchable list with multiple selection and runs the caller's
 * action on the chosen entries. index() turns the app state into rows_ and two ordered entry
 * lists; rebuild() filters those by the query and gives the windowed list keys, from which its
 * delegate fills reusable widgets out of rows_. A tap changes selection_ and rebuilds. confirm()
 * works on a copy of the selection through runAll(), then closes the page or keeps what is still
 * to be done.
 */
#include "screens/chat_picker_screen.h"

#include <atk/atk.h>
#include <glibmm/main.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_set>

#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/list_tile.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/windowed_list.h"
#include "widgets/avatar.h"
#include "widgets/chat_list_parts.h"
#include "widgets/dialogs.h"
#include "widgets/page_body.h"
#include "widgets/settings_kit.h"

namespace zunt::screens {

using l10n::tr;

namespace {

// Lower-cases a name so that a plain find() with a lower-cased query ignores case. The cast to
// unsigned char matters where char is signed: a UTF-8 byte from 0x80 up would be negative there
// and pass for ASCII.
std::string lowered(std::string_view text) {
  // ASCII alone lower-cases the same by hand, without the round trip through UTF-16.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower()
      .toUTF8String(out);
  return out;
}

// Only blanks separate words: "  Ana Maria" gives "Ana". A name of blanks gives an empty string,
// which the caller skips.
std::string firstWord(const std::string& name) {
  const auto start = name.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  const auto end = name.find(' ', start);
  return name.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Serves as the list's row kind: create() builds the widget type for it and bind() casts to that
// same type, so the two must agree.
enum Kind { kSection = 0, kRow = 1, kEnd = 2 };

// A picker row: avatar, title (and a group's members), the tick.
class PickerRow : public toolkit::ListTile {
 public:
  PickerRow() {
    setTrailing(&tick);
    setActivatable(true);
  }
  // Made at the first binding and kept: a row shown for another entry only takes its look.
  widgets::Avatar* avatar = nullptr;
  widgets::SelectionTick tick;
  std::string key;
};

}  // namespace


std::string pickerQuery(std::string_view text) {
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // Trimmed before use, so "  AnA " searches for "ana" and a query of blanks becomes empty, which
  // filters nothing.
  unicode.trim();
  std::string out;
  unicode.toLower().toUTF8String(out);
  return out;
}

namespace {

// The lists before any query.
PickerLists allPickerLists(const state::AppState& state, const ConversationFilter& filter) {
  PickerLists lists;
  const std::int64_t me = state.myId();
  const std::vector<const api::Conversation*> sorted = state.sortedConversations();
  std::unordered_set<std::int64_t> listed;
  listed.reserve(sorted.size());
  for (const api::Conversation* conversation : sorted) {
    // Recorded before the checks below, so the set holds every sorted conversation, including
    // those not offered.
    listed.insert(conversation->id);
    if (state.isLocked(conversation->id) || conversation->isSystem()) continue;
    if (filter && !filter(*conversation)) continue;
    PickerChat chat;
    chat.id = conversation->id;
    chat.title = conversation->displayTitle(me);
    chat.group = conversation->isGroup();
    chat.avatarVersion = conversation->avatarVersion;
    if (chat.group) {
      std::string names;
      for (const api::Member& member : conversation->members) {
        // Members who left and the user are passed over: with Ana Silva and Ben Costa remaining,
        // the subtitle is "Ana, Ben".
        if (member.leftAt || member.userId == me) continue;
        const std::string word = firstWord(member.displayName);
        if (word.empty()) continue;
        if (!names.empty()) names += ", ";
        names += word;
      }
      chat.subtitle = names;
    } else if (const api::Member* other = conversation->other(me)) {
      chat.otherId = other->userId;
      chat.badge = other->badge;
      // Replaces the conversation's own version set above: a direct chat shows the other person's
      // picture.
      chat.avatarVersion = other->avatarVersion;
    }
    lists.chats.push_back(std::move(chat));
  }
  std::unordered_set<std::int64_t> hidden;
  hidden.reserve(state.conversations.size());
  for (const auto& [id, conversation] : state.conversations) {
    if (conversation.isGroup() || conversation.isSystem()) continue;
    const api::Member* other = conversation.other(me);
    if (other == nullptr) continue;
    // Keeps a person from appearing twice, as chat and as contact. It also covers locked and
    // filtered chats; without that, someone whose chat is held back would turn up again among the
    // contacts.
    if (state.isLocked(id) || listed.contains(id) || (filter && !filter(conversation))) hidden.insert(other->userId);
  }
  for (const api::UserInfo& user : state.sortedContacts()) {
    if (hidden.contains(user.id) || state.blockedIds.contains(user.id)) continue;
    lists.contacts.push_back(PickerContact{user.id, user.displayName, user.badge, user.avatarVersion});
  }
  return lists;
}

}  // namespace

// The query must already have the form pickerQuery() gives: names are lower-cased before the
// comparison, so a capital in it would match nothing. Group members in the subtitle are not
// searched.
PickerLists pickerLists(const state::AppState& state, const std::string& query, const ConversationFilter& filter) {
  PickerLists lists = allPickerLists(state, filter);
  if (query.empty()) return lists;
  std::erase_if(lists.chats, [&](const PickerChat& chat) { return lowered(chat.title).find(query) == std::string::npos; });
  std::erase_if(lists.contacts,
                [&](const PickerContact& contact) { return lowered(contact.name).find(query) == std::string::npos; });
  return lists;
}

// A new entry goes to the end, so the selection keeps the order of the taps. The names in the
// bottom bar and the actions run by confirm() follow that order.
void toggleEntry(std::vector<PickEntry>& selection, const PickEntry& entry) {
  if (std::find(selection.begin(), selection.end(), entry) != selection.end()) {
    std::erase(selection, entry);
  } else {
    selection.push_back(entry);
  }
}

ChatPickerScreen::ChatPickerScreen(state::AppState& state, Params params)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), state_(state), params_(std::move(params)) {
  set_name("chat-picker");
  // Pushed over other pages: opaque.
  get_style_context()->add_class("background");
  // The title bar: back, the title (and the count) or the search field, the search toggle.
  auto* back = Gtk::make_managed<toolkit::IconButton>("arrow_back", widgets::backTooltip());
  back->signal_clicked().connect([this] {
    if (auto* nav = toolkit::Navigator::of(*this)) nav->pop();
  });
  bar_.set_margin_start(4);
  bar_.set_margin_end(4);
  bar_.set_margin_top(4);
  bar_.set_margin_bottom(4);
  bar_.pack_start(*back, Gtk::PACK_SHRINK);
  title_.set_text(tr(params_.titleKey));
  title_.set_xalign(0);
  title_.get_style_context()->add_class("title-large");
  count_.set_xalign(0);
  count_.set_name("picker-count");
  count_.get_style_context()->add_class("body-small");
  titleColumn_.set_valign(Gtk::ALIGN_CENTER);
  titleColumn_.pack_start(title_, Gtk::PACK_SHRINK);
  titleColumn_.pack_start(count_, Gtk::PACK_SHRINK);
  search_.set_name("picker-search");
  search_.set_placeholder_text(tr("search"));
  search_.set_has_frame(false);
  search_.get_accessible()->set_name(tr("search"));
  search_.set_valign(Gtk::ALIGN_CENTER);
  // Each change filters the entries already indexed; the app state is read again only when stale_
  // is set.
  search_.signal_changed().connect([this] { rebuild(); });
  titleStack_.add(titleColumn_, "title");
  titleStack_.add(search_, "search");
  bar_.pack_start(titleStack_, Gtk::PACK_EXPAND_WIDGET);
  searchButton_ = Gtk::make_managed<toolkit::IconButton>("search", tr("search"));
  searchButton_->set_name("picker-search-toggle");
  searchButton_->signal_clicked().connect([this] { setSearching(!searching_); });
  bar_.pack_start(*searchButton_, Gtk::PACK_SHRINK);
  pack_start(bar_, Gtk::PACK_SHRINK);

  // The body: the two lists in one windowed list, or "no_results".
  toolkit::WindowedList::Delegate delegate;
  delegate.create = [this](int kind) -> std::unique_ptr<Gtk::Widget> {
    if (kind == kSection) {
      auto label = std::make_unique<Gtk::Label>();
      label->set_xalign(0);
      label->get_style_context()->add_class("title-small");
      label->set_margin_start(16);
      label->set_margin_top(12);
      label->set_margin_bottom(4);
      return label;
    }
    if (kind == kEnd) {
      auto end = std::make_unique<Gtk::Box>();
      end->set_size_request(-1, 16);
      return end;
    }
    auto row = std::make_unique<PickerRow>();
    PickerRow* raw = row.get();
    // Captures the widget and not a key: the row is reused for other entries, and raw->key is
    // whichever was bound last.
    row->signalActivate().connect([this, raw] { tap(raw->key); });
    return row;
  };
  delegate.bind = [this](Gtk::Widget& widget, const std::string& key) {
    const auto found = rows_.find(key);
    if (found == rows_.end()) return;
    const RowData& data = found->second;
    widget.set_name(key);
    if (data.kind == kSection) {
      static_cast<Gtk::Label&>(widget).set_text(data.text);
      return;
    }
    if (data.kind != kRow) return;
    auto& row = static_cast<PickerRow&>(widget);
    row.key = key;
    row.setTitle(data.text);
    row.setSubtitle(data.subtitle);
    row.titleLabel().set_ellipsize(Pango::ELLIPSIZE_END);
    widgets::AvatarParams avatar;
    avatar.name = data.text;
    avatar.radius = 24;
    avatar.group = data.group;
    // Set for groups alone, because the id of a contact's row is a user id, and that of a direct
    // chat would name no group.
    if (data.group) avatar.groupId = data.id;
    avatar.userId = data.userId;
    avatar.avatarVersion = data.avatarVersion;
    if (row.avatar != nullptr) {
      row.avatar->setParams(std::move(avatar));
    } else {
      // Managed, so the row owns the avatar once it is set as leading; row.avatar only borrows it.
      row.avatar = Gtk::make_managed<widgets::Avatar>(std::move(avatar));
      row.setLeading(row.avatar);
    }
    // The tick is read at binding time. A tap therefore shows only once the row is bound again,
    // which rebuild() brings about through the row's changed hash.
    row.tick.setSelected(std::find(selection_.begin(), selection_.end(), data.entry) != selection_.end());
    if (auto accessible = row.get_accessible()) accessible->set_name(data.text);
    row.show_all();
  };
  list_ = std::make_unique<toolkit::WindowedList>(toolkit::WindowedList::Origin::top, std::move(delegate),
                                                   state_.clock());
  list_->set_name("picker-list");
  if (auto accessible = list_->get_accessible()) {
    accessible->set_name(tr(params_.titleKey));
    atk_object_set_role(accessible->gobj(), ATK_ROLE_LIST);
  }
  auto* page = Gtk::make_managed<widgets::PageBody>(*list_, 720);
  noResults_.set_text(tr("no_results"));
  noResults_.set_name("picker-no-results");
  noResults_.get_style_context()->add_class("muted");
  body_.add(*page, "lists");
  body_.add(noResults_, "none");
  pack_start(body_, Gtk::PACK_EXPAND_WIDGET);

  // The bottom bar: the header, then the names chosen and the confirm button.
  bottom_.set_name("picker-bottom");
  bottom_.get_style_context()->add_class("raised-panel");
  bottom_.set_margin_start(12);
  bottom_.set_margin_end(12);
  bottom_.set_margin_top(8);
  bottom_.set_margin_bottom(12);
  if (params_.header) bottom_.pack_start(*params_.header, Gtk::PACK_SHRINK);
  names_.set_name("picker-names");
  names_.set_xalign(0);
  names_.set_lines(2);
  names_.set_line_wrap(true);
  names_.set_ellipsize(Pango::ELLIPSIZE_END);
  confirmRow_.pack_start(names_, Gtk::PACK_EXPAND_WIDGET);
  confirmButton_ = Gtk::make_managed<toolkit::IconButton>(params_.actionIcon, tr(params_.actionKey),
                                                          toolkit::IconButtonStyle::filled);
  confirmButton_->set_name("picker-confirm");
  confirmButton_->signal_clicked().connect([this] { engine::spawn(confirm(), "picker-confirm"); });
  auto* spinner = Gtk::make_managed<toolkit::CircularProgress>(24, 2.5);
  spinner->set_name("picker-busy");
  spinner->set_halign(Gtk::ALIGN_CENTER);
  spinner->set_valign(Gtk::ALIGN_CENTER);
  confirmStack_.add(*confirmButton_, "button");
  confirmStack_.add(*spinner, "busy");
  confirmStack_.set_size_request(48, 48);
  confirmRow_.pack_start(confirmStack_, Gtk::PACK_SHRINK);
  bottom_.pack_start(confirmRow_, Gtk::PACK_SHRINK);
  pack_start(bottom_, Gtk::PACK_SHRINK);

  // The callback holds a bare this, so it is registered together with alive_, the token whose end
  // confirm() also watches for.
  state_.addObserver([this] { refresh_.schedule(); }, alive_);
  // Comes before the three parts below are exempted from show_all. Exempted earlier, bottom_ would
  // never have its contents shown, since refreshBars() shows the containers but not the names or
  // the button inside them.
  show_all_children();
  // Shown by the selection, whatever shows the page.
  for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&bottom_, &confirmRow_, &count_}) part->set_no_show_all(true);
  rebuild();
}

ChatPickerScreen::~ChatPickerScreen() = default;

void ChatPickerScreen::index() {
  stale_ = false;
  const PickerLists lists = allPickerLists(state_, params_.filter);
  rows_.clear();
  // Room for three fixed rows besides the entries: two section titles and the end spacer.
  rows_.reserve(lists.chats.size() + lists.contacts.size() + 3);
  chatEntries_.clear();
  contactEntries_.clear();
  chatEntries_.reserve(lists.chats.size());
  contactEntries_.reserve(lists.contacts.size());
  const auto hashOf = [](const RowData& data) {
    // The shift keeps a subtitle equal to the title from cancelling it out: a plain xor of equal
    // hashes is zero.
    return std::hash<std::string>{}(data.text) ^ (std::hash<std::string>{}(data.subtitle) << 1);
  };
  rows_.emplace("section-recent", RowData{kSection, tr("recent_chats")});
  rows_.emplace("section-contacts", RowData{kSection, tr("other_contacts")});
  rows_.emplace("end", RowData{kEnd});
  for (const PickerChat& chat : lists.chats) {
    // The prefix keeps chat 7 and contact 7 apart in rows_, and both apart from the fixed keys
    // above.
    std::string key = "chat-" + std::to_string(chat.id);
    RowData data{kRow, chat.title, chat.subtitle, chat.id, chat.group, chat.otherId, chat.avatarVersion,
                 PickEntry{chat.id, chat.title, std::nullopt}};
    // The key is copied here and moved from in the next statement, so the two cannot change
    // places.
    chatEntries_.push_back(Entry{key, lowered(chat.title), hashOf(data)});
    rows_.emplace(std::move(key), std::move(data));
  }
  for (const PickerContact& contact : lists.contacts) {
    std::string key = "contact-" + std::to_string(contact.id);
    // A contact's entry carries a user id and no conversation id, which tells runAll() to open the
    // direct chat first.
    RowData data{kRow, contact.name, {}, contact.id, false, contact.id, contact.avatarVersion,
                 PickEntry{std::nullopt, contact.name, contact.id}};
    contactEntries_.push_back(Entry{key, lowered(contact.name), hashOf(data)});
    rows_.emplace(std::move(key), std::move(data));
  }
}

void ChatPickerScreen::rebuild() {
  if (stale_) index();
  // Text in the search field counts only while searching_ is set; otherwise the full lists are
  // shown.
  const std::string query = searching_ ? pickerQuery(search_.get_text().raw()) : std::string();
  std::vector<toolkit::WindowedList::Row> rows;
  rows.reserve(chatEntries_.size() + contactEntries_.size() + 3);
  const auto chosen = [this](const std::string& key) {
    if (selection_.empty()) return false;
    // at() finds the key because index() fills rows_ together with the two entry lists.
    const PickEntry& entry = rows_.at(key).entry;
    return std::find(selection_.begin(), selection_.end(), entry) != selection_.end();
  };
  const auto section = [&](const std::vector<Entry>& entries, const char* header) {
    bool headed = false;
    for (const Entry& entry : entries) {
      if (!query.empty() && entry.folded.find(query) == std::string::npos) continue;
      // The section title waits for the first match, so a section without matches leaves no title
      // behind.
      if (!headed) {
        rows.push_back({header, kSection, 0});
        headed = true;
      }
      // Doubling leaves the lowest bit for the tick: a text hash of 21 gives 42 unticked and 43
      // ticked. A tap thus changes the row's value though its text is the same.
      rows.push_back({entry.key, kRow, entry.textHash * 2 + (chosen(entry.key) ? 1 : 0)});
    }
  };
  section(chatEntries_, "section-recent");
  section(contactEntries_, "section-contacts");
  // Read before the end spacer is added and the rows are moved away; after the spacer the list
  // would never count as empty.
  const bool none = rows.empty();
  if (!none) rows.push_back({"end", kEnd, 0});
  list_->setRows(std::move(rows));
  // The list asks for the height of its rows (up to a limit): a page that does not stretch it
  // lays it out again. A row bound again no longer asks for a new layout of its own.
  list_->queue_resize();
  body_.set_visible_child(none ? "none" : "lists");
  refreshBars();
}

void ChatPickerScreen::refreshBars() {
  const bool chosen = !selection_.empty();
  count_.set_visible(chosen);
  if (chosen) count_.set_text(tr("n_selected", {{"n", std::to_string(selection_.size())}}));
  std::string names;
  for (const PickEntry& entry : selection_) {
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  names_.set_text(names);
  confirmRow_.set_visible(chosen);
  // A caller's header keeps the bar in view with nothing chosen; the names and the button still
  // hide with confirmRow_.
  bottom_.set_visible(chosen || params_.header != nullptr);
  confirmStack_.set_visible_child(busy_ ? "busy" : "button");
  confirmButton_->set_sensitive(!busy_);
}

void ChatPickerScreen::tap(const std::string& key) {
  // confirm() is working on a copy of the selection, so taps are ignored until it has finished.
  if (busy_) return;
  const auto found = rows_.find(key);
  if (found == rows_.end() || found->second.kind != kRow) return;
  // The selection is kept apart from the rows, so an entry hidden by the query stays chosen.
  toggleEntry(selection_, found->second.entry);
  rebuild();
}

void ChatPickerScreen::setSearching(bool on) {
  if (on == searching_) return;
  searching_ = on;
  searchButton_->setIcon(on ? "close" : "search");
  searchButton_->set_tooltip_text(tr(on ? "close" : "search"));
  searchButton_->get_accessible()->set_name(tr(on ? "close" : "search"));
  // searching_ is already false, so a rebuild set off by this change ignores the query. The call
  // at the end is still needed for a field that was empty, which signals no change.
  if (!on) search_.set_text("");  // leaving the search clears the query
  titleStack_.set_visible_child(on ? "search" : "title");
  // Only after the stack has switched, as a widget that is not shown cannot take the focus.
  if (on) search_.grab_focus();
  rebuild();
}

void ChatPickerScreen::setBusy(bool on) {
  busy_ = on;
  refreshBars();
}

// Runs the entries one after another and records each only when its action has finished, so after
// a failure the two vectors hold exactly what succeeded before it. They live in the frame of
// confirm(), which waits for this task.
engine::Task<void> ChatPickerScreen::runAll(state::AppState* state,
                                            std::function<engine::Task<void>(std::int64_t)> onPick,
                                            std::vector<PickEntry> entries, std::vector<std::int64_t>* done,
                                            std::vector<PickEntry>* succeeded) {
  const state::AppState::SessionToken session = state->sessionToken();
  for (const PickEntry& entry : entries) {
    std::int64_t id = 0;
    if (entry.convId) {
      id = *entry.convId;
    } else if (entry.userId) {
      id = co_await state->openDirect(*entry.userId);
      // A session that ended during the wait stops the run here, before the action could be
      // applied under another one.
      if (!session.current()) co_return;
    } else {
      // An entry with neither id is passed over unrecorded, so confirm() does not count it as
      // done.
      continue;
    }
    co_await onPick(id);
    if (!session.current()) co_return;
    done->push_back(id);
    succeeded->push_back(entry);
  }
}

engine::Task<void> ChatPickerScreen::confirm() {
  if (selection_.empty() || busy_) co_return;
  setBusy(true);
  std::weak_ptr<bool> alive = alive_;
  // A second condition next to alive_: the page object may still exist when it is no longer
  // mounted, and then nothing more is done with it.
  auto mounted = std::make_shared<widgets::MountedView>(*this);
  std::vector<std::int64_t> done;
  std::vector<PickEntry> succeeded;
  // Copied so that the count compared below is that of the entries actually handed over.
  const std::vector<PickEntry> entries = selection_;
  co_await widgets::runAction(*this, runAll(&state_, params_.onPick, entries, &done, &succeeded));
  if (alive.expired() || !mounted->mounted()) co_return;
  // Each finished entry adds one id, so equal counts mean that everything ran.
  if (done.size() == entries.size()) {
    // Copied out because params_ goes with the page, while the callback runs after pop().
    auto onDone = params_.onDone;
    if (auto* nav = toolkit::Navigator::of(*this)) nav->pop();  // this page is gone from here on
    if (onDone) onDone(std::move(done));
    co_return;
  }
  // What succeeded leaves the selection, contacts by their entry, chats also by id, so that a
  // second confirm never runs an action twice.
  std::erase_if(selection_, [&](const PickEntry& entry) {
    if (std::find(succeeded.begin(), succeeded.end(), entry) != succeeded.end()) return true;
    // Catches a chat reached by another way: if a contact's entry opened conversation 12, a chat
    // entry for 12 that had not run yet leaves the selection too.
    return entry.convId && std::find(done.begin(), done.end(), *entry.convId) != done.end();
  });
  // Lets taps through again and brings the button back; the rebuild then unticks the rows that
  // left the selection, and the rest stays for another try.
  setBusy(false);
  rebuild();
}

}  // namespace zunt::screens
