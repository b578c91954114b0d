// The in-chat search (the bar in place of the header, a search on every change, the counter and
// the steps) and the jump to a message (the cut-off, the row brought to the centre by the windowed
// list from its estimated place, the 1600 ms highlight).
#include "screens/chat_view_search.h"

#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/searchentry.h>

#include "l10n/tr.h"
#include "screens/chat_view.h"
#include "screens/chat_view_model.h"
#include "state/app_state.h"
#include "state/message_search.h"
#include "toolkit/button.h"
#include "toolkit/windowed_list.h"
#include "widgets/dialogs.h"

namespace zunt::screens {

using l10n::tr;

namespace {
constexpr std::size_t kSearchLimit = 1000;
// Number of newer messages that stay below the target of a jump.
constexpr std::size_t kNewerKept = 10;
constexpr auto kCentring = std::chrono::milliseconds(250);
constexpr auto kHighlight = std::chrono::milliseconds(1600);
}  // namespace

// Gives no text, which hides the counter, while the trimmed query has fewer than two characters.
std::optional<std::string> searchCounterText(std::string_view query, std::size_t hits, std::size_t index) {
  const auto first = query.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos) return std::nullopt;
  const auto last = query.find_last_not_of(" \t\n\r");
  const std::string_view trimmed = query.substr(first, last - first + 1);
  std::size_t characters = 0;
  // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are left
  // out. "é" is the bytes C3 A9 and counts as 1, so it is still too short.
  for (const unsigned char c : trimmed) characters += (c & 0xC0) != 0x80;
  if (characters < 2) return std::nullopt;
  if (hits == 0) return "0/0";
  return std::to_string(index + 1) + "/" + std::to_string(hits);
}

// Returns the last id to keep. With 50 held messages, a target at index 20 cuts after index 30; at
// index 39 the sum is 49, the newest message, and no cut-off is needed.
std::optional<std::int64_t> jumpCut(const std::vector<api::Message>& held, std::size_t index) {
  const std::size_t c = index + kNewerKept;
  // The empty test must come first, because size() - 1 would wrap around for an empty list.
  if (held.empty() || c >= held.size() - 1) return std::nullopt;
  // A pending message has no confirmed id to cut at.
  if (held[c].id < 1) return std::nullopt;
  return held[c].id;
}

void ChatView::_startSearch() {
  if (_searching) return;
  if (composer_) composer_->closeEmoji();
  _searching = true;
  _emojiOpen = false;
  refresh();
  afterNextFrame([this, alive = std::weak_ptr<bool>(alive_)] {
    // The entry is built by the refresh and can take the focus only once it is mapped, hence the
    // wait for a frame. By then the search may be closed again or the view gone.
    if (alive.lock() && _searching && searchField_ && searchField_->get_mapped()) searchField_->grab_focus();
  });
}

// The bar owns its children, and the view keeps plain pointers to some of them. _closeSearch()
// must therefore clear those pointers before the bar is replaced.
std::unique_ptr<Gtk::Widget> ChatView::searchBar() {
  auto bar = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  bar->set_name("chat-search-bar");
  bar->set_size_request(-1, 64);
  bar->get_style_context()->add_class("top-bar");
  auto* close = Gtk::make_managed<toolkit::IconButton>("arrow_back", tr("close"));
  close->set_name("chat-search-close");
  close->set_valign(Gtk::ALIGN_CENTER);
  close->signal_clicked().connect([this] { _closeSearch(); });
  auto* field = Gtk::make_managed<Gtk::SearchEntry>();
  field->set_name("chat-search-field");
  field->set_placeholder_text(tr("search_in_chat"));
  field->get_accessible()->set_name(tr("search_in_chat"));
  field->set_valign(Gtk::ALIGN_CENTER);
  field->set_hexpand(true);
  field->set_has_frame(false);
  if (state_.device().privateKeyboard()) field->set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
  // Every change searches at once (the entry's own delay would lag the counter).
  field->signal_changed().connect([this, field] { _runSearch(field->get_text()); });
  field->signal_activate().connect([this] { _stepHit(+1); });
  searchField_ = field;
  auto* counter = Gtk::make_managed<Gtk::Label>();
  counter->set_name("chat-search-counter");
  counter->get_style_context()->add_class("body-small");
  counter->set_no_show_all(true);
  searchCounter_ = counter;
  auto* older = Gtk::make_managed<toolkit::IconButton>("expand_less", tr("search_older"));
  older->set_name("chat-search-older");
  // A click on the step buttons leaves the focus in the entry, so the user can go on typing.
  older->set_focus_on_click(false);
  older->signal_clicked().connect([this] { _stepHit(+1); });
  auto* newer = Gtk::make_managed<toolkit::IconButton>("expand_more", tr("search_newer"));
  newer->set_name("chat-search-newer");
  newer->set_focus_on_click(false);
  newer->signal_clicked().connect([this] { _stepHit(-1); });
  searchOlder_ = older;
  searchNewer_ = newer;
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{older, newer}) w->set_valign(Gtk::ALIGN_CENTER);
  bar->pack_start(*close, Gtk::PACK_SHRINK);
  bar->pack_start(*field, Gtk::PACK_EXPAND_WIDGET);
  bar->pack_start(*counter, Gtk::PACK_SHRINK);
  bar->pack_start(*older, Gtk::PACK_SHRINK);
  bar->pack_start(*newer, Gtk::PACK_SHRINK);
  newer->set_margin_end(8);
  updateSearchBar();
  return bar;
}

void ChatView::updateSearchBar() {
  // Testing one pointer is enough: the counter and the two step buttons are set and cleared
  // together.
  if (!searchCounter_) return;
  const auto counter = searchCounterText(searchText_, _hits.size(), _hitIndex);
  searchCounter_->set_text(counter.value_or(""));
  searchCounter_->set_visible(counter.has_value());
  // The hits run from newest to oldest, so "older" means a higher index. Without hits both buttons
  // are insensitive, as 0 + 1 < 0 and 0 >= 1 are false.
  searchOlder_->set_sensitive(_hitIndex + 1 < _hits.size());
  searchNewer_->set_sensitive(_hitIndex >= 1);
}

void ChatView::_runSearch(const std::string& query) {
  searchText_ = query;
  const auto it = state_.conversations.find(_id);
  const bool system = it != state_.conversations.end() && it->second.isSystem();
  const std::vector<api::Message>& held = state_.messages(_id);
  const state::SearchList list{held, system};
  const std::vector<state::MessageHit> found = state::searchMessages({&list, 1}, query, kSearchLimit);
  _hits.clear();
  _hits.reserve(found.size());
  // Ids are kept instead of messages, so a later change of the held list leaves no dangling
  // reference; _focusMessage() looks the id up again.
  for (const state::MessageHit& hit : found) _hits.push_back(hit.message.id);
  _hitIndex = 0;
  updateSearchBar();
  // The counter is up to date at once; the jump (and the bubbles' marks) follow once the typing
  // pauses for a loop turn, so that a burst of keys jumps once.
  const int run = ++searchRuns_;
  // Each search has its own number. If three keys arrive before the loop is idle, the first two
  // callbacks find a newer number and return, and the third one jumps.
  Glib::signal_idle().connect_once([this, run, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.lock() || run != searchRuns_ || !_searching) return;
    if (!_hits.empty())
      _focusMessage(_hits[_hitIndex]);
    else
      refresh();
  });
}

void ChatView::_stepHit(int step) {
  // Computed as a signed number: _hitIndex is unsigned, and a step of -1 from 0 would wrap around.
  // At either end the step does nothing.
  const long j = static_cast<long>(_hitIndex) + step;
  if (j < 0 || j >= static_cast<long>(_hits.size())) return;
  _hitIndex = static_cast<std::size_t>(j);
  updateSearchBar();
  _focusMessage(_hits[_hitIndex]);
}

void ChatView::_closeSearch() {
  if (!_searching) return;
  if (searchField_) {
    // Emptying the field runs _runSearch("") at once and queues its idle callback. That callback
    // finds _searching false and returns, so it can't disturb the return to the newest messages.
    searchField_->set_text("");
  }
  searchText_.clear();
  _searching = false;
  _hits.clear();
  _hitIndex = 0;
  searchField_ = nullptr;
  searchCounter_ = nullptr;
  searchOlder_ = searchNewer_ = nullptr;
  _showLatest();
}

// Drops the cut-off before the refresh, so the list holds its newest messages again when it goes
// to position 0.
void ChatView::_showLatest() {
  _cutAfter.reset();
  _focusId.reset();
  _highlight = false;
  _highlightTimer.cancel();
  refresh();
  if (list_) list_->jumpTo(0);
}

void ChatView::_focusMessage(std::int64_t messageId) {
  const std::vector<api::Message>& held = state_.messages(_id);
  const auto it = std::find_if(held.begin(), held.end(), [messageId](const api::Message& m) { return m.id == messageId; });
  // A message that is no longer held leaves the view unchanged.
  if (it == held.end()) return;
  const auto index = static_cast<std::size_t>(it - held.begin());
  _focusId = messageId;
  _highlight = true;
  // The cut-off leaves at most ten newer messages below the target, so the list starts close to it
  // after jumpTo(0).
  _cutAfter = jumpCut(held, index);
  const std::string key = rowKey(*it);
  const int jump = ++jumps_;
  refresh();
  if (list_) list_->jumpTo(0);
  // After the frame: the list brings the row to the centre from its estimated place (a row not
  // built yet is reached all the same), then the highlight lasts 1600 ms from the end of the scroll.
  afterNextFrame([this, key, jump, alive = std::weak_ptr<bool>(alive_)] {
    // A newer jump has raised jumps_, and its own callback takes over; this one must not scroll
    // back to the old target.
    if (!alive.lock() || jump != jumps_) return;
    if (list_) list_->bringToCentre(key, true);
    // Waits 250 ms for the scroll and then 1600 ms for the highlight, 1850 ms in total. Both
    // timers use _highlightTimer, so _showLatest() can cancel whichever is running.
    _highlightTimer = clock_.startTimer(kCentring, [this, jump, alive] {
      if (!alive.lock() || jump != jumps_) return;
      _highlightTimer = clock_.startTimer(kHighlight, [this, alive] {
        if (!alive.lock()) return;
        _highlight = false;
        refresh();
      });
    });
  });
}

}  // namespace zunt::screens
