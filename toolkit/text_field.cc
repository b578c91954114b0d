/*
 * Builds an outlined text field whose label rests inside the entry and floats up into a gap in the
 * outline. A single number, float_, runs from 0 (resting) to 1 (floating) and drives the label's
 * size, its position and the width of the gap. Focus and text changes go through refresh(), which
 * updates the texts and their visibility, and then moveLabel(), which picks the target and sets or
 * animates float_ through setFloat(). That asks for a new allocation and a redraw, which end in
 * placeChild() and drawOutline().
 */
#include "toolkit/text_field.h"

#include <atkmm/object.h>
#include <pangomm/attributes.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>

#include "toolkit/curves.h"

namespace zunt::toolkit {

namespace {

// Geometry of the outlined field, in pixels.
constexpr int kTop = 8;           // room above the outline for the upper half of the floating label
// Must match the entry's min-height in the style sheet, since the outline is drawn from this
// number and not from the entry's real size.
constexpr int kHeight = 56;       // the field inside the outline
// Equals the entry's horizontal padding in the style sheet, so the resting label starts where
// typed text does.
constexpr int kLabelStart = 16;   // the label's start, resting and floating
// The label's resting start beside a leading icon: the icon's 12 px margin and the entry's 16 px
// padding leave 24 px for the icon itself.
constexpr int kIconLabelStart = 52;
constexpr int kGapPadding = 4;    // space each side of the floating label in the outline's gap
constexpr double kRadius = 4;
constexpr double kRestingSize = 16;  // body-large
constexpr double kFloatingSize = 12; // body-small
constexpr engine::Duration kFloatDuration{150};

void toggleClass(Gtk::Widget& widget, const char* name, bool on) {
  if (on)
    widget.get_style_context()->add_class(name);
  else
    widget.get_style_context()->remove_class(name);
}

}  // namespace

// Nests the parts from the inside out: the row with the entry is the overlay's main child, and the
// outline and the label lie over it. Signals are connected before the closing calls, which put the
// label in its first position without animation.
TextField::TextField(const Glib::ustring& label) : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  get_style_context()->add_class("m3-text-field");

  row_.get_style_context()->add_class("field");
  // Shifts the entry down inside the overlay, so coordinates in placeChild() and drawOutline()
  // count from 8 px above the field.
  row_.set_margin_top(kTop);
  leadingIcon_.get_style_context()->add_class("leading");
  // Keeps a show_all() on a parent from revealing an empty icon; setLeadingIcon() decides its
  // visibility. The trailing box and the supporting row opt out for the same reason.
  leadingIcon_.set_no_show_all(true);
  trailing_.get_style_context()->add_class("trailing");
  trailing_.set_valign(Gtk::ALIGN_CENTER);
  trailing_.set_no_show_all(true);
  entry_.get_style_context()->add_class("body-large");
  entry_.set_hexpand(true);
  row_.pack_start(leadingIcon_, Gtk::PACK_SHRINK);
  row_.pack_start(entry_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(trailing_, Gtk::PACK_SHRINK);
  field_.add(row_);

  outline_.get_style_context()->add_class("outline");
  outline_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    drawOutline(cr);
    return true;
  });
  field_.add_overlay(outline_);
  // Lets clicks and pointer movement through to the entry; without it the outline, which covers
  // the whole field, would take them.
  field_.set_overlay_pass_through(outline_, true);

  label_.get_style_context()->add_class("field-label");
  label_.get_style_context()->add_class("body-large");
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  field_.add_overlay(label_);
  field_.set_overlay_pass_through(label_, true);
  // The false runs this handler before the overlay's default one, which would otherwise place the
  // children by their alignment.
  field_.signal_get_child_position().connect(sigc::mem_fun(*this, &TextField::placeChild), false);
  pack_start(field_, Gtk::PACK_SHRINK);

  supportingRow_.get_style_context()->add_class("supporting-row");
  supporting_.get_style_context()->add_class("supporting");
  supporting_.get_style_context()->add_class("body-small");
  supporting_.set_xalign(0);
  supporting_.set_line_wrap(true);
  counter_.get_style_context()->add_class("counter");
  counter_.get_style_context()->add_class("body-small");
  counter_.set_xalign(1);
  supportingRow_.pack_start(supporting_, Gtk::PACK_EXPAND_WIDGET);
  supportingRow_.pack_end(counter_, Gtk::PACK_SHRINK);
  supportingRow_.set_no_show_all(true);
  pack_start(supportingRow_, Gtk::PACK_SHRINK);
  row_.show_all();
  outline_.show();

  // Text set from code arrives here as well as typing, so the label also floats in a field that
  // never had the focus.
  entry_.signal_changed().connect([this] {
    refresh();
    moveLabel(true);
  });
  // Whether the entry is its window's focus, not whether the window is active: a field keeps its
  // floating label and primary outline while the user looks at another window.
  focusWatch_ = entry_.property_is_focus().signal_changed().connect([this] {
    toggleClass(*this, "focused", entry_.is_focus());
    refresh();
    moveLabel(true);
    // Needed even though setFloat() redraws: in a field with text the label is already floating,
    // so moveLabel() returns early, yet the line still changes between 1 and 2 px.
    outline_.queue_draw();
  });
  entry_.signal_enter_notify_event().connect([this](GdkEventCrossing*) {
    toggleClass(*this, "hovered", true);
    return false;
  });
  entry_.signal_leave_notify_event().connect([this](GdkEventCrossing*) {
    toggleClass(*this, "hovered", false);
    return false;
  });

  setLabel(label);
  refresh();
  moveLabel(false);
}

TextField::~TextField() {
  // A focused entry loses the focus as it goes, after the label it would move is gone.
  focusWatch_.disconnect();
}

// An empty label is hidden, leaves no gap in the outline and lets the hint show without focus. The
// label takes its place at once, unless it is already on its way there.
void TextField::setLabel(const Glib::ustring& label) {
  label_.set_text(label);
  // The label names the field to accessibility, as it does on screen.
  if (auto accessible = entry_.get_accessible()) accessible->set_name(label);
  label_.set_visible(!label.empty());
  refresh();
  moveLabel(false);
}

void TextField::setHint(const Glib::ustring& hint) {
  hint_ = hint;
  refresh();
}

void TextField::setHelper(const Glib::ustring& helper) {
  helper_ = helper;
  refresh();
}

// An empty string clears the error, and the helper text, kept in helper_ meanwhile, comes back.
// The outline is painted by hand in its CSS colour, so it is redrawn after the class changes.
void TextField::setError(const Glib::ustring& error) {
  error_ = error;
  toggleClass(*this, "error", !error.empty());
  refresh();
  outline_.queue_draw();
}

// Zero or less means no limit and hides the counter. maxLength_ is stored first because shortening
// the entry's limit can cut its text and so run refresh() from the change signal.
void TextField::setMaxLength(int max) {
  maxLength_ = std::max(0, max);
  entry_.set_max_length(maxLength_);
  refresh();
}

void TextField::setLeadingIcon(std::string_view icon) {
  leadingIcon_.setIcon(icon);
  leadingIcon_.set_visible(!icon.empty());
  // The label's resting start depends on whether the icon is visible, so placeChild() has to run
  // again.
  field_.queue_allocate();
}

// Null clears the slot. Only a plain pointer is kept, and the old widget is dereferenced to remove
// it, so a widget must stay alive until it is replaced or cleared.
void TextField::setTrailing(Gtk::Widget* widget) {
  if (trailingChild_ != nullptr) trailing_.remove(*trailingChild_);
  trailingChild_ = widget;
  if (widget != nullptr) {
    trailing_.pack_start(*widget, Gtk::PACK_SHRINK);
    widget->show_all();
  }
  trailing_.set_visible(widget != nullptr);
}

// Texts that follow the state: supporting text, counter, hint.
void TextField::refresh() {
  // An error takes the helper's place, so the two are not shown together.
  const Glib::ustring& below = error_.empty() ? helper_ : error_;
  supporting_.set_text(below);
  supporting_.set_visible(!below.empty());
  if (maxLength_ > 0)
    counter_.set_text(Glib::ustring::compose("%1/%2", entry_.get_text_length(), maxLength_));
  counter_.set_visible(maxLength_ > 0);
  // The row goes away as a whole when it has neither text nor counter, so its padding takes no
  // space.
  supportingRow_.set_visible(!below.empty() || maxLength_ > 0);

  // With a label, the hint would sit where the resting label is: show it only once the label
  // floats out of the way.
  const bool labelled = !label_.get_text().empty();
  // Without a label the hint may show at any time; the entry itself hides a placeholder once there
  // is text.
  const bool showHint = !hint_.empty() && (!labelled || entry_.is_focus());
  entry_.set_placeholder_text(showHint ? hint_ : Glib::ustring());
}

void TextField::moveLabel(bool animate) {
  const bool floating = entry_.is_focus() || entry_.get_text_length() > 0;
  // Nothing to do when the target is unchanged and the label is there or moving there. Without
  // this, each typed character would restart the animation.
  if (floating == floating_ && (tween_.running() || float_ == (floating ? 1.0 : 0.0))) return;
  floating_ = floating;
  const double target = floating ? 1.0 : 0.0;
  if (!animate) {
    // A tween left running would overwrite the value set next.
    tween_.stop();
    setFloat(target);
    return;
  }
  // Starts from the current float_, not from the far end: a label that loses focus at 0.4 glides
  // back from 0.4 without a jump.
  tween_.start(float_, target, kFloatDuration, Curves::fastOutSlowIn, [this](double v) { setFloat(v); });
}

void TextField::setFloat(double value) {
  float_ = value;
  // Halfway, at 0.5, this gives 16 + (12 - 16) × 0.5 = 14 px. Pango takes it in units of
  // 1/PANGO_SCALE, and as an absolute size the font resolution does not scale it.
  const double size = kRestingSize + (kFloatingSize - kRestingSize) * value;
  Pango::AttrList attributes;
  auto attribute = Pango::Attribute::create_attr_size_absolute(static_cast<int>(std::lround(size * PANGO_SCALE)));
  attributes.insert(attribute);
  label_.set_attributes(attributes);
  // The new allocation moves the label and the redraw resizes the gap; with only one of them the
  // line would cross the text or leave a hole beside it.
  field_.queue_allocate();
  outline_.queue_draw();
}

// Measures the label at its final 12 px whatever its current size, so the gap's width during the
// animation follows float_ alone. The layout comes from label_ and so uses its font.
double TextField::floatingLabelWidth() {
  if (label_.get_text().empty()) return 0;
  auto layout = label_.create_pango_layout(label_.get_text());
  Pango::AttrList attributes;
  auto attribute = Pango::Attribute::create_attr_size_absolute(static_cast<int>(kFloatingSize * PANGO_SCALE));
  attributes.insert(attribute);
  layout->set_attributes(attributes);
  int width = 0, height = 0;
  layout->get_pixel_size(width, height);
  return width;
}

// The overlay asks this for each overlaid child during layout. True means the rectangle is filled
// in; false leaves the child to the default placement.
bool TextField::placeChild(Gtk::Widget* child, Gdk::Rectangle& allocation) {
  if (child == &outline_) {
    allocation = Gdk::Rectangle(0, 0, field_.get_allocated_width(), field_.get_allocated_height());
    return true;
  }
  if (child != &label_) return false;
  int minimumHeight = 0, naturalHeight = 0, minimumWidth = 0, naturalWidth = 0;
  // The height follows the font size setFloat() has just applied, so the label stays centred on
  // its moving middle line as it shrinks.
  label_.get_preferred_height(minimumHeight, naturalHeight);
  label_.get_preferred_width(minimumWidth, naturalWidth);
  const int restingStart = leadingIcon_.get_visible() ? kIconLabelStart : kLabelStart;
  // Beside an icon the label also slides left: at 0.5 it starts at 52 + (16 - 52) × 0.5 = 34 px.
  const double start = restingStart + (kLabelStart - restingStart) * float_;
  // The label's middle moves from the field's middle to the outline's top line.
  const double middle = (kTop + kHeight / 2.0) + (kTop + 0.5 - (kTop + kHeight / 2.0)) * float_;
  // Keeps 16 px free on the right: a 300 px field without an icon leaves 300 - 16 - 16 = 268 px,
  // and a longer label is ellipsized. The lower bound of 0 prevents a negative width in a very
  // narrow field.
  const int room = std::max(0, field_.get_allocated_width() - static_cast<int>(start) - kLabelStart);
  // The middle goes from 36 px at rest to 8.5 px when floating, and half the label's height is
  // taken off to get its top: a 20 px high label rests at 36 - 10 = 26.
  allocation = Gdk::Rectangle(static_cast<int>(std::lround(start)), static_cast<int>(std::lround(middle - naturalHeight / 2.0)),
                              std::min(naturalWidth, room), naturalHeight);
  return true;
}

void TextField::drawOutline(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto color = outline_.get_style_context()->get_color(outline_.get_state_flags());
  const double line = entry_.is_focus() ? 2.0 : 1.0;
  // Cairo centres a stroke on its path, so moving in by half the line width keeps the outline
  // within the widget and on whole pixels: a 1 px line at y 8.5 fills exactly the row from 8 to 9.
  const double inset = line / 2.0;
  const double x0 = inset, y0 = kTop + inset;
  const double x1 = outline_.get_allocated_width() - inset, y1 = kTop + kHeight - inset;
  const double r = kRadius;
  // The gap in the top line for the floating label, growing with the float.
  const double gap = label_.get_text().empty() ? 0 : (floatingLabelWidth() + 2 * kGapPadding) * float_;
  // The gap opens from 12 px rightwards. A floating label 40 px wide gives a gap of 40 + 2 × 4 =
  // 48, so the line is open from 12 to 60 around text at 16 to 56.
  const double gapStart = kLabelStart - kGapPadding;

  cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());
  cr->set_line_width(line);
  cr->begin_new_path();
  // The path begins at the gap's right end and runs clockwise to its left end. It is not closed,
  // as that would draw a line through the label; at float_ 0 both ends meet and the outline looks
  // whole.
  cr->move_to(gapStart + gap, y0);
  cr->line_to(x1 - r, y0);
  // Cairo's y axis points down, so growing angles turn clockwise and -π/2 is the top of the
  // circle; each corner covers a quarter turn.
  cr->arc(x1 - r, y0 + r, r, -M_PI / 2, 0);
  cr->line_to(x1, y1 - r);
  cr->arc(x1 - r, y1 - r, r, 0, M_PI / 2);
  cr->line_to(x0 + r, y1);
  cr->arc(x0 + r, y1 - r, r, M_PI / 2, M_PI);
  cr->line_to(x0, y0 + r);
  cr->arc(x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2);
  cr->line_to(gapStart, y0);
  cr->stroke();
}

}  // namespace zunt::toolkit
