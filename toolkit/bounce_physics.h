// The physics of a list that can be dragged past its edges and springs back: how far a drag step
// moves the content, and where the content goes after it is let go of. Plain numbers in list
// offsets (0 at the start edge, `maxOffset` at the end edge), no widgets, so every figure can be
// checked without a display.
//
// A drag step moves the offset in full inside the content. A step that takes it further past an
// edge moves it by step × 0.52 × (1 − min(o / V, 1))², o being the overscroll before the step and V
// the viewport's height, so the content resists more the further it is pulled; a step back toward
// the content is applied in full. Past the end edge the list is stiffer still: a step toward the
// end while the offset is at or past the maximum moves 0.7 times as far.
//
// Let go of in overscroll, the content returns to its edge on a critically damped spring (mass
// 0.5, stiffness 260, damping 2 × √(0.5 × 260)), which never swings past the edge when it starts at
// rest or moving away from it. Let go of inside the content faster than 50 px/s (at most 8,000), it
// glides on with a velocity v(t) = v0 · 0.135^t and hands over to the same spring where it crosses
// an edge.
#pragma once

namespace zunt::toolkit::bounce {

inline constexpr double kMass = 0.5;
inline constexpr double kStiffness = 260;
// 2 × √(mass × stiffness): a damping ratio of exactly 1.
inline constexpr double kDamping = 22.80350850198276;
inline constexpr double kResistance = 0.52;
inline constexpr double kEndResistance = 0.7;
inline constexpr double kMinFlingVelocity = 50;
inline constexpr double kMaxFlingVelocity = 8000;
// The share of a glide's velocity left after one second.
inline constexpr double kDecayPerSecond = 0.135;

// How far the offset moves for a drag step of `step` (positive: toward the end) taken at `offset`.
double dragStep(double offset, double step, double maxOffset, double viewport);

// Where the content goes after a release at `offset` with `velocity` (offset units per second,
// positive toward the end). Times in seconds from the release.
class Settle {
 public:
  Settle(double offset, double velocity, double maxOffset);

  double position(double t) const;
  double velocity(double t) const;
  // At rest: the position no longer changes.
  bool done(double t) const;

 private:
  enum class Phase { rest, glide, spring };
  // The spring's displacement from `edge_` and its velocity, `t` seconds after it took over.
  double springX(double t) const;
  double springV(double t) const;
  double glideX(double t) const;

  Phase first_ = Phase::rest;
  double start_ = 0;     // offset at the release
  double v0_ = 0;        // velocity at the release (glide) or at the spring's start
  double glideEnd_ = 0;  // when the glide stops or the spring takes over
  bool toSpring_ = false;
  double edge_ = 0;
  double x0_ = 0;  // spring displacement at its start
  double sv0_ = 0; // spring velocity at its start
  double springEnd_ = 0;
};

}  // namespace zunt::toolkit::bounce
