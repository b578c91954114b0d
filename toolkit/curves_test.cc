#include "toolkit/curves.h"

#include <gtest/gtest.h>

namespace zunt::toolkit {
namespace {

// Reference values solved independently by bisection to 1e-12.
TEST(Curves, MatchTheirBezierDefinitions) {
  struct Case {
    const char* name;
    Curve curve;
    double expected[5];  // at t = 0.1, 0.25, 0.5, 0.75, 0.9
  };
  const Case cases[] = {
      {"ease out", Curves::easeOut, {0.160572154, 0.378138131, 0.684643187, 0.906535349, 0.98297339}},
      {"ease in-out", Curves::easeInOut, {0.019722454, 0.129161931, 0.5, 0.870838069, 0.980277546}},
      {"ease out cubic", Curves::easeOutCubic, {0.275686872, 0.600300053, 0.875094116, 0.976024024, 0.996626538}},
      {"ease in cubic", Curves::easeInCubic, {0.011625526, 0.038683339, 0.145268361, 0.446686031, 0.758315949}},
      {"fast out slow in", Curves::fastOutSlowIn, {0.025863015, 0.23658736, 0.775561311, 0.959367737, 0.994353929}},
      {"linear", Curves::linear, {0.1, 0.25, 0.5, 0.75, 0.9}},
      {"decelerate", Curves::decelerate, {0.19, 0.4375, 0.75, 0.9375, 0.99}},
  };
  const double at[] = {0.1, 0.25, 0.5, 0.75, 0.9};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(c.curve.transform(at[i]), c.expected[i], 1e-6) << "t = " << at[i];
  }
}

TEST(Curves, StartAtZeroEndAtOneAndClampOutside) {
  for (const Curve& curve : {Curves::linear, Curves::easeOutCubic, Curves::emphasizedDecelerate, Curves::decelerate}) {
    EXPECT_EQ(curve.transform(0.0), 0.0);
    EXPECT_EQ(curve.transform(1.0), 1.0);
    EXPECT_EQ(curve.transform(-0.5), 0.0);
    EXPECT_EQ(curve.transform(7.0), 1.0);
  }
}

// Control points near the ends make Newton's steps overshoot; the answer must still rise steadily.
TEST(Curves, SteepCurvesStayMonotonic) {
  for (const Curve& curve : {Curves::emphasizedDecelerate, Curves::linearToEaseOut, Curves::easeInToLinear}) {
    double previous = 0.0;
    for (int i = 1; i <= 1000; ++i) {
      const double v = curve.transform(i / 1000.0);
      ASSERT_GE(v, previous - 1e-9) << "at " << i / 1000.0;
      previous = v;
    }
  }
}

// A reversed animation retraces its curve: at the moment it has run for (1 − t) forwards it is
// where the forward run was at t.
TEST(Curves, FlippedRetracesTheCurve) {
  const Curve back = Curves::easeOut.flipped();
  for (double t : {0.0, 0.1, 0.5, 0.8, 1.0}) EXPECT_NEAR(back.transform(t), 1.0 - Curves::easeOut.transform(1.0 - t), 1e-12);
  EXPECT_NEAR(back.flipped().transform(0.3), Curves::easeOut.transform(0.3), 1e-12);
}

}  // namespace
}  // namespace zunt::toolkit
