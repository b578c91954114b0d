/*
 * Checks the header arithmetic, the chip and pill tables and the pulse counter by calling the
 * plain functions, so no display is needed. Extents, text scales and labels are compared with
 * fixed expected values, while the crossfade is sampled along the collapse. The pulse test walks
 * one counter through starting, stopping and running out, so its steps depend on their order.
 */
#include "widgets/chat_list_parts_model.h"

#include <gtest/gtest.h>

namespace zunt::widgets {
namespace {

TEST(ChatListHeader, ExtentsAndTheDrawnHeight) {
  struct Case {
    double inset;
    bool winter;
    double min, max;
  };
  // An inset of 44 still gets the 60 px band, 44 + 60 = 104, because only insets above 44 take the
  // 52 px one; 50 gives 50 + 52 = 102.
  const Case cases[] = {{0, false, 60, 106}, {0, true, 60, 114}, {50, false, 102, 148}, {50, true, 102, 156},
                        {44, false, 104, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "inset " << c.inset << (c.winter ? " winter" : ""));
    EXPECT_EQ(headerMinExtent(c.inset), c.min);
    EXPECT_EQ(headerMaxExtent(c.inset, c.winter), c.max);
  }
  // Scrolled 20 px: 20 px shorter; past the top or far down, the extents themselves.
  EXPECT_EQ(headerDrawnHeight(0, false, 20), 86);
  EXPECT_EQ(headerDrawnHeight(0, false, -80), 106);
  EXPECT_EQ(headerDrawnHeight(0, false, 5000), 60);
}

TEST(ChatListHeader, TextScaleHeldToEachPartsLimit) {
  struct Case {
    const char* name;
    int xftDpi;
    double header, pills;
  };
  // 113 * 1024 + 256 is 113.25 dpi, a scale of about 1.18: the header is held to 1.15 while the
  // pills, limited at 1.2, take it unchanged.
  const Case cases[] = {
      {"unset", -1, 1, 1},
      {"96 dpi", 96 * 1024, 1, 1},
      {"small text", 84 * 1024, 0.875, 0.875},
      {"an eighth larger", 108 * 1024, 1.125, 1.125},
      {"between both limits", 113 * 1024 + 256, 1.15, 113.25 / 96},
      {"large text (1.25)", 120 * 1024, 1.15, 1.2},
      {"twice", 192 * 1024, 1.15, 1.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double scale = textScaleOfResolution(c.xftDpi);
    EXPECT_NEAR(limitedTextScale(scale, kHeaderMaxTextScale), c.header, 1e-9);
    EXPECT_NEAR(limitedTextScale(scale, kPillsMaxTextScale), c.pills, 1e-9);
  }
}

TEST(ChatListHeader, TitlesCrossFade) {
  // t = 0.625: the large title is gone; between 0.55 and 0.625 both show faintly; at 1 the small one.
  const auto at = [](double t) { return headerLook(t * 46, false); };
  EXPECT_EQ(at(0).largeOpacity, 1);
  EXPECT_EQ(at(0).smallOpacity, 0);
  // 1 - 1.6 * 0.625 is zero on paper, but t went through a multiplication and a division by 46, so
  // a tolerance absorbs the rounding.
  EXPECT_NEAR(at(0.625).largeOpacity, 0, 1e-12);
  EXPECT_EQ(at(0.55).smallOpacity, 0);
  // At 0.6 the large title is at 1 - 0.96 = 0.04 and the small one at 0.05 / 0.45, about 0.11.
  const auto mid = at(0.6);
  EXPECT_GT(mid.largeOpacity, 0);
  EXPECT_GT(mid.smallOpacity, 0);
  EXPECT_LT(mid.largeOpacity, 0.1);
  EXPECT_LT(mid.smallOpacity, 0.15);
  EXPECT_NEAR(at(1).smallOpacity, 1, 1e-12);
  EXPECT_EQ(at(2).largeOpacity, 0);
  // 27 is half of winter's 54 px band, so t is 0.5.
  EXPECT_NEAR(headerLook(27, true).veil, 0.72 * 0.5, 1e-12);
  EXPECT_EQ(headerLook(27, false).veil, 0);
}

TEST(ChatListParts, ChipCountsAndSelectionPills) {
  EXPECT_EQ(chatFilterCount(state::ChatFilter::unread, 0), "");
  EXPECT_EQ(chatFilterCount(state::ChatFilter::unread, 12), "12");
  EXPECT_EQ(chatFilterCount(state::ChatFilter::all, 12), "");
  EXPECT_EQ(chatFilterName(state::ChatFilter::favorites), "favorites");

  const auto pills = chatSelectionPills(false);
  ASSERT_EQ(pills.size(), 3u);
  EXPECT_EQ(pills[0].key, "select-archive");
  EXPECT_EQ(pills[1].key, "select-read");
  EXPECT_FALSE(pills[1].enabled) << "the read pill stays, inert, without a read action";
  EXPECT_TRUE(pills[2].danger);
  EXPECT_EQ(pills[2].label, "delete");
  EXPECT_TRUE(chatSelectionPills(true)[1].enabled);
}

TEST(AttentionPulse, CountsAtMostSixRunsInItsLife) {
  PulseCount pulse(6);
  ASSERT_TRUE(pulse.start(true, true));
  EXPECT_FALSE(pulse.start(true, true)) << "one run at a time";
  EXPECT_TRUE(pulse.completed(true, true));
  EXPECT_TRUE(pulse.completed(true, true));
  // Turned off mid-run: stops, uncounted.
  pulse.stop();
  EXPECT_FALSE(pulse.running());
  EXPECT_EQ(pulse.count(), 2);
  // Back on: resumes its count and stops after six in all.
  ASSERT_TRUE(pulse.start(true, true));
  // Two runs are already counted and one is under way: completions 3, 4 and 5 each start another,
  // and the sixth returns false, so four runs end here.
  int runs = 1;
  while (pulse.completed(true, true)) ++runs;
  EXPECT_EQ(pulse.count(), 6);
  EXPECT_EQ(runs, 4);
  EXPECT_FALSE(pulse.start(true, true)) << "never again";

  PulseCount still(6);
  EXPECT_FALSE(still.start(true, false)) << "none without animations";
  EXPECT_FALSE(still.start(false, true));

  EXPECT_DOUBLE_EQ(pulseScale(0), 1);
  EXPECT_DOUBLE_EQ(pulseScale(0.5), 1.07);
  EXPECT_DOUBLE_EQ(haloAlpha(1), 0);
}

}  // namespace
}  // namespace zunt::widgets
