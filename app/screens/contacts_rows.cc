/*
 * Provides the row widgets of the contact lists: a container that sets two children side by side
 * or stacked, a reusable contact row, a tile for requests and a section of blocked users. Rows and
 * tiles are filled through bind(), which takes the user and an optional selection state; an empty
 * one means that no selection is open. Taps, long presses and menu keys end in callbacks supplied
 * by the owner. The blocked section instead reads the app state itself, fetches the users in a
 * coroutine and rebuilds its rows when their ids change.
 */
#include "screens/contacts_rows.h"

#include <atkmm/object.h>
#include <gdk/gdkkeysyms.h>
#include <gtkmm/separator.h>

#include <algorithm>

#include "l10n/tr.h"
#include "screens/contacts_screen_model.h"
#include "screens/page_refresh.h"
#include "state/app_state.h"
#include "toolkit/motion.h"
#include "widgets/avatar.h"
#include "widgets/badges.h"
#include "widgets/chat_list_parts.h"
#include "widgets/paint.h"

namespace zunt::screens {

namespace {

// Sizes in pixels. An avatar of radius 20 is 40 high, which leaves 12 above and below it in a row
// of 64. The row height is applied as a size request, so it is a minimum and taller content still
// grows the row.
constexpr int kAvatarRadius = 20;
constexpr int kRowSide = 16;
constexpr int kRowHeight = 64;

// A one-line label that ends in an ellipsis when space runs out, so a long name cannot force the
// list wider.
Gtk::Label* textLabel(const std::string& text, const char* typeClass) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_xalign(0);
  l->set_ellipsize(Pango::ELLIPSIZE_END);
  l->set_lines(1);
  l->get_style_context()->add_class(typeClass);
  return l;
}

// The name with its level chip, in `column`.
void packName(Gtk::Box& column, const std::string& name, std::optional<std::int64_t> userId, const std::string& tag,
              const widgets::BlocksState* blocks, const char* typeClass) {
  // nameWithTag() may put the label in a new box, returned through holder. In that case the box is
  // what gets packed, and manage() with release() hands its ownership to the column; otherwise the
  // returned widget is packed directly.
  auto* title = textLabel(name, typeClass);
  std::unique_ptr<Gtk::Box> holder;
  Gtk::Widget& shown = widgets::nameWithTag(*title, userId, tag, 11, blocks, holder);
  if (holder) column.pack_start(*Gtk::manage(holder.release()), Gtk::PACK_SHRINK);
  else column.pack_start(shown, Gtk::PACK_SHRINK);
}

// The row's avatar at radius 20, named for a screen reader, running `onTap`.
widgets::Avatar* rowAvatar(const api::UserInfo& user, bool online, const widgets::BlocksState* blocks,
                           std::function<void()> onTap) {
  widgets::AvatarParams avatar;
  avatar.name = user.displayName;
  avatar.radius = kAvatarRadius;
  avatar.online = online;
  avatar.userId = user.id;
  avatar.onTap = std::move(onTap);
  auto* face = Gtk::make_managed<widgets::Avatar>(avatar, blocks);
  face->set_valign(Gtk::ALIGN_CENTER);
  // The picture has no text of its own for assistive tools, so the user's name is set on it.
  face->get_accessible()->set_name(user.displayName);
  return face;
}

}  // namespace

// ---- BesideOrBelow ----

BesideOrBelow::BesideOrBelow(Gtk::Widget& main, Gtk::Widget& side, int threshold, int spacing)
    : main_(&main), side_(&side), threshold_(threshold), spacing_(spacing) {
  // The container draws nothing and has no GDK window; its children are parented by hand, since it
  // derives its own layout instead of using a stock box.
  set_has_window(false);
  main.set_parent(*this);
  side.set_parent(*this);
}

// A child that was removed earlier has been set to null by on_remove(), so it is not unparented
// twice.
BesideOrBelow::~BesideOrBelow() {
  if (main_ != nullptr) main_->unparent();
  if (side_ != nullptr) side_->unparent();
}

// The minimum assumes stacking, so it is the wider of the two; the natural width assumes one line.
// With main 80/200, side 60/100 and spacing 8, the result is a minimum of 80 and a natural width
// of 308.
void BesideOrBelow::get_preferred_width_vfunc(int& minimum, int& natural) const {
  int mm = 0, mn = 0, sm = 0, sn = 0;
  if (main_ != nullptr) main_->get_preferred_width(mm, mn);
  if (side_ != nullptr && side_->get_visible()) side_->get_preferred_width(sm, sn);
  minimum = std::max(mm, sm);
  natural = mn + (sn > 0 ? spacing_ + sn : 0);
}

// With no width given, the height is the one for the natural width.
void BesideOrBelow::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int w = 0, n = 0;
  get_preferred_width_vfunc(w, n);
  get_preferred_height_for_width_vfunc(n, minimum, natural);
}

void BesideOrBelow::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

// Measures for one width with the same besideAt() decision that on_size_allocate() takes, so the
// two must be changed together or the height asked for will not fit the layout. Side by side takes
// the taller child; stacked adds both and the spacing.
void BesideOrBelow::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  const bool withSide = side_ != nullptr && side_->get_visible();
  int sw = 0, sn = 0, sh = 0, shn = 0;
  if (withSide) {
    side_->get_preferred_width(sw, sn);
    // The side child gets its natural width, less if the space is narrower, but not less than its
    // minimum. With 60/100, a width of 80 gives 80 and a width of 40 gives 60.
    side_->get_preferred_height_for_width(std::min(sn, std::max(width, sw)), sh, shn);
  }
  const bool beside = withSide && besideAt(width);
  const int mainWidth = beside ? std::max(0, width - spacing_ - sn) : width;
  int mh = 0, mhn = 0;
  if (main_ != nullptr) main_->get_preferred_height_for_width(std::max(1, mainWidth), mh, mhn);
  if (!withSide) {
    minimum = mh;
    natural = mhn;
  } else if (beside) {
    minimum = std::max(mh, sh);
    natural = std::max(mhn, shn);
  } else {
    minimum = mh + spacing_ + sh;
    natural = mhn + spacing_ + shn;
  }
}

void BesideOrBelow::on_size_allocate(Gtk::Allocation& allocation) {
  // GTK needs the allocation stored before the children are placed. The positions below start from
  // its x and y, because a widget without its own window shares its parent's coordinates.
  set_allocation(allocation);
  const int x = allocation.get_x(), y = allocation.get_y(), w = allocation.get_width(), h = allocation.get_height();
  const bool withSide = side_ != nullptr && side_->get_visible();
  int sw = 0, sn = 0, sh = 0, shn = 0;
  if (withSide) {
    side_->get_preferred_width(sw, sn);
    side_->get_preferred_height_for_width(std::min(sn, std::max(w, sw)), sh, shn);
  }
  const int sideWidth = std::min(sn, std::max(w, sw));
  if (!withSide) {
    Gtk::Allocation a(x, y, w, h);
    if (main_ != nullptr) main_->size_allocate(a);
    return;
  }
  if (besideAt(w)) {
    const int mainWidth = std::max(0, w - spacing_ - sideWidth);
    Gtk::Allocation m(x, y, mainWidth, h);
    main_->size_allocate(m);
    // Placed at the right edge and centred vertically: with h 64 and a natural height of 40 it
    // starts 12 down. When the row is shorter than the child, max() keeps the offset at 0 and
    // min() cuts the height.
    Gtk::Allocation s(x + w - sideWidth, y + std::max(0, (h - shn) / 2), sideWidth, std::min(h, shn));
    side_->size_allocate(s);
  } else {
    int mh = 0, mhn = 0;
    main_->get_preferred_height_for_width(std::max(1, w), mh, mhn);
    // When stacked, the side child's natural height is reserved first and the main child gets at
    // most the rest. With h 100, spacing 8 and a side of 40, main is limited to 52.
    const int mainHeight = std::max(0, std::min(mhn, h - spacing_ - shn));
    Gtk::Allocation m(x, y, w, mainHeight);
    main_->size_allocate(m);
    Gtk::Allocation s(x + w - sideWidth, y + mainHeight + spacing_, sideWidth, shn);
    side_->size_allocate(s);
  }
}

// The second pointer is tested after the first callback has run, so a callback that removes
// children, as on destruction, leaves the loop correct.
void BesideOrBelow::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  if (main_ != nullptr) callback(main_->gobj(), data);
  if (side_ != nullptr) callback(side_->gobj(), data);
}

// The pointer is cleared before unparent(), so layout, forall and the destructor no longer reach a
// child on its way out.
void BesideOrBelow::on_remove(Gtk::Widget* child) {
  if (child == nullptr) return;
  if (child == main_) main_ = nullptr;
  if (child == side_) side_ = nullptr;
  child->unparent();
}

// ---- ContactRow ----

ContactRow::ContactRow(const widgets::BlocksState* blocks, ContactRowActions actions, engine::Clock& clock)
    : blocks_(blocks), actions_(std::move(actions)), clock_(clock) {
  // An invisible event window still receives input but paints no background, which leaves the
  // painting to on_draw(). Focus is enabled so that the key handler below can work.
  set_visible_window(false);
  set_can_focus(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
  get_accessible()->set_role(Atk::ROLE_LIST_ITEM);
  longPress_ = Gtk::GestureLongPress::create(*this);
  longPress_->set_propagation_phase(Gtk::PHASE_TARGET);
  longPress_->signal_pressed().connect([this](double, double) {
    pressed_ = false;  // the release that follows is no tap
    openMenu();
  });
}

void ContactRow::bind(const api::UserInfo& user, std::optional<bool> selected, const std::string& subtitle) {
  // Both comparisons need the previous user, so they must come before user_ is overwritten. On the
  // first bind row_ is null, which makes them false and fills the empty slots.
  const bool sameFace = row_ && user_.id == user.id && user_.displayName == user.displayName &&
                        user_.online == user.online && user_.avatarVersion == user.avatarVersion;
  const bool sameName = row_ && user_.id == user.id && user_.displayName == user.displayName && user_.badge == user.badge;
  user_ = user;
  selected_ = selected;
  subtitle_ = subtitle;
  set_name("contact-" + std::to_string(user.id));
  // A pooled row keeps its boxes; only what changed is built again (widgets cost most of a bind).
  if (!row_) {
    row_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    row_->property_margin_start() = kRowSide;
    row_->property_margin_end() = kRowSide;
    row_->set_size_request(-1, kRowHeight);
    tickSlot_ = Gtk::make_managed<Gtk::Box>();
    faceSlot_ = Gtk::make_managed<Gtk::Box>();
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    column->set_valign(Gtk::ALIGN_CENTER);
    nameSlot_ = Gtk::make_managed<Gtk::Box>();
    subtitleLabel_ = textLabel("", "body-medium");
    subtitleLabel_->set_name("contact-subtitle");
    subtitleLabel_->get_style_context()->add_class("secondary-text");
    column->pack_start(*nameSlot_, Gtk::PACK_SHRINK);
    column->pack_start(*subtitleLabel_, Gtk::PACK_SHRINK);
    row_->pack_start(*tickSlot_, Gtk::PACK_SHRINK);
    row_->pack_start(*faceSlot_, Gtk::PACK_SHRINK);
    row_->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
    add(*row_);
    row_->show_all();
  }
  // Three cases: no value hides the tick slot, while true or false shows a tick in that state. An
  // existing tick is updated instead of replaced, so it can move from one state to the other.
  if (selected_) {
    if (tick_ == nullptr) {
      tick_ = Gtk::make_managed<widgets::SelectionTick>(*selected_, clock_);
      tick_->set_valign(Gtk::ALIGN_CENTER);
      tickSlot_->pack_start(*tick_, Gtk::PACK_SHRINK);
      tick_->show();
    } else {
      tick_->setSelected(*selected_);
    }
  } else if (tick_ != nullptr) {
    // Clearing the slot disposes of the tick, so the pointer is reset with it; the next selection
    // then creates a new one.
    clearBox(*tickSlot_);
    tick_ = nullptr;
  }
  tickSlot_->set_visible(selected_.has_value());
  if (!sameFace) {
    clearBox(*faceSlot_);
    const std::int64_t id = user.id;
    // The id is fixed in the handler, which works because a different user id makes sameFace false
    // and builds a new avatar. selected_ is read at the tap, so a kept avatar still follows the
    // mode: toggle during a selection, the profile otherwise.
    auto* face = rowAvatar(user, user.online.value_or(false), blocks_, [this, id] {
      if (selected_) {
        if (actions_.toggle) actions_.toggle(id);
      } else if (actions_.showProfile) {
        actions_.showProfile(id);
      }
    });
    faceSlot_->pack_start(*face, Gtk::PACK_SHRINK);
    face->show();
  }
  if (!sameName) {
    // Without a level chip the name's label is kept and given the new text.
    const bool chip = blocks_ != nullptr && blocks_->badgeOf && !blocks_->badgeOf(user.id).empty();
    // nameLabel_ is non-null only while the plain label is in the slot. Changing to or from a chip
    // therefore takes the other branch, which empties the slot and builds it anew.
    if (!chip && nameLabel_ != nullptr) {
      nameLabel_->set_text(user.displayName);
    } else {
      clearBox(*nameSlot_);
      nameLabel_ = nullptr;
      if (chip) {
        packName(*nameSlot_, user.displayName, user.id, "", blocks_, "body-large");
      } else {
        nameLabel_ = textLabel(user.displayName, "body-large");
        nameSlot_->pack_start(*nameLabel_, Gtk::PACK_EXPAND_WIDGET);
      }
      nameSlot_->show_all();
    }
  }
  // Setting a label's text asks for a new layout, so an equal subtitle is left alone.
  if (subtitleLabel_->get_text() != subtitle) subtitleLabel_->set_text(subtitle);

  get_accessible()->set_name(user.displayName);
  get_accessible()->set_description(subtitle);
  // The false argument adds the flag without clearing others, such as focus or hover.
  if (selected_ && *selected_) set_state_flags(Gtk::STATE_FLAG_SELECTED, false);
  else unset_state_flags(Gtk::STATE_FLAG_SELECTED);
  queue_draw();
}

// The selection background goes under the children and the focus ring over them, so the parent
// class has to draw in between.
bool ContactRow::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  if (selected_ && *selected_) {
    widgets::setArgb(cr, widgets::roleColor(*this, "surface_container_high", 0xFFE7E8EE));
    cr->rectangle(0, 0, w, h);
    cr->fill();
  }
  Gtk::EventBox::on_draw(cr);
  if (has_visible_focus()) get_style_context()->render_focus(cr, 0, 0, w, h);
  return true;
}

// Shared by click and keyboard: toggles the row during a selection, opens the chat otherwise.
void ContactRow::activate() {
  if (selected_) {
    if (actions_.toggle) actions_.toggle(user_.id);
  } else if (actions_.openChat) {
    actions_.openChat(user_.id);
  }
}

void ContactRow::openMenu() {
  // Right click, long press and menu keys all come through here, so this one test keeps the menu
  // closed during a selection.
  if (selected_ || !actions_.menu) return;
  actions_.menu(*this, user_);
}

bool ContactRow::on_button_press_event(GdkEventButton* event) {
  // Double and triple clicks send extra events of another type besides their plain presses; these
  // are passed on, so they are not counted as presses of their own.
  if (event->type != GDK_BUTTON_PRESS) return false;
  if (event->button == 3) {
    openMenu();
    return true;
  }
  if (event->button == 1) pressed_ = true;
  return false;
}

// A tap needs a press that began on this row and a release still inside it, so dragging off the
// row cancels it. The flag is cleared in either case.
bool ContactRow::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1 || !pressed_) return false;
  pressed_ = false;
  if (event->x < 0 || event->y < 0 || event->x > get_allocated_width() || event->y > get_allocated_height())
    return false;
  activate();
  return true;
}

bool ContactRow::on_key_press_event(GdkEventKey* event) {
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_space: activate(); return true;
    case GDK_KEY_Menu: openMenu(); return true;
    case GDK_KEY_F10:
      // F10 opens the menu only together with Shift; alone it is left for others to handle.
      if ((event->state & GDK_SHIFT_MASK) == 0) return false;
      openMenu();
      return true;
    default: return Gtk::EventBox::on_key_press_event(event);
  }
}

// The caller owns the returned header. The steps for the name match packName(), but the label is
// built here so that its size and weight can be set before it may be put in a box.
std::unique_ptr<Gtk::Widget> contactSheetHeader(const widgets::BlocksState* blocks, const api::UserInfo& user) {
  auto header = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
  header->set_name("contact-sheet-header");
  header->property_margin() = 16;
  widgets::AvatarParams avatar;
  avatar.name = user.displayName;
  avatar.radius = 30;
  avatar.online = user.online.value_or(false);
  avatar.userId = user.id;
  auto* face = Gtk::make_managed<widgets::Avatar>(avatar, blocks);
  face->set_valign(Gtk::ALIGN_CENTER);
  header->pack_start(*face, Gtk::PACK_SHRINK);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  column->set_valign(Gtk::ALIGN_CENTER);
  auto* name = textLabel(user.displayName, "title-medium");
  auto attrs = Pango::AttrList();
  // An absolute size is in device units, scaled by PANGO_SCALE: 17 here, whatever the font
  // resolution.
  auto size = Pango::Attribute::create_attr_size_absolute(17 * PANGO_SCALE);
  auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_SEMIBOLD);
  attrs.insert(size);
  attrs.insert(weight);
  name->set_attributes(attrs);
  std::unique_ptr<Gtk::Box> holder;
  Gtk::Widget& shown = widgets::nameWithTag(*name, user.id, "", 11, blocks, holder);
  if (holder) column->pack_start(*Gtk::manage(holder.release()), Gtk::PACK_SHRINK);
  else column->pack_start(shown, Gtk::PACK_SHRINK);
  auto* handle = textLabel("@" + user.username, "body-small");
  handle->get_style_context()->add_class("secondary-text");
  column->pack_start(*handle, Gtk::PACK_SHRINK);
  header->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
  header->show_all();
  return header;
}

// ---- _RequestTile ----

_RequestTile::_RequestTile(const widgets::BlocksState* blocks, std::function<void(std::int64_t)> showProfile,
                           engine::Clock& clock)
    : toolkit::Card(toolkit::CardStyle::filled, 14), blocks_(blocks), showProfile_(std::move(showProfile)), clock_(clock) {
  get_style_context()->add_class("request-tile");
  property_margin_start() = 16;
  property_margin_end() = 16;
  property_margin_top() = 4;
  property_margin_bottom() = 4;
  // The row and action boxes are members kept for the tile's life; bind() just empties and refills
  // them.
  actions_.set_halign(Gtk::ALIGN_END);
  content().pack_start(layout_, Gtk::PACK_SHRINK);
  layout_.show();
  row_.show();
  signalActivate().connect([this] { tap(); });
  press_ = Gtk::GestureLongPress::create(*this);
  press_->set_propagation_phase(Gtk::PHASE_BUBBLE);
  // The end of a long press may or may not reach tap(). Resetting the flag when a new press begins
  // keeps a leftover from swallowing a later, real tap.
  press_->signal_begin().connect([this](GdkEventSequence*) { swallowTap_ = false; });
  press_->signal_pressed().connect([this](double, double) {
    swallowTap_ = true;
    longPress();
  });
  get_accessible()->set_role(Atk::ROLE_LIST_ITEM);
}

_RequestTile::~_RequestTile() {
  // Taken out while the card's own tree still stands (not when GTK destroyed it first).
  if (gobj() != nullptr) content().remove(layout_);
}

// Unlike ContactRow::bind(), this builds the tile's content anew on each call, and stores the
// handlers that tap(), longPress() and the avatar read later.
void _RequestTile::bind(const std::string& name, const api::UserInfo& user, const std::string& subtitle,
                        std::vector<Action> actions, std::optional<bool> selected, std::function<void()> onTap,
                        std::function<void()> onLongPress) {
  set_name(name);
  subtitle_ = subtitle;
  selected_ = selected;
  onTap_ = std::move(onTap);
  onLongPress_ = std::move(onLongPress);
  // A tile without a tap handler is not activatable, though it can still offer a long press.
  setActivatable(static_cast<bool>(onTap_));
  // The keyboard reaches a tile that only a long press opens through its Menu key.
  set_can_focus(true);
  get_accessible()->set_role(Atk::ROLE_LIST_ITEM);
  clearBox(row_);
  clearBox(actions_);
  if (selected_) {
    auto* tick = Gtk::make_managed<widgets::SelectionTick>(*selected_, clock_);
    tick->set_valign(Gtk::ALIGN_CENTER);
    row_.pack_start(*tick, Gtk::PACK_SHRINK);
  }
  const std::int64_t id = user.id;
  // The tile's own tap wins over the profile, so during a selection an avatar tap can act like a
  // tap on the tile. Both handlers are looked up at the click.
  auto* face = rowAvatar(user, false, blocks_, [this, id] {
    if (onTap_) onTap_();
    else if (showProfile_) showProfile_(id);
  });
  row_.pack_start(*face, Gtk::PACK_SHRINK);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  column->set_valign(Gtk::ALIGN_CENTER);
  packName(*column, user.displayName, user.id, user.badge, blocks_, "title-medium");
  auto* sub = textLabel(subtitle, "body-small");
  sub->set_name("request-subtitle");
  sub->get_style_context()->add_class("secondary-text");
  column->pack_start(*sub, Gtk::PACK_SHRINK);
  row_.pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
  row_.show_all();
  // Only the run function is moved out of an action; the vector keeps its elements, so the test
  // for an empty list below still holds.
  for (Action& action : actions) {
    auto* button = Gtk::make_managed<toolkit::Button>(action.style, action.label, action.icon);
    button->set_name(action.name);
    button->signal_clicked().connect(std::move(action.run));
    actions_.pack_start(*button, Gtk::PACK_SHRINK);
  }
  // show_all() shows the box itself as well, so the visibility has to be decided after it.
  actions_.show_all();
  // The actions are hidden while a selection is open.
  actions_.set_visible(!selected_ && !actions.empty());
  get_accessible()->set_name(user.displayName);
  get_accessible()->set_description(subtitle);
  if (selected_ && *selected_) set_state_flags(Gtk::STATE_FLAG_SELECTED, false);
  else unset_state_flags(Gtk::STATE_FLAG_SELECTED);
  layout_.queue_resize();
}

// The activation that follows a long press is dropped once, so one gesture does not run both
// handlers.
void _RequestTile::tap() {
  if (swallowTap_) {
    swallowTap_ = false;
    return;
  }
  if (onTap_) onTap_();
}

void _RequestTile::longPress() {
  if (onLongPress_) onLongPress_();
}

// The keys are consumed only when a long press handler exists; otherwise the card handles them,
// including its own activation keys.
bool _RequestTile::on_key_press_event(GdkEventKey* event) {
  const bool menu = event->keyval == GDK_KEY_Menu || (event->keyval == GDK_KEY_F10 && (event->state & GDK_SHIFT_MASK));
  if (menu && onLongPress_) {
    longPress();
    return true;
  }
  return toolkit::Card::on_key_press_event(event);
}

// ---- _BlockedSection ----

_BlockedSection::_BlockedSection(state::AppState& state, const widgets::BlocksState* blocks, Actions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), state_(state), blocks_(blocks), actions_(std::move(actions)) {
  set_name("blocked-section");
  refresh();
}

_BlockedSection::~_BlockedSection() { *alive_ = false; }

// Fetches only when the set of blocked ids has changed, and remembers it before the fetch, so
// further notifications during the request do not start another. build() runs regardless, since
// the rows also depend on the current state.
void _BlockedSection::refresh() {
  if (state_.blockedIds != _seen) {
    _seen = state_.blockedIds;
    if (!_seen.empty()) engine::spawn(_load(++loads_), "blocked users");
  }
  build();
}

engine::Task<void> _BlockedSection::_load(std::uint64_t generation) {
  // Taken before the wait, so that afterwards the section can be tested without reading a member.
  // The weak pointer does not keep the section alive, and it must be tested before loads_ is.
  const std::weak_ptr<bool> alive = alive_;
  state::AppState& state = state_;
  // Along with the session, the generation guards against late answers: if load 1 returns after
  // load 2 was started, loads_ is 2 and the first answer is dropped.
  const state::AppState::SessionToken session = state.sessionToken();
  std::vector<api::UserInfo> users;
  try {
    users = co_await state.listBlocked();
  } catch (...) {
    // Silent: the previous list stays.
    co_return;
  }
  // A later fetch, a closed section or another session: this answer changes nothing.
  if (alive.expired() || !session.current() || generation != loads_) co_return;
  _users = std::move(users);
  build();
  // Called after the new rows are in place, so the owner sees the finished section.
  if (actions_.changed) actions_.changed();
}

void _BlockedSection::build() {
  const std::vector<api::UserInfo> rows = blockedRows(state_, _users);
  std::vector<std::int64_t> ids;
  for (const api::UserInfo& user : rows) ids.push_back(user.id);
  // The same ids in the same order keep the standing widgets, which spares a rebuild on unrelated
  // state changes.
  if (ids == shown_) return;
  shown_ = std::move(ids);
  for (Gtk::Widget* child : get_children()) {
    remove(*child);
    delete child;
  }
  // With nobody blocked the section stays empty, without divider or title.
  if (rows.empty()) return;
  auto* divider = Gtk::make_managed<Gtk::Separator>();
  divider->get_style_context()->add_class("blocked-divider");
  divider->property_margin_top() = 12;
  divider->property_margin_bottom() = 11;
  pack_start(*divider, Gtk::PACK_SHRINK);
  auto* title = textLabel(l10n::tr("blocked_section"), "title-small");
  title->set_name("blocked-title");
  title->get_style_context()->add_class("blocked-title");
  title->property_margin_start() = 16;
  title->property_margin_end() = 16;
  title->property_margin_bottom() = 4;
  pack_start(*title, Gtk::PACK_SHRINK);
  for (const api::UserInfo& user : rows) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    row->set_name("blocked-" + std::to_string(user.id));
    row->property_margin_start() = kRowSide;
    row->property_margin_end() = kRowSide;
    row->set_size_request(-1, kRowHeight);
    const std::int64_t id = user.id;
    auto* face = rowAvatar(user, false, blocks_, [this, id] {
      if (actions_.showProfile) actions_.showProfile(id);
    });
    row->pack_start(*face, Gtk::PACK_SHRINK);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    column->set_valign(Gtk::ALIGN_CENTER);
    packName(*column, user.displayName, user.id, user.badge, blocks_, "body-large");
    auto* sub = textLabel("@" + user.username, "body-medium");
    sub->get_style_context()->add_class("secondary-text");
    column->pack_start(*sub, Gtk::PACK_SHRINK);
    row->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
    auto* unblock = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, l10n::tr("unblock"), "lock_open");
    unblock->set_name("unblock-" + std::to_string(user.id));
    unblock->set_valign(Gtk::ALIGN_CENTER);
    // The visible text is the same on each row, so the accessible name adds whose button it is.
    unblock->get_accessible()->set_name(l10n::tr("unblock") + " " + user.displayName);
    const std::string name = user.displayName;
    // id and name are copies, because user refers to a local list that is gone by the time of the
    // click. The button is passed along so the owner has a widget to act from.
    unblock->signal_clicked().connect([this, unblock, id, name] {
      if (actions_.unblock) actions_.unblock(*unblock, id, name);
    });
    row->pack_end(*unblock, Gtk::PACK_SHRINK);
    pack_start(*row, Gtk::PACK_SHRINK);
  }
  show_all();
}

}  // namespace zunt::screens
