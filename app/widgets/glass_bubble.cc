/*
 * Draws message bubbles as frosted glass and lays out their content. A draw starts in the bubble,
 * which asks the nearest group above it for a shared blurred picture, works out where that picture
 * lies relative to itself, and hands both to its sprite. The sprite rebuilds its cached surfaces
 * when size, shape or fill differ, then puts blur, fill and rim together. A backdrop change marks
 * the group's picture stale and queues redraws, and the first bubble drawn afterwards makes the
 * new copy. Scrolling queues the same redraws but leaves the copy alone.
 */
#include "widgets/glass_bubble.h"

#include <gtkmm/scrolledwindow.h>

#include <algorithm>

#include "toolkit/motion.h"
#include "widgets/chat_look.h"
#include "widgets/paint.h"

namespace zunt::widgets {

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kOtherDark = 0xFF1C2433;
constexpr double kRimGrow = 10;

// Adds the tail as a closed sub-path, mirrored for own and other bubbles. With a box 40 high at y
// 0 the anchor is 22, so the tail leaves the side between 18 and 28 and its tip hangs at 30, 10 px
// out.
void triangle(const Cairo::RefPtr<Cairo::Context>& cr, const GlassBubbleShape& shape, const BubbleRect& rect) {
  const double a = GlassBubbleShape::tailAnchor(rect.height);
  const double base = shape.own ? rect.x + rect.width - 1 : rect.x + 1;
  const double tip = shape.own ? rect.x + rect.width + GlassBubbleShape::kTailReach
                               : rect.x - GlassBubbleShape::kTailReach;
  const double top = rect.y + a - 4;
  const double point = rect.y + a + 8;
  const double bottom = rect.y + a + 6;
  // Wound like the rounded box (clockwise on screen), so that the non-zero rule unites the two.
  cr->begin_new_sub_path();
  if (shape.own) {
    cr->move_to(base, top);
    cr->line_to(tip, point);
    cr->line_to(base, bottom);
  } else {
    cr->move_to(base, bottom);
    cr->line_to(tip, point);
    cr->line_to(base, top);
  }
  cr->close_path();
}

void box(const Cairo::RefPtr<Cairo::Context>& cr, const BubbleRect& rect) {
  roundedRectPath(cr, rect.x, rect.y, rect.width, rect.height, GlassBubbleShape::kRadius);
}

// Clips to everything outside the current path, within the reach of the tail and the rim.
void clipOutside(const Cairo::RefPtr<Cairo::Context>& cr, const BubbleRect& rect) {
  const double m = GlassBubbleShape::kTailReach + 2;
  // Added to the path already there: under the even-odd rule the area inside both counts twice and
  // drops out. This works only while that path stays within this rectangle, hence a margin of 12
  // against a tail of 10.
  cr->rectangle(rect.x - m, rect.y - m, rect.width + 2 * m, rect.height + 2 * m);
  cr->set_fill_rule(Cairo::FILL_RULE_EVEN_ODD);
  cr->clip();
  cr->set_fill_rule(Cairo::FILL_RULE_WINDING);
}

// Strokes the outline of the union of box and tail: each part's outline where it lies outside the
// other part.
void strokeOutline(const Cairo::RefPtr<Cairo::Context>& cr, const GlassBubbleShape& shape, const BubbleRect& rect) {
  if (!shape.tail) {
    box(cr, rect);
    cr->stroke();
    return;
  }
  // Stroking both parts in one go would also draw the edges hidden inside the union. The restore
  // between the passes lifts the first clip, which would otherwise cut off the inner half of the
  // tail's line.
  cr->save();
  triangle(cr, shape, rect);
  clipOutside(cr, rect);
  box(cr, rect);
  cr->stroke();
  cr->restore();
  cr->save();
  box(cr, rect);
  clipOutside(cr, rect);
  triangle(cr, shape, rect);
  cr->stroke();
  cr->restore();
}

// Scales the alpha the colour already has rather than replacing it: opaque white at 0.5 gives
// 127.5, rounded to 0x80FFFFFF. An opacity above 1 can push alpha past 255 and lose its high bits.
std::uint32_t withAlpha(std::uint32_t argb, double opacity) {
  const auto alpha = static_cast<std::uint32_t>(std::lround(((argb >> 24) & 0xFF) * opacity));
  return (argb & 0x00FFFFFF) | (alpha << 24);
}

void addStop(const Cairo::RefPtr<Cairo::LinearGradient>& g, double offset, std::uint32_t argb) {
  g->add_color_stop_rgba(offset, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                         ((argb >> 24) & 0xFF) / 255.0);
}

}  // namespace

double GlassBubbleShape::tailAnchor(double height) { return std::min(0.55 * height, 26.0); }

std::optional<GlassBubbleShape::Point> GlassBubbleShape::tailTip(const BubbleRect& rect) const {
  if (!tail) return std::nullopt;
  return Point{own ? rect.x + rect.width + kTailReach : rect.x - kTailReach, rect.y + tailAnchor(rect.height) + 8};
}

// The overlap of box and tail is covered twice, so a caller must fill or clip with the winding
// rule; even-odd would leave a hole there.
void GlassBubbleShape::outerPath(const Cairo::RefPtr<Cairo::Context>& cr, const BubbleRect& rect) const {
  box(cr, rect);
  if (tail) triangle(cr, *this, rect);
}

void GlassBubbleShape::paint(const Cairo::RefPtr<Cairo::Context>& cr, const BubbleRect& rect) const {
  cr->save();
  cr->set_line_join(Cairo::LINE_JOIN_ROUND);
  auto rim = Cairo::LinearGradient::create(rect.x - kRimGrow, rect.y - kRimGrow, rect.x + rect.width + kRimGrow,
                                           rect.y + rect.height + kRimGrow);
  if (dark) {
    addStop(rim, 0, withAlpha(rimColor, 0.7));
    addStop(rim, 0.35, withAlpha(rimColor, 0.22));
    addStop(rim, 0.65, withAlpha(rimColor, 0.14));
    addStop(rim, 1, withAlpha(rimColor, 0.4));
  } else {
    addStop(rim, 0, rimColor);
    addStop(rim, 0.35, withAlpha(rimColor, 0.6));
    addStop(rim, 0.65, withAlpha(kBlack, 0.06));
    addStop(rim, 1, withAlpha(rimColor, 0.9));
  }
  cr->set_source(rim);
  cr->set_line_width(1);
  strokeOutline(cr, *this, rect);
  if (!dark) {
    setArgb(cr, kBlack, 0.1);
    cr->set_line_width(0.6);
    strokeOutline(cr, *this, rect);
  }
  cr->restore();
}

// Alpha is mixed like the colour channels. With `t` in 0..1 a result stays within 0..255 and
// cannot spill into its neighbour. 0xFF415F91 toward black by 0.35 gives 65 - 22.75, rounded to
// 42, for red, and 0xFF2A3E5E in all.
std::uint32_t mixArgb(std::uint32_t a, std::uint32_t b, double t) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double ca = (a >> shift) & 0xFF;
    const double cb = (b >> shift) & 0xFF;
    out |= static_cast<std::uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
  }
  return out;
}

// Own bubbles take their tint from the primary colour, darkened or lightened by theme; others use
// a fixed colour, so `primary` has no effect on them. The top is the more opaque end in both
// themes.
GlassFill glassBubbleFill(std::uint32_t primary, bool dark, bool own) {
  GlassFill fill;
  if (own)
    fill.color = dark ? mixArgb(primary, kBlack, 0.35) : mixArgb(primary, kWhite, 0.72);
  else
    fill.color = dark ? kOtherDark : kWhite;
  fill.top = dark ? 0.62 : 0.74;
  fill.bottom = dark ? 0.5 : 0.62;
  return fill;
}

GlassFill glassBubbleFill(Gtk::Widget& context, bool own) {
  return glassBubbleFill(roleColor(context, "primary", 0xFF415F91), darkTheme(context), own);
}

std::uint32_t glassBubbleRim(std::uint32_t primary, bool own) { return own ? mixArgb(primary, kWhite, 0.55) : kWhite; }

void paintGlassBubble(const Cairo::RefPtr<Cairo::Context>& cr, const GlassBubbleShape& shape, const GlassFill& fill,
                      const BubbleRect& rect, const Cairo::RefPtr<Cairo::ImageSurface>& blurred,
                      GlassBubbleShape::Point origin, bool highContrast) {
  cr->save();
  cr->set_fill_rule(Cairo::FILL_RULE_WINDING);
  if (blurred && !highContrast) {
    // The clip serves the blurred copy alone. It has to be gone before the rim, whose outer half
    // lies beyond the outline.
    cr->save();
    shape.outerPath(cr, rect);
    cr->clip();
    cr->set_source(blurred, origin.x, origin.y);
    cr->paint();
    cr->restore();
  }
  auto gradient = Cairo::LinearGradient::create(0, rect.y, 0, rect.y + rect.height);
  addStop(gradient, 0, withAlpha(fill.color, fill.top));
  addStop(gradient, 1, withAlpha(fill.color, fill.bottom));
  cr->set_source(gradient);
  shape.outerPath(cr, rect);
  cr->fill();
  shape.paint(cr, rect);
  cr->restore();
}

void GlassBubbleSprite::paint(const Cairo::RefPtr<Cairo::Context>& cr, const GlassBubbleShape& shape,
                              const GlassFill& fill, const BubbleRect& rect,
                              const Cairo::RefPtr<Cairo::ImageSurface>& blurred, GlassBubbleShape::Point origin,
                              bool highContrast) {
  const int w = static_cast<int>(std::lround(rect.width));
  const int h = static_cast<int>(std::lround(rect.height));
  if (w <= 0 || h <= 0) return;
  const int left = shape.tail && !shape.own ? kTailPad : kPad;
  const int right = shape.tail && shape.own ? kTailPad : kPad;
  // Position is not part of the key, so scrolling reuses both surfaces. A 100 by 40 bubble with a
  // tail needs 114 by 44 pixels: 12 on the tail's side and 2 on the others.
  if (!look_ || w != width_ || h != height_ || !(shape == shape_) || !(fill == fill_)) {
    shape_ = shape;
    fill_ = fill;
    width_ = w;
    height_ = h;
    const BubbleRect local{double(left), double(kPad), double(w), double(h)};
    mask_ = Cairo::ImageSurface::create(Cairo::FORMAT_A8, w + left + right, h + 2 * kPad);
    {
      auto m = Cairo::Context::create(mask_);
      shape.outerPath(m, local);
      m->fill();
    }
    look_ = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w + left + right, h + 2 * kPad);
    paintGlassBubble(Cairo::Context::create(look_), shape, fill, local, {}, {0, 0}, true);
  }
  const double x = rect.x - left;
  const double y = rect.y - kPad;
  cr->save();
  if (blurred && !highContrast) {
    cr->set_source(blurred, origin.x, origin.y);
    const double r = GlassBubbleShape::kRadius;
    // Both sides must exceed 32, or the strips between the corners would have no area. At 100 by
    // 40 the plain part is a band of 100 by 8 and two strips of 68 by 16.
    if (w > 2 * r && h > 2 * r) {
      // Where the outline covers whole pixels (the box but its corners) the copy goes through a
      // plain rectangle, which costs a tenth of going through the mask; the mask does the rest.
      cr->save();
      cr->rectangle(rect.x, rect.y + r, w, h - 2 * r);
      cr->rectangle(rect.x + r, rect.y, w - 2 * r, r);
      cr->rectangle(rect.x + r, rect.y + h - r, w - 2 * r, r);
      cr->clip();
      cr->paint();
      cr->restore();
      cr->rectangle(x, y, w + left + right, h + 2 * kPad);
      // Negative widths wind these rectangles against the outer one, so under the winding rule
      // they cancel to holes. The mask then paints corners, tail and margin, not the part already
      // copied.
      cr->rectangle(rect.x + w, rect.y + r, -w, h - 2 * r);
      cr->rectangle(rect.x + w - r, rect.y, -(w - 2 * r), r);
      cr->rectangle(rect.x + w - r, rect.y + h - r, -(w - 2 * r), r);
      cr->clip();
    }
    cr->mask(mask_, x, y);
    cr->reset_clip();
  }
  cr->set_source(look_, x, y);
  cr->paint();
  cr->restore();
}

// ---- backdrop group ----

namespace {

// Asks every bubble below `widget` to draw again: a scrolled list keeps a cache of its pixels that
// a redraw of the group alone would not reach.
void redrawBubbles(Gtk::Widget& widget) {
  if (auto* bubble = dynamic_cast<GlassBubble*>(&widget)) bubble->queue_draw();
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (Gtk::Widget* child : container->get_children()) redrawBubbles(*child);
  }
}

}  // namespace

// Only a scrolled window that is the direct child is watched here; one deeper down needs its own
// call to watchScrolling. A backdrop passed in is kept through moves, while a found one is dropped
// and searched for again.
BackdropGroup::BackdropGroup(Gtk::Widget& child, ChatBackdrop* backdrop) : given_(backdrop != nullptr) {
  set_name("backdrop-group");
  set_visible_window(false);
  add(child);
  if (backdrop != nullptr) attach(backdrop);
  if (auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(&child)) {
    watchScrolling(scroll->get_vadjustment());
    watchScrolling(scroll->get_hadjustment());
  }
  // A backdrop found above belongs to where the group stands: look again after a move.
  signal_hierarchy_changed().connect([this](Gtk::Widget*) {
    if (!given_) attach(nullptr);
  });
}

BackdropGroup::~BackdropGroup() {
  changed_.disconnect();
  for (auto& c : scrolling_) c.disconnect();
}

void BackdropGroup::watchScrolling(const Glib::RefPtr<Gtk::Adjustment>& adjustment) {
  if (!adjustment) return;
  scrolling_.push_back(adjustment->signal_value_changed().connect([this] { redrawBubbles(*this); }));
}

// The old connection goes first, so a backdrop that was replaced can no longer mark the copy
// stale. A null argument forgets the backdrop, and backdrop() then looks above the group again.
void BackdropGroup::attach(ChatBackdrop* backdrop) {
  changed_.disconnect();
  backdrop_ = backdrop;
  stale_ = true;
  if (backdrop_ == nullptr) return;
  changed_ = backdrop_->signalStillChanged().connect([this] {
    stale_ = true;
    redrawBubbles(*this);
  });
}

// The group has no parent yet while it is constructed, so the search waits for the first use.
// While none is found, each call walks the parents again.
Gtk::Widget* BackdropGroup::backdrop() {
  if (backdrop_ == nullptr) {
    for (Gtk::Widget* w = get_parent(); w != nullptr; w = w->get_parent()) {
      if (auto* found = dynamic_cast<ChatBackdrop*>(w)) {
        attach(found);
        break;
      }
    }
  }
  return backdrop_;
}

Cairo::RefPtr<Cairo::ImageSurface> BackdropGroup::picture() {
  if (backdrop() == nullptr) return {};
  if (stale_) {
    stale_ = false;
    auto still = backdrop_->still();
    // An empty answer is remembered too and not asked for again until the next change. The flag
    // also keeps an older copy in blur_ from being returned.
    empty_ = !still;
    if (still) {
      blur_.takeFrom(still);
      ++copies_;
    }
  }
  if (empty_) return {};
  return blur_.kept();
}

// ---- bubble ----

Gtk::Border GlassBubble::defaultSpacing() {
  Gtk::Border border;
  border.set_left(10);
  border.set_right(10);
  border.set_top(6);
  border.set_bottom(6);
  return border;
}

GlassBubble::GlassBubble(GlassBubbleShape shape, GlassFill fill, BubbleConstraints constraints, Gtk::Border spacing,
                         Gtk::Widget& child)
    : shape_(shape), fill_(fill), constraints_(constraints), spacing_(spacing) {
  set_name("glass-bubble");
  set_visible_window(false);
  add(child);
  contrast_ = toolkit::signalContrastChanged().connect([this] { queue_draw(); });
}

GlassBubble::~GlassBubble() { contrast_.disconnect(); }

void GlassBubble::setLook(GlassBubbleShape shape, GlassFill fill) {
  if (shape == shape_ && fill == fill_) return;
  shape_ = shape;
  fill_ = fill;
  queue_draw();
}

// Walks up at each draw instead of keeping a pointer, so a bubble moved under another group needs
// no update.
BackdropGroup* GlassBubble::group() const {
  for (const Gtk::Widget* w = get_parent(); w != nullptr; w = w->get_parent()) {
    if (const auto* found = dynamic_cast<const BackdropGroup*>(w)) return const_cast<BackdropGroup*>(found);
  }
  return nullptr;
}

// Adds the spacing, then applies the limits: a child asking 20 to 500, with 20 of spacing and a
// maximum of 320, gives 40 and 320. The inner std::max calls keep clamp's bounds in order, as it
// requires; if the limits conflict, minWidth wins.
void GlassBubble::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = 0;
  if (const Gtk::Widget* child = get_child(); child != nullptr && child->get_visible())
    child->get_preferred_width(minimum, natural);
  const int extra = spacing_.get_left() + spacing_.get_right();
  minimum = std::clamp(minimum + extra, constraints_.minWidth, std::max(constraints_.minWidth, constraints_.maxWidth));
  natural = std::clamp(natural + extra, minimum, std::max(minimum, constraints_.maxWidth));
}

void GlassBubble::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void GlassBubble::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = 0;
  // Capped as in on_size_allocate, so the height is measured for the width the child really gets:
  // 600 offered, a maximum of 320 and 20 of spacing leave 300.
  const int inner = std::max(0, std::min(width, constraints_.maxWidth) - spacing_.get_left() - spacing_.get_right());
  if (const Gtk::Widget* child = get_child(); child != nullptr && child->get_visible())
    child->get_preferred_height_for_width(inner, minimum, natural);
  const int extra = spacing_.get_top() + spacing_.get_bottom();
  minimum = std::max(minimum + extra, constraints_.minHeight);
  natural = std::max(natural + extra, minimum);
}

void GlassBubble::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int width = 0, unused = 0;
  get_preferred_width_vfunc(unused, width);
  get_preferred_height_for_width_vfunc(width, minimum, natural);
}

// The base class records the allocation; the child is then placed again inside the spacing. Its
// position includes the allocation's own x and y because the bubble has no window of its own. A
// bubble given more than maxWidth keeps to the left part.
void GlassBubble::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::EventBox::on_size_allocate(allocation);
  const int width = std::min(allocation.get_width(), constraints_.maxWidth);
  if (Gtk::Widget* child = get_child(); child != nullptr && child->get_visible()) {
    Gtk::Allocation inner(allocation.get_x() + spacing_.get_left(), allocation.get_y() + spacing_.get_top(),
                          std::max(1, width - spacing_.get_left() - spacing_.get_right()),
                          std::max(1, allocation.get_height() - spacing_.get_top() - spacing_.get_bottom()));
    child->size_allocate(inner);
  }
  // The tail and the rim's outer half lie outside the box: draw there too.
  const int reach = static_cast<int>(GlassBubbleShape::kTailReach) + 2;
  // An own box 100 wide gets a clip from x - 2 to x + 112, the same margins as a sprite with a
  // tail.
  Gtk::Allocation clip(allocation.get_x() - (shape_.own ? 2 : reach), allocation.get_y() - 2, width + reach + 2,
                       allocation.get_height() + 4);
  set_clip(clip);
}

bool GlassBubble::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const BubbleRect rect{0, 0, static_cast<double>(std::min(get_allocated_width(), constraints_.maxWidth)),
                        static_cast<double>(get_allocated_height())};
  const bool contrast = toolkit::highContrast();
  Cairo::RefPtr<Cairo::ImageSurface> blurred;
  GlassBubbleShape::Point origin{0, 0};
  if (!contrast) {
    if (BackdropGroup* shared = group()) {
      blurred = shared->picture();
      int x = 0, y = 0;
      // The call gives the bubble's place inside the backdrop, and the picture starts as far the
      // other way: a bubble at (40, 300) draws it at (-40, -300).
      if (blurred && translate_coordinates(*shared->backdrop(), 0, 0, x, y)) origin = {-double(x), -double(y)};
    }
  }
  sprite_.paint(cr, shape_, fill_, rect, blurred, origin, contrast);
  if (Gtk::Widget* child = get_child()) {
    cr->save();
    if (!contrast) {
      shape_.outerPath(cr, rect);
      cr->clip();
    }
    propagate_draw(*child, cr);
    cr->restore();
  }
  // Stops the default handler, which would draw the child a second time.
  return true;
}

}  // namespace zunt::widgets
