/*
 * Measures and paints count pills, and sets level chips beside names. badgeLayout gives
 * countBadgeWidth its text, and that width serves both the size request and the fill in
 * paintCountBadge, so the measured and the drawn pill agree. CountBadge is a widget of its own;
 * CountBadgeOn paints the same pill over its child without asking the layout for room. Both read
 * the season at draw time through a BlocksState pointer they do not own, which may be null but
 * must otherwise outlive them. For names, nameBadge picks the badge and nameWithTag wraps the
 * label and a LevelTag in a row.
 */
#include "widgets/badges.h"

#include <atkmm/object.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <pangomm/layout.h>

#include <cmath>

#include "l10n/tr.h"
#include "widgets/account_texts.h"
#include "widgets/paint.h"

namespace zunt::widgets {

namespace {

Glib::RefPtr<Pango::Layout> badgeLayout(Gtk::Widget& widget, std::int64_t count, double size) {
  auto layout = widget.create_pango_layout(countBadgeText(count));
  Pango::FontDescription font;
  font.set_family("Roboto");
  // An absolute size is in device units, not points, so the text keeps its proportion to the pill
  // whatever the font resolution: a height of 18 gives 10.8 pixels.
  font.set_absolute_size(0.6 * size * PANGO_SCALE);
  font.set_weight(static_cast<Pango::Weight>(600));
  layout->set_font_description(font);
  return layout;
}

// Two half circles of radius h / 2, joined by the straight edges that arc and close_path add. It
// needs w >= h, which countBadgeWidth ensures by never going below the height. The new sub-path
// keeps a line from being drawn from an earlier current point.
void pill(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h) {
  const double r = h / 2;
  cr->begin_new_sub_path();
  cr->arc(x + w - r, y + r, r, -M_PI / 2, M_PI / 2);
  cr->arc(x + r, y + r, r, M_PI / 2, 3 * M_PI / 2);
  cr->close_path();
}

}  // namespace

double countBadgeWidth(Gtk::Widget& widget, std::int64_t count, double size) {
  int w = 0, h = 0;
  badgeLayout(widget, count, size)->get_pixel_size(w, h);
  // The text gets 0.3 of the height as padding on each side, with a circle as the least shape. At
  // height 18, text 6 pixels wide needs 16.8 and becomes 18, while text 20 wide gives 30.8.
  return std::max(size, w + 0.6 * size);
}

void paintCountBadge(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, std::int64_t count, bool muted,
                     bool festive, double x, double y, double size) {
  const double w = countBadgeWidth(widget, count, size);
  cr->save();
  std::uint32_t ink;
  if (festive) {
    // A soft shadow one pixel down, then the red bauble and its highlight.
    pill(cr, x, y + 1, w, size);
    setArgb(cr, 0x33000000);
    cr->fill();
    // The light falls from the upper left: the centre is at 0.3 of the width and 0.275 of the
    // height. As the width is never below the height, the radius is 1.05 × size, or 18.9 at height
    // 18.
    auto fill = Cairo::RadialGradient::create(x + w * (0.5 - 0.4 / 2), y + size * (0.5 - 0.45 / 2), 0,
                                              x + w * (0.5 - 0.4 / 2), y + size * (0.5 - 0.45 / 2),
                                              1.05 * std::min(w, size) / 2 * 2);
    fill->add_color_stop_rgb(0, 0xFF / 255.0, 0xA2 / 255.0, 0x94 / 255.0);
    fill->add_color_stop_rgb(0.45, 0xD3 / 255.0, 0x2F / 255.0, 0x2F / 255.0);
    fill->add_color_stop_rgb(1, 0x7A / 255.0, 0x10 / 255.0, 0x10 / 255.0);
    pill(cr, x, y, w, size);
    cr->set_source(fill);
    // The path is kept so that the highlight below fills the same pill and cannot spill over its
    // edge.
    cr->fill_preserve();
    auto shine = Cairo::RadialGradient::create(x + w * (0.5 - 0.45 / 2), y + size * (0.5 - 0.7 / 2), 0,
                                               x + w * (0.5 - 0.45 / 2), y + size * (0.5 - 0.7 / 2),
                                               0.38 * std::min(w, size));
    shine->add_color_stop_rgba(0, 1, 1, 1, 0.6);
    shine->add_color_stop_rgba(1, 1, 1, 1, 0);
    cr->set_source(shine);
    cr->fill();
    ink = 0xFFFFFFFF;
  } else {
    pill(cr, x, y, w, size);
    // Muted changes the colours only here; the festive branch ignores it, so callers settle
    // through countBadgeFestive which look applies.
    setArgb(cr, muted ? roleColor(widget, "outline", 0xFF74777F) : roleColor(widget, "primary", 0xFF1B5E9B));
    cr->fill();
    ink = muted ? roleColor(widget, "surface", 0xFFFFFFFF) : roleColor(widget, "on_primary", 0xFFFFFFFF);
  }
  auto layout = badgeLayout(widget, count, size);
  Pango::Rectangle ink_rect, logical;
  layout->get_pixel_extents(ink_rect, logical);
  setArgb(cr, ink);
  // Centring uses the logical box rather than the inked one, so the digits' own shapes do not
  // shift the text up or down.
  cr->move_to(x + (w - logical.get_width()) / 2, y + (size - logical.get_height()) / 2);
  layout->show_in_cairo_context(cr);
  cr->restore();
}

CountBadge::CountBadge(std::int64_t count, bool muted, double size, const BlocksState* state)
    : count_(count), muted_(muted), size_(size), state_(state) {
  set_has_window(false);
  get_accessible()->set_name(countBadgeText(count));
}

bool CountBadge::festive() const { return countBadgeFestive(state_ != nullptr && state_->isChristmas(), muted_); }
std::string CountBadge::text() const { return countBadgeText(count_); }

// Texts are compared before widths, which spares two text measurements when both counts read the
// same: 1000 and 1001 both show "999+". Despite its name, `wider` is also true when the badge gets
// narrower. The redraw is needed either way, since the colour or the digits may change at an equal
// width.
void CountBadge::set(std::int64_t count, bool muted) {
  if (count == count_ && muted == muted_) return;
  const bool wider = countBadgeText(count) != countBadgeText(count_) &&
                     countBadgeWidth(*this, count, size_) != countBadgeWidth(*this, count_, size_);
  count_ = count;
  muted_ = muted;
  get_accessible()->set_name(countBadgeText(count));
  if (wider) queue_resize();
  queue_draw();
}

void CountBadge::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // Rounded up so that a width such as 30.8 gets 31 whole pixels. The cast is there because
  // creating a Pango layout needs a non-const widget; nothing in the badge changes.
  minimum = natural =
      static_cast<int>(std::ceil(countBadgeWidth(const_cast<CountBadge&>(*this), count_, size_)));
}
void CountBadge::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(size_));
}

bool CountBadge::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paintCountBadge(*this, cr, count_, muted_, festive(), 0, 0, size_);
  return true;
}

CountBadgeOn::CountBadgeOn(std::int64_t count, Gtk::Widget& child, const BlocksState* state)
    : count_(count), state_(state) {
  // Without a visible window of its own the box draws into its parent's, where the badge can reach
  // past the child's edges.
  set_visible_window(false);
  add(child);
}

std::string CountBadgeOn::text() const { return count_ > 0 ? countBadgeText(count_) : std::string(); }

void CountBadgeOn::setCount(std::int64_t count) {
  if (count == count_) return;
  count_ = count;
  // The badge lies outside the child's box: its size asks nothing of the layout, only the clip
  // (set on allocation) grows or shrinks with it.
  queue_allocate();
  queue_draw();
}

void CountBadgeOn::on_size_allocate(Gtk::Allocation& allocation) {
  // The base class places the child first. For a count of 0 or less the clip stays as the base
  // class leaves it.
  Gtk::EventBox::on_size_allocate(allocation);
  if (count_ <= 0) return;
  // The badge stands over the corner, beyond the child's box; nothing of it is clipped.
  GtkAllocation clip = *allocation.gobj();
  const double w = countBadgeWidth(*this, count_, 18);
  // Moving the top up by 7 and adding 7 to the height leaves the bottom edge where it was.
  clip.y -= 7;
  clip.height += 7;
  clip.width += 12;
  clip.x = std::min(clip.x, allocation.get_x() + allocation.get_width() + 12 - static_cast<int>(std::ceil(w)));
  gtk_widget_set_clip(GTK_WIDGET(gobj()), &clip);
}

// The child is drawn first so that the badge lies on top. With a child 40 wide and a badge 18
// wide, the badge runs from 34 to 52, and 11 of its 18 pixels of height overlap the child.
bool CountBadgeOn::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  Gtk::EventBox::on_draw(cr);
  if (count_ > 0) {
    const double w = countBadgeWidth(*this, count_, 18);
    const bool festive = countBadgeFestive(state_ != nullptr && state_->isChristmas(), false);
    paintCountBadge(*this, cr, count_, false, festive, get_allocated_width() + 12 - w, -7, 18);
  }
  return true;
}

LevelTag::LevelTag(std::string badge, std::optional<std::string> label, double size) : badge_(std::move(badge)) {
  if (badge_.empty()) {
    // Keeps a parent's show_all from revealing the empty tag again. Neither text nor style is set
    // in this case.
    set_no_show_all(true);
    hide();
    return;
  }
  // A given label serves as both the shown and the accessible text. Without one the two differ:
  // for "team" the chip shows "badge_team_tag" and assistive tools read "badge_team".
  set_text(label ? *label : l10n::tr("badge_" + badge_ + "_tag"));
  set_line_wrap(true);
  set_lines(label ? 4 : 2);
  set_ellipsize(Pango::ELLIPSIZE_END);
  set_justify(Gtk::JUSTIFY_CENTER);
  get_accessible()->set_name(label ? *label : l10n::tr("badge_" + badge_));
  style_ = Gtk::CssProvider::create();
  const char* colour = badge_ == "team" ? "#2F5FB8" : "#8A6400";
  style_->load_from_data("label { background-color: " + std::string(colour) +
                         "; color: white; border-radius: 20px; padding: 1px 7px; font-weight: 700; "
                         "letter-spacing: 0.2px; font-size: " +
                         std::to_string(size) + "px; }");
  // One step above the application priority, so these rules win over the application's own style
  // sheet. The provider is attached to this label's context alone.
  get_style_context()->add_provider(style_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  set_valign(Gtk::ALIGN_CENTER);
}

// An empty answer from the lookup counts as no badge, so `tag` still shows for a known person
// without one.
std::string nameBadge(std::optional<std::int64_t> userId, const std::string& tag, const BlocksState* state) {
  std::string badge = userId && state != nullptr && state->badgeOf ? state->badgeOf(*userId) : "";
  return badge.empty() ? tag : badge;
}

// The row belongs to `rowHolder`, which must live as long as the returned widget is in use; with
// no badge it is left untouched. The label must not have a parent yet, as it is packed into the
// row here. The chip is managed and goes with the row.
Gtk::Widget& nameWithTag(Gtk::Label& name, std::optional<std::int64_t> userId, const std::string& tag, double size,
                         const BlocksState* state, std::unique_ptr<Gtk::Box>& rowHolder) {
  const std::string badge = nameBadge(userId, tag, state);
  if (badge.empty()) return name;
  rowHolder = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  rowHolder->set_halign(Gtk::ALIGN_START);
  name.set_ellipsize(Pango::ELLIPSIZE_END);
  name.set_lines(1);
  name.set_valign(Gtk::ALIGN_CENTER);
  rowHolder->pack_start(name, Gtk::PACK_SHRINK);
  auto* chip = Gtk::manage(new LevelTag(badge, std::nullopt, size));
  chip->set_name("tag-" + badge + "-" + (userId ? std::to_string(*userId) : std::string("null")));
  rowHolder->pack_start(*chip, Gtk::PACK_SHRINK);
  rowHolder->show_all();
  return *rowHolder;
}

}  // namespace zunt::widgets
