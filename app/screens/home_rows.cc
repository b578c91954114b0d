/*
 * Draws the rows of the chat list, the message hits of a search, and the peek shown with a row's
 * menu. A conversation row is reusable: binding points it at a chat, a refresh takes that chat's
 * view from the state, and its widgets are built anew only when there are none or the name tag
 * changed; otherwise the existing ones are brought up to date. The row's menu runs as coroutines
 * that can outlast the row, so a weak hold on `alive_` tells them after a wait whether it still
 * exists. A hit is simpler: its constructor fills it once, and activating it opens the message's
 * chat.
 */
#include "screens/home_rows.h"

#include <atkmm/object.h>
#include <atkmm/stateset.h>
#include <gdk/gdkkeysyms.h>
#include <glibmm/markup.h>

#include <algorithm>

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/curves.h"
#include "toolkit/icon.h"
#include "toolkit/motion.h"
#include "widgets/chat_list_parts.h"
#include "widgets/avatar.h"
#include "widgets/badges.h"
#include "widgets/context_sheet.h"
#include "widgets/chat_lock.h"
#include "widgets/dialogs.h"
#include "widgets/formatters.h"
#include "widgets/kit_style.h"
#include "widgets/message_texts.h"
#include "widgets/message_widgets.h"
#include "widgets/paint.h"

namespace zunt::screens {

namespace {

constexpr int kAvatarRadius = 26;
constexpr int kContentMinHeight = 78;
// Pixels; a time whose natural width is larger gets this as its requested width.
constexpr int kTimeMaxWidth = 96;
constexpr int kPeekHeight = 260;
// Bubbles at most 230 px wide: about this many characters of body text.
constexpr int kPeekBubbleChars = 26;
// The tick's room, 38 px in all; `update` adds the same amount to the start of the rule while
// selecting.
constexpr int kTickArea = 26 + 12;

// Gives a colour as Pango markup wants it, without the alpha: 0xFF415F91 becomes #415F91. Those
// seven characters and the closing null fill the buffer exactly.
std::string hex(std::uint32_t argb) {
  char out[8];
  std::snprintf(out, sizeof out, "#%06X", static_cast<unsigned>(argb & 0xFFFFFF));
  return out;
}

// The label is managed, so the container it is packed into owns it. Ellipsizing lets it shrink
// below the width of its text.
Gtk::Label* label(const std::string& text, const char* typeClass) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_xalign(0);
  l->set_ellipsize(Pango::ELLIPSIZE_END);
  l->get_style_context()->add_class(typeClass);
  return l;
}

}  // namespace

// ---- ConversationTile ----

ConversationTile::ConversationTile(state::AppState& state, const widgets::BlocksState* blocks, ChatRowActions actions)
    : state_(state), blocks_(blocks), actions_(std::move(actions)) {
  // With no visible window the event box draws no background of its own; `on_draw` paints the tint
  // for a selected or open chat.
  set_visible_window(false);
  set_can_focus(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
  get_accessible()->set_role(Atk::ROLE_LIST_ITEM);
  tickArea_.set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_RIGHT);
  tickArea_.set_transition_duration(180);
  longPress_ = Gtk::GestureLongPress::create(*this);
  longPress_->set_propagation_phase(Gtk::PHASE_TARGET);
  longPress_->signal_pressed().connect([this](double, double) {
    cancelTap();  // the release that follows is no tap
    // This asks whether selecting is under way, not whether the row is ticked: an unticked row
    // holds `false`, which is still a value, and opens no sheet.
    if (!selected_) openSheet();
  });
}

ConversationTile::~ConversationTile() {
  *alive_ = false;
  // The tick area is a member and not a managed child, so it must leave the box before the box is
  // destroyed.
  if (row_) row_->remove(tickArea_);
}

// Points the row at a chat. `selected` is empty when the list is not selecting, else it says
// whether this row is ticked. The callbacks are replaced each time, so a reused row never answers
// for its former chat, and everything is stored before `refresh` reads it.
void ConversationTile::bind(std::int64_t conversationId, bool open, std::optional<bool> selected,
                            std::function<void()> onToggle, std::function<void()> onSelect) {
  id_ = conversationId;
  open_ = open;
  selected_ = selected;
  onToggle_ = std::move(onToggle);
  onSelect_ = std::move(onSelect);
  // A new name restyles the row: only for another chat.
  const std::string name = "chat-" + std::to_string(conversationId);
  if (get_name() != name) set_name(name);
  refresh();
}

void ConversationTile::refresh() {
  const auto held = state_.conversations.find(id_);
  // The chat is no longer held: the row empties but keeps its id, so a later refresh fills it
  // again if the chat returns.
  if (held == state_.conversations.end()) {
    dropRow();
    return;
  }
  const api::Conversation& conversation = held->second;
  view_ = conversationRowView(state_, conversation);
  std::string memberTag;
  if (view_.otherId) {
    if (const api::Member* other = conversation.other(state_.myId())) memberTag = other->badge;
  }
  // The tag widget is made in `build` and `update` does not touch it, so this key holds what
  // should force a new one: the badge, the user and the language, joined as in badge|4|fr. Without
  // a badge the key is empty, and the widgets can pass from one such chat to another without a
  // rebuild.
  const std::string badge = widgets::nameBadge(view_.otherId, memberTag, blocks_);
  std::string tag;
  if (!badge.empty()) tag = badge + '|' + std::to_string(view_.otherId.value_or(0)) + '|' + api::appLanguage();
  if (!row_ || tag != tag_) {
    build(memberTag);
    // Stored after the build, because `build` starts with `dropRow`, which clears it.
    tag_ = tag;
  }
  update(conversation);
}

// Takes the row's widgets apart but keeps the tick area with its child and its revealed state, so
// a rebuild in the middle of selecting does not start the slide over.
void ConversationTile::dropRow() {
  if (!row_) return;
  row_->remove(tickArea_);
  remove();
  row_.reset();
  // These widgets belonged to the box and went with it, so no pointer to them may stay.
  avatar_ = nullptr;
  title_ = time_ = preview_ = nullptr;
  status_ = bell_ = nullptr;
  count_ = nullptr;
  tag_.clear();
  // What was last written is forgotten too; otherwise `update` would take the new, blank labels
  // for ones already styled and skip them.
  timeEmphasis_.reset();
  previewMode_.reset();
  previewShown_.clear();
}

// Lays out the widgets with blank text and placeholder values; `update` must follow to fill them
// and decide which are visible.
void ConversationTile::build(const std::string& memberTag) {
  dropRow();
  ++builds_;
  row_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  row_->property_margin_start() = 12;
  // The tick area: the selection tick's room while selecting, nothing otherwise.
  if (tickArea_.get_child() == nullptr) {
    // Made once only: `dropRow` takes the tick area out with this room still inside, and later
    // builds pack it again.
    auto* room = Gtk::make_managed<Gtk::Box>();
    room->set_size_request(kTickArea, -1);
    auto* tick = Gtk::make_managed<widgets::SelectionTick>(selected_.value_or(false));
    tick->set_name("selection-tick");
    tick->set_halign(Gtk::ALIGN_START);
    room->pack_start(*tick, Gtk::PACK_SHRINK);
    room->show_all();
    tickArea_.add(*room);
  }
  row_->pack_start(tickArea_, Gtk::PACK_SHRINK);

  widgets::AvatarParams avatar;
  avatar.radius = kAvatarRadius;
  avatar_ = Gtk::make_managed<widgets::Avatar>(avatar, blocks_);
  avatar_->set_valign(Gtk::ALIGN_CENTER);
  avatar_->property_margin_end() = 12;
  row_->pack_start(*avatar_, Gtk::PACK_SHRINK);

  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  content->set_size_request(-1, kContentMinHeight);
  content->set_valign(Gtk::ALIGN_FILL);
  content->property_margin_end() = 16;
  auto* first = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  // The first line sits at the bottom of its share of the height and the second at the top of its
  // own, so the two meet in the middle however tall the row is.
  first->set_valign(Gtk::ALIGN_END);
  first->set_vexpand(true);
  title_ = label("", "title-medium");
  auto* nameRow = Gtk::make_managed<Gtk::Box>();
  std::unique_ptr<Gtk::Box> holder;
  // The name comes back either as a widget to pack or inside a box placed in `holder`. In the
  // second case the box is released from the unique pointer and managed, so that the container
  // becomes its only owner.
  Gtk::Widget& name = widgets::nameWithTag(*title_, view_.otherId, memberTag, 11, blocks_, holder);
  if (holder) nameRow->pack_start(*Gtk::manage(holder.release()), Gtk::PACK_EXPAND_WIDGET);
  else nameRow->pack_start(name, Gtk::PACK_EXPAND_WIDGET);
  first->pack_start(*nameRow, Gtk::PACK_EXPAND_WIDGET);
  time_ = label("", "label-small");
  time_->set_name("chat-time");
  time_->set_xalign(1);
  time_->set_max_width_chars(12);
  // The `show_all` at the end of the build would otherwise reveal it, and whether a time is shown
  // is for `update` to decide. The status, the bell and the count are kept out for the same
  // reason.
  time_->set_no_show_all(true);
  first->pack_end(*time_, Gtk::PACK_SHRINK);
  content->pack_start(*first, Gtk::PACK_EXPAND_WIDGET);

  auto* second = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  second->set_valign(Gtk::ALIGN_START);
  second->set_vexpand(true);
  second->property_margin_bottom() = 10;
  status_ = Gtk::make_managed<toolkit::Icon>(widgets::statusGlyph(widgets::MessageStatus::sent, 18).icon, 18);
  status_->set_name("message-status");
  status_->set_valign(Gtk::ALIGN_START);
  status_->set_no_show_all(true);
  second->pack_start(*status_, Gtk::PACK_SHRINK);
  preview_ = Gtk::make_managed<Gtk::Label>();
  preview_->set_name("chat-preview");
  preview_->set_xalign(0);
  preview_->set_yalign(0);
  preview_->get_style_context()->add_class("body-medium");
  // Keeps the natural width to about one character, so a long message cannot widen the list; the
  // label gets its real width from expanding into the space left.
  preview_->set_max_width_chars(1);
  // Always wrapped, whatever it shows: a label that changes between wrapping and not changes how
  // it is measured, which its box would not learn of.
  preview_->set_line_wrap(true);
  preview_->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  preview_->set_ellipsize(Pango::ELLIPSIZE_END);
  second->pack_start(*preview_, Gtk::PACK_EXPAND_WIDGET);
  bell_ = Gtk::make_managed<toolkit::Icon>("notifications_off_outlined", 18);
  bell_->get_style_context()->add_class("secondary-text");
  bell_->set_valign(Gtk::ALIGN_START);
  bell_->set_no_show_all(true);
  second->pack_start(*bell_, Gtk::PACK_SHRINK);
  count_ = Gtk::make_managed<widgets::CountBadge>(1, false, 20, blocks_);
  count_->set_valign(Gtk::ALIGN_START);
  count_->set_name("chat-count");
  count_->set_no_show_all(true);
  second->pack_start(*count_, Gtk::PACK_SHRINK);
  content->pack_start(*second, Gtk::PACK_EXPAND_WIDGET);
  row_->pack_start(*content, Gtk::PACK_EXPAND_WIDGET);
  add(*row_);
  row_->show_all();
}

// Writes the view into the widgets, and for most of them only where it differs, since a new text
// or style makes GTK measure the row again. It needs a built row and a fresh `view_`, both of
// which `refresh` provides.
void ConversationTile::update(const api::Conversation& conversation) {
  using Preview = ConversationRowView::Preview;
  const auto setText = [](Gtk::Label& label, const std::string& text) {
    if (label.get_text() != text) label.set_text(text);
  };
  const auto setClass = [](Gtk::Widget& widget, const char* name, bool on) {
    auto style = widget.get_style_context();
    if (style->has_class(name) == on) return;
    if (on) style->add_class(name);
    else style->remove_class(name);
  };
  // Looked up on each update so that a change of theme is followed; the number is the fallback.
  const std::uint32_t primary = widgets::roleColor(*this, "primary", 0xFF415F91);

  // The tick of this row's state (the row is rebound to other chats).
  if (auto* room = dynamic_cast<Gtk::Box*>(tickArea_.get_child())) {
    for (Gtk::Widget* child : room->get_children())
      if (auto* tick = dynamic_cast<widgets::SelectionTick*>(child)) tick->setSelected(selected_.value_or(false));
  }
  const int duration = toolkit::animationsEnabled() ? 180 : 0;
  // Set before the reveal changes, because the revealer starts its slide with the duration it has
  // then. With animations off that is 0 and the tick area opens at once.
  if (static_cast<int>(tickArea_.get_transition_duration()) != duration) tickArea_.set_transition_duration(duration);
  if (tickArea_.get_reveal_child() != selected_.has_value()) tickArea_.set_reveal_child(selected_.has_value());

  widgets::AvatarParams avatar;
  avatar.name = view_.title;
  avatar.radius = kAvatarRadius;
  avatar.online = view_.online.value_or(false);
  avatar.system = view_.system;
  avatar.group = view_.group;
  if (view_.group) avatar.groupId = id_;
  avatar.userId = view_.otherId;
  avatar.ephemeral = view_.disappearSeconds > 0;
  avatar_->setParams(std::move(avatar));
  setText(*title_, view_.title);

  time_->set_visible(view_.showTime);
  if (view_.showTime) {
    if (time_->get_text() != view_.time) {
      time_->set_text(view_.time);
      // A long time (another language's date) is cut at a width of its own.
      time_->set_size_request(-1, -1);
      int minimum = 0, natural = 0;
      time_->get_preferred_width(minimum, natural);
      if (natural > kTimeMaxWidth) time_->set_size_request(kTimeMaxWidth, -1);
    }
    // Repeated on every update while emphasized, as the colour may have changed with the theme
    // even when the emphasis has not.
    if (view_.timeEmphasis) widgets::setInk(*time_, primary);
    // Empty after a rebuild, so the first time shown always sets the classes and the weight.
    if (timeEmphasis_ != view_.timeEmphasis) {
      timeEmphasis_ = view_.timeEmphasis;
      setClass(*time_, "semibold", view_.timeEmphasis);
      setClass(*time_, "secondary-text", !view_.timeEmphasis);
      Pango::AttrList attrs;
      if (view_.timeEmphasis) {
        auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_SEMIBOLD);
        attrs.insert(weight);
      } else {
        // Takes back the colour that an emphasized chat left on this label.
        widgets::clearInk(*time_);
      }
      time_->set_attributes(attrs);
    }
  }

  // While someone types, the preview is not a message and the status hides, even if the last
  // message is mine. The test for null comes before `shown` is dereferenced below.
  const bool statusShown = view_.preview == Preview::message && view_.ownStatus && view_.shown != nullptr;
  status_->set_visible(statusShown);
  if (statusShown) {
    widgets::showMessageStatus(*status_, state_, conversation, *view_.shown,
                               widgets::roleColor(*this, "on_surface_variant", 0xFF44474F), 18);
  }
  if (previewMode_ != view_.preview) {
    previewMode_ = view_.preview;
    // Clearing forces the text to be written again in the new mode, whatever it was. The blank
    // preview is a space and not an empty string, so it too differs from the cleared value.
    previewShown_.clear();
    // Typing: one italic line in the primary colour; a message: two lines.
    preview_->set_lines(view_.preview == Preview::typing ? 1 : 2);
    setClass(*preview_, "secondary-text", view_.preview != Preview::typing);
    if (view_.preview != Preview::typing) widgets::clearInk(*preview_);
  }
  // Built as markup, so each piece that comes from a person or a message is escaped first: a < b
  // has to arrive as a &lt; b, or Pango would read it as a tag.
  std::string shown;
  switch (view_.preview) {
    case Preview::typing:
      widgets::setInk(*preview_, primary);
      shown = "<i>" + Glib::Markup::escape_text(view_.typing) + "</i>";
      break;
    case Preview::empty: shown = " "; break;
    case Preview::message: {
      const bool dark = widgets::darkTheme(*this);
      if (!view_.senderPrefix.empty()) {
        shown += "<span foreground=\"" + hex(widgets::roleColor(*this, "on_surface", dark ? 0xFFE3E2E6 : 0xFF1B1B1F)) +
                 "\" alpha=\"80%\">" + Glib::Markup::escape_text(view_.senderPrefix) + "</span>";
      }
      if (view_.previewIcon) {
        // The icon is a character of the icon font inside the same label, so it flows and wraps
        // with the text after it.
        shown += "<span font_family=\"Material Icons\">" + Glib::Markup::escape_text(*view_.previewIcon) + "</span> ";
      }
      shown += Glib::Markup::escape_text(view_.text);
      break;
    }
  }
  // The whole markup is compared, colours included, so a new theme rewrites a sender's name while
  // an unchanged preview is not laid out again.
  if (shown != previewShown_) {
    previewShown_ = shown;
    if (view_.preview == Preview::empty) preview_->set_text(shown);
    else preview_->set_markup(shown);
  }

  bell_->set_visible(view_.muted);
  // The name is compared with the current translation, so it follows a change of language.
  if (view_.muted && bell_->get_accessible()->get_name() != l10n::tr("muted"))
    bell_->get_accessible()->set_name(l10n::tr("muted"));
  count_->set_visible(view_.count > 0);
  if (view_.count > 0) count_->set(view_.count, view_.muted);

  // A screen reader hears the row's title, its preview and whether it is selected or open.
  auto accessible = get_accessible();
  const std::string description =
      view_.preview == Preview::typing ? view_.typing : view_.senderPrefix + view_.text;
  if (accessible->get_name() != view_.spokenTitle) accessible->set_name(view_.spokenTitle);
  if (accessible->get_description() != description) accessible->set_description(description);
  // While selecting, only the tick counts: a chat that is open but not ticked is not reported as
  // selected.
  const bool chosen = selected_ ? *selected_ : open_;
  if (chosen) set_state_flags(Gtk::STATE_FLAG_SELECTED, false);
  else unset_state_flags(Gtk::STATE_FLAG_SELECTED);
  // The rule starts where the text does: 12 + 52 + 12 = 76 px normally, and 38 more, 114, while
  // the tick area is open.
  contentX_ = 12 + (selected_ ? kTickArea : 0) + 2 * kAvatarRadius + 12;
  // The tint and the rule are painted from plain fields, so GTK does not know they changed unless
  // told.
  queue_draw();
}

bool ConversationTile::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  // The tick's tint wins over that of the open chat. An open chat that is not ticked keeps its own
  // tint even while selecting.
  if (selected_ && *selected_) {
    widgets::setArgb(cr, widgets::roleColor(*this, "surface_container_high", 0xFFE7E8EE));
    cr->rectangle(0, 0, w, h);
    cr->fill();
  } else if (open_) {
    widgets::setArgb(cr, widgets::roleColor(*this, "secondary_container", 0xFFDAE2F9), 0.5);
    cr->rectangle(0, 0, w, h);
    cr->fill();
  }
  // The thin rule under the content.
  widgets::setArgb(cr, widgets::roleColor(*this, "outline_variant", 0xFFC4C6D0), 0.5);
  // The width is held at 0 when the row is narrower than the start of its content.
  cr->rectangle(contentX_, h - 1, std::max(0.0, w - contentX_), 1);
  cr->fill();
  // The children come after the tint and the rule so that they lie on top, and the focus ring
  // comes last, over everything.
  Gtk::EventBox::on_draw(cr);
  if (has_visible_focus()) get_style_context()->render_focus(cr, 0, 0, w, h);
  return true;
}

// While selecting, activating a row only toggles it and never opens the chat, even when no toggle
// callback was given.
void ConversationTile::activate() {
  if (selected_) {
    if (onToggle_) onToggle_();
    return;
  }
  if (actions_.go) actions_.go("/c/" + std::to_string(id_));
}

void ConversationTile::openSheet() { engine::spawn(menu(), "chat sheet"); }

// Shows the sheet and passes the choice on. The weak hold is taken before the first wait, because
// the list may destroy this row while the sheet is open.
engine::Task<void> ConversationTile::menu() {
  const auto held = state_.conversations.find(id_);
  if (held == state_.conversations.end()) co_return;
  const std::weak_ptr<bool> alive = alive_;
  auto actions = chatSheetActions(chatSheetFacts(state_, held->second, static_cast<bool>(onSelect_)));
  const auto choice = co_await widgets::showContextSheet(*this, std::move(actions),
                                                         std::make_unique<ChatPeek>(state_, id_));
  // No choice means the sheet was closed without one.
  if (alive.expired() || !choice) co_return;
  co_await answer(*choice);
}

// Carries out one choice from the sheet. The value is taken by copy so that it lives in the
// coroutine across its waits.
engine::Task<void> ConversationTile::answer(std::string value) {
  const std::weak_ptr<bool> alive = alive_;
  // The id and the other member are copied as well: during a wait the row can be bound to another
  // chat, and the action must stay with the one it was chosen for.
  const std::int64_t id = id_;
  const auto held = state_.conversations.find(id);
  if (held == state_.conversations.end()) co_return;
  // Read again instead of reusing the facts the sheet was built from, since the chat may have
  // changed while it was open. The result is a copy, so nothing below uses the map's entry after a
  // wait.
  const ChatSheetFacts facts = chatSheetFacts(state_, held->second, static_cast<bool>(onSelect_));
  const std::optional<std::int64_t> otherId = view_.otherId;
  state::AppState& state = state_;
  if (value == "open") {
    if (actions_.go) actions_.go("/c/" + std::to_string(id));
  } else if (value == "read") {
    co_await widgets::runAction(*this, state.markRead(id));
  } else if (value == "mute") {
    // A muted chat is unmuted at once with a duration of 0; otherwise a duration is asked for, and
    // leaving that question without an answer changes nothing.
    if (facts.muted) {
      co_await widgets::runAction(*this, state.setMute(id, 0));
      co_return;
    }
    if (!actions_.pickMuteDuration) co_return;
    const auto seconds = co_await actions_.pickMuteDuration(*this);
    if (!seconds || alive.expired()) co_return;
    co_await widgets::runAction(*this, state.setMute(id, *seconds));
  } else if (value == "block") {
    if (otherId && facts.blockableName && actions_.toggleBlock)
      co_await actions_.toggleBlock(*this, *otherId, *facts.blockableName);
  } else if (value == "clear") {
    if (actions_.clearChat) co_await actions_.clearChat(*this, id);
  } else if (value == "info") {
    if (actions_.push) actions_.push("/c/" + std::to_string(id) + "/info");
  } else if (value == "select") {
    if (onSelect_) onSelect_();
  } else if (value == "favorite") {
    co_await widgets::runAction(*this, state.setFavorite(id, !facts.favorite),
                                l10n::tr(facts.favorite ? "favorite_removed" : "favorite_added"));
  } else if (value == "lock") {
    if (facts.locked) {
      co_await widgets::unlockChat(*this, state, id);
      co_return;
    }
    // Locking needs a code to exist first, and getting one may take a dialog, so the row is
    // checked again before it is used.
    const bool ready = co_await widgets::ensureLockCode(*this, state);
    if (!ready || alive.expired()) co_return;
    const bool rail = actions_.railLayout && actions_.railLayout();
    co_await widgets::runAction(*this, state.setLocked(id, true), l10n::tr(chatLockedKey(rail)));
  } else if (value == "archive") {
    co_await widgets::runAction(*this, state.setArchived(id, !facts.archived),
                                l10n::tr(facts.archived ? "chat_unarchived" : "chat_archived"));
  } else if (value == "delete") {
    if (!actions_.deleteChat) co_return;
    // Read before the wait, since by the end of the deletion this row may be gone or show another
    // chat.
    const bool open = open_;
    const bool deleted = co_await actions_.deleteChat(*this, id);
    if (const auto route = routeAfterDelete(deleted, open, !alive.expired(), facts.locked)) {
      if (actions_.go) actions_.go(*route);
    }
  }
}

// ---- ChatPeek ----

ChatPeek::ChatPeek(state::AppState& state, std::int64_t conversationId) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8) {
  set_name("chat-peek");
  set_size_request(-1, kPeekHeight);
  property_margin() = 12;
  const auto held = state.conversations.find(conversationId);
  // A chat that is no longer held gives an empty heading instead of a failure.
  const std::string title = held != state.conversations.end() ? held->second.displayTitle(state.myId()) : "";
  auto* heading = label(title, "title-small");
  heading->set_xalign(0.5);
  Pango::AttrList attrs;
  auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_SEMIBOLD);
  attrs.insert(weight);
  heading->set_attributes(attrs);
  pack_start(*heading, Gtk::PACK_SHRINK);
  // Anchored to the bottom: the newest at the bottom edge, the oldest cut off at the top.
  auto* clip = Gtk::make_managed<Gtk::ScrolledWindow>();
  // The external policy lets the column be taller than the peek without showing a scroll bar or
  // asking for more height; sideways nothing scrolls, so the width follows the bubbles.
  clip->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_EXTERNAL);
  clip->set_vexpand(true);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  column->set_valign(Gtk::ALIGN_END);
  const std::int64_t me = state.myId();
  for (const api::Message* message : peekMessages(state, conversationId)) {
    ++shown_;
    const std::string text = widgets::messagePreview(state, *message);
    // Given as plain text and not as markup, so the message needs no escaping here.
    auto* line = Gtk::make_managed<Gtk::Label>(text);
    line->set_line_wrap(true);
    line->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    line->set_ellipsize(Pango::ELLIPSIZE_END);
    if (message->isSystem() || message->isAlert()) {
      line->set_lines(2);
      line->set_justify(Gtk::JUSTIFY_CENTER);
      line->set_halign(Gtk::ALIGN_CENTER);
      line->get_style_context()->add_class("label-small");
      line->get_style_context()->add_class("secondary-text");
      line->get_style_context()->add_class("peek-chip");
      line->set_max_width_chars(kPeekBubbleChars);
    } else {
      line->set_lines(4);
      line->set_xalign(0);
      // A message without a sender counts as someone else's and goes to the left.
      const bool mine = message->senderId && *message->senderId == me;
      line->set_halign(mine ? Gtk::ALIGN_END : Gtk::ALIGN_START);
      line->get_style_context()->add_class("body-medium");
      line->get_style_context()->add_class(mine ? "peek-bubble-mine" : "peek-bubble");
      // About 230 px of text at most.
      line->set_max_width_chars(kPeekBubbleChars);
    }
    column->pack_start(*line, Gtk::PACK_SHRINK);
  }
  clip->add(*column);
  pack_start(*clip, Gtk::PACK_EXPAND_WIDGET);
  // Bubbles: mine on the primary container, others on a surface tone; system chips on a plate.
  static bool styled = false;
  // The style sheet is added to the whole screen, so the first peek installs it for all later
  // ones; adding it each time would pile up providers.
  if (styled) {
    show_all_children();
    return;
  }
  styled = true;
  auto css = Gtk::CssProvider::create();
  css->load_from_data(
      "label.peek-bubble, label.peek-bubble-mine { padding: 6px 10px; border-radius: 14px; }"
      "label.peek-bubble { background-color: @surface_container_highest; }"
      "label.peek-bubble-mine { background-color: @primary_container; color: @on_primary_container; }"
      "label.peek-chip { padding: 3px 10px; border-radius: 10px; background-color: alpha(@surface_container_high, 0.9); }");
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  show_all_children();
}

// ---- MessageHitTile ----

MessageHitTile::MessageHitTile(state::AppState& state, const widgets::BlocksState* blocks,
                               const api::Conversation& conversation, state::MessageHit hit,
                               std::function<void(const std::string&)> go)
    : state_(state), conversationId_(conversation.id), hit_(std::move(hit)), go_(std::move(go)) {
  // The conversation is read only in this constructor; the tile keeps its id and the hit, which is
  // all that activating it needs.
  set_visible_window(false);
  set_can_focus(true);
  add_events(Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
  set_name("hit-" + std::to_string(hit_.message.id));
  get_accessible()->set_role(Atk::ROLE_LIST_ITEM);
  const std::int64_t me = state.myId();
  const std::string title = conversation.displayTitle(me);
  // Null for a group, and the places below that use it check for that: a group gets its own
  // picture and no level tag.
  const api::Member* other = conversation.isGroup() ? nullptr : conversation.other(me);

  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->property_margin_start() = 16;
  row->property_margin_end() = 16;
  row->property_margin_top() = 8;
  row->property_margin_bottom() = 8;
  widgets::AvatarParams avatar;
  avatar.name = title;
  avatar.radius = 20;
  avatar.group = conversation.isGroup();
  if (conversation.isGroup()) avatar.groupId = conversation.id;
  else if (other != nullptr) avatar.userId = other->userId;
  auto* face = Gtk::make_managed<widgets::Avatar>(avatar, blocks);
  face->set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(*face, Gtk::PACK_SHRINK);

  auto* text = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto* first = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* name = label(title, "title-small");
  std::unique_ptr<Gtk::Box> holder;
  Gtk::Widget& named = widgets::nameWithTag(*name, other ? std::optional(other->userId) : std::nullopt,
                                            other ? other->badge : std::string(), 11, blocks, holder);
  if (holder) first->pack_start(*Gtk::manage(holder.release()), Gtk::PACK_EXPAND_WIDGET);
  else first->pack_start(named, Gtk::PACK_EXPAND_WIDGET);
  auto* time = label(widgets::formatShort(hit_.message.createdAt), "label-small");
  time->get_style_context()->add_class("secondary-text");
  first->pack_end(*time, Gtk::PACK_SHRINK);
  text->pack_start(*first, Gtk::PACK_SHRINK);

  const auto excerpt = hit_.excerpt();
  const std::uint32_t primary = widgets::roleColor(*this, "primary", 0xFF415F91);
  // The three parts are escaped one by one, so the bold span encloses exactly the matched text and
  // the tags around it stay markup.
  subtitle_.set_markup(Glib::Markup::escape_text(hitPrefix(state, conversation, hit_.message) + excerpt.before) +
                       "<span weight=\"bold\" foreground=\"" + hex(primary) + "\">" +
                       Glib::Markup::escape_text(excerpt.match) + "</span>" + Glib::Markup::escape_text(excerpt.after));
  subtitle_.set_xalign(0);
  subtitle_.set_line_wrap(true);
  subtitle_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  subtitle_.set_ellipsize(Pango::ELLIPSIZE_END);
  subtitle_.set_lines(2);
  subtitle_.set_max_width_chars(1);
  subtitle_.get_style_context()->add_class("body-medium");
  subtitle_.get_style_context()->add_class("secondary-text");
  text->pack_start(subtitle_, Gtk::PACK_SHRINK);
  row->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
  add(*row);
  row->show_all();
  get_accessible()->set_name(spokenChatTitle(title));
  // Set after the markup, because it is read back from the label.
  get_accessible()->set_description(subtitle());
}

// The label returns its text without the markup, so a screen reader hears no tags.
std::string MessageHitTile::subtitle() const { return subtitle_.get_text(); }

void MessageHitTile::activate() {
  // The message is named to the state before the route changes, so the chat page can find it there
  // when it opens.
  state_.openMessage(conversationId_, hit_.message.id);
  if (go_) go_("/c/" + std::to_string(conversationId_));
}

bool MessageHitTile::on_button_release_event(GdkEventButton* event) {
  // Other buttons are left unhandled, so the event goes on to the parent widgets.
  if (event->button != 1) return false;
  activate();
  return true;
}

bool MessageHitTile::on_key_press_event(GdkEventKey* event) {
  // Both Enter keys and the space bar act as a click; the base class gets every other key, so
  // moving the focus still works.
  if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter || event->keyval == GDK_KEY_space) {
    activate();
    return true;
  }
  return Gtk::EventBox::on_key_press_event(event);
}

}  // namespace zunt::screens
