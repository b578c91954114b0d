/*
 * Builds the rows that stand between the bubbles and keeps them in step with what can change under
 * them. Constructors fill the labels and pack the children; afterwards each view is updated by its
 * own route. The system chip recomputes its sentence when the state notifies it, the alert card
 * takes its accent from each style update and uses it when drawing, and the day chip is switched
 * through setScenery. The alert is parsed once, in the constructor, and its absence turns the card
 * into a hidden, empty widget. Colours of the labels come from the stylesheet at the end, while
 * the card's ground, strip and focus ring are painted by hand.
 */
#include "widgets/message_cards.h"

#include <gtkmm/cssprovider.h>

#include <algorithm>

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "widgets/open_link.h"
#include "state/app_state.h"
#include "toolkit/theme_css.h"
#include "widgets/dialogs.h"
#include "widgets/formatters.h"
#include "widgets/message_texts.h"
#include "widgets/paint.h"

namespace zunt::widgets {

namespace {

// 502 px: 560 less the start margin of 10 and the end margin of 48 that the card's constructor
// sets. Changing either margin means changing this too, or the card with its margins no longer
// stops at 560.
constexpr int kAlertMaxWidth = 560 - 10 - 48;

// Breaking inside words is allowed so that a long address cannot force the label wide. The
// alignment is set beside the justification because the latter only places lines relative to each
// other, not the text within the label.
void wrapping(Gtk::Label& label, const char* typeScale, Gtk::Justification justify = Gtk::JUSTIFY_LEFT) {
  label.set_line_wrap(true);
  label.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label.set_justify(justify);
  label.set_xalign(justify == Gtk::JUSTIFY_CENTER ? 0.5f : 0.0f);
  label.get_style_context()->add_class(typeScale);
}

void margins(Gtk::Widget& widget, int across, int upDown) {
  widget.set_margin_start(across);
  widget.set_margin_end(across);
  widget.set_margin_top(upDown);
  widget.set_margin_bottom(upDown);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

SystemMessageChip::SystemMessageChip(state::AppState& state, api::Message message)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), state_(state), message_(std::move(message)) {
  set_name("system-chip");
  margins(*this, 24, 6);
  chip_.set_halign(Gtk::ALIGN_CENTER);
  chip_.set_hexpand(true);
  chip_.get_style_context()->add_class("system-chip");
  wrapping(text_, "body-small", Gtk::JUSTIFY_CENTER);
  chip_.pack_start(text_, Gtk::PACK_SHRINK);
  pack_start(chip_, Gtk::PACK_EXPAND_WIDGET);
  // Fills the label before the first notification, which may come much later.
  refresh();
  show_all_children();
  // The callback holds a bare `this`, so the registration carries a weak pointer to
  // observerOwner_, which expires with the chip.
  state_.addObserver([this] { refresh(); }, std::weak_ptr<const void>(observerOwner_));
}

void SystemMessageChip::refresh() {
  const std::string text = systemText(state_, message_);
  // The state may notify for unrelated changes; skipping an equal text avoids a new layout of the
  // row each time.
  if (text_.get_text() != text) text_.set_text(text);
}

// ---------------------------------------------------------------------------------------------

AlertMessageCard::AlertMessageCard(const state::AppState& state, api::Message message, Actions onActions)
    : message_(std::move(message)), onActions_(std::move(onActions)) {
  set_name("alert-card");
  const auto held = state.conversations.find(message_.conversationId);
  // A conversation the state does not hold counts as not a system one. The language is read here
  // only, so a card already built keeps its wording when the language changes.
  alert_ = message_.alert(api::appLanguage(), held != state.conversations.end() && held->second.isSystem());
  if (!alert_) {
    // Keeps a show_all on a parent from revealing the empty card. The early return leaves children
    // and gestures unset, which is why the style, key and link handlers test alert_ first.
    set_no_show_all(true);
    hide();
    return;
  }
  // Without a visible window of its own the card draws on its parent's, so what lies behind shows
  // outside the rounded corners.
  set_visible_window(false);
  set_app_paintable(true);
  set_can_focus(true);
  set_halign(Gtk::ALIGN_START);
  set_margin_start(10);
  set_margin_end(48);
  set_margin_top(4);
  set_margin_bottom(4);
  get_style_context()->add_class("alert-card");
  get_accessible()->set_name(alert_->line());

  column_.set_margin_start(12);
  column_.set_margin_end(12);
  column_.set_margin_top(10);
  column_.set_margin_bottom(6);
  // The icon is first chosen for the light theme; on_style_updated sets it again with its colour
  // once the theme's brightness is read.
  icon_.setIcon(alertLook(*alert_, false).icon);
  icon_.set_valign(Gtk::ALIGN_START);
  title_.set_text(alert_->title);
  wrapping(title_, "title-small");
  title_.get_style_context()->add_class("alert-title");
  head_.pack_start(icon_, Gtk::PACK_SHRINK);
  head_.pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
  column_.pack_start(head_, Gtk::PACK_SHRINK);

  if (!alert_->body.empty()) {
    const std::string bodyText = alert_->bodyText();
    if (!bodyText.empty()) {
      body_.set_text(bodyText);
      wrapping(body_, "body-medium");
      body_.set_margin_top(6);
      column_.pack_start(body_, Gtk::PACK_SHRINK);
    }
    if (const auto address = alert_->link()) {
      linkText_.set_text(*address);
      wrapping(linkText_, "body-medium");
      Pango::AttrList underline;
      auto attr = Pango::Attribute::create_attr_underline(Pango::UNDERLINE_SINGLE);
      underline.insert(attr);
      linkText_.set_attributes(underline);
      link_.add(linkText_);
      link_.set_name("alert-link");
      link_.set_relief(Gtk::RELIEF_NONE);
      link_.set_halign(Gtk::ALIGN_START);
      link_.get_style_context()->add_class("alert-link");
      // Without body text the link follows the head directly and takes 12 px; below a body 6 px
      // are enough.
      link_.set_margin_top(bodyText.empty() ? 12 : 6);
      link_.set_margin_bottom(6);
      link_.get_accessible()->set_name(*address);
      link_.signal_clicked().connect([this] { openLink(); });
      column_.pack_start(link_, Gtk::PACK_SHRINK);
    }
  }
  time_.set_text(formatTime(message_.createdAt));
  time_.get_style_context()->add_class("body-small");
  time_.get_style_context()->add_class("alert-time");
  time_.set_halign(Gtk::ALIGN_END);
  time_.set_margin_top(2);
  column_.pack_start(time_, Gtk::PACK_SHRINK);
  add(column_);
  show_all_children();

  // A tap does nothing; a long press or a secondary click opens the actions.
  longPress_ = Gtk::GestureLongPress::create(*this);
  // Lets a held mouse button count as a long press too, not only a finger.
  longPress_->set_touch_only(false);
  longPress_->signal_pressed().connect([this](double, double) { onActions_(message_); });
  secondary_ = Gtk::GestureMultiPress::create(*this);
  secondary_->set_button(GDK_BUTTON_SECONDARY);
  secondary_->signal_pressed().connect([this](int, double, double) { onActions_(message_); });
}

AlertLook AlertMessageCard::look(Gtk::Widget& context, const api::AdminAlert& alert) {
  return alertLook(alert, darkTheme(context));
}

void AlertMessageCard::on_style_updated() {
  Gtk::EventBox::on_style_updated();
  if (!alert_) return;
  const AlertLook now = look(*this, *alert_);
  // accent_ starts at 0, so the first real accent passes. Later this also ends the style update
  // that adding the provider below sets off, which would otherwise repeat without end.
  if (now.accent == accent_) return;
  // Colours the icon once per change of accent: setting a provider restyles the view.
  accent_ = now.accent;
  icon_.setIcon(now.icon);
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data("* { color: " + toolkit::cssColor(accent_) + "; }");
  // A provider added to one style context reaches that widget alone, so the "*" rule colours just
  // the icon. One step above the application priority makes it win over stylesheets installed at
  // that level.
  icon_.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

// A wrapping label asks for the width of its unwrapped text as its natural width, so a long body
// would stretch the card: 800 becomes 502, while 300 stays. Both values take the same cap, which
// keeps the minimum from exceeding the natural width.
void AlertMessageCard::get_preferred_width_vfunc(int& minimum, int& natural) const {
  Gtk::EventBox::get_preferred_width_vfunc(minimum, natural);
  minimum = std::min(minimum, kAlertMaxWidth);
  natural = std::min(natural, kAlertMaxWidth);
}

// The order matters: ground, then strip, then the children through the base class, all inside the
// rounded clip, which also trims the strip at the corners. The focus ring comes after restore so
// that the clip does not cut it.
bool AlertMessageCard::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  cr->save();
  roundedRectPath(cr, 0, 0, w, h, 14);
  cr->clip();
  setArgb(cr, roleColor(*this, "surface_container_high", roleColor(*this, "surface", 0xFFFFFFFF)));
  cr->paint();
  setArgb(cr, accent_);
  cr->rectangle(0, 0, 4, h);
  cr->fill();
  Gtk::EventBox::on_draw(cr);
  cr->restore();
  if (has_visible_focus()) {
    // The 2 px stroke is centred on its path, so an inset of 1 keeps it wholly within the card,
    // and the radius shrinks from 14 to 13 to follow the same corner.
    roundedRectPath(cr, 1, 1, w - 2, h - 2, 13);
    setArgb(cr, roleColor(*this, "primary", 0xFF000000));
    cr->set_line_width(2);
    cr->stroke();
  }
  return true;
}

bool AlertMessageCard::on_key_press_event(GdkEventKey* event) {
  const bool shiftF10 = event->keyval == GDK_KEY_F10 && (event->state & GDK_SHIFT_MASK);
  // The keyboard's way to the actions that the two gestures open. Without an alert the keys go on
  // to the base class.
  if (alert_ && (event->keyval == GDK_KEY_Menu || shiftF10)) {
    onActions_(message_);
    return true;
  }
  return Gtk::EventBox::on_key_press_event(event);
}

void AlertMessageCard::openLink() {
  const auto address = alert_ ? alert_->link() : std::nullopt;
  // The qualification is needed: inside the class, the plain name finds this method and not the
  // free function.
  if (address) widgets::openLink(*this, *address);
}

// ---------------------------------------------------------------------------------------------

KeyChangeChip::KeyChangeChip(const std::string& name, std::function<void()> onTap)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
  set_name("key-change-chip");
  margins(*this, 24, 6);
  const std::string text = l10n::tr("key_change_note", {{"name", name}});
  text_.set_text(text);
  wrapping(text_, "body-small", Gtk::JUSTIFY_CENTER);
  shield_.get_style_context()->add_class("key-change-icon");
  shield_.set_valign(Gtk::ALIGN_CENTER);
  row_.pack_start(shield_, Gtk::PACK_SHRINK);
  row_.pack_start(text_, Gtk::PACK_SHRINK);
  button_.add(row_);
  button_.set_relief(Gtk::RELIEF_NONE);
  button_.get_style_context()->add_class("key-change-chip");
  button_.set_halign(Gtk::ALIGN_CENTER);
  button_.set_hexpand(true);
  // The button holds a box and not a label of its own, so its accessible name is given explicitly.
  button_.get_accessible()->set_name(text);
  button_.signal_clicked().connect(std::move(onTap));
  pack_start(button_, Gtk::PACK_EXPAND_WIDGET);
  show_all_children();
}

// ---------------------------------------------------------------------------------------------

DayChip::DayChip(api::Time day, bool scenery) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), plate_(scenery, text_) {
  // plate_ receives text_ in the initializer list, which works because the header declares text_
  // first; members are built in that order.
  set_name("day-chip");
  set_margin_top(8);
  set_margin_bottom(8);
  text_.set_text(formatDay(day));
  text_.get_style_context()->add_class("label-medium");
  text_.get_style_context()->add_class("day-chip-text");
  pack_start(plate_, Gtk::PACK_SHRINK);
  // The plate already has its value from its constructor, but the label's style class is only set
  // here.
  setScenery(scenery);
  show_all_children();
}

// Switches the plate and the label's class together, so the text colour always fits its ground.
// Repeating the same value changes nothing in the class.
void DayChip::setScenery(bool scenery) {
  plate_.setOn(scenery);
  if (scenery) text_.get_style_context()->add_class("scenery");
  else text_.get_style_context()->remove_class("scenery");
}

// The @ names are colours the theme must define. The cleared image, border and shadow matter for
// the key change chip, a button that would otherwise keep the theme's own decoration.
std::string messageCardsStyleSheet() {
  return R"css(
.system-chip, .key-change-chip { background-color: @surface_container_highest; background-image: none;
  border-radius: 12px; border: none; box-shadow: none; }
.system-chip { padding: 4px 12px; }
.key-change-chip { padding: 6px 12px; min-height: 0; }
.key-change-icon, .alert-card .alert-time { color: @on_surface_variant; }
.key-change-chip label { color: @on_surface; }
.alert-card .alert-title { font-weight: 700; }
.alert-card .alert-link { padding: 0; min-height: 0; border-radius: 4px; }
.alert-card .alert-link label { color: @primary; }
.day-chip-text { color: @outline; }
.day-chip-text.scenery { color: @on_surface_variant; }
)css";
}

}  // namespace zunt::widgets
