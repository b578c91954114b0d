/*
 * Builds and maintains one chat message row from GTK widgets: avatar, glass bubble or large emoji,
 * reactions pill, hover bar, swipe wrapper and send notices. Binding a message computes a layout
 * key; if it equals the key of the standing row, texts and colours change in place, otherwise the
 * row is torn down and built again. The row's widgets live in one ownership list, and raw pointers
 * to a few of them serve the in-place path, so both are cleared together. Gesture and swipe
 * callbacks read the bound message when they run, because one row can show several messages in
 * turn.
 */
#include "widgets/message_widgets.h"

#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

#include "engine/task.h"
#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/tooltip.h"
#include "toolkit/row_resize.h"
#include "widgets/attachment_view.h"
#include "widgets/avatar.h"
#include "widgets/badges.h"
#include "widgets/chat_look.h"
#include "widgets/dialogs.h"
#include "widgets/expandable_message_text.h"
#include "widgets/formatters.h"
#include "widgets/glass_bubble.h"
#include "widgets/kit_style.h"
#include "widgets/message_texts.h"
#include "widgets/reaction_bar_widgets.h"
#include "widgets/reactions_pill.h"
#include "widgets/message_swipe.h"
#include "widgets/paint.h"
#include "widgets/voice_message_view.h"

namespace zunt::widgets {

using l10n::tr;

namespace {

constexpr double kBodySize = 15;
constexpr double kQuotePreviewSize = 13;
// Equals the diameter of the avatar that makeAvatar() builds with radius 16, so rows with a blank
// column line up with rows that show the avatar.
constexpr int kAvatarColumn = 32;
// Margin on the sender's side of the bubble. The pill, the failed bar, the waiting label and the
// large emoji add the same amount to stay aligned with it.
constexpr int kTailRoom = 10;

// Replaces the label's attribute list. Without a size, at weight 400 or without italic, no
// attribute is added for that property, so the label's style class keeps deciding it.
void textAttributes(Gtk::Label& label, std::optional<double> size, int weight = 400, bool italic = false) {
  Pango::AttrList attrs;
  if (size) {
    // Absolute sizes are in device units times PANGO_SCALE (1024), so fractions survive: 13 at a
    // text factor of 1.15 is 14.95, which becomes 15308.
    auto sized = Pango::Attribute::create_attr_size_absolute(static_cast<int>(*size * PANGO_SCALE));
    attrs.insert(sized);
  }
  if (weight != 400) {
    auto bold = Pango::Attribute::create_attr_weight(static_cast<Pango::Weight>(weight));
    attrs.insert(bold);
  }
  if (italic) {
    auto slant = Pango::Attribute::create_attr_style(Pango::STYLE_ITALIC);
    attrs.insert(slant);
  }
  label.set_attributes(attrs);
}

// Paints a quote's box: the foreground at 8 % with round corners, and the accent bar on its start
// side.
class QuoteBox : public Gtk::Box {
 public:
  QuoteBox(std::uint32_t foreground, std::uint32_t accent)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 1), foreground_(foreground), accent_(accent) {
    set_name("message-quote");
    set_app_paintable(true);
  }

 protected:
  // The box is painted before the base class draws the children, so the labels end up on top. The
  // clip rounds the accent bar's outer corners too, and restore() lifts it before the children are
  // drawn.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    cr->save();
    roundedRectPath(cr, 0, 0, w, h, 4);
    cr->clip();
    setArgb(cr, foreground_, 0.08);
    cr->paint();
    setArgb(cr, accent_);
    // The bar is 3 px wide: in a right-to-left box of width 200 it starts at x = 197, otherwise at
    // 0.
    cr->rectangle(get_direction() == Gtk::TEXT_DIR_RTL ? w - 3 : 0, 0, 3, h);
    cr->fill();
    cr->restore();
    return Gtk::Box::on_draw(cr);
  }

 private:
  std::uint32_t foreground_, accent_;
};

// The footer of a jumbo emoji on its tile.
class FooterTile : public Gtk::EventBox {
 public:
  explicit FooterTile(std::uint32_t color) : color_(color) {
    set_visible_window(false);
    set_app_paintable(true);
  }

 protected:
  // Fills the tile first and lets the base class draw the footer over it; the event box has no
  // window of its own to paint a background.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    roundedRectPath(cr, 0, 0, get_allocated_width(), get_allocated_height(), 10);
    setArgb(cr, color_);
    cr->fill();
    return Gtk::EventBox::on_draw(cr);
  }

 private:
  std::uint32_t color_;
};

// The room under a bubble for its reactions pill: the pill's height less the 6 px by which it
// overlaps the bubble's lower edge.
class PillRoom : public Gtk::DrawingArea {
 public:
  // Keeps a reference, so the pill has to outlive this widget.
  explicit PillRoom(Gtk::Widget& pill) : pill_(pill) {}

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }
  // Asks for no width, so the spacer cannot widen the column that holds the bubble.
  void get_preferred_width_vfunc(int& minimum, int& natural) const override { minimum = natural = 0; }
  // Follows the pill's current natural height: a pill of 26 px gives 20 px of room, and one of 6
  // px or less gives none.
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    int pillMin = 0, pillNat = 0;
    pill_.get_preferred_height(pillMin, pillNat);
    minimum = natural = std::max(0, pillNat - 6);
  }

 private:
  Gtk::Widget& pill_;
};

}  // namespace

// ---- the row ----

MessageBubble::MessageBubble(state::AppState& state, MessageBubbleActions actions)
    : state_(state), blocks_(blocksStateOf(state)), actions_(std::move(actions)) {
  // The row has no child until the first bind(). Taking focus lets it receive the keys that open
  // the actions.
  set_name("message-bubble");
  set_visible_window(false);
  set_can_focus(true);
}

MessageBubble::MessageBubble(state::AppState& state, MessageBubbleInput input, MessageBubbleActions actions)
    : MessageBubble(state, std::move(actions)) {
  bind(std::move(input));
}

// The child is detached before the owned widgets go, newest first. Pending idle callbacks hold a
// weak pointer to alive_ and do nothing once it has expired.
MessageBubble::~MessageBubble() {
  *alive_ = false;
  if (get_child() != nullptr) remove();
  while (!owned_.empty()) owned_.pop_back();
}

// The standing row is reused only if both layouts exist and match, it has a text widget, and
// update() accepts the new text. Otherwise the row is rebuilt. The key is stored after rebuild()
// because rebuild() clears it.
void MessageBubble::bind(MessageBubbleInput input) {
  input_ = std::move(input);
  std::optional<Layout> layout = layoutOf();
  if (layout && layout_ && *layout == *layout_ && text_ != nullptr && update()) return;
  rebuild();
  layout_ = std::move(layout);
}

// Collects what decides which widgets a row has and what they were constructed with. Two equal
// keys mean update() can turn one row into the other; no value means the row has to be built anew.
// A new optional part in buildContent() or rebuild() needs a field here or an early return.
std::optional<MessageBubble::Layout> MessageBubble::layoutOf() {
  if (!input_) return std::nullopt;
  const api::Message& m = input_->message;
  // An own id of 0 matches nobody, so a message with sender 0 does not pass as the user's own.
  const bool own = m.senderId && *m.senderId == state_.myId() && state_.myId() != 0;
  // A text bubble and nothing else: the rarer rows (attachments, voice, jumbo emoji, reactions,
  // the failed and waiting bars, deleted and unreadable bodies) are built anew each time.
  if (m.deletedAt || m.e2eeUnreadable() || m.text.empty() || !m.attachments.empty() || m.kind == "voice" ||
      !m.reactions.empty() || (jumboCandidate(m) && jumboEmojiCount(m.text) > 0))
    return std::nullopt;
  if (own && (m.sendState == api::SendState::failed || (m.sendState == api::SendState::pending && m.sendWaiting)))
    return std::nullopt;
  // A message in progress carries a sending bar, which update() does not touch.
  if (state_.sendProgress(m)) return std::nullopt;
  Layout layout;
  layout.own = own;
  layout.group = input_->conversation.isGroup();
  layout.showSender = layout.group && input_->startsRun && !own && m.senderId.has_value();
  layout.forwarded = m.forwarded;
  layout.reply = m.replyToId.has_value();
  layout.longText = ExpandableMessageText::excerpt(m.text).has_value();
  layout.starred = m.id >= 1 && state_.isStarred(m.id);
  layout.expires = m.expiresAt.has_value();
  layout.sent = m.sendState == api::SendState::sent;
  // Read from the widget now, not from dark_ and factor_, so a theme or text size that changed
  // since the last build makes the keys differ.
  layout.dark = darkTheme(*this);
  layout.factor = chatTextFactor(*this);
  // Has to resolve actions the same way as rebuild() does, since the swipe wrapper gets them at
  // construction. An action that does not apply to this message counts as none.
  const auto swipeOf = [&](state::SwipeAction action) {
    return actions_.onSwipe && action.appliesTo(m) ? action : state::SwipeAction(state::SwipeAction::none);
  };
  layout.right = swipeOf(state_.swipeRight());
  layout.left = swipeOf(state_.swipeLeft());
  return layout;
}

// Changes the standing row to the bound message. Relies on equal layouts, so own_, dark_, factor_
// and the colours derived from them still hold.
bool MessageBubble::update() {
  const api::Message& m = input_->message;
  const FooterRoom room = footerRoom(*this, footerText(m), factor_, own_, m.expiresAt.has_value(),
                                     m.id >= 1 && state_.isStarred(m.id));
  // Comes first because the text widget may refuse the content. Returning here leaves the rest of
  // the row untouched, and bind() then rebuilds it.
  if (!text_->setContent(m.id, m.text, MessageTextStyle{kBodySize * factor_, foreground_},
                         ExpandableMessageText::FooterSize{room.width, room.height}, input_->searchQuery))
    return false;
  // The start of a run can change without a new layout where no sender is shown: an own message
  // that becomes the first of its run goes from a margin of 1 to 6 here, and setLook() below gets
  // the new shape.
  top_->set_margin_top(input_->startsRun ? 6 : 1);
  // Every part below is set only when it changes: a bind that changes nothing asks for no layout.
  const auto setText = [](Gtk::Label& label, const std::string& text) {
    if (label.get_text() != text) label.set_text(text);
  };
  const std::string senderName = state_.memberName(input_->conversation.id, m.senderId);
  // Compares id and name together, so a renamed member also gets a new avatar and sender line.
  const bool sameSender = senderShown_ == std::make_pair(m.senderId, senderName);
  senderShown_ = {m.senderId, senderName};
  if (avatar_ != nullptr && row_ != nullptr && !sameSender) {
    // Another sender: its own avatar and name.
    row_->remove(*avatar_);
    // Frees the old avatar after it has left the row; makeAvatar() then adds a new one to the
    // owned widgets.
    drop({avatar_});
    avatar_ = &makeAvatar();
    row_->pack_start(*avatar_, Gtk::PACK_SHRINK);
    // pack_start() puts the avatar after the swipe wrapper, so it is moved back to the front.
    row_->reorder_child(*avatar_, 0);
    avatar_->show_all();
  }
  if (senderLine_ != nullptr && content_ != nullptr && !sameSender) {
    content_->remove(*senderLine_);
    drop(senderOwned_);
    // Building the line may add one or two widgets to owned_. The entries from this index on are
    // recorded, so the next change of sender can drop precisely those.
    const std::size_t before = owned_.size();
    senderLine_ = &keep(buildSenderLine());
    senderOwned_.clear();
    for (std::size_t i = before; i < owned_.size(); ++i) senderOwned_.push_back(owned_[i].get());
    content_->pack_start(*senderLine_, Gtk::PACK_SHRINK);
    content_->reorder_child(*senderLine_, 0);
    senderLine_->show_all();
  }
  const std::uint32_t primary = roleColor(*this, "primary", 0xFF415F91);
  bubble_->setLook(GlassBubbleShape{input_->startsRun, own_, dark_, glassBubbleRim(primary, own_)},
                   glassBubbleFill(primary, dark_, own_));
  if (quoteAuthor_ != nullptr && quotePreview_ != nullptr) {
    const QuoteLook look = messageQuote(state_, m);
    setText(*quoteAuthor_, look.author);
    setText(*quotePreview_, look.preview);
    // The no-show-all flag keeps a later show_all() from revealing an empty preview line.
    quotePreview_->set_no_show_all(look.preview.empty());
    quotePreview_->set_visible(!look.preview.empty());
  }
  if (time_ != nullptr) setText(*time_, footerText(m));
  if (status_ != nullptr) showMessageStatus(*status_, state_, input_->conversation, m, foreground_, 15);
  describe();
  return true;
}

// False before the first bind and for deleted messages, which offer no actions by gesture or by
// key.
bool MessageBubble::hasActions() const { return input_ && !input_->message.deletedAt; }

// Uses the width of the real top-level window. A row not yet in a window, or in one still at GTK's
// initial size of 1, is measured as if the window were 700 wide.
double MessageBubble::widthLimit() const {
  const Gtk::Widget* top = get_toplevel();
  const int window = top != nullptr && top->get_is_toplevel() ? top->get_allocated_width() : 0;
  return bubbleMaxWidth(window > 1 ? window : 700);
}

void MessageBubble::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::EventBox::on_size_allocate(allocation);
  // Both sides are whole pixels, so a fractional limit does not look like a change on each
  // allocation. Rows without a bubble, such as a large emoji, have nothing to limit.
  if (bubble_ == nullptr || static_cast<int>(std::floor(widthLimit())) == bubble_->constraints().maxWidth) return;
  // The window crossed a width that changes the limit: measured again after this layout, and the
  // list told, so that it keeps the row's top edge where it is.
  if (!limitPending_) {
    // Several allocations before the idle callback runs share one callback. The flag is cleared
    // before the limit is applied, so a later allocation can schedule another.
    limitPending_ = true;
    Glib::signal_idle().connect_once([this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.expired()) return;
      limitPending_ = false;
      applyWidthLimit();
    });
  }
}

// Checks the limit again, since the window may have returned to its former width or the row may
// have been rebuilt before the idle callback ran.
void MessageBubble::applyWidthLimit() {
  if (bubble_ == nullptr) return;
  const int limit = static_cast<int>(std::floor(widthLimit()));
  if (limit == bubble_->constraints().maxWidth) return;
  // Taken before the constraint changes. A row that goes from 80 px to 62 px reports 80 and 62 to
  // the list.
  const int oldHeight = get_allocated_height();
  bubble_->setConstraints({0, limit, 0});
  bubble_->queue_resize();
  if (toolkit::RowResizeListener* list = toolkit::rowResizeListenerOf(*this); list != nullptr && get_mapped()) {
    int minimum = 0, natural = 0;
    // Measures at the width the row already has, so the list learns the new height before the
    // queued layout takes place.
    get_preferred_height_for_width(get_allocated_width(), minimum, natural);
    if (natural != oldHeight) list->rowResized(*this, oldHeight, natural);
  }
}

// Style updates that change neither theme nor text size cost no rebuild. The rebuild leaves
// layout_ empty, so the next bind() builds the row once more.
void MessageBubble::on_style_updated() {
  Gtk::EventBox::on_style_updated();
  if (!input_) return;
  // The theme or the chat text size changed: the colours and the footer's room follow.
  if (darkTheme(*this) != dark_ || chatTextFactor(*this) != factor_) rebuild();
}

bool MessageBubble::on_key_press_event(GdkEventKey* event) {
  // Tests for Shift alone among the modifier bits, so further modifiers held down do not block the
  // shortcut.
  const bool shiftF10 = event->keyval == GDK_KEY_F10 && (event->state & GDK_SHIFT_MASK);
  if (hasActions() && (event->keyval == GDK_KEY_Menu || shiftF10)) {
    openActions();
    return true;
  }
  return Gtk::EventBox::on_key_press_event(event);
}

void MessageBubble::openActions() {
  if (hasActions() && actions_.onActions) actions_.onActions(input_->message);
}

// Tears the row down and builds it for input_. The order matters: the child is detached and the
// gestures released while their widgets still exist, the raw pointers are cleared, and then the
// widgets are freed. Without an input the row stays empty.
void MessageBubble::rebuild() {
  if (get_child() != nullptr) remove();
  longPress_.reset();
  secondary_.reset();
  bubble_ = nullptr;
  swipe_ = nullptr;
  hover_ = nullptr;
  top_ = nullptr;
  text_ = nullptr;
  time_ = nullptr;
  status_ = nullptr;
  quoteAuthor_ = nullptr;
  quotePreview_ = nullptr;
  row_ = nullptr;
  content_ = nullptr;
  avatar_ = nullptr;
  senderLine_ = nullptr;
  senderOwned_.clear();
  layout_.reset();
  while (!owned_.empty()) owned_.pop_back();
  if (!input_) return;
  // Counts completed teardowns that go on to build a row; reuse through update() leaves it alone.
  ++builds_;
  senderShown_ = {input_->message.senderId, state_.memberName(input_->conversation.id, input_->message.senderId)};

  const api::Message& m = input_->message;
  const api::Conversation& conversation = input_->conversation;
  own_ = m.senderId && *m.senderId == state_.myId() && state_.myId() != 0;
  dark_ = darkTheme(*this);
  factor_ = chatTextFactor(*this);
  foreground_ = dark_ ? 0xFFFFFFFF : roleColor(*this, "on_surface", 0xFF1A1C1E);
  // On own bubbles the quote bar and author take the text colour; on others' they take the primary
  // colour.
  accent_ = own_ ? foreground_ : roleColor(*this, "primary", 0xFF415F91);
  const bool group = conversation.isGroup();
  const bool showSender = group && input_->startsRun && !own_ && m.senderId.has_value();
  // Zero means an ordinary bubble; a positive count selects buildJumbo() and later sets the emoji
  // size.
  jumbo_ = jumboCandidate(m) ? jumboEmojiCount(m.text) : 0;

  auto& outer = make<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  outer.set_margin_start(8);
  outer.set_margin_end(8);
  outer.set_margin_top(input_->startsRun ? 6 : 1);
  outer.set_margin_bottom(1);
  auto& row = make<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  row.set_halign(own_ ? Gtk::ALIGN_END : Gtk::ALIGN_START);
  row.set_valign(Gtk::ALIGN_START);
  outer.pack_start(row, Gtk::PACK_SHRINK);

  row_ = &row;
  // The avatar column of others' messages in groups.
  if (group && !own_) {
    Gtk::Widget* column = nullptr;
    if (showSender) {
      avatar_ = &makeAvatar();
      column = avatar_;
    } else {
      // Later messages of a run get an empty column of the avatar's width, so their bubbles start
      // where the first one does.
      auto& blank = make<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
      blank.set_name("message-avatar-blank");
      blank.set_size_request(kAvatarColumn, -1);
      column = &blank;
    }
    column->set_valign(Gtk::ALIGN_START);
    column->set_margin_end(6);
    row.pack_start(*column, Gtk::PACK_SHRINK);
  }

  Gtk::Widget* body = nullptr;
  if (jumbo_ > 0) {
    body = &keep(buildJumbo());
  } else {
    Gtk::Widget& content = keep(buildContent());
    // update() derives the rim and fill from the same role and fallback, so a reused bubble looks
    // like a new one.
    const std::uint32_t primary = roleColor(*this, "primary", 0xFF415F91);
    GlassBubbleShape shape{input_->startsRun, own_, dark_, glassBubbleRim(primary, own_)};
    auto& glass = make<GlassBubble>(shape, glassBubbleFill(primary, dark_, own_),
                                    BubbleConstraints{0, static_cast<int>(std::floor(widthLimit())), 0},
                                    GlassBubble::defaultSpacing(), content);
    if (own_)
      glass.set_margin_end(kTailRoom);
    else
      glass.set_margin_start(kTailRoom);
    bubble_ = &glass;
    body = &glass;
  }
  if (hasActions()) {
    // Long press and secondary click open the actions, on the bubble (or the large emoji).
    auto* target = dynamic_cast<Gtk::EventBox*>(body);
    Gtk::Widget& on = target != nullptr ? static_cast<Gtk::Widget&>(*target) : *this;
    longPress_ = Gtk::GestureLongPress::create(on);
    // Lets a long press with the mouse count as well as one by touch.
    longPress_->set_touch_only(false);
    longPress_->signal_pressed().connect([this](double, double) { openActions(); });
    secondary_ = Gtk::GestureMultiPress::create(on);
    secondary_->set_button(GDK_BUTTON_SECONDARY);
    secondary_->signal_pressed().connect([this](int, double, double) { openActions(); });
  }

  // The reactions pill overlaps the bubble's lower edge by 6 px.
  Gtk::Widget* withPill = body;
  if (!m.reactions.empty()) {
    // The stack holds the body and the spacer and sets the overlay's size, while the pill floats
    // at its bottom edge. With a 26 px pill the spacer adds 20 px, so the pill's top reaches 6 px
    // into the body.
    auto& overlay = make<Gtk::Overlay>();
    auto& stack = make<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    stack.pack_start(*body, Gtk::PACK_SHRINK);
    auto& pill = make<ReactionsPill>(state_, m, conversation, actions_.onReact);
    pill.set_halign(own_ ? Gtk::ALIGN_END : Gtk::ALIGN_START);
    pill.set_valign(Gtk::ALIGN_END);
    // Sets the pill 10 px in from the bubble's edge on the sender's side: margins are 10 and 20
    // for own messages, 20 and 10 for others.
    pill.set_margin_start(kTailRoom + (own_ ? 0 : 10));
    pill.set_margin_end(own_ ? kTailRoom + 10 : 10);
    stack.pack_start(make<PillRoom>(pill), Gtk::PACK_SHRINK);
    overlay.add(stack);
    overlay.add_overlay(pill);
    withPill = &overlay;
  }

  const bool sent = m.sendState == api::SendState::sent;
  // The bar and the swipe act on the message bound when they run (a bind may keep them).
  auto toolbar = [this](std::function<void()> close) -> std::unique_ptr<Gtk::Widget> {
    if (!input_) return nullptr;
    // A copy, so an open bar keeps acting on the message it was built for even if the row is bound
    // to another one meanwhile.
    const api::Message message = input_->message;
    // The emojis this user has already reacted with, handed to the bar beside the frequent ones.
    std::set<std::string> mine;
    for (const api::Reaction& r : message.reactions) {
      if (std::find(r.userIds.begin(), r.userIds.end(), state_.myId()) != r.userIds.end()) mine.insert(r.emoji);
    }
    // Wraps an action so that the bar is closed before the action starts.
    const auto act = [close](std::function<void()> action) {
      return [close, action] {
        close();
        if (action) action();
      };
    };
    return std::make_unique<ReactionBar>(
        state_.frequentReactions(), mine,
        [this, close, message](std::string emoji) {
          close();
          if (actions_.onReact) actions_.onReact(message, emoji);
        },
        act([this, message] {
          if (actions_.onPickReaction) actions_.onPickReaction(message);
        }),
        act([this, message] {
          if (actions_.onReply) actions_.onReply(message);
        }),
        act([this, message] {
          if (actions_.onActions) actions_.onActions(message);
        }));
  };
  // The hover wrapper encloses the body with its pill, and the swipe wrapper below encloses the
  // hover wrapper, so a swipe moves them as one. The flag is false for deleted messages and for
  // those not yet sent.
  auto& hover = make<HoverActions>(*withPill, toolbar, own_, !m.deletedAt && sent, state_.clock());
  hover_ = &hover;

  const auto swipeOf = [&](state::SwipeAction action) -> state::SwipeAction {
    return actions_.onSwipe && action.appliesTo(m) ? action : state::SwipeAction(state::SwipeAction::none);
  };
  auto& swipe = make<SwipeToAct>(
      swipeOf(state_.swipeRight()), swipeOf(state_.swipeLeft()),
      [this](state::SwipeAction action) {
        if (actions_.onSwipe && input_) actions_.onSwipe(input_->message, action);
      },
      hover, state_.clock());
  swipe_ = &swipe;
  row.pack_start(swipe, Gtk::PACK_SHRINK);

  // Under the row: the failed bar, or the wait in the pacer.
  if (own_ && m.sendState == api::SendState::failed) {
    Gtk::Widget& bar = keep(failedBar());
    bar.set_halign(Gtk::ALIGN_END);
    bar.set_margin_end(kTailRoom);
    outer.pack_start(bar, Gtk::PACK_SHRINK);
  } else if (own_ && m.sendState == api::SendState::pending && m.sendWaiting) {
    auto& waiting = make<Gtk::Label>(tr("send_waiting"));
    waiting.set_name("send-waiting");
    textAttributes(waiting, 13);
    setInk(waiting, roleColor(*this, "on_surface_variant", 0xFF44474E));
    waiting.set_halign(Gtk::ALIGN_END);
    waiting.set_margin_top(3);
    waiting.set_margin_end(kTailRoom);
    outer.pack_start(waiting, Gtk::PACK_SHRINK);
  }

  top_ = &outer;
  add(outer);
  // Runs once the tree is complete; an empty quote preview stays hidden through its no-show-all
  // flag.
  outer.show_all();
  describe();
}

// Called after a build and after an update, since a reused row would otherwise announce its former
// message. A message "Hello" from Ann is named "Ann : Hello, " followed by the time. Deletion is
// tested before unreadability, as in buildContent().
void MessageBubble::describe() {
  const api::Message& m = input_->message;
  const api::Conversation& conversation = input_->conversation;
  // One stop for the keyboard and a screen reader: who, what and when; its menu key opens the
  // actions.
  auto accessible = get_accessible();
  atk_object_set_role(accessible->gobj(), ATK_ROLE_LIST_ITEM);
  const std::string who = own_ ? tr("you") : state_.memberName(conversation.id, m.senderId);
  const std::string what = m.deletedAt ? tr("deleted_message")
                           : m.e2eeUnreadable() ? unreadableText(state_, m)
                                                : messagePreview(state_, m);
  accessible->set_name(who + " : " + what + ", " + formatTime(m.createdAt));
}

// Requires a sender id. rebuild() calls it only when a sender is shown, and update() only on a row
// whose equal layout also shows one.
Gtk::Widget& MessageBubble::makeAvatar() {
  const api::Message& m = input_->message;
  AvatarParams params;
  params.name = state_.memberName(input_->conversation.id, m.senderId);
  params.radius = 16;
  params.userId = m.senderId;
  // The tap keeps the id by value, so it opens the profile of the person pictured; update()
  // replaces the avatar when the sender changes.
  const std::int64_t sender = *m.senderId;
  if (actions_.showUserProfile) params.onTap = [this, sender] { actions_.showUserProfile(sender); };
  auto& avatar = make<Avatar>(params, &blocks_);
  avatar.set_name("message-avatar");
  avatar.get_accessible()->set_name(params.name);
  avatar.set_valign(Gtk::ALIGN_START);
  avatar.set_margin_end(6);
  return avatar;
}

// Frees the given widgets from the ownership list. Callers detach them from their container first.
void MessageBubble::drop(const std::vector<Gtk::Widget*>& widgets) {
  // Children first: the list keeps them before their parents.
  for (auto it = owned_.rbegin(); it != owned_.rend();) {
    if (std::find(widgets.begin(), widgets.end(), it->get()) != widgets.end()) {
      // A reverse iterator's base is one place further on, so std::next(it).base() is the element
      // itself. Dropping b from a, b, c makes erase() return c's place, and the reverse iterator
      // made from it refers to a, the next one to visit.
      it = std::make_reverse_iterator(owned_.erase(std::next(it).base()));
    } else {
      ++it;
    }
  }
}

// Returns the name label alone, or a holder with the name and its tag. In the second case the
// label is kept here and the holder by the caller, which is why callers record a range of owned
// widgets. Requires a sender id.
std::unique_ptr<Gtk::Widget> MessageBubble::buildSenderLine() {
  const api::Message& m = input_->message;
  auto name = std::make_unique<Gtk::Label>(state_.memberName(input_->conversation.id, m.senderId));
  name->set_name("message-sender");
  name->get_style_context()->add_class("label-large");
  textAttributes(*name, std::nullopt, 700);
  name->set_ellipsize(Pango::ELLIPSIZE_END);
  name->set_xalign(0);
  setInk(*name, senderColor(*m.senderId, dark_));
  std::unique_ptr<Gtk::Box> holder;
  Gtk::Widget& shown = nameWithTag(*name, m.senderId, "", 11, &blocks_, holder);
  if (&shown == name.get()) {
    name->set_margin_bottom(2);
    return name;
  }
  holder->set_margin_bottom(2);
  keep(std::move(name));
  return holder;
}

// Stores pointers to both labels so that update() can change a quote without building it again.
std::unique_ptr<Gtk::Widget> MessageBubble::buildQuote() {
  const QuoteLook look = messageQuote(state_, input_->message);
  auto box = std::make_unique<QuoteBox>(foreground_, accent_);
  box->set_margin_bottom(4);
  auto& author = make<Gtk::Label>(look.author);
  author.set_name("quote-author");
  author.get_style_context()->add_class("label-small");
  textAttributes(author, std::nullopt, 700);
  setInk(author, accent_);
  author.set_xalign(0);
  author.set_ellipsize(Pango::ELLIPSIZE_END);
  // Clears the 3 px accent bar and leaves 7 px between it and the text.
  author.set_margin_start(10);
  author.set_margin_end(8);
  author.set_margin_top(4);
  box->pack_start(author, Gtk::PACK_SHRINK);
  quoteAuthor_ = &author;
  auto& preview = make<Gtk::Label>(look.preview);
  quotePreview_ = &preview;
  preview.set_name("quote-preview");
  textAttributes(preview, kQuotePreviewSize * factor_);
  setInk(preview, foreground_);
  preview.set_xalign(0);
  // Wrapping, the limit of two lines and the ellipsis work together: a long preview fills two
  // lines and ends in an ellipsis.
  preview.set_line_wrap(true);
  preview.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  preview.set_lines(2);
  preview.set_ellipsize(Pango::ELLIPSIZE_END);
  preview.set_margin_start(10);
  preview.set_margin_end(8);
  preview.set_margin_bottom(4);
  if (look.preview.empty()) preview.set_no_show_all(true);
  box->pack_start(preview, Gtk::PACK_SHRINK);
  return box;
}

// Stacks the parts from top to bottom: sender, forwarded mark, quote, sending bar, attachments,
// text. One footer is placed: inside a lone voice message, beside the text, or on a line of its
// own.
std::unique_ptr<Gtk::Widget> MessageBubble::buildContent() {
  const api::Message& m = input_->message;
  const bool showSender = input_->conversation.isGroup() && input_->startsRun && !own_ && m.senderId.has_value();
  auto column = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  column->set_name("message-content");
  content_ = column.get();
  if (showSender) {
    const std::size_t before = owned_.size();
    senderLine_ = &keep(buildSenderLine());
    for (std::size_t i = before; i < owned_.size(); ++i) senderOwned_.push_back(owned_[i].get());
    column->pack_start(*senderLine_, Gtk::PACK_SHRINK);
  }

  // Stands in for the whole body of a deleted or unreadable message, so the early returns below
  // skip quote, attachments and text.
  const auto italicBody = [&](const std::string& text) {
    Gtk::Widget& footer = keep(buildFooter(false));
    const FooterRoom room = footerRoom(*this, footerText(m), factor_, own_, m.expiresAt.has_value(),
                                       m.id >= 1 && state_.isStarred(m.id));
    auto& body = make<TextWithFooter>(text, kBodySize * factor_, true, withOpacity(foreground_, 0.7), footer, room);
    body.set_name("message-italic-body");
    column->pack_start(body, Gtk::PACK_SHRINK);
  };
  if (m.deletedAt) {
    italicBody(tr("deleted_message"));
    return column;
  }
  if (m.e2eeUnreadable()) {
    italicBody(unreadableText(state_, m));
    return column;
  }

  if (m.forwarded) {
    auto& mark = make<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
    mark.set_name("message-forwarded");
    auto& arrow = make<toolkit::Icon>("forward", 14);
    setInk(arrow, withOpacity(foreground_, 0.7));
    auto& text = make<Gtk::Label>(tr("forwarded"));
    text.get_style_context()->add_class("label-small");
    textAttributes(text, std::nullopt, 400, true);
    setInk(text, withOpacity(foreground_, 0.7));
    mark.pack_start(arrow, Gtk::PACK_SHRINK);
    mark.pack_start(text, Gtk::PACK_SHRINK);
    mark.set_margin_bottom(2);
    column->pack_start(mark, Gtk::PACK_SHRINK);
  }
  if (m.replyToId) column->pack_start(keep(buildQuote()), Gtk::PACK_SHRINK);
  if (const auto progress = state_.sendProgress(m)) {
    auto& bar = make<SendingBar>(progress->fraction, progress->compressing, foreground_);
    bar.set_margin_bottom(4);
    column->pack_start(bar, Gtk::PACK_SHRINK);
  }

  bool footerTaken = false;
  // A voice message without its attachment gets an empty player; its footer is placed further
  // down.
  if (m.kind == "voice" && m.attachments.empty()) {
    column->pack_start(make<VoiceMessageView>(state_, std::nullopt, foreground_, nullptr, false, std::function<void()>{}),
                       Gtk::PACK_SHRINK);
  }
  for (const api::AttachmentRef& attachment : m.attachments) {
    const bool expired = state_.mediaExpired(attachment);
    // The prefix test accepts types such as "audio/ogg". Expired audio goes to the general
    // attachment view instead.
    if (m.kind == "voice" && attachment.mime.rfind("audio/", 0) == 0 && !expired) {
      Gtk::Widget* footer = nullptr;
      // The player takes the footer only when nothing else follows it; with text or a second
      // attachment the footer goes below.
      if (m.text.empty() && m.attachments.size() == 1) {
        footer = &keep(buildFooter(false));
        footerTaken = true;
      }
      std::function<void()> onPlayed;
      // Playing marks others' messages as played; own ones get no callback and do not show as
      // unplayed.
      if (!own_) {
        const std::int64_t id = m.id;
        onPlayed = [this, id] { state_.markVoicePlayed(id); };
      }
      const bool unplayed = !own_ && !state_.playedVoiceIds.contains(m.id);
      column->pack_start(make<VoiceMessageView>(state_, attachment, foreground_, footer, unplayed, onPlayed),
                         Gtk::PACK_SHRINK);
    } else {
      column->pack_start(make<AttachmentView>(state_, attachment, foreground_, m), Gtk::PACK_SHRINK);
    }
  }

  if (!m.text.empty()) {
    Gtk::Widget& footer = keep(buildFooter(false));
    const FooterRoom room = footerRoom(*this, footerText(m), factor_, own_, m.expiresAt.has_value(),
                                       m.id >= 1 && state_.isStarred(m.id));
    auto& text = make<ExpandableMessageText>(m.id, m.text, MessageTextStyle{kBodySize * factor_, foreground_},
                                             accent_, footer, ExpandableMessageText::FooterSize{room.width, room.height},
                                             input_->searchQuery);
    column->pack_start(text, Gtk::PACK_SHRINK);
    // Marks the row as one that bind() may reuse.
    text_ = &text;
  } else if (!footerTaken) {
    Gtk::Widget& footer = keep(buildFooter(false));
    footer.set_halign(Gtk::ALIGN_END);
    column->pack_start(footer, Gtk::PACK_SHRINK);
  }
  return column;
}

// Builds the row body without a glass bubble, so bubble_ stays null and the width limit does not
// apply. Such rows are not updated in place, hence the sender line's pointer is not recorded.
std::unique_ptr<Gtk::Widget> MessageBubble::buildJumbo() {
  const api::Message& m = input_->message;
  auto column = std::make_unique<Gtk::EventBox>();
  column->set_name("jumbo-emoji");
  column->set_visible_window(false);
  auto& box = make<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  box.set_halign(own_ ? Gtk::ALIGN_END : Gtk::ALIGN_START);
  column->set_halign(own_ ? Gtk::ALIGN_END : Gtk::ALIGN_START);
  if (input_->conversation.isGroup() && input_->startsRun && !own_ && m.senderId)
    box.pack_start(keep(buildSenderLine()), Gtk::PACK_SHRINK);
  auto& emoji = make<Gtk::Label>();
  emoji.set_name("jumbo-text");
  {
    // The text is escaped: only the line height is markup.
    gchar* escaped = g_markup_escape_text(m.text.c_str(), -1);
    std::string trimmed = escaped;
    g_free(escaped);
    const auto first = trimmed.find_first_not_of(" \t\r\n");
    const auto last = trimmed.find_last_not_of(" \t\r\n");
    // Outer whitespace goes, so it cannot add lines or width around the emoji; text of whitespace
    // alone becomes empty.
    trimmed = first == std::string::npos ? "" : trimmed.substr(first, last - first + 1);
    emoji.set_markup("<span line_height=\"1.2\">" + trimmed + "</span>");
  }
  // The label merges these attributes with its markup, so size and line height both apply.
  textAttributes(emoji, jumboEmojiSize(jumbo_) * factor_);
  emoji.set_halign(own_ ? Gtk::ALIGN_END : Gtk::ALIGN_START);
  box.pack_start(emoji, Gtk::PACK_SHRINK);
  // Falls back twice: from the container role to the broader role, and from that to a fixed
  // colour.
  const std::uint32_t tileColor =
      own_ ? roleColor(*this, "primary_container", roleColor(*this, "primary", 0xFF415F91))
           : roleColor(*this, "surface_container_high", roleColor(*this, "surface", 0xFFFFFFFF));
  auto& tile = make<FooterTile>(tileColor);
  tile.set_name("jumbo-footer");
  Gtk::Widget& footer = keep(buildFooter(true));
  footer.set_margin_start(8);
  footer.set_margin_end(8);
  footer.set_margin_top(2);
  footer.set_margin_bottom(2);
  tile.add(footer);
  tile.set_halign(own_ ? Gtk::ALIGN_END : Gtk::ALIGN_START);
  box.pack_start(tile, Gtk::PACK_SHRINK);
  box.set_margin_start(own_ ? 0 : kTailRoom);
  box.set_margin_end(own_ ? kTailRoom : 0);
  column->add(box);
  return column;
}

// Retries the message bound at the time of the call. The lambda captures nothing and receives the
// task as a parameter, so the coroutine frame owns it after the lambda object is gone.
void MessageBubble::_retry() {
  if (!input_) return;
  // A new failure shows in a message bar and leaves the message failed.
  engine::spawn(
      [](engine::Task<bool> run) -> engine::Task<void> { co_await std::move(run); }(
          runAction(*this, state_.retry(input_->message))),
      "retry");
}

// Discards the message bound at the time of the call, and does nothing on a row without one.
void MessageBubble::_discard() {
  if (!input_) return;
  state_.discardFailed(input_->message);
}

}  // namespace zunt::widgets
