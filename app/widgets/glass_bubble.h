// The frosted glass of message bubbles: the outline with its tail (`GlassBubbleShape`), the
// translucent fill (`glassBubbleFill`) and the bubble around a message's content (`GlassBubble`).
//
// GTK 3 has no backdrop filter. The conversation screen wraps its message list in one
// `BackdropGroup`: it holds one blurred copy (sigma 9) of the chat backdrop's still picture, made
// when first needed after the backdrop's size, theme or picture changed, never while scrolling;
// each bubble paints the part of that copy lying under it, clipped to its outline. Under high
// contrast (toolkit::highContrast) bubbles have neither blur nor clip: fill and rim only.
#pragma once

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/eventbox.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include "toolkit/backdrop_blur.h"

namespace zunt::widgets {

class ChatBackdrop;

struct BubbleRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct GlassBubbleShape {
  static constexpr double kRadius = 16;
  static constexpr double kTailReach = 10;  // how far the tip stands out of the box

  bool tail = false;
  bool own = false;   // own message: tail on the right, else on the left
  bool dark = false;  // dark theme
  std::uint32_t rimColor = 0xFFFFFFFF;

  friend bool operator==(const GlassBubbleShape&, const GlassBubbleShape&) = default;

  // Where the tail meets the box, from the top: 0.55 x the height, at most 26.
  static double tailAnchor(double height);
  // The tail's tip, when there is a tail.
  struct Point {
    double x, y;
  };
  std::optional<Point> tailTip(const BubbleRect& rect) const;

  // The outline as a new sub-path of `cr`: the rounded box and, with `tail`, the triangle that
  // overlaps it by 1 px (both wound alike, so filling and clipping take their union).
  void outerPath(const Cairo::RefPtr<Cairo::Context>& cr, const BubbleRect& rect) const;
  void innerPath(const Cairo::RefPtr<Cairo::Context>& cr, const BubbleRect& rect) const { outerPath(cr, rect); }
  // The rim: the outline stroked with a diagonal gradient (and in the light theme a thin dark line).
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, const BubbleRect& rect) const;
};

// A vertical gradient of one colour at two opacities.
struct GlassFill {
  std::uint32_t color = 0xFFFFFFFF;  // ARGB
  double top = 1, bottom = 1;
  friend bool operator==(const GlassFill&, const GlassFill&) = default;
};
// `primary` is the theme's primary colour (ARGB).
GlassFill glassBubbleFill(std::uint32_t primary, bool dark, bool own);
GlassFill glassBubbleFill(Gtk::Widget& context, bool own);
// What a bubble passes as its rim colour: primary mixed 55 % toward white for own, else white.
std::uint32_t glassBubbleRim(std::uint32_t primary, bool own);
// `a` mixed toward `b` by `t` (0..1), channel by channel.
std::uint32_t mixArgb(std::uint32_t a, std::uint32_t b, double t);

// One bubble drawn over `rect`: the part of `blurred` under it (placed so that the picture's
// origin lies at `origin`) clipped to the outline, then the fill and the rim. No picture, or high
// contrast: fill and rim only.
void paintGlassBubble(const Cairo::RefPtr<Cairo::Context>& cr, const GlassBubbleShape& shape, const GlassFill& fill,
                      const BubbleRect& rect, const Cairo::RefPtr<Cairo::ImageSurface>& blurred,
                      GlassBubbleShape::Point origin, bool highContrast);

// A bubble's drawing kept for one size and look: the outline as a mask and the fill with the rim
// as a picture, made again when the size or the look changes. Painting it is two copies, where
// painting the paths and gradients anew costs ten times more.
class GlassBubbleSprite {
 public:
  // As paintGlassBubble, for a rect at whole pixels.
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, const GlassBubbleShape& shape, const GlassFill& fill,
             const BubbleRect& rect, const Cairo::RefPtr<Cairo::ImageSurface>& blurred,
             GlassBubbleShape::Point origin, bool highContrast);

 private:
  // Room around the box: the tail's reach on its side, the rim's outer half elsewhere.
  static constexpr int kTailPad = static_cast<int>(GlassBubbleShape::kTailReach) + 2;
  static constexpr int kPad = 2;
  GlassBubbleShape shape_;
  GlassFill fill_;
  int width_ = 0, height_ = 0;
  Cairo::RefPtr<Cairo::ImageSurface> mask_, look_;
};

// The views the bubbles of one conversation screen share their blurred copy of the backdrop in.
class BackdropGroup : public Gtk::EventBox {
 public:
  static constexpr double kSigma = 9;

  // The backdrop is the nearest `ChatBackdrop` above the group unless one is given. A scrolled
  // window given as the child is watched as by watchScrolling.
  explicit BackdropGroup(Gtk::Widget& child, ChatBackdrop* backdrop = nullptr);
  ~BackdropGroup() override;

  // The bubbles move over the backdrop when `adjustment` moves: they paint their part of the copy
  // again (a scrolled list would otherwise shift their old pixels). The copy itself stays.
  void watchScrolling(const Glib::RefPtr<Gtk::Adjustment>& adjustment);

  // The blurred copy, made now if the backdrop changed since the last one; null when nothing is
  // drawn behind (the page's own background shows through).
  Cairo::RefPtr<Cairo::ImageSurface> picture();
  // What the copy is a picture of: its origin is this widget's.
  Gtk::Widget* backdrop();
  // How many copies were made (tests, benchmarks).
  int copies() const { return copies_; }

 private:
  void attach(ChatBackdrop* backdrop);
  ChatBackdrop* backdrop_ = nullptr;
  bool given_ = false;  // the backdrop was given, not found above
  sigc::connection changed_;
  std::vector<sigc::connection> scrolling_;
  toolkit::BackdropBlur blur_{kSigma};
  bool stale_ = true;
  bool empty_ = true;
  int copies_ = 0;
};

// Constraints on a bubble's box, in pixels.
struct BubbleConstraints {
  int minWidth = 0, maxWidth = INT_MAX, minHeight = 0;
};

// A bubble around `child`: the fill and rim of `shape`, over the blurred backdrop of the nearest
// `BackdropGroup` above it. `spacing` is the inner spacing around the content.
class GlassBubble : public Gtk::EventBox {
 public:
  GlassBubble(GlassBubbleShape shape, GlassFill fill, BubbleConstraints constraints, Gtk::Border spacing,
              Gtk::Widget& child);
  ~GlassBubble() override;
  const GlassBubbleShape& shape() const { return shape_; }
  void setLook(GlassBubbleShape shape, GlassFill fill);
  // New limits, taken at the next size request (a row sets its width limit while it is measured).
  void setConstraints(BubbleConstraints constraints) { constraints_ = constraints; }
  const BubbleConstraints& constraints() const { return constraints_; }

  // 10 px left and right, 6 px top and bottom.
  static Gtk::Border defaultSpacing();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  // A row lays its children out by width for height: the same width, spacing and limits included.
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  BackdropGroup* group() const;
  GlassBubbleShape shape_;
  GlassFill fill_;
  BubbleConstraints constraints_;
  Gtk::Border spacing_;
  GlassBubbleSprite sprite_;
  sigc::connection contrast_;
};

}  // namespace zunt::widgets
