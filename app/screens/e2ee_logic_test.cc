/*
 * Checks the encryption dialogs' plain rules by value, with no widget built: which typed text
 * confirms a recovery key, which text metrics go with a QR side, and how the approval buttons are
 * laid out.
 */
#include <gtest/gtest.h>

#include "screens/e2ee_screen.h"

namespace zunt::screens {
namespace {

TEST(RecoveryKeyConfirmed, OnlyTheLastGroupAsTyped) {
  const std::string key = "ZNT2-ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345";
  struct Case {
    const char* typed;
    bool confirms;
  };
  const Case cases[] = {
      {"2345", true},     {"  2345\t", true}, {"ZNT2", false}, {"2346", false},
      {"", false},        {"234", false},     {"23456", false}, {"ZNT2-ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345", false},
  };
  for (const auto& c : cases) {
    // Names the typed text in a failure, since all rows share one assertion.
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(recoveryKeyConfirmed(key, c.typed), c.confirms);
  }
  EXPECT_TRUE(recoveryKeyConfirmed("ZNT2-ABCD-EFGH", " efgh "));
  EXPECT_TRUE(recoveryKeyConfirmed("ABCD", "abcd")) << "a key without dash is its own last group";
}

TEST(PairCodeMetrics, BySide) {
  EXPECT_EQ(pairCodeMetrics(180).codeSize, 24);
  EXPECT_EQ(pairCodeMetrics(180).gap, 12);
  EXPECT_EQ(pairCodeMetrics(150).codeSize, 22);
  EXPECT_EQ(pairCodeMetrics(150).gap, 8);
}

TEST(ApprovalLayout, RowWhenWideColumnWhenNarrow) {
  struct Case {
    const char* name;
    std::vector<int> widths;
    int window;
    bool row;
    bool equal;
  };
  // Available: min(window - 128, 360).
  const Case cases[] = {
      {"wide window, short labels", {60, 70, 80}, 1000, true, true},
      {"equal shares do not fit, own widths do", {40, 40, 150}, 400, true, false},
      {"neither fits", {100, 100, 100}, 400, false, false},
      {"narrow window", {60, 70, 80}, 300, false, false},
      {"capped at 360", {125, 60, 60}, 2000, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A window of 400 leaves min(272, 360) = 272. Labels of 40, 40 and 150 would need 3 × 150 =
    // 450 for equal shares, but their sum of 230 fits, so they stay in a row.
    const ApprovalLayout layout = approvalLayout(c.widths, c.window);
    EXPECT_EQ(layout.row, c.row);
    EXPECT_EQ(layout.equalShares, c.equal);
  }
}

}  // namespace
}  // namespace zunt::screens
