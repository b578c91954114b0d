/*
 * Pure functions over UTF-16 units, keeping nothing between calls. textExcerpt shortens a long
 * text, drawnWhole chooses between that excerpt and the whole text, and textRuns slices whichever
 * is drawn at the edges of the search and link ranges. utf8Offsets then turns those unit positions
 * into byte positions. An excerpt is a prefix of its text, so ranges computed on the whole text
 * hold for it without shifting.
 */
#include "widgets/expandable_text_model.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>

namespace zunt::widgets {

namespace {

// Both limits are inclusive: 1000 units on 20 lines is still a short text.
constexpr std::size_t kShortUnits = 1000;
constexpr std::size_t kShortLines = 20;
constexpr std::size_t kExcerptUnits = 600;
constexpr int kExcerptNewlines = 12;

// u_isWhitespace leaves out the no-break spaces, so U+00A0 and U+202F are added by hand.
bool whiteSpace(char16_t c) { return u_isWhitespace(c) || c == 0xA0 || c == 0x202F; }

// The last grapheme-cluster boundary at or before `cut`.
std::size_t clusterBoundary(std::u16string_view text, std::size_t cut) {
  if (cut == 0 || cut >= text.size()) return cut;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return cut;
  // This aliases the caller's units without copying them, and the iterator refers to `source`, so
  // both must live until the last call on `clusters`.
  const icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
  clusters->setText(source);
  if (clusters->isBoundary(static_cast<int32_t>(cut))) return cut;
  const int32_t before = clusters->preceding(static_cast<int32_t>(cut));
  return before == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(before);
}

}  // namespace

std::optional<std::u16string> textExcerpt(std::u16string_view text) {
  // Counts newlines plus one, so a final newline adds an empty last line.
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\n')) + 1;
  if (text.size() <= kShortUnits && lines <= kShortLines) return std::nullopt;
  // A text can be long by its lines alone: 21 lines of five letters are only 125 units.
  const std::size_t limit = std::min(kExcerptUnits, text.size());
  std::size_t cut = limit;
  int newlines = 0;
  for (std::size_t i = 0; i < limit; ++i) {
    // Cutting before the twelfth newline leaves twelve lines and eleven newlines.
    if (text[i] == u'\n' && ++newlines == kExcerptNewlines) {
      cut = i;
      break;
    }
  }
  // Starts at the cut itself, so a word ending exactly there stays whole; the min keeps the index
  // valid when the cut is the text's end. Only the nearest blank counts: with a cut of 600, one at
  // 500 passes the 420 mark and becomes the cut, while one at 400 leaves 600.
  for (std::size_t i = std::min(cut, text.size() - 1) + 1; i-- > 0;) {
    if (whiteSpace(text[i])) {
      if (static_cast<double>(i) > 0.7 * static_cast<double>(cut)) cut = i;
      break;
    }
  }
  // Steps off a split surrogate pair before asking ICU, since clusterBoundary returns the cut
  // unchanged when ICU fails.
  if (cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
  cut = clusterBoundary(text, cut);
  while (cut > 0 && whiteSpace(text[cut - 1])) --cut;
  return std::u16string(text.substr(0, cut));
}

std::vector<TextRun> textRuns(std::int32_t length, const std::vector<state::TextRange>& searchRanges,
                              const std::vector<state::TextRange>& linkRanges) {
  // Each range edge becomes a bound, so a run lies either wholly inside a range or wholly outside
  // it. Removing duplicates prevents empty runs, and a length of 0 yields no run.
  std::vector<std::int32_t> bounds{0, length};
  for (const auto* ranges : {&searchRanges, &linkRanges})
    for (const auto& [start, end] : *ranges)
      if (start < length) {
        bounds.push_back(std::clamp(start, 0, length));
        bounds.push_back(std::clamp(end, 0, length));
      }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  std::vector<TextRun> runs;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    TextRun run{bounds[i], bounds[i + 1], false, std::nullopt};
    for (const auto& [start, end] : searchRanges) run.highlighted = run.highlighted || (start <= run.start && end >= run.end);
    // The run carries the full link range, even where the drawn text stops inside it. If links
    // overlap, the last one wins.
    for (const auto& link : linkRanges)
      if (link.first <= run.start && link.second >= run.end) run.link = link;
    runs.push_back(run);
  }
  return runs;
}

// A match ending exactly at the excerpt's length is still visible, hence the strict comparison.
bool drawnWhole(bool expandedByUser, const std::vector<state::TextRange>& searchRanges, std::int32_t excerptLength) {
  return expandedByUser || std::any_of(searchRanges.begin(), searchRanges.end(),
                                       [&](const state::TextRange& r) { return r.second > excerptLength; });
}

std::vector<std::int32_t> utf8Offsets(std::u16string_view text) {
  // The extra entry holds the total byte count, so a range end equal to the length can be looked
  // up too.
  std::vector<std::int32_t> offsets(text.size() + 1, 0);
  std::int32_t bytes = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    offsets[i] = bytes;
    const char16_t c = text[i];
    // Surrogates are taken to come in complete pairs. The second unit of a pair maps to the byte
    // after the character, never into its middle.
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xD800 && c <= 0xDBFF) bytes += 4;  // the pair's four bytes, counted at its first unit
    else if (c >= 0xDC00 && c <= 0xDFFF) bytes += 0;
    else bytes += 3;
  }
  offsets[text.size()] = bytes;
  return offsets;
}

}  // namespace zunt::widgets
