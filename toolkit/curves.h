// Easing curves of the toolkit's animations: the unit interval in, the eased fraction out.
#pragma once

namespace zunt::toolkit {

class Curve {
 public:
  // The cubic Bézier from (0, 0) to (1, 1) through the control points (a, b) and (c, d), as CSS
  // and the toolkit's standard curves define them.
  static constexpr Curve cubic(double a, double b, double c, double d) { return Curve(Kind::cubic, a, b, c, d); }

  // Eased fraction for t in [0, 1]; t outside is clamped.
  double transform(double t) const;

  // The same curve run backwards in time, as an animation played in reverse follows it:
  // flipped.transform(t) = 1 − transform(1 − t).
  constexpr Curve flipped() const {
    Curve c = *this;
    c.flipped_ = !flipped_;
    return c;
  }

 private:
  enum class Kind { linear, cubic, decelerate };
  constexpr Curve(Kind kind, double a = 0, double b = 0, double c = 0, double d = 0)
      : kind_(kind), a_(a), b_(b), c_(c), d_(d) {}
  friend struct Curves;

  double plain(double t) const;

  Kind kind_;
  double a_, b_, c_, d_;
  bool flipped_ = false;
};

// The curves the screens name.
struct Curves {
  static constexpr Curve linear{Curve::Kind::linear};
  static constexpr Curve ease = Curve::cubic(0.25, 0.1, 0.25, 1.0);
  static constexpr Curve easeIn = Curve::cubic(0.42, 0.0, 1.0, 1.0);
  static constexpr Curve easeOut = Curve::cubic(0.0, 0.0, 0.58, 1.0);
  static constexpr Curve easeInOut = Curve::cubic(0.42, 0.0, 0.58, 1.0);
  static constexpr Curve easeInCubic = Curve::cubic(0.55, 0.055, 0.675, 0.19);
  static constexpr Curve easeOutCubic = Curve::cubic(0.215, 0.61, 0.355, 1.0);
  static constexpr Curve easeInOutCubic = Curve::cubic(0.645, 0.045, 0.355, 1.0);
  static constexpr Curve fastOutSlowIn = Curve::cubic(0.4, 0.0, 0.2, 1.0);
  static constexpr Curve linearToEaseOut = Curve::cubic(0.35, 0.91, 0.33, 0.97);
  static constexpr Curve easeInToLinear = Curve::cubic(0.67, 0.03, 0.65, 0.09);
  // Material 3's emphasized entry and exit.
  static constexpr Curve emphasizedDecelerate = Curve::cubic(0.05, 0.7, 0.1, 1.0);
  static constexpr Curve emphasizedAccelerate = Curve::cubic(0.3, 0.0, 0.8, 0.15);
  // 1 − (1 − t)²: fast at first, slowing to a stop.
  static constexpr Curve decelerate{Curve::Kind::decelerate};
};

}  // namespace zunt::toolkit
