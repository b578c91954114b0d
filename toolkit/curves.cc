#include "toolkit/curves.h"

#include <algorithm>
#include <cmath>

namespace zunt::toolkit {

namespace {

// One coordinate of the Bézier with end points 0 and 1 and control values p1, p2, at parameter s.
double bezier(double p1, double p2, double s) {
  const double r = 1.0 - s;
  return 3.0 * p1 * r * r * s + 3.0 * p2 * r * s * s + s * s * s;
}

double bezierSlope(double p1, double p2, double s) {
  const double r = 1.0 - s;
  return 3.0 * p1 * r * r + 6.0 * (p2 - p1) * r * s + 3.0 * (1.0 - p2) * s * s;
}

}  // namespace

double Curve::transform(double t) const {
  t = std::clamp(t, 0.0, 1.0);
  return flipped_ ? 1.0 - plain(1.0 - t) : plain(t);
}

double Curve::plain(double t) const {
  switch (kind_) {
    case Kind::linear:
      return t;
    case Kind::decelerate:
      return 1.0 - (1.0 - t) * (1.0 - t);
    case Kind::cubic:
      break;
  }
  if (t == 0.0 || t == 1.0) return t;
  // Find the parameter whose x is t: Newton's steps from t, bisection when a step misbehaves.
  // x(s) is monotonic on [0, 1] because both control x values lie in [0, 1].
  double s = t;
  for (int i = 0; i < 8; ++i) {
    const double error = bezier(a_, c_, s) - t;
    if (std::abs(error) < 1e-7) return bezier(b_, d_, s);
    const double slope = bezierSlope(a_, c_, s);
    if (std::abs(slope) < 1e-6) break;
    const double next = s - error / slope;
    if (next < 0.0 || next > 1.0) break;
    s = next;
  }
  double lo = 0.0, hi = 1.0;
  s = t;
  for (int i = 0; i < 60; ++i) {
    const double x = bezier(a_, c_, s);
    if (std::abs(x - t) < 1e-9) break;
    (x < t ? lo : hi) = s;
    s = (lo + hi) / 2.0;
  }
  return bezier(b_, d_, s);
}

}  // namespace zunt::toolkit
