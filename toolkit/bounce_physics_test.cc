#include "toolkit/bounce_physics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zunt::toolkit::bounce {
namespace {

TEST(BouncePhysics, DragSteps) {
  // A 600 px viewport over 1,000 px of content beyond it.
  constexpr double kMax = 1000, kView = 600;
  struct Case {
    const char* name;
    double offset, step, moved;
  };
  const double resisted = 10 * 0.52 * (1 - 100.0 / 600) * (1 - 100.0 / 600);
  const Case cases[] = {
      {"inside: in full", 500, 10, 10},
      {"100 px past the top, further: the base resistance", -100, -10, -resisted},
      {"100 px past the bottom, further: 0.7 times that", kMax + 100, 10, resisted * 0.7},
      {"back toward the content from past the top: in full", -100, 10, 10},
      {"back toward the content from past the bottom: in full", kMax + 100, -10, -10},
      {"at the bottom edge, further: resisted from no overscroll", kMax, 10, 10 * 0.52 * 0.7},
      {"crossing the top edge: in full up to it, resisted beyond", 4, -10, -(4 + 6 * 0.52)},
      {"a viewport's height past the edge: no further", -600, -10, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(dragStep(c.offset, c.step, kMax, kView), c.moved, 1e-9);
  }
  EXPECT_NEAR(dragStep(-100, -10, kMax, kView), -3.61, 0.005);
  EXPECT_NEAR(dragStep(kMax + 100, 10, kMax, kView), 2.53, 0.005);
  // A list shorter than its view (nothing to scroll) still moves past its top.
  EXPECT_LT(dragStep(0, -10, 0, kView), -5);
}

// Samples a release every frame until it rests; returns the positions.
std::vector<double> run(const Settle& s) {
  std::vector<double> out;
  double t = 0;
  for (; !s.done(t) && t < 60; t += 1.0 / 60) out.push_back(s.position(t));
  out.push_back(s.position(t));
  EXPECT_LT(t, 60) << "never came to rest";
  return out;
}

TEST(BouncePhysics, ReleasesReachTheEdgeWithoutCrossingIt) {
  struct Case {
    const char* name;
    double offset, velocity, edge;
  };
  const Case cases[] = {
      {"at rest past the top", -120, 0, 0},
      {"moving away past the top", -40, -900, 0},
      {"at rest past the bottom", 1080, 0, 1000},
      {"moving away past the bottom", 1010, 2500, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = run(Settle(c.offset, c.velocity, 1000));
    EXPECT_DOUBLE_EQ(path.back(), c.edge);
    for (double p : path) {
      if (c.edge == 0) EXPECT_LE(p, 0);
      else EXPECT_GE(p, c.edge);
    }
  }
}

TEST(BouncePhysics, FlingsGlideAndSpringBackFromAnEdge) {
  // Slow: stays put.
  EXPECT_TRUE(Settle(300, 40, 1000).done(0));
  EXPECT_DOUBLE_EQ(Settle(300, 40, 1000).position(1), 300);
  // Inside: decays to a stop short of the edge, travelling v0 / −ln 0.135 at most.
  {
    const Settle s(300, 600, 1000);
    const auto path = run(s);
    EXPECT_NEAR(path.back(), 300 + 600 / -std::log(0.135), 1);
    for (std::size_t i = 1; i < path.size(); ++i) EXPECT_GE(path[i], path[i - 1]);
    EXPECT_NEAR(s.velocity(1), 600 * 0.135, 1e-6);
  }
  // Fast toward the end: crosses it, springs back, rests on it; capped at 8,000 px/s.
  {
    const Settle s(900, 20000, 1000);
    const auto path = run(s);
    EXPECT_DOUBLE_EQ(path.back(), 1000);
    double furthest = 0;
    for (double p : path) furthest = std::max(furthest, p);
    EXPECT_GT(furthest, 1000);
    EXPECT_DOUBLE_EQ(s.velocity(0), 8000);
  }
}

}  // namespace
}  // namespace zunt::toolkit::bounce
