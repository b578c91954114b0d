#include "toolkit/bounce_physics.h"

#include <algorithm>
#include <cmath>

namespace zunt::toolkit::bounce {

namespace {

// ω = damping / (2 × mass); for a critically damped spring also √(stiffness / mass).
constexpr double kOmega = kDamping / (2 * kMass);
// Below these the content counts as resting on its edge.
constexpr double kRestDistance = 0.5;
constexpr double kRestVelocity = 5;
// A glide below this speed has stopped (less than half a pixel still to go).
constexpr double kGlideStop = 1;

double resistance(double overscroll, double viewport) {
  const double share = viewport > 0 ? std::min(overscroll / viewport, 1.0) : 1.0;
  return kResistance * (1 - share) * (1 - share);
}

// The first time the spring is at rest, scanning forward; the motion decays as e^(−ωt), so this is
// found within a few seconds.
double springRest(double x0, double v0) {
  const double b = v0 + kOmega * x0;
  for (double t = 0; t < 30; t += 1.0 / 240) {
    const double e = std::exp(-kOmega * t);
    if (std::abs((x0 + b * t) * e) < kRestDistance && std::abs((v0 - kOmega * b * t) * e) < kRestVelocity) return t;
  }
  return 30;
}

}  // namespace

double dragStep(double offset, double step, double maxOffset, double viewport) {
  if (step == 0) return 0;
  const double max = std::max(0.0, maxOffset);
  if (step < 0) {
    // Toward the start: back from past the end is in full; inside in full up to the start edge.
    if (offset > max) return step;
    const double inside = offset > 0 ? std::min(-step, offset) : 0;
    const double beyond = -step - inside;
    return -(inside + beyond * resistance(std::max(0.0, -offset), viewport));
  }
  if (offset < 0) return step;
  const double inside = offset < max ? std::min(step, max - offset) : 0;
  const double beyond = step - inside;
  double moved = inside + beyond * resistance(std::max(0.0, offset - max), viewport);
  if (offset >= max) moved *= kEndResistance;
  return moved;
}

Settle::Settle(double offset, double velocity, double maxOffset) : start_(offset) {
  const double max = std::max(0.0, maxOffset);
  if (offset < 0 || offset > max) {
    first_ = Phase::spring;
    edge_ = offset < 0 ? 0 : max;
    x0_ = offset - edge_;
    sv0_ = velocity;
    springEnd_ = springRest(x0_, sv0_);
    return;
  }
  if (std::abs(velocity) <= kMinFlingVelocity) return;  // stays where it is
  first_ = Phase::glide;
  v0_ = std::clamp(velocity, -kMaxFlingVelocity, kMaxFlingVelocity);
  const double decay = -std::log(kDecayPerSecond);
  glideEnd_ = std::log(std::abs(v0_) / kGlideStop) / decay;
  // Where the glide would cross an edge: start + v0 (1 − 0.135^t) / decay = edge.
  const double edge = v0_ > 0 ? max : 0;
  const double share = (edge - start_) * decay / v0_;
  if (share >= 0 && share < 1 - std::exp(-decay * glideEnd_)) {
    const double t = -std::log(1 - share) / decay;
    glideEnd_ = t;
    toSpring_ = true;
    edge_ = edge;
    x0_ = 0;
    sv0_ = v0_ * std::exp(-decay * t);
    springEnd_ = springRest(x0_, sv0_);
  }
}

double Settle::glideX(double t) const {
  const double decay = -std::log(kDecayPerSecond);
  return start_ + v0_ * (1 - std::exp(-decay * t)) / decay;
}

double Settle::springX(double t) const {
  if (t >= springEnd_) return 0;
  return (x0_ + (sv0_ + kOmega * x0_) * t) * std::exp(-kOmega * t);
}

double Settle::springV(double t) const {
  if (t >= springEnd_) return 0;
  return (sv0_ - kOmega * (sv0_ + kOmega * x0_) * t) * std::exp(-kOmega * t);
}

double Settle::position(double t) const {
  t = std::max(0.0, t);
  switch (first_) {
    case Phase::rest: return start_;
    case Phase::spring: return edge_ + springX(t);
    case Phase::glide:
      if (t < glideEnd_) return glideX(t);
      return toSpring_ ? edge_ + springX(t - glideEnd_) : glideX(glideEnd_);
  }
  return start_;
}

double Settle::velocity(double t) const {
  t = std::max(0.0, t);
  switch (first_) {
    case Phase::rest: return 0;
    case Phase::spring: return springV(t);
    case Phase::glide:
      if (t < glideEnd_) return v0_ * std::pow(kDecayPerSecond, t);
      return toSpring_ ? springV(t - glideEnd_) : 0;
  }
  return 0;
}

bool Settle::done(double t) const {
  switch (first_) {
    case Phase::rest: return true;
    case Phase::spring: return t >= springEnd_;
    case Phase::glide: return t >= glideEnd_ + (toSpring_ ? springEnd_ : 0);
  }
  return true;
}

}  // namespace zunt::toolkit::bounce
