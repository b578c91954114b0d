/*
 * Shows the files and text another app handed over, with a searchable list of chats, and sends
 * them to the chat tapped. take() installs a share and rebuilds the panel, the list and the layout
 * from it. hasContent() and sending_ together decide whether the rows can be tapped. _sendTo()
 * measures the files, plans the steps and runs them through runSteps(), while sent_ remembers per
 * chat how many went, so a second try continues there. Work that resumes later tests alive_ first,
 * as the screen may be gone.
 */
#include "screens/share_screen.h"

#include <atk/atk.h>

#include <algorithm>

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "screens/chat_picker_screen.h"
#include "screens/upload_sizes.h"
#include "state/app_state.h"
#include "state/share_intent_service.h"
#include "toolkit/button.h"
#include "toolkit/icon.h"
#include "toolkit/progress.h"
#include "toolkit/tap_target.h"
#include "toolkit/windowed_list.h"
#include "widgets/avatar.h"
#include "widgets/badges.h"
#include "widgets/blocks_state.h"
#include "widgets/dialogs.h"
#include "widgets/emoji_field.h"
#include "widgets/paint.h"

namespace zunt::screens {

using l10n::tr;

namespace {

// The longest text the emoji panel lets the field reach, in code points.
constexpr int kTextLimit = 10000;

// Splits the packed colour into its four bytes and scales each to 0..1. 0xFF191C20 gives red
// 25/255, green 28/255, blue 32/255 and alpha 1.
Gdk::RGBA rgba(std::uint32_t argb) {
  Gdk::RGBA colour;
  colour.set_rgba(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                  ((argb >> 24) & 0xFF) / 255.0);
  return colour;
}

// Cuts ASCII blanks at both ends; a text of nothing but blanks becomes empty. For "  hi\n" first
// is 2 and last is 3, so two characters from index 2 remain: "hi".
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  return text.substr(first, last - first + 1);
}

// A destination: the chat's avatar, its title with the other member's level tag, a send icon.
class DestinationRow : public Gtk::EventBox {
 public:
  // Makes only the frame of the row. The avatar and the name come with the first bind(), when a
  // destination is known.
  DestinationRow() {
    row_.set_margin_start(16);
    row_.set_margin_end(16);
    row_.set_margin_top(8);
    row_.set_margin_bottom(8);
    row_.pack_start(avatarSlot_, Gtk::PACK_SHRINK);
    row_.pack_start(nameSlot_, Gtk::PACK_EXPAND_WIDGET);
    send_.get_style_context()->add_class("secondary-text");
    row_.pack_end(send_, Gtk::PACK_SHRINK);
    add(row_);
    show_all();
    // An event box does not announce itself as something to press, so assistive tools get the role
    // of a button.
    if (auto accessible = get_accessible()) atk_object_set_role(accessible->gobj(), ATK_ROLE_PUSH_BUTTON);
  }
  // Bound to one destination after another as the list scrolls or filters: the avatar and the
  // name stay and take the new one's look and text; only another tag beside the name builds the
  // name anew.
  void bind(const ShareDestination& destination, bool enabled, const widgets::BlocksState* blocks) {
    widgets::AvatarParams avatar;
    avatar.name = destination.title;
    avatar.radius = 20;
    avatar.group = destination.group;
    if (destination.group) avatar.groupId = destination.id;
    avatar.userId = destination.otherId;
    avatar.avatarVersion = destination.avatarVersion;
    if (avatar_ == nullptr) {
      avatar_ = Gtk::manage(new widgets::Avatar(avatar, blocks));
      avatarSlot_.pack_start(*avatar_, Gtk::PACK_SHRINK);
      avatar_->show();
    } else {
      avatar_->setParams(std::move(avatar));
    }
    // A group's row passes on no member badge.
    const std::string memberTag = destination.group ? "" : destination.badge;
    const std::string badge = widgets::nameBadge(destination.otherId, memberTag, blocks);
    std::string tag;
    // The key covers all that the tag's look depends on. Badge "x", person 7 and language "en"
    // give "x|7|en", and a change in one of them builds the name anew. Without a badge the key is
    // empty whoever the person is, so plain rows share one label as they are reused.
    if (!badge.empty()) tag = badge + '|' + std::to_string(destination.otherId.value_or(0)) + '|' + api::appLanguage();
    if (name_ == nullptr || tag != tag_) {
      // get_children() returns a list of its own, so deleting while walking it is fine. name_
      // points to a deleted label until the next statement replaces it.
      for (Gtk::Widget* child : nameSlot_.get_children()) delete child;
      name_ = Gtk::manage(new Gtk::Label(destination.title));
      name_->set_xalign(0);
      name_->set_ellipsize(Pango::ELLIPSIZE_END);
      name_->get_style_context()->add_class("title-medium");
      std::unique_ptr<Gtk::Box> holder;
      Gtk::Widget& shown = widgets::nameWithTag(*name_, destination.otherId, memberTag, 11, blocks, holder);
      // If a box was made to hold name and tag, its ownership passes from the pointer to the slot.
      // Otherwise the returned widget goes in directly.
      if (holder) nameSlot_.pack_start(*Gtk::manage(holder.release()), Gtk::PACK_EXPAND_WIDGET);
      else nameSlot_.pack_start(shown, Gtk::PACK_EXPAND_WIDGET);
      nameSlot_.show_all();
      tag_ = tag;
    }
    // Texts are set only when they differ, which spares a new layout for rows that are bound again
    // unchanged.
    if (name_->get_text() != destination.title) name_->set_text(destination.title);
    tap.setEnabled(enabled);
    if (is_sensitive() != enabled) set_sensitive(enabled);
    if (auto accessible = get_accessible(); accessible && accessible->get_name() != destination.title)
      accessible->set_name(destination.title);
  }
  toolkit::TapTarget tap{*this};
  // Set at each bind and read at the tap, so a reused row sends to the chat it shows now.
  std::int64_t id = 0;

 private:
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 16};
  Gtk::Box avatarSlot_;
  Gtk::Box nameSlot_;
  toolkit::Icon send_{"send", 24};
  widgets::Avatar* avatar_ = nullptr;
  Gtk::Label* name_ = nullptr;
  // The tag beside the name the name was built for (badge, person, language; empty: none).
  std::string tag_;
};

}  // namespace

ShareScreen::ShareScreen(state::AppState& state, std::function<void(const std::string&)> go,
                         state::ShareIntentService& service)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), state_(state), go_(std::move(go)), service_(service),
      share_(service.pending()), blocks_(widgets::blocksStateOf(state)),
      recent_(widgets::preferencesRecentEmoji(state.prefs)) {
  // The rows' people are known from the list already: no search through every chat per row.
  blocks_.badgeOf = [this](std::int64_t userId) {
    // The pair in peers_ holds the badge first and the avatar version second. People outside the
    // list are looked up in the state.
    const auto found = peers_.find(userId);
    return found != peers_.end() ? found->second.first : state_.badgeOf(userId);
  };
  blocks_.avatarVersionOf = [this](std::int64_t userId) {
    const auto found = peers_.find(userId);
    return found != peers_.end() ? found->second.second : state_.avatarVersionOf(userId);
  };
  set_name("share-screen");
  get_style_context()->add_class("page");
  // Has to come before take(), which fills the list, the stack and the scroller made here.
  build();
  service_.addListener([this] { _onShare(); }, alive_);
  state_.addObserver(
      [this] {
        // Only marks the chats as stale; rebuildList() reads them when it next runs.
        chatsChanged_ = true;
        refresh_.schedule();
      },
      alive_);
  take(share_);
  // The text field takes its colours from the theme: built again, with what it holds, when the
  // theme changes.
  signal_style_updated().connect([this] {
    // The signal comes for other style changes too. The comparison lets through only a switch
    // between light and dark, and since the values then differ, flipping darkTheme_ gives the new
    // one.
    if (pill_ == nullptr || darkTheme_ == widgets::darkTheme(*this)) return;
    darkTheme_ = !darkTheme_;
    pill_->setLook(pillLook());
  });
}

ShareScreen::~ShareScreen() = default;

void ShareScreen::build() {
  // The title bar: close (dropping the share), the title.
  auto* closeButton = Gtk::make_managed<toolkit::IconButton>("close", tr("cancel"));
  closeButton->set_name("share-close");
  closeButton->signal_clicked().connect([this] { close(); });
  titleBar_.set_margin_start(4);
  titleBar_.set_margin_end(16);
  titleBar_.set_margin_top(4);
  titleBar_.set_margin_bottom(4);
  titleBar_.pack_start(*closeButton, Gtk::PACK_SHRINK);
  title_.set_text(tr("share_with"));
  title_.set_xalign(0);
  title_.get_style_context()->add_class("title-large");
  titleBar_.pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(titleBar_, Gtk::PACK_SHRINK);

  nothing_.set_text(tr("share_nothing"));
  nothing_.set_name("share-nothing");
  nothing_.get_style_context()->add_class("muted");
  body_.add(nothing_, "nothing");

  // The share panel, kept scrolled to its end so that the text field stays in view.
  panel_.set_name("share-panel");
  panel_.set_margin_start(16);
  panel_.set_margin_end(16);
  panel_.set_margin_top(8);
  panel_.set_margin_bottom(8);
  panelScroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The panel is as tall as its content asks, up to the limit that relayout() sets.
  panelScroller_.set_propagate_natural_height(true);
  panelScroller_.add(panel_);
  auto adjustment = panelScroller_.get_vadjustment();
  // Runs when the content or the visible part changes size. With an upper end of 500 and a page of
  // 200 the value becomes 300, the lowest position there is.
  adjustment->signal_changed().connect([adjustment] {
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  });
  content_.pack_start(panelScroller_, Gtk::PACK_SHRINK);

  search_.set_name("share-search");
  search_.set_placeholder_text(tr("share_search"));
  search_.get_accessible()->set_name(tr("share_search"));
  if (auto icon = toolkit::materialIcon("search")) search_.set_icon_from_gicon(icon, Gtk::ENTRY_ICON_PRIMARY);
  search_.set_margin_start(16);
  search_.set_margin_end(16);
  search_.set_margin_bottom(8);
  if (state_.device().privateKeyboard()) search_.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK);
  search_.signal_changed().connect([this] { rebuildList(); });
  search_.property_has_focus().signal_changed().connect([this] { relayout(); });
  content_.pack_start(search_, Gtk::PACK_SHRINK);

  progress_ = Gtk::make_managed<toolkit::LinearProgress>();
  progress_->set_name("share-progress");
  // Keeps show_all_children() at the end of build() from showing it; relayout() alone decides on
  // that.
  progress_->set_no_show_all(true);
  content_.pack_start(*progress_, Gtk::PACK_SHRINK);

  toolkit::WindowedList::Delegate delegate;
  delegate.create = [this](int) -> std::unique_ptr<Gtk::Widget> {
    auto row = std::make_unique<DestinationRow>();
    DestinationRow* raw = row.get();
    // The id is read from the row at the tap and not captured here, because the list gives one row
    // to many chats. The raw pointer is good as the handler belongs to that very row.
    row->tap.signalActivate().connect([this, raw] { engine::spawn(_sendTo(raw->id), "share send"); });
    return row;
  };
  delegate.bind = [this](Gtk::Widget& widget, const std::string& key) {
    const auto found = rows_.find(key);
    // A key no longer in rows_ leaves the widget as it was. The cast below holds because `create`
    // makes nothing but DestinationRow.
    if (found == rows_.end()) return;
    auto& row = static_cast<DestinationRow&>(widget);
    row.set_name(key);
    row.id = found->second.destination.id;
    row.bind(found->second.destination, hasContent() && !sending_, &blocks_);
  };
  list_ = std::make_unique<toolkit::WindowedList>(toolkit::WindowedList::Origin::top, std::move(delegate),
                                                   state_.clock());
  list_->set_name("share-list");
  if (auto accessible = list_->get_accessible()) {
    accessible->set_name(tr("share_with"));
    atk_object_set_role(accessible->gobj(), ATK_ROLE_LIST);
  }
  noResults_.set_text(tr("no_results"));
  noResults_.set_name("share-no-results");
  noResults_.get_style_context()->add_class("muted");
  listStack_.add(*list_, "list");
  listStack_.add(noResults_, "none");
  content_.pack_start(listStack_, Gtk::PACK_EXPAND_WIDGET);
  body_.add(content_, "share");
  body_.signal_size_allocate().connect([this](Gtk::Allocation& allocation) {
    // relayout() can itself cause another allocation. Stopping at an unchanged height keeps the
    // two from calling each other without end.
    if (allocation.get_height() == bodyHeight_) return;
    bodyHeight_ = allocation.get_height();
    // After this layout pass: sizes set during it would be measured on the next one anyway.
    Glib::signal_idle().connect_once([this, alive = std::weak_ptr<bool>(alive_)] {
      // The idle call may come after the screen is gone, hence the weak pointer.
      if (alive.lock()) relayout();
    });
  });
  pack_start(body_, Gtk::PACK_EXPAND_WIDGET);
  show_all_children();
}

// Replaces the shown share, or clears the screen when given null. The order counts: rebuildPanel()
// makes the text field that is then filled, and rebuildList() reads that text to decide whether
// the rows are enabled.
void ShareScreen::take(std::shared_ptr<const state::PendingShare> share) {
  share_ = std::move(share);
  // The counts belong to the steps of the previous share and would make a new one skip some of its
  // own.
  sent_.clear();
  rebuildPanel();
  if (pill_ != nullptr) pill_->field().get_buffer()->set_text(share_ ? share_->text : std::string());
  body_.set_visible_child(share_ ? "share" : "nothing");
  rebuildList();
  relayout();
}

void ShareScreen::_onShare() {
  // A share arriving during a send is left with the service; _sendTo() calls this again when it is
  // done.
  if (sending_) return;
  std::shared_ptr<const state::PendingShare> share = service_.pending();
  if (!share) return;
  take(std::move(share));
}

// Files are enough by themselves; without any, the text must hold more than blanks.
bool ShareScreen::hasContent() const {
  if (!share_) return false;
  return !share_->files.empty() || !trimmed(text()).empty();
}

// The field's text counts once there is a field, even when the user emptied it. Without one, the
// share's own text stands.
std::string ShareScreen::text() const {
  if (pill_ == nullptr) return share_ ? share_->text : std::string();
  return pill_->field().get_buffer()->get_text().raw();
}

void ShareScreen::rebuildPanel() {
  // The emoji panel works on the field inside the pill, so it has to go before clearBox() removes
  // that field.
  if (emojiPanel_) {
    emojiPanel_.reset();
    relayout();
  }
  clearBox(panel_);
  pill_ = nullptr;
  if (!share_) return;
  const std::vector<state::OutgoingFile>& files = share_->files;
  // Five files at most get a row of their own. Seven files give rows 0 to 4 and, below, a line
  // with n = 2.
  for (std::size_t i = 0; i < files.size() && i < 5; ++i) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    row->set_name("share-file-" + std::to_string(i));
    auto* icon = Gtk::make_managed<toolkit::Icon>(shareFileIcon(state::AppState::mimeFor(files[i].name())), 24);
    icon->get_style_context()->add_class("secondary-text");
    auto* name = Gtk::make_managed<Gtk::Label>(files[i].name());
    name->set_xalign(0);
    name->set_ellipsize(Pango::ELLIPSIZE_END);
    row->pack_start(*icon, Gtk::PACK_SHRINK);
    row->pack_start(*name, Gtk::PACK_EXPAND_WIDGET);
    panel_.pack_start(*row, Gtk::PACK_SHRINK);
  }
  if (files.size() > 5) {
    auto* more = Gtk::make_managed<Gtk::Label>(tr("share_more_files", {{"n", std::to_string(files.size() - 5)}}));
    more->set_name("share-more-files");
    more->set_xalign(0);
    more->get_style_context()->add_class("secondary-text");
    panel_.pack_start(*more, Gtk::PACK_SHRINK);
  }
  darkTheme_ = widgets::darkTheme(*this);
  // One file or none gets a text field, and more files only if the share brought text. Three files
  // with "hi" have a field, three files with blanks do not.
  if (files.size() <= 1 || !trimmed(share_->text).empty()) {
    pill_ = Gtk::make_managed<widgets::EmojiPill>(pillLook(), tr(files.empty() ? "type_message" : "share_caption"), 4,
                                                  state_.device().privateKeyboard());
    pill_->set_margin_top(8);
    pill_->onToggle = [this] { _toggleEmoji(); };
    // An edit can turn an empty share into a sendable one or back, which changes whether the rows
    // can be tapped.
    pill_->field().get_buffer()->signal_changed().connect([this] { refresh_.schedule(); });
    pill_->field().property_has_focus().signal_changed().connect([this] { relayout(); });
    panel_.pack_start(*pill_, Gtk::PACK_SHRINK);
  }
  panel_.show_all();
}

widgets::EmojiPill::Look ShareScreen::pillLook() {
  return {rgba(widgets::roleColor(*this, "surface_container_high", 0xFFE7E8EE)),
          rgba(widgets::roleColor(*this, "on_surface", 0xFF191C20)),
          rgba(widgets::roleColor(*this, "on_surface_variant", 0xFF44474E))};
}

// Filters the chats by the search text and hands the list its rows with a key and a revision each.
// Without a share the list is emptied.
void ShareScreen::rebuildList() {
  if (!share_) {
    list_->setRows({});
    return;
  }
  // The chats are read again only after the state changed, not at every keystroke.
  if (chatsChanged_) {
    chats_ = shareDestinations(state_);
    chatsChanged_ = false;
    // Filled again together with chats_, so that the lookups in blocks_ agree with the rows shown.
    peers_.clear();
    for (const ShareDestination& chat : chats_)
      if (chat.otherId) peers_[*chat.otherId] = {chat.badge, chat.avatarVersion};
  }
  const std::vector<ShareDestination> destinations =
      matchingDestinations(chats_, pickerQuery(search_.get_text().raw()), folds_);
  const bool enabled = hasContent() && !sending_;
  rows_.clear();
  rows_.reserve(destinations.size());
  std::vector<toolkit::WindowedList::Row> rows;
  rows.reserve(destinations.size());
  for (const ShareDestination& destination : destinations) {
    std::string key = "share-chat-" + std::to_string(destination.id);
    // Mixes title, badge and avatar version into one number. Doubling it frees the lowest bit for
    // the enabled state: a mix of 5 gives 10 for a disabled row and 11 for an enabled one, so a
    // start or end of sending changes the revision of each row.
    const std::uint64_t revision = (std::hash<std::string>{}(destination.title) ^
                                    (std::hash<std::string>{}(destination.badge) << 1) ^
                                    static_cast<std::uint64_t>(destination.avatarVersion) << 2) *
                                       2 +
                                   (enabled ? 1 : 0);
    rows.push_back({key, 0, revision});
    // The key is moved here, so the row above had to copy it first.
    rows_.emplace(std::move(key), RowData{destination});
  }
  const bool none = rows.empty();
  // rows_ must be complete by now, since binding looks the keys up there. `none` was taken before
  // the move, which leaves `rows` unusable for that question.
  list_->setRows(std::move(rows));
  listStack_.set_visible_child(none ? "none" : "list");
}

// Applies what shareLayout() makes of the body's height, the emoji panel, the search focus, the
// keyboard and a running send. A closed emoji panel is passed as no value, not as a height of
// zero.
void ShareScreen::relayout() {
  const std::optional<double> panel =
      emojiPanel_ ? std::optional<double>(widgets::EmojiPanel::heightFor(*this)) : std::nullopt;
  const bool searchFocused = search_.has_focus();
  const ShareLayout layout =
      shareLayout(bodyHeight_, panel, searchFocused, widgets::crampedByKeyboard(), sending_);
  search_.set_visible(layout.searchShown);
  const int max = static_cast<int>(layout.panelMax);
  panelScroller_.set_visible(max > 0);
  // The limit stays at least 1 even while the scroller is hidden, because GTK reads -1 as no
  // limit.
  panelScroller_.set_max_content_height(std::max(1, max));
  progress_->set_visible(layout.progressShown);
  titleBar_.set_visible(!widgets::crampedByKeyboard());
}

// Opens or closes the emoji panel. Without a text field there is nothing to type into, so it does
// nothing.
void ShareScreen::_toggleEmoji() {
  if (pill_ == nullptr) return;
  if (emojiPanel_) {
    emojiPanel_.reset();
  } else {
    // Both stay 0 when the screen does not stand in a window.
    int width = 0, height = 0;
    if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) {
      width = window->get_width();
      height = window->get_height();
    }
    emojiPanel_ = std::make_unique<widgets::EmojiPanel>(pill_->field(), pill_->field(),
                                                        widgets::emojiStartCategory(recent_->recent()), kTextLimit,
                                                        *recent_, width, height);
    content_.pack_end(*emojiPanel_, Gtk::PACK_SHRINK);
    emojiPanel_->show();
  }
  // Follows the panel's actual state, so the pill's button agrees with it in both directions.
  pill_->setEmojiOpen(emojiPanel_ != nullptr);
  relayout();
  // Returns the focus to the field, so that typing goes on after the button was pressed.
  pill_->field().grab_focus();
}

// Answers true when the request was used up. With the emoji panel open, the first back closes it
// and the share stays; the next one drops the share and leaves the rest to the caller.
bool ShareScreen::onBackRequest() {
  if (emojiPanel_) {
    _toggleEmoji();
    return true;
  }
  service_.drop();
  return false;
}

void ShareScreen::close() {
  // Dropped before leaving, so the service no longer offers this share as pending.
  service_.drop();
  if (go_) go_("/");
}

// Works on its arguments and no member of the screen, and shares `done` with _sendTo() so that the
// count survives a failure. If the second of three steps throws, `done` stays at 1 and the next
// run begins at index 1.
engine::Task<void> ShareScreen::runSteps(state::AppState* state, std::int64_t conversationId,
                                         std::shared_ptr<const state::PendingShare> share,
                                         std::vector<ShareStep> steps, std::shared_ptr<std::size_t> done) {
  const state::AppState::SessionToken session = state->sessionToken();
  for (std::size_t i = *done; i < steps.size(); ++i) {
    const ShareStep& step = steps[i];
    if (step.kind == ShareStep::Kind::file) {
      co_await state->sendFiles(conversationId, {share->files[step.file]}, step.text);
    } else {
      co_await state->sendText(conversationId, step.text);
    }
    // Tested after each step, so the next one does not start unexamined in another session.
    session.check();
    *done = i + 1;
  }
}

engine::Task<void> ShareScreen::_sendTo(std::int64_t conversationId) {
  if (!share_ || sending_ || !hasContent()) co_return;
  // This copy keeps the files alive while sending, even if the screen takes another share.
  const std::shared_ptr<const state::PendingShare> share = share_;
  const state::AppState::SessionToken session = state_.sessionToken();
  const std::weak_ptr<bool> alive = alive_;
  // Every file is measured before anything goes.
  const std::optional<std::vector<std::int64_t>> sizes = co_await checkUploadSizes(*this, state_, share->files, alive);
  // Without sizes nothing is sent. This also covers a screen or session that ended during the
  // measuring.
  if (alive.expired() || !session.current() || !sizes) co_return;
  // Measuring suspends before sending_ is set, so another tap may have started its own send or a
  // new share may have come in. Comparing the pointers tells the latter.
  if (sending_ || share_ != share) co_return;
  sending_ = true;
  rebuildList();
  relayout();
  // The text is read after the measuring, so edits made up to then are sent.
  const std::vector<ShareStep> steps = sharePlan(share->files.size(), trimmed(text()));
  // A chat not tried before gets a count of 0 from the map, which starts the plan at its first
  // step.
  auto done = std::make_shared<std::size_t>(sent_[conversationId]);
  const bool ok = co_await widgets::runAction(*this, runSteps(&state_, conversationId, share, steps, done));
  if (alive.expired() || !session.current()) co_return;
  // What went stays gone: another tap on this chat sends only the rest.
  if (share_ == share) sent_[conversationId] = *done;
  // Cleared before the calls below: _onShare() returns at once while it is set, and the rows would
  // stay disabled.
  sending_ = false;
  // The service's share changed during the send. A new one is shown instead of going to the chat;
  // if there is none, _onShare() does nothing and the two calls after it make the rows usable
  // again.
  if (service_.pending() != share) {
    _onShare();
    rebuildList();
    relayout();
    co_return;
  }
  rebuildList();
  relayout();
  // After a failure the share stays pending and on screen, ready for another tap.
  if (!ok) co_return;
  service_.drop();
  if (go_) go_("/c/" + std::to_string(conversationId));
}

}  // namespace zunt::screens
