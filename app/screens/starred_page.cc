/*
 * Gathers starred messages out of the app state, turns them into plain rows, and shows those rows
 * in a windowed list that gives way to an empty notice. Data flows one way: a state change
 * schedules rebuild(), which computes the rows, stores them by key in rows_ and hands the keys to
 * the list, whose delegate then looks each key up while filling a tile. Taps and key presses
 * travel back through the message id held by the tile. Since the delegate reads rows_, that map
 * has to be filled before the list receives its keys.
 */
#include "screens/starred_page.h"

#include <atk/atk.h>
#include <glibmm/main.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/label.h>

#include <algorithm>

#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/icon.h"
#include "toolkit/list_tile.h"
#include "toolkit/navigator.h"
#include "toolkit/windowed_list.h"
#include "widgets/avatar.h"
#include "widgets/dialogs.h"
#include "widgets/formatters.h"
#include "widgets/message_texts.h"
#include "widgets/page_body.h"

namespace zunt::screens {

using l10n::tr;

namespace {

// A chat's starred messages that are not deleted. The store keeps a chat's messages in id order,
// the pending ones (negative ids) last, so each starred id is found by halving instead of a pass
// over a long history; a list in another order is read whole.
void collectStarred(const state::AppState& state, std::int64_t conversationId, std::vector<const api::Message*>& out) {
  // Say the chat holds ids 3, 5, 9, -1 and the stars are 4, 5, 20. The sent part ends after 9; 4
  // lands on message 5 and is dropped, 5 matches, and 20 is past the last sent id and ends the
  // loop.
  const std::vector<api::Message>& held = state.messages(conversationId);
  const auto sent = std::partition_point(held.begin(), held.end(), [](const api::Message& m) { return m.id > 0; });
  // partition_point presumes the split it looks for, so its answer is checked here: nothing sent
  // after it, ids ascending before it. The halving below relies on both.
  const bool ordered = std::all_of(sent, held.end(), [](const api::Message& m) { return m.id <= 0; }) &&
                       std::is_sorted(held.begin(), sent,
                                      [](const api::Message& a, const api::Message& b) { return a.id < b.id; });
  if (!ordered) {
    for (const api::Message& m : held)
      if (state.starredIds.contains(m.id) && !m.deletedAt) out.push_back(&m);
    return;
  }
  // With no sent message there is nothing to halve, and for an empty chat front() and std::prev
  // would be undefined.
  if (held.begin() == sent) return;
  const std::int64_t last = std::prev(sent)->id;
  for (auto id = state.starredIds.lower_bound(held.front().id); id != state.starredIds.end() && *id <= last; ++id) {
    const auto found = std::lower_bound(held.begin(), sent, *id,
                                        [](const api::Message& m, std::int64_t value) { return m.id < value; });
    if (found != sent && found->id == *id && !found->deletedAt) out.push_back(&*found);
  }
}

}  // namespace

// The gathered pointers lead into the message vectors of the state, so they are used up within
// this call; the rows returned hold their own copies and may outlive later state changes.
std::vector<StarredRow> starredRows(const state::AppState& state, std::optional<std::int64_t> conversationId) {
  std::vector<StarredRow> rows;
  const std::int64_t me = state.myId();
  std::vector<const api::Message*> starred;
  if (!state.starredIds.empty()) {
    if (conversationId) {
      collectStarred(state, *conversationId, starred);
    } else {
      for (const auto& [id, held] : state._messages)
        if (!state.isLocked(id)) collectStarred(state, id, starred);
    }
  }
  // Stable, so messages with the same time keep the order in which they were gathered and do not
  // swap places between two rebuilds.
  std::stable_sort(starred.begin(), starred.end(),
                   [](const api::Message* a, const api::Message* b) { return a->createdAt > b->createdAt; });
  rows.reserve(starred.size());
  for (const api::Message* found : starred) {
    const api::Message& message = *found;
    StarredRow row;
    row.messageId = message.id;
    row.conversationId = message.conversationId;
    row.senderId = message.senderId;
    row.createdAt = message.createdAt;
    row.preview = widgets::messagePreview(state, message);
    // A chat missing from the map still gives a row, but without a sender name or a chat title.
    const auto held = state.conversations.find(message.conversationId);
    const api::Conversation* chat = held == state.conversations.end() ? nullptr : &held->second;
    if (chat && message.senderId) {
      if (const api::Member* member = chat->member(*message.senderId)) row.senderName = member->displayName;
    }
    const bool mine = message.senderId && *message.senderId == me;
    // In the list of all chats the label also says where the message is: "Team · Ana" in a group,
    // "You › Ana" for an own message in a direct chat. A message from Ana in a direct chat stays
    // "Ana", as does any of hers when one chat is shown.
    row.label = mine ? tr("you") : row.senderName;
    if (!conversationId && chat) {
      if (chat->isGroup()) {
        row.label = chat->displayTitle(me) + " \u00B7 " + row.label;
      } else if (mine) {
        row.label = row.label + " \u203A " + chat->displayTitle(me);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace {

// Passed to the list as a plain int with each row and given back to the delegate's create, which
// picks the widget type by it.
enum Kind { kMessage = 0, kNote = 1 };

// A starred message's row: the sender's avatar, who and when, the preview on up to 3 lines.
class StarredTile : public toolkit::ListTile {
 public:
  StarredTile() {
    setThreeLine(true);
    titleLabel().set_ellipsize(Pango::ELLIPSIZE_END);
    subtitleLabel().set_lines(3);
    subtitleLabel().set_ellipsize(Pango::ELLIPSIZE_END);
    when.get_style_context()->add_class("body-small");
    when.get_style_context()->add_class("muted");
    when.set_valign(Gtk::ALIGN_START);
    setTrailing(&when);
    setActivatable(true);
    // Mouse presses count as well as touch, and the capture phase lets the gesture see a press
    // before the tile's own handling. GTK 3 leaves the ownership of a gesture to its creator, so
    // the member keeps it alive.
    press = Gtk::GestureLongPress::create(*this);
    press->set_touch_only(false);
    press->set_propagation_phase(Gtk::PHASE_CAPTURE);
  }
  Gtk::Label when;
  Glib::RefPtr<Gtk::GestureLongPress> press;
  std::int64_t messageId = 0;
  bool held = false;  // a long press ended: the tap that follows opens nothing
};

}  // namespace

StarredPage::StarredPage(state::AppState& state, std::optional<std::int64_t> conversationId,
                         std::function<void(const std::string&)> go)
    : widgets::SettingsScaffold(tr("starred_title")),
      state_(state),
      conversationId_(conversationId),
      go_(std::move(go)) {
  set_name("starred-page");
  bar().setBack([this] {
    if (auto* nav = toolkit::Navigator::of(*this)) nav->pop();
  }, widgets::backTooltip());

  empty_.set_name("starred-empty");
  empty_.set_margin_top(96);
  empty_.set_halign(Gtk::ALIGN_CENTER);
  empty_.set_valign(Gtk::ALIGN_START);
  auto* star = Gtk::make_managed<toolkit::Icon>("star_outline", 56);
  star->get_style_context()->add_class("muted");
  empty_.pack_start(*star, Gtk::PACK_SHRINK);
  auto* title = Gtk::make_managed<Gtk::Label>(tr("starred_empty"));
  title->get_style_context()->add_class("title-medium");
  empty_.pack_start(*title, Gtk::PACK_SHRINK);
  auto* hint = Gtk::make_managed<Gtk::Label>(tr("starred_empty_hint"));
  hint->get_style_context()->add_class("muted");
  hint->set_line_wrap(true);
  hint->set_justify(Gtk::JUSTIFY_CENTER);
  hint->set_max_width_chars(40);
  empty_.pack_start(*hint, Gtk::PACK_SHRINK);

  toolkit::WindowedList::Delegate delegate;
  // A tile is made before it has a message; bind gives it one later. The handlers therefore read
  // raw->messageId when they fire and do not capture an id.
  delegate.create = [this](int kind) -> std::unique_ptr<Gtk::Widget> {
    if (kind == kNote) return std::make_unique<widgets::SettingsNote>(tr("starred_note"));
    auto tile = std::make_unique<StarredTile>();
    StarredTile* raw = tile.get();
    tile->signalActivate().connect([this, raw] {
      // Reads and clears the flag in one step, so a long press swallows just one activation and
      // the next tap opens the message.
      if (std::exchange(raw->held, false)) return;
      open(raw->messageId);
    });
    tile->press->signal_pressed().connect([this, raw](double, double) {
      raw->held = true;
      unstar(raw->messageId);
    });
    // The final false puts this handler ahead of the default one, and returning true keeps Delete
    // and Menu from going further.
    tile->signal_key_press_event().connect(
        [this, raw](GdkEventKey* event) {
          if (event->keyval != GDK_KEY_Delete && event->keyval != GDK_KEY_Menu) return false;
          unstar(raw->messageId);
          return true;
        },
        false);
    return tile;
  };
  // The note's key is not in rows_, so the note leaves at the lookup, before the cast that would
  // be wrong for it. Anything found there was queued as kMessage and is a StarredTile.
  delegate.bind = [this](Gtk::Widget& widget, const std::string& key) {
    widget.set_name(key);
    const auto found = rows_.find(key);
    if (found == rows_.end()) return;
    const StarredRow& row = found->second;
    auto& tile = static_cast<StarredTile&>(widget);
    tile.messageId = row.messageId;
    // A press on the message shown before must not swallow the first tap on this one.
    tile.held = false;
    tile.setTitle(row.label);
    tile.setSubtitle(row.preview);
    tile.when.set_text(widgets::formatShort(state_.locale, row.createdAt, state_.nowTime()));
    widgets::AvatarParams avatar;
    avatar.name = row.senderName;
    avatar.radius = 18;
    avatar.userId = row.senderId;
    tile.setLeading(Gtk::make_managed<widgets::Avatar>(avatar));
    if (auto accessible = tile.get_accessible()) accessible->set_name(row.label + ", " + row.preview);
    tile.show_all();
  };
  list_ = std::make_unique<toolkit::WindowedList>(toolkit::WindowedList::Origin::top, std::move(delegate),
                                                   state_.clock());
  list_->set_name("starred-list");
  if (auto accessible = list_->get_accessible()) {
    accessible->set_name(tr("starred_title"));
    atk_object_set_role(accessible->gobj(), ATK_ROLE_LIST);
  }
  stack_.add(empty_, "empty");
  stack_.add(*Gtk::make_managed<widgets::PageBody>(*list_, 720), "list");
  setBody(stack_);
  // The callback captures this, so alive_ goes along with it. The work is scheduled instead of
  // being done inside the notification.
  state_.addObserver([this] { refresh_.schedule(); }, alive_);
  // Has to come before rebuild(): a GtkStack switches only to a child that is itself visible.
  show_all_children();
  rebuild();
}

// Defined here because the header only declares WindowedList, and its unique_ptr needs the full
// type to delete it.
StarredPage::~StarredPage() = default;

void StarredPage::rebuild() {
  const std::vector<StarredRow> rows = starredRows(state_, conversationId_);
  rows_.clear();
  std::vector<toolkit::WindowedList::Row> keyed;
  keyed.reserve(rows.size() + 1);
  for (const StarredRow& row : rows) {
    std::string key = "starred-" + std::to_string(row.messageId);
    // Sums up what the tile shows, so an edited preview gives the same key a new revision. The
    // shift keeps an equal label and preview from cancelling out, as x ^ x is 0.
    const std::uint64_t revision = std::hash<std::string>{}(row.label) ^ (std::hash<std::string>{}(row.preview) << 1) ^
                                   static_cast<std::uint64_t>(row.createdAt.time_since_epoch().count());
    // Copies the key; the next line moves it away, so the two cannot change places.
    keyed.push_back({key, kMessage, revision});
    rows_.emplace(std::move(key), row);
  }
  if (!rows.empty()) keyed.push_back({"starred-note", kNote, 0});
  list_->setRows(std::move(keyed));
  stack_.set_visible_child(rows.empty() ? "empty" : "list");
}

// The row supplies the chat id; a message whose row has gone by now opens nothing. The state is
// told the target before the route changes, for chat 42 to "/c/42".
void StarredPage::open(std::int64_t messageId) {
  const auto found = rows_.find("starred-" + std::to_string(messageId));
  if (found == rows_.end()) return;
  const std::int64_t conversationId = found->second.conversationId;
  state_.openMessage(conversationId, messageId);
  if (go_) go_("/c/" + std::to_string(conversationId));
}

void StarredPage::unstar(std::int64_t messageId) {
  // The report is taken now; the row goes when the answer is applied.
  auto task = widgets::runAction(*this, state_.setStarred(messageId, false), tr("star_removed"));
  // Wraps the task to drop its bool. It is passed as a parameter because the coroutine's frame
  // keeps parameters, while captures would end with the temporary lambda.
  engine::spawn([](engine::Task<bool> run) -> engine::Task<void> { co_await std::move(run); }(std::move(task)),
                "unstar");
}

}  // namespace zunt::screens
