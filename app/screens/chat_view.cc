// The frame of the conversation screen: its states, the shown messages and their rows, scrolling
// and the down button, the work after a drawn frame, and the seasonal overlays.
#include "screens/chat_view.h"

#include <algorithm>
#include <ctime>
#include <unordered_set>

#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/curves.h"
#include "toolkit/icon.h"
#include "toolkit/progress.h"
#include "toolkit/top_bar.h"
#include "toolkit/windowed_list.h"
#include "widgets/chat_look.h"
#include "widgets/dialogs.h"
#include "widgets/formatters.h"
#include "widgets/glass_bubble.h"
#include "widgets/icon_menu_item.h"
#include "widgets/message_cards.h"
#include "widgets/message_widgets.h"
#include "widgets/message_widgets_model.h"
#include "widgets/chat_stand_ins.h"
#include "screens/storage_settings_page.h"
#include "widgets/message_texts.h"
#include "widgets/paint.h"
#include "widgets/season_stand_ins.h"
#include "widgets/settings_kit.h"

namespace zunt::screens {

using l10n::tr;

namespace {

// Own and others' bubbles pool apart: a row bound again then keeps its bubble's side and parts.
enum RowKind { kBubble = 0, kServiceChip = 1, kAlertCard = 2, kOwnBubble = 3 };

// Folds one value into a running hash. The shifts of the seed make the result depend on order, so
// the same fields mixed in another order give another number. Unsigned arithmetic wraps, so
// overflow is harmless.
std::uint64_t mix(std::uint64_t seed, std::uint64_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// A missing time becomes 0, so setting or removing a time such as deletedAt changes the hash.
std::uint64_t timeBits(const std::optional<api::Time>& t) {
  return t ? static_cast<std::uint64_t>(t->time_since_epoch().count()) : 0;
}

// Whether two times fall on one local day, asking the time zone only when a time leaves the day
// last looked up (messages come in order, so most of a history shares a few days).
class LocalDay {
 public:
  // Both lookups share one cached span: two times inside it cost no time zone call, while two
  // times on different days replace the cache as they are looked up.
  bool same(api::Time a, api::Time b) { return dayOf(a) == dayOf(b); }

 private:
  std::int64_t dayOf(api::Time t) {
    const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    if (seconds >= start_ && seconds < end_) return day_;
    const std::time_t at = seconds;
    std::tm tm{};
    localtime_r(&at, &tm);
    // Gives a day one number across years. The factor 400 exceeds the highest tm_yday, 365, so
    // years cannot overlap: the last day of 2024 gives 2024 * 400 + 365 = 809965, and the first of
    // 2025 gives 810000.
    day_ = (tm.tm_year + 1900) * 400 + tm.tm_yday;
    const std::int64_t intoDay = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    start_ = seconds - intoDay;
    // Days are 23 to 25 hours long: the cache ends at the earliest possible next midnight.
    end_ = start_ + 23 * 3600;
    return day_;
  }
  // The span starts out empty (start 1, end 0), so the first lookup cannot match it and has to ask
  // the time zone.
  std::int64_t start_ = 1, end_ = 0, day_ = 0;
};

// Changes whenever what a message's row draws from the message itself changes.
std::uint64_t contentRevision(const api::Message& m) {
  // std::hash is only dependable within one run of the program, so these numbers serve to compare
  // rows in memory and must not be stored.
  std::uint64_t h = std::hash<std::string>{}(m.text);
  h = mix(h, static_cast<std::uint64_t>(m.id));
  h = mix(h, timeBits(m.editedAt));
  h = mix(h, timeBits(m.deletedAt));
  h = mix(h, static_cast<std::uint64_t>(m.sendState));
  h = mix(h, m.sendWaiting);
  h = mix(h, static_cast<std::uint64_t>(m.e2eeState));
  h = mix(h, m.attachments.size());
  for (const api::Reaction& r : m.reactions) {
    h = mix(h, std::hash<std::string>{}(r.emoji));
    h = mix(h, r.userIds.size());
  }
  return h;
}

}  // namespace

// Runs an action through widgets::runAction and drops its bool result, since spawn is given a
// Task<void>. The lambda captures nothing and takes the task as a parameter: the coroutine frame
// then owns the task, and nothing refers back to the temporary lambda once the coroutine suspends.
void spawnAction(Gtk::Widget& context, engine::Task<void> action, const char* name) {
  engine::spawn([](engine::Task<bool> run) -> engine::Task<void> { co_await std::move(run); }(
                    widgets::runAction(context, std::move(action))),
                name);
}

// One row of the list: a day chip, the key-change notes before the message, the message's view,
// and on the newest row the notes after it; tinted while its message is the focused one.
class ChatView::Row : public Gtk::Box {
 public:
  explicit Row(engine::Clock& clock) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), tween_(*this, clock) {
    set_app_paintable(true);
  }

  // Takes away what stands around the message; the bubble stays where it is, realized, so that
  // binding it again costs no new style or window.
  void clear() {
    for (auto& child : owned_) remove(*child);
    owned_.clear();
  }
  // The bubble of a message row, kept from bind to bind and bound again.
  widgets::MessageBubble* bubble() const { return bubble_.get(); }
  // Called once, when the list makes a row of a bubble kind. The bubble is not put in owned_, so
  // clear() leaves it in place, and it is kept out of show_all so that a row not yet bound shows
  // no empty bubble.
  void keepBubble(std::unique_ptr<widgets::MessageBubble> bubble) {
    bubble_ = std::move(bubble);
    pack_start(*bubble_, Gtk::PACK_SHRINK);
    bubble_->set_no_show_all(true);
  }
  // Shows the bubble after what was appended so far.
  void appendBubble() {
    // The kept bubble was packed first, so children appended later stand behind it. With a day
    // chip and one note appended, owned_ holds 2, and moving the bubble to index 2 gives chip,
    // note, bubble. Whatever is appended afterwards stands below it, so this must be called
    // between the two groups.
    reorder_child(*bubble_, static_cast<int>(owned_.size()));
    bubble_->show();
  }
  void hideBubble() {
    if (bubble_) bubble_->hide();
  }
  void append(std::unique_ptr<Gtk::Widget> child) {
    pack_start(*child, Gtk::PACK_SHRINK);
    child->show();
    owned_.push_back(std::move(child));
  }
  // Tints the row toward the primary colour at 0.18 while `on`, over 400 ms.
  void setHighlight(bool focused, bool on) {
    // Losing the focus drops the tint at once, because the row may now be bound to another
    // message. A focused row fades instead, both in and out.
    const double target = focused && on ? 0.18 : 0.0;
    if (!focused) {
      tween_.stop();
      alpha_ = 0;
      return;
    }
    if (target == alpha_) return;
    // Starts from the tint reached so far, so a highlight switched off halfway fades back from
    // there without a jump.
    tween_.start(alpha_, target, std::chrono::milliseconds(400), toolkit::Curves::easeOut, [this](double v) {
      alpha_ = v;
      queue_draw();
    });
  }
  double tint() const { return alpha_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    // The tint is painted before Gtk::Box draws the children, which puts it behind the bubble and
    // the chips.
    if (alpha_ > 0) {
      widgets::setArgb(cr, widgets::roleColor(*this, "primary", 0xFF6750A4), alpha_);
      cr->paint();
    }
    return Gtk::Box::on_draw(cr);
  }

 private:
  std::vector<std::unique_ptr<Gtk::Widget>> owned_;
  std::unique_ptr<widgets::MessageBubble> bubble_;
  toolkit::Tween tween_;
  double alpha_ = 0;
};

// The round button that brings the newest messages back; hidden it takes no pointer.
class ChatView::DownButton : public Gtk::EventBox {
 public:
  DownButton(engine::Clock& clock, std::function<void()> onTap) : tween_(*this, clock), onTap_(std::move(onTap)) {
    set_name("chat-to-end");
    set_tooltip_text(tr("latest_messages"));
    set_can_focus(true);
    set_halign(Gtk::ALIGN_END);
    set_valign(Gtk::ALIGN_END);
    set_margin_end(12);
    set_margin_bottom(12);
    set_size_request(42, 42);
    // Without a visible window of its own the event box draws on its parent's surface, so no
    // square background shows around the round button.
    set_visible_window(false);
    set_app_paintable(true);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
    // buildOpen() calls show_all() on the whole page; this keeps that call from revealing the
    // button before setShown() asks for it.
    set_no_show_all(true);
    if (auto accessible = get_accessible()) accessible->set_name(tr("latest_messages"));
    // An event box has no button role of its own, so assistive technology is told here what the
    // widget is.
    atk_object_set_role(get_accessible()->gobj(), ATK_ROLE_PUSH_BUTTON);
  }

  // Showing makes the widget visible before the fade begins; hiding waits until the fade has
  // ended. Repeated calls with the same value return early, so frequent scroll updates do not
  // restart the animation.
  void setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    if (shown) show();
    // Opacity linear, scale eased out, over 160 ms.
    tween_.start(value_, shown ? 1.0 : 0.0, std::chrono::milliseconds(160), toolkit::Curves::linear,
                 [this](double v) {
                   value_ = v;
                   queue_draw();
                 },
                 [this] {
                   // Asks shown_ again at the end of the fade, so the button is hidden only if
                   // hidden is still what is wanted.
                   if (!shown_) hide();
                 });
  }
  bool shownNow() const { return shown_; }
  void tap() {
    // While fading out the button is still on screen, but shown_ is already false, so a late click
    // or key does nothing.
    if (shown_ && onTap_) onTap_();
  }

 protected:
  bool on_button_release_event(GdkEventButton* event) override {
    if (event->button == 1) tap();
    // Releases of other mouse buttons are consumed too, so they do not travel on to the widgets
    // around the button.
    return true;
  }
  bool on_key_press_event(GdkEventKey* event) override {
    if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_space || event->keyval == GDK_KEY_KP_Enter) {
      tap();
      return true;
    }
    return false;
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    // The tween runs linearly because value_ is the opacity; the easing is applied here for the
    // size alone. The circle grows from 0.6 of its size at value 0 to full size at value 1.
    const double scale = 0.6 + 0.4 * toolkit::Curves::easeOut.transform(value_);
    cr->save();
    // Moves the origin to the centre, so the scaling grows from the middle and the arcs below can
    // be given around 0, 0.
    cr->translate(w / 2, h / 2);
    cr->scale(scale, scale);
    const bool dark = widgets::darkTheme(*this);
    cr->set_source_rgba(0, 0, 0, 0.54 * 0.35 * value_);
    cr->arc(0, 1.5, w / 2, 0, 2 * M_PI);
    cr->fill();
    widgets::setArgb(cr, dark ? widgets::roleColor(*this, "surface_container_highest", 0xFF36343B) : 0xFFFFFFFF, value_);
    cr->arc(0, 0, w / 2 - 1, 0, 2 * M_PI);
    cr->fill();
    widgets::setArgb(cr, widgets::roleColor(*this, "on_surface", 0xFF1D1B20), value_);
    widgets::drawIcon(*this, cr, "keyboard_arrow_down_rounded", 30, 0, 0);
    cr->restore();
    // Drawn after restore(), in the widget's own coordinates, so the focus ring keeps its full
    // size while the button scales.
    if (has_focus()) {
      widgets::setArgb(cr, widgets::roleColor(*this, "primary", 0xFF6750A4));
      cr->set_line_width(2);
      cr->arc(w / 2, h / 2, w / 2 - 1, 0, 2 * M_PI);
      cr->stroke();
    }
    return true;
  }

 private:
  toolkit::Tween tween_;
  std::function<void()> onTap_;
  bool shown_ = false;
  double value_ = 0;
};

ChatView::ChatView(state::AppState& state, std::int64_t conversationId, bool standalone, ChatRouting routing,
                   engine::Clock& clock)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      state_(state),
      _id(conversationId),
      standalone_(standalone),
      routing_(std::move(routing)),
      clock_(clock),
      blocks_(widgets::blocksStateOf(state)),
      observer_(state, *this, [this] { refresh(); }) {
  set_name("chat-view");
  get_style_context()->add_class("m3-root");
  // Greeting effects of this conversation, while the screen lives.
  _effectsSub = state_.seasonEffects().listen(
      [this, alive = std::weak_ptr<bool>(alive_)](std::int64_t id, state::SeasonEffect effect) {
        if (alive.lock()) onEffect(id, effect);
      });
  // Paired with the remove() in the destructor: the registration must not outlive the screen.
  state::FileDrop::instance().add(*this);
  // Builds the first page right away, without waiting for a notification from the state.
  refresh();
  show();
}

// Takes the screen out of everything that could still call it (file drops, the highlight timer,
// the season effects) before the widgets go. The list is emptied last, while the members its
// delegate reaches through this are still there.
ChatView::~ChatView() {
  state::FileDrop::instance().remove(*this);
  keepOpen(false);
  *alive_ = false;
  _highlightTimer.cancel();
  _effectsSub.reset();
  // The list's rows refer to this screen: it goes before the rest.
  if (list_) list_->setRows({});
}

void ChatView::refresh() {
  ++refreshes_;
  const auto found = state_.conversations.find(_id);
  const api::Member* me = found == state_.conversations.end() ? nullptr : found->second.member(state_.myId());
  if (me == nullptr || me->leftAt) {
    showUnavailable(state_._syncing);
    return;
  }
  if (state_.isSealed(_id) && !keptOpen()) {
    showSealed();
    return;
  }
  if (shown_ != Shown::open) buildOpen();
  updateOpen(found->second);
}

// Empties the screen before another page is built. Besides the widgets it resets the signatures,
// ids and revisions the update methods compare against; if those stayed, a freshly built page
// could be taken for unchanged and left blank.
void ChatView::clearPage() {
  for (Gtk::Widget* child : get_children()) remove(*child);
  page_.reset();
  // The open screen's views go with it; the next open state builds them afresh.
  if (list_) list_->setRows({});
  dropOverlay_.reset();
  bodyOverlay_.reset();
  textScale_.reset();
  backdrop_.reset();
  column_.reset();
  area_.reset();
  group_.reset();
  list_.reset();
  down_.reset();
  garland_.reset();
  banners_.reset();
  bottom_.reset();
  bottomView_.reset();
  composer_.reset();
  _editing.reset();
  _recording = false;
  _emojiOpen = false;
  header_.reset();
  searchBar_.reset();
  appBar_.reset();
  subtitle_ = nullptr;
  subtitleBox_ = nullptr;
  headerSignature_.clear();
  bannersSignature_.clear();
  bottomSignature_.clear();
  subtitleSignature_.clear();
  // The effect views are managed widgets placed in area_, which is already gone here, so the
  // pointers are dropped without being used. An idle removal still under way finds no entry with
  // its key and returns.
  for (Effect& effect : _effects) effect.views.clear();
  _effects.clear();
  shownHeld_.clear();
  shownIds_.clear();
  revisions_.clear();
  keyPosition_.clear();
  _showDown = false;
}

// Notifications can arrive often, so the page is built again only when the state or the syncing
// flag differs; otherwise the running spinner would start over each time.
void ChatView::showUnavailable(bool syncing) {
  if (shown_ == Shown::unavailable && shownSyncing_ == syncing) return;
  clearPage();
  shown_ = Shown::unavailable;
  shownSyncing_ = syncing;
  auto page = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  page->set_name("chat-unavailable");
  auto* bar = Gtk::make_managed<toolkit::TopBar>();
  // The way back exists only on a standalone screen; the other kind shows the hint to select a
  // conversation instead.
  if (standalone_) bar->setBack([this] { if (routing_.go) routing_.go("/"); }, widgets::backTooltip());
  page->pack_start(*bar, Gtk::PACK_SHRINK);
  if (syncing) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_name("chat-syncing");
    spinner->set_size_request(36, 36);
    spinner->set_valign(Gtk::ALIGN_CENTER);
    spinner->set_halign(Gtk::ALIGN_CENTER);
    spinner->start();
    page->pack_start(*spinner, Gtk::PACK_EXPAND_WIDGET);
  } else {
    auto* text = Gtk::make_managed<Gtk::Label>(tr(standalone_ ? "chat_unavailable" : "select_conversation"));
    text->set_name("chat-unavailable-text");
    text->set_line_wrap(true);
    text->set_justify(Gtk::JUSTIFY_CENTER);
    text->get_style_context()->add_class("secondary-text");
    page->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
  }
  page->show_all();
  pack_start(*page, Gtk::PACK_EXPAND_WIDGET);
  page_ = std::move(page);
}

void ChatView::showSealed() {
  // Leaves a gate already on screen alone, so a notification does not replace it while it is being
  // used.
  if (shown_ == Shown::sealed) return;
  clearPage();
  shown_ = Shown::sealed;
  std::function<void()> back;
  if (standalone_)
    back = [this, alive = std::weak_ptr<bool>(alive_)] {
      // Out of the gate's own handler: the navigation replaces this page.
      Glib::signal_idle().connect_once([this, alive] {
        if (alive.lock() && routing_.go) routing_.go("/");
      });
    };
  auto gate = std::make_unique<widgets::LockedGate>(state_, tr("locked_chats"), std::move(back), routing_.route);
  gate->set_name("chat-locked-gate");
  gate->show_all();
  pack_start(*gate, Gtk::PACK_EXPAND_WIDGET);
  page_ = std::move(gate);
}

// Builds the fixed frame: the app bar on top, and below it the body, nested as overlay, text
// scale, backdrop and column. The column holds the banners, the message area and the bottom. These
// containers start out empty apart from the message area; updateOpen() must follow to fill them.
void ChatView::buildOpen() {
  clearPage();
  shown_ = Shown::open;
  appBar_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  appBar_->set_name("chat-app-bar");
  pack_start(*appBar_, Gtk::PACK_SHRINK);

  list_ = std::make_unique<toolkit::WindowedList>(
      toolkit::WindowedList::Origin::bottom,
      toolkit::WindowedList::Delegate{[this](int kind) -> std::unique_ptr<Gtk::Widget> {
                                        auto row = std::make_unique<Row>(clock_);
                                        row->set_name("chat-row");
                                        // The bubble is made with the row, by kind, and not when a
                                        // message is bound. Rows of the other kinds get none, and
                                        // bindRow() builds their view afresh.
                                        if (kind == kBubble || kind == kOwnBubble)
                                          row->keepBubble(std::make_unique<widgets::MessageBubble>(state_, bubbleActions()));
                                        return row;
                                      },
                                      [this](Gtk::Widget& widget, const std::string& key) { bindRow(widget, key); }},
      clock_);
  list_->set_name("chat-messages");
  list_->set_margin_bottom(8);
  list_->signalOffset().connect([this](double offset) { _onScroll(offset); });
  // Scrolling moves the rows' windows, which draws the bubbles again over their new part of the
  // blurred copy: the group need not watch the offset.
  group_ = std::make_unique<widgets::BackdropGroup>(*list_);

  area_ = std::make_unique<Gtk::Overlay>();
  area_->set_name("chat-message-area");
  area_->add(*group_);
  down_ = std::make_unique<DownButton>(clock_, [this] { _toEnd(); });
  area_->add_overlay(*down_);

  banners_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  banners_->set_name("chat-banners");
  bottom_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  bottom_->set_name("chat-bottom");
  column_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column_->pack_start(*banners_, Gtk::PACK_SHRINK);
  column_->pack_start(*area_, Gtk::PACK_EXPAND_WIDGET);
  column_->pack_start(*bottom_, Gtk::PACK_SHRINK);

  // No wallpaper nor winter scenery behind the service's alerts.
  const auto found = state_.conversations.find(_id);
  const bool system = found != state_.conversations.end() && found->second.isSystem();
  backdrop_ = std::make_unique<widgets::ChatBackdrop>(!system, *column_, system ? nullptr : &blocks_);
  backdrop_->set_name("chat-backdrop");
  textScale_ = std::make_unique<widgets::ChatTextScale>(*backdrop_, std::nullopt, &blocks_);
  bodyOverlay_ = std::make_unique<Gtk::Overlay>();
  bodyOverlay_->set_name("chat-body");
  bodyOverlay_->add(*textScale_);
  pack_start(*bodyOverlay_, Gtk::PACK_EXPAND_WIDGET);
  show_all();
  down_->hide();
}

// Brings the open page up to date. The rows come before the garland, because updateGarland() reads
// the newest id from shownIds_, which updateRows() fills.
void ChatView::updateOpen(const api::Conversation& conversation) {
  // The app bar: the header, or the search bar while searching.
  if (_searching) {
    if (!searchBar_) {
      // The header is only taken out of the bar, not destroyed, so closing the search can put the
      // same one back.
      if (header_) appBar_->remove(*header_);
      searchBar_ = searchBar();
      appBar_->pack_start(*searchBar_, Gtk::PACK_SHRINK);
      searchBar_->show_all();
    }
  } else {
    if (searchBar_) {
      appBar_->remove(*searchBar_);
      searchBar_.reset();
      if (header_) appBar_->pack_start(*header_, Gtk::PACK_SHRINK);
    }
    updateHeader(conversation);
  }
  updateBanners(conversation);
  updateRows(conversation);
  updateGarland(conversation);
  updateBottom(conversation);
  if (dropOverlay_) dropOverlay_->set_visible(_dropHover);
  down_->setShown(downShown(list_->offset(), list_->viewportHeight(), _cutAfter.has_value()));
  // Each build hands over after its frame: requests left by other screens, else the read mark.
  observer_.afterNextFrame([this] { handOff(); });
}

void ChatView::handOff() {
  // This runs a frame after it was asked for; by then the screen may have turned to the gate or
  // the unavailable page, where there is nothing to search, jump to or mark as read.
  if (shown_ != Shown::open) return;
  const HandOff requests = takeHandOff(state_, _id, _cutAfter.has_value());
  if (requests.openSearch) _startSearch();
  if (requests.jump) _focusMessage(*requests.jump);
  if (requests.markRead) {
    ++markReads_;
    engine::spawn(state_.markRead(_id), "markRead");
  }
}

// Finds the message of a shown row, where position 0 is the oldest. The stored index is trusted
// only if the id there still matches; otherwise the history is searched by id, and null means the
// message is gone. The pointer leads into the state's own list, so do not keep it across a change
// of the store.
const api::Message* ChatView::messageAt(std::size_t position) const {
  if (position >= shownHeld_.size()) return nullptr;
  const std::vector<api::Message>& held = state_.messages(_id);
  const std::size_t index = shownHeld_[position];
  if (index < held.size() && held[index].id == shownIds_[position]) return &held[index];
  // The store changed since the rows were computed: find it again by id.
  for (const api::Message& m : held)
    if (m.id == shownIds_[position]) return &m;
  return nullptr;
}

// Positions count from the oldest message, the reverse of the order in which the list gets its
// rows.
std::optional<std::size_t> ChatView::positionOf(const std::string& key) const {
  const auto found = keyPosition_.find(key);
  if (found == keyPosition_.end()) return std::nullopt;
  return found->second;
}

// Works in two passes. The first gives each shown message a number for what its row draws and
// compares it with the last one; the second, reached only on a difference, rebuilds the lookup
// tables and hands the rows to the list. Anything new that bindRow() draws must also enter the
// number, or bound rows will keep showing the old state.
void ChatView::updateRows(const api::Conversation& conversation) {
  if (auto accessible = list_->get_accessible()) {
    const std::string spoken = conversation.displayTitle(state_.myId());
    accessible->set_name(spoken.empty() ? tr("conversations") : spoken);
    atk_object_set_role(accessible->gobj(), ATK_ROLE_LIST);
  }
  const std::vector<api::Message>& held = state_.messages(_id);
  ShownMessages shown =
      shownMessages(held, _cutAfter, [this](const api::Message& m) {
        // Only service messages can be blank.
        return (m.isSystem() || m.isAlert()) && widgets::isBlankSystemMessage(state_, m);
      });
  if (shown.cutCleared && _cutAfter) {
    // Both are cleared before the revisions are computed, so a row that had the focus gets a new
    // number and loses its tint.
    _cutAfter.reset();
    _focusId.reset();
    observer_.afterNextFrame([this] {
      if (list_) list_->jumpTo(0);
    });
  }
  notes_ = keyNotes(conversation, state_.myId(), state_.device().keyChangeNotes(),
                    [this](std::int64_t user) -> std::vector<std::int64_t> {
                      const auto* times = state_.e2ee().keyChanges.find(user);
                      return times ? *times : std::vector<std::int64_t>{};
                    });
  const std::uint64_t search = std::hash<std::string>{}(_searching ? searchText_ : std::string());
  // Only bound rows are bound again: they alone need the bubble's full revision (everything it
  // reads); the others are bound afresh when they come into view.
  std::unordered_set<std::int64_t> liveIds;
  // The keys on screen belong to the previous pass, so they are looked up in the tables that pass
  // left, before those are overwritten below.
  for (const std::string& key : list_->liveKeys())
    if (const auto at = positionOf(key); at && *at < shownIds_.size()) liveIds.insert(shownIds_[*at]);

  const std::size_t n = shown.messages.size();
  // First what each row shows, as a number; when nothing changed (a typing event, a presence),
  // the list is left alone.
  std::vector<std::uint64_t>& revisions = revisionsNext_;
  std::vector<int>& kinds = kindsNext_;
  revisions.resize(n);
  kinds.resize(n);
  // A different count settles it at once. It also guards the comparison in the loop, which reads
  // shownIds_ and revisions_ at i only while the sizes are equal.
  bool same = n == shownIds_.size();
  std::size_t noteCursor = 0;
  LocalDay days;
  for (std::size_t i = 0; i < n; ++i) {
    const api::Message& m = *shown.messages[i];
    const api::Message* p = i == 0 ? nullptr : shown.messages[i - 1];
    const bool newDay = p == nullptr || !days.same(p->createdAt, m.createdAt);
    // A run starts on a new day, with another sender, or after a system message. bindRow() works
    // out newDay and run by the same rules; change both places together, or the numbers no longer
    // match what is drawn.
    const bool run = newDay || p->senderId != m.senderId || p->isSystem();
    const widgets::MessageView view = widgets::messageViewOf(state_, m);
    const bool own = m.senderId && *m.senderId == state_.myId();
    const RowKind kind = view == widgets::MessageView::bubble  ? (own ? kOwnBubble : kBubble)
                         : view == widgets::MessageView::alert ? kAlertCard
                                                               : kServiceChip;
    const bool bubble = kind == kBubble || kind == kOwnBubble;
    // A bubble moves with everything it reads; a chip or card with its message.
    std::uint64_t revision = bubble && liveIds.contains(m.id)
                                 ? widgets::bubbleRevision(state_, m, conversation, run)
                                 : contentRevision(m);
    // Packs both flags into one value. A new day also starts a run, so the values that occur are 0
    // (neither), 1 (a run only) and 3 (both).
    revision = mix(revision, newDay * 2 + run);
    // The notes that stand before this message (and after it on the newest row).
    std::size_t notesHere = 0;
    // One cursor walks the notes alongside the messages, which relies on both being in time order.
    // With notes at 10, 20 and 30 and messages at 15 and 25, each message counts one note before
    // it and the note at 30 is left over.
    while (noteCursor < notes_.size() && notes_[noteCursor].time <= m.createdAt) {
      ++noteCursor;
      ++notesHere;
    }
    // Notes after the newest message are counted in the higher bits, to keep them apart from those
    // before it. In the example above the last row gets 1 + (1 << 16) = 65537.
    if (i + 1 == n) notesHere += (notes_.size() - noteCursor) << 16;
    revision = mix(revision, notesHere);
    // Only the focused message takes in the highlight, so switching it on or off leaves the
    // numbers of the other rows as they were.
    if (_focusId == m.id) revision = mix(revision, 0xF0C0 + _highlight);
    // Chips and cards are not given the search text when bound, so typing in the search bar need
    // not change their numbers.
    if (bubble) revision = mix(revision, search);
    revisions[i] = revision;
    kinds[i] = kind;
    same = same && shownIds_[i] == m.id && revisions_[i] == revision;
    // The held index may move without a change (a message removed above): kept up to date.
    if (i < shownHeld_.size()) shownHeld_[i] = static_cast<std::size_t>(&m - held.data());
  }
  if (same) return;
  // The old numbers become the scratch space of the next pass, which saves an allocation. From
  // here on the local name revisions refers to the old values, so the loop below must read
  // revisions_.
  std::swap(revisions_, revisionsNext_);
  shownHeld_.resize(n);
  shownIds_.resize(n);
  keyPosition_.clear();
  keyPosition_.reserve(n);
  std::vector<toolkit::WindowedList::Row> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    const api::Message& m = *shown.messages[i];
    shownHeld_[i] = static_cast<std::size_t>(&m - held.data());
    shownIds_[i] = m.id;
    std::string key = rowKey(m);
    keyPosition_.emplace(key, i);
    // The list grows from the bottom and takes the newest row first. With three messages, the
    // oldest (i = 0) goes to rows[2] and the newest (i = 2) to rows[0].
    rows[n - 1 - i] = {std::move(key), kinds[i], revisions_[i]};
  }
  list_->setRows(std::move(rows));
}

// Fills a pooled row for the message behind the key, from top to bottom: day chip, notes before
// the message, the message, and on the newest row the notes after it. The order of the append
// calls is the order on screen. A key or message that is no longer found leaves the row empty.
void ChatView::bindRow(Gtk::Widget& widget, const std::string& key) {
  auto& row = static_cast<Row&>(widget);
  row.clear();
  const auto position = positionOf(key);
  const auto found = state_.conversations.find(_id);
  const api::Message* m = position && found != state_.conversations.end() ? messageAt(*position) : nullptr;
  if (m == nullptr) {
    row.hideBubble();
    return;
  }
  const api::Conversation& conversation = found->second;
  const api::Message* p = *position == 0 ? nullptr : messageAt(*position - 1);
  LocalDay days;
  const bool newDay = p == nullptr || !days.same(p->createdAt, m->createdAt);
  const bool run = newDay || p->senderId != m->senderId || p->isSystem();
  if (newDay) {
    auto chip = std::make_unique<widgets::DayChip>(m->createdAt, widgets::chatScenery(&blocks_));
    row.append(std::move(chip));
  }
  const bool newest = *position + 1 == shownIds_.size();
  for (const KeyNote& note : notes_) {
    // A note belongs to the first message that is not older than it. With messages at 15 and 25, a
    // note at 20 stands above the second, and one at exactly 15 above the first. The oldest row
    // has no predecessor and takes every note up to its own time.
    if ((p == nullptr || p->createdAt < note.time) && note.time <= m->createdAt) row.append(keyNote(note));
  }
  // The kept bubble is used only if the message is still shown as one; otherwise it is hidden and
  // a view is built for this binding, which the next clear() takes away.
  if (row.bubble() != nullptr && widgets::messageViewOf(state_, *m) == widgets::MessageView::bubble) {
    std::optional<std::string> search;
    if (_searching) search = searchText_;
    row.bubble()->bind(widgets::MessageBubbleInput{*m, conversation, run, std::move(search)});
    row.appendBubble();
  } else {
    row.hideBubble();
    row.append(messageView(*m, conversation, run));
  }
  if (newest)
    for (const KeyNote& note : notes_)
      if (note.time > m->createdAt) row.append(keyNote(note));
  // Pooled rows come back from other messages, so the tint is set on every binding, including to
  // off.
  row.setHighlight(_focusId == m->id, _highlight);
}

// Makes a new view for one message: an alert card, a chip, or a bubble bound from the start.
// Bubbles in the list normally come from their row instead, which keeps them from one binding to
// the next.
std::unique_ptr<Gtk::Widget> ChatView::messageView(const api::Message& message, const api::Conversation& conversation,
                                                   bool startsRun) {
  const widgets::MessageView view = widgets::messageViewOf(state_, message);
  if (view != widgets::MessageView::bubble) {
    if (view == widgets::MessageView::alert)
      return std::make_unique<widgets::AlertMessageCard>(state_, message, [this](const api::Message& m) {
        engine::spawn(_showAlertActions(m), "alert-actions");
      });
    return std::make_unique<widgets::SystemMessageChip>(state_, message);
  }
  return std::make_unique<widgets::MessageBubble>(
      state_, widgets::MessageBubbleInput{message, conversation, startsRun, std::nullopt}, bubbleActions());
}

// The callbacks get the message as an argument because a pooled bubble keeps them while it is
// bound to one message after another. Each holds a weak pointer to alive_ and does nothing once
// the screen is gone.
widgets::MessageBubbleActions ChatView::bubbleActions() {
  widgets::MessageBubbleActions actions;
  const std::weak_ptr<bool> alive = alive_;
  actions.onActions = [this, alive](const api::Message& message) {
    if (alive.lock()) engine::spawn(_showActions(message), "message-actions");
  };
  actions.onReact = [this, alive](const api::Message& message, const std::string& emoji) {
    if (alive.lock()) spawnAction(*this, state_.toggleReaction(message, emoji), "toggleReaction");
  };
  actions.onReply = [this, alive](const api::Message& message) {
    if (alive.lock()) _startReply(message);
  };
  actions.onPickReaction = [this, alive](const api::Message& message) {
    if (alive.lock()) engine::spawn(_pickReaction(message), "pick-reaction");
  };
  actions.onSwipe = [this, alive](const api::Message& message, state::SwipeAction action) {
    if (alive.lock()) engine::spawn(_onSwipe(message, action), "swipe");
  };
  actions.showUserProfile = [this, alive](std::int64_t userId) {
    // A sender's name: the profile offers the message button (only the header of the person's own
    // chat opens it "from the chat").
    if (alive.lock()) engine::spawn(widgets::showUserProfile(*this, state_, userId, false), "profile");
  };
  actions.openStorageSettings = [this, alive] {
    if (alive.lock()) pushPage(std::make_unique<StorageSettingsPage>(state_));
  };
  actions.openHelpArticle = [this, alive](const std::string& article) {
    if (alive.lock()) engine::spawn(widgets::openHelpArticle(*this, article), "help article");
  };
  return actions;
}

Gtk::Widget* ChatView::downButton() { return down_.get(); }

std::vector<std::int64_t> ChatView::shownIds() const { return shownIds_; }

void ChatView::afterNextFrame(std::function<void()> run) { observer_.afterNextFrame(std::move(run)); }

// ---- scrolling ----

void ChatView::_onScroll(double offset) {
  // The list is reset when the page is cleared, so an offset signal arriving without one is
  // ignored.
  if (!list_) return;
  const bool show = downShown(offset, list_->viewportHeight(), _cutAfter.has_value());
  if (show == _showDown) return;
  _showDown = show;
  // Only the button follows; the screen is not refreshed.
  down_->setShown(show);
}

void ChatView::_toEnd() {
  // With a cut in place, the end of the list is not the end of the history, so scrolling down
  // would not reach the newest messages.
  if (_cutAfter) {
    _showLatest();
    return;
  }
  // An animation or jump is pointless while the list is not on screen, so the request is dropped.
  if (!list_ || !list_->get_mapped()) return;
  if (downJumps(list_->offset(), list_->viewportHeight()))
    list_->jumpTo(0);
  else
    list_->animateTo(0);
}

void ChatView::setCutAfter(std::optional<std::int64_t> cut, std::optional<std::int64_t> focus) {
  // Both values are set before the single refresh, so the rows are computed once, with the new cut
  // and the new focus together.
  _cutAfter = cut;
  _focusId = focus;
  refresh();
}

// ---- search and jump (the least of them until the search bar is in) ----

void ChatView::setEmojiOpen(bool open) {
  // Opening goes through a toggle, so a request for the state already in force has to stop here;
  // passed on, it could close an open panel.
  if (open == _emojiOpen) return;
  if (!composer_) {
    _emojiOpen = open;
    return;
  }
  if (open)
    composer_->_toggleEmoji();
  else
    composer_->closeEmoji();
}

bool ChatView::onBackRequest() {
  // The emoji panel closes first; the screen stays.
  if (_emojiOpen) {
    setEmojiOpen(false);
    return true;
  }
  if (_searching) {
    _closeSearch();
    return true;
  }
  return false;
}

// ---- seasonal ----

void ChatView::updateGarland(const api::Conversation& conversation) {
  const bool decorated = state_.christmas() && !conversation.isSystem();
  // 0 stands for a chat without shown messages.
  const std::int64_t newest = shownIds_.empty() ? 0 : shownIds_.back();
  if (!decorated) {
    if (garland_) {
      // Gtk::Bin declares a remove() without arguments that hides the container's own, hence the
      // cast to reach the one that takes a widget.
      static_cast<Gtk::Container&>(*area_).remove(*garland_);
      garland_.reset();
      list_->set_margin_top(0);
    }
    return;
  }
  if (!garland_) {
    garland_ = std::make_unique<widgets::Garland>(newest, clock_);
    area_->add_overlay(*garland_);
    // Lets clicks and scrolling through to the messages under the garland.
    area_->set_overlay_pass_through(*garland_, true);
    garland_->show();
    // Room for the garland above the oldest rows.
    list_->set_margin_top(widgets::Garland::kHeight - 8);
  }
  garland_->setNewest(newest);
}

// Effects for another conversation, or arriving while the chat is not open, are dropped and not
// kept for later. Several may run at once; each entry has a key of its own from a rising counter,
// so a late removal cannot hit a newer effect.
void ChatView::onEffect(std::int64_t conversationId, state::SeasonEffect effect) {
  if (conversationId != _id || shown_ != Shown::open || !area_) return;
  const int key = ++nextEffectKey_;
  Effect entry{key, effect, {}};
  const auto done = [this, key, alive = std::weak_ptr<bool>(alive_)] {
    // Not from inside the effect's own callback: it goes away with the entry.
    Glib::signal_idle().connect_once([this, key, alive] {
      if (alive.lock()) removeEffect(key);
    });
  };
  if (effect == state::SeasonEffect::fireworks) {
    entry.views.push_back(Gtk::make_managed<widgets::Fireworks>(done, clock_));
  } else {
    // The snow gets no callback of its own: the sleigh's end removes the entry, and the snow goes
    // with it.
    entry.views.push_back(Gtk::make_managed<widgets::SnowFall>(true, std::chrono::milliseconds(4600), clock_));
    entry.views.push_back(Gtk::make_managed<widgets::Sleigh>(done, clock_));
  }
  for (Gtk::Widget* view : entry.views) {
    area_->add_overlay(*view);
    area_->set_overlay_pass_through(*view, true);
    view->show();
  }
  _effects.push_back(std::move(entry));
}

// Safe to call for a key that is already gone, as after clearPage(). The views are managed
// widgets, so taking them out of the overlay also frees them and no delete is needed.
void ChatView::removeEffect(int key) {
  const auto found = std::find_if(_effects.begin(), _effects.end(), [key](const Effect& e) { return e.key == key; });
  if (found == _effects.end()) return;
  for (Gtk::Widget* view : found->views) {
    if (area_) static_cast<Gtk::Container&>(*area_).remove(*view);
  }
  _effects.erase(found);
}

}  // namespace zunt::screens
