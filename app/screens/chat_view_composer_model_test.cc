/*
 * Pins the composer's rules at their edges, using literal strings and counts and no display. The
 * control and Enter rules run as tables, one row per combination, while trimming, the limit and
 * the counter are checked on single values. The capitaliser test is the one where order matters,
 * since each call may spend the flag that the next one reads.
 */
#include "screens/chat_view_composer_model.h"

#include <gtest/gtest.h>

namespace zunt::screens {
namespace {

TEST(ComposerModel, ControlsFollowTextAndEdit) {
  struct Case {
    const char* name;
    const char* text;
    bool editing;
    bool attach, photo, mic, send, check;
  };
  const Case cases[] = {
      {"blank", "", false, true, true, true, false, false},
      {"text", "mot", false, true, false, false, true, false},
      {"editing", "mot", true, false, false, false, true, true},
      {"editing emptied", "", true, false, false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto k = composerControls(c.text, c.editing);
    EXPECT_EQ(k.attachEnabled, c.attach);
    EXPECT_EQ(k.photoShown, c.photo);
    EXPECT_EQ(k.micShown, c.mic);
    EXPECT_EQ(k.sendShown, c.send);
    EXPECT_EQ(k.sendIsCheck, c.check);
  }
}

TEST(ComposerModel, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trimComposerText(" \n mot \n "), "mot");
  EXPECT_EQ(trimComposerText(" \n\t \n"), "");
  // No-break, em and ideographic spaces go at the ends; the spaces between the words stay.
  EXPECT_EQ(trimComposerText("\u00A0\u2003bonjour à tous\u3000"), "bonjour à tous");
}

TEST(ComposerModel, CapitalisesOnlyTheFirstLetterOfAFreshField) {
  _FirstLetterCapitalizer cap;
  EXPECT_EQ(cap.apply("", ""), "");  // an empty result leaves the flag
  EXPECT_TRUE(cap.capitalizeNext);
  EXPECT_EQ(cap.apply("", "b"), "B");
  EXPECT_EQ(cap.apply("B", ""), "");
  EXPECT_EQ(cap.apply("", "b"), "b");  // emptied by hand: left as typed
  cap.capitalizeNext = true;          // after a send
  EXPECT_EQ(cap.apply("", "élan"), "Élan");
  cap.capitalizeNext = true;
  // The first grapheme is the thumb with its skin tone, which has no upper case, so the "o" after
  // it stays small.
  EXPECT_EQ(cap.apply("", "👍🏽ok"), "👍🏽ok");
  cap.capitalizeNext = true;
  EXPECT_EQ(cap.apply("x", "xy"), "xy");  // a field that held text is not armed
  EXPECT_FALSE(cap.capitalizeNext);
}

TEST(ComposerModel, LimitShortensTheInsertionOnly) {
  const _CharLimit limit;
  EXPECT_EQ(limit.admit(9000, std::string(2000, 'a')), std::string(1000, 'a'));
  // Room is 10000 - 9999 = 1 code point, so one four-byte emoji fits.
  EXPECT_EQ(limit.admit(9999, "😀😀"), "😀");  // code points, not bytes
  EXPECT_EQ(limit.admit(10000, "a"), std::nullopt);
  EXPECT_EQ(limit.admit(12000, "a"), std::nullopt);
  EXPECT_EQ(limit.admit(100, "abc"), "abc");
  EXPECT_TRUE(limit.allowsDeletion(10000));
  // Taking one character from a program-set 12000 leaves 11999, still above the limit, so it is
  // refused.
  EXPECT_FALSE(limit.allowsDeletion(11999));
}

TEST(ComposerModel, CounterAndItsColours) {
  EXPECT_EQ(counterText(999), std::nullopt);
  EXPECT_EQ(counterText(1000), "1000 / 10000");
  EXPECT_FALSE(counterAlarm(9499));
  EXPECT_TRUE(counterAlarm(9500));
}

TEST(ComposerModel, EnterRule) {
  struct Case {
    bool setting, shift, control, meta, sends;
  };
  // With the setting on only Shift prevents sending; with it off, Control or Meta is required.
  const Case cases[] = {
      {true, false, false, false, true},  {true, true, false, false, false}, {true, false, true, false, true},
      {true, false, false, true, true},   {false, false, false, false, false}, {false, true, false, false, false},
      {false, false, true, false, true},  {false, false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.setting << c.shift << c.control << c.meta);
    EXPECT_EQ(enterSends(c.setting, c.shift, c.control, c.meta), c.sends);
  }
}

}  // namespace
}  // namespace zunt::screens
