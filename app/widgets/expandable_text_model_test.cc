/*
 * Checks the text model on literal strings and ranges, with no display: where excerpts are cut,
 * how ranges split a text into runs, when the whole text is drawn and how units map to bytes. It
 * also checks the icon and accent that alertLook picks. The larger tests walk a table of cases,
 * naming the current one in each failure.
 */
#include "widgets/expandable_text_model.h"

#include <gtest/gtest.h>

#include "widgets/message_cards_model.h"

namespace zunt::widgets {
namespace {

// No newline follows the last line, so `count` is the exact number of lines; with the default word
// each line but the last takes six units.
std::u16string lines(int count, std::u16string_view line = u"ligne") {
  std::u16string out;
  for (int i = 0; i < count; ++i) out += std::u16string(line) + (i + 1 < count ? u"\n" : u"");
  return out;
}

// The single blank is the only place where the excerpt could move its cut.
std::u16string withBlankAt(std::size_t position, std::size_t length) {
  std::u16string text(length, u'x');
  text[position] = u' ';
  return text;
}

TEST(Excerpt, ShortTextsAndCuts) {
  struct Case {
    const char* name;
    std::u16string text;
    std::optional<std::size_t> cut;  // none: short
  };
  // Meets both limits at once: 961 units plus 20 letters and 19 newlines make 1000, and the long
  // prefix joins the first of the 20 lines.
  const std::u16string thousand = std::u16string(961, u'y') + lines(20, u"x");
  // The emoji's two units sit at 599 and 600, so a cut at 600 would split the pair.
  std::u16string emoji(599, u'a');
  emoji += u"😀" + std::u16string(1000, u'b');
  // The cluster fills units 597 to 604. A cut at 600 falls right after the first joiner, where no
  // surrogate pair is split, so only the grapheme step can move it back to 597.
  std::u16string family(597, u'a');  // a family emoji (three people joined) across 600
  family += u"👨\u200D👩\u200D👧" + std::u16string(1000, u'b');
  // Twelve lines of five letters and the eleven newlines between them give the 71 units of the two
  // line cases.
  const Case cases[] = {
      {"1000 units and 20 lines", thousand, std::nullopt},
      {"1001 units", thousand + u"y", 600},
      {"21 lines", lines(21), 5 * 12 + 11},
      {"30 short lines keep 12", lines(30), 5 * 12 + 11},
      {"one long word", std::u16string(5000, u'x'), 600},
      {"blank at 500", withBlankAt(500, 2000), 500},
      {"blank at 400", withBlankAt(400, 2000), 600},
      {"emoji across the cut", emoji, 599},
      {"joined emoji across the cut", family, 597},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto excerpt = textExcerpt(c.text);
    // An assertion, not an expectation: the next line dereferences the excerpt whenever a cut is
    // given.
    ASSERT_EQ(excerpt.has_value(), c.cut.has_value());
    if (c.cut) EXPECT_EQ(*excerpt, c.text.substr(0, *c.cut));
  }
}

TEST(TextRuns, HighlightsAndLinksSplitTheText) {
  // "voir https://x.org/a et" with a search match on "x.org/a et".
  const std::vector<state::TextRange> search{{13, 23}}, links{{5, 20}};
  // The bounds 0, 5, 13, 20 and 23 give four runs: plain, link, link with match, match.
  const auto runs = textRuns(23, search, links);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_FALSE(runs[0].highlighted);
  EXPECT_FALSE(runs[0].link);
  EXPECT_EQ(runs[1].start, 5);  // the link's part outside the match: underlined only
  EXPECT_FALSE(runs[1].highlighted);
  EXPECT_EQ(runs[1].link, links[0]);
  EXPECT_EQ(runs[2].start, 13);  // inside both
  EXPECT_TRUE(runs[2].highlighted);
  EXPECT_EQ(runs[2].link, links[0]);
  EXPECT_TRUE(runs[3].highlighted);  // the match after the link
  EXPECT_FALSE(runs[3].link);
  // A match beyond the drawn text adds no run; one beyond the excerpt draws the text whole.
  EXPECT_EQ(textRuns(10, {{12, 14}}, {}).size(), 1u);
  // The first match ends ten units past the 600 drawn ones; the second lies well inside them.
  EXPECT_TRUE(drawnWhole(false, {{590, 610}}, 600));
  EXPECT_FALSE(drawnWhole(false, {{10, 12}}, 600));
}

// In these cases "recovered" gives the same icon whatever the kind, and an empty state gives the
// same look as "info" for the failover kind. The blue and green accents change with the theme,
// while both "alert" rows expect one orange.
TEST(AlertLook, IconAndAccentByStateAndKind) {
  struct Case {
    const char* name;
    const char* kind;
    const char* state;
    bool dark;
    AlertLook look;
  };
  const Case cases[] = {
      {"failover alert", "failover", "alert", true, {"swap_horiz", 0xFFD9822B}},
      {"other alert", "report", "alert", false, {"warning_amber", 0xFFD9822B}},
      {"failover info, dark", "failover", "info", true, {"info_outline", 0xFF6AA8E8}},
      {"failover info, light", "failover", "info", false, {"info_outline", 0xFF1B6FB5}},
      {"no state is info", "failover", "", false, {"info_outline", 0xFF1B6FB5}},
      {"recovered, dark", "failover", "recovered", true, {"check_circle_outline", 0xFF3DDC84}},
      {"recovered, light", "", "recovered", false, {"check_circle_outline", 0xFF1B873F}},
      {"report", "report", "info", true, {"flag_outlined", 0xFF6AA8E8}},
      {"welcome", "welcome", "info", true, {"dns", 0xFF6AA8E8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh alert for each case, with only the two fields that the table varies.
    api::AdminAlert alert;
    alert.kind = c.kind;
    alert.state = c.state;
    EXPECT_EQ(alertLook(alert, c.dark), c.look);
  }
}

TEST(Utf8Offsets, CountBytesOfEveryUnit) {
  // Five units give six offsets. The é takes two bytes, the emoji's four are counted at its first
  // unit, so its second unit and the "b" both map to 7, and 8 is the total.
  EXPECT_EQ(utf8Offsets(u"aé😀b"), (std::vector<std::int32_t>{0, 1, 3, 7, 7, 8}));
}

}  // namespace
}  // namespace zunt::widgets
