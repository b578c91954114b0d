// What the expandable text of a message draws, decided without a display: the excerpt of a long
// text and the runs of the drawn text (search highlights, links). Positions are UTF-16 code units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/message_search.h"

namespace zunt::widgets {

// The excerpt of a long text (more than 1000 units or 20 lines), none for a short one: at most 600
// units and 12 lines, cut at the last white space when it lies past 70 % of the cut, never inside
// a character or a grapheme cluster (an emoji across the cut is left out whole), trailing white
// space removed.
std::optional<std::u16string> textExcerpt(std::u16string_view text);

struct TextRun {
  std::int32_t start = 0;
  std::int32_t end = 0;
  bool highlighted = false;
  // The whole link this run belongs to, when it is part of one.
  std::optional<state::TextRange> link;
};

// The runs of `drawnLength` units of a text, split at every search and link range; a run covered
// by a search range is highlighted, one covered by a link range belongs to that link.
std::vector<TextRun> textRuns(std::int32_t drawnLength, const std::vector<state::TextRange>& searchRanges,
                              const std::vector<state::TextRange>& linkRanges);

// Whether a long text is drawn whole: expanded by the user, or a search match ends beyond the
// excerpt.
bool drawnWhole(bool expandedByUser, const std::vector<state::TextRange>& searchRanges, std::int32_t excerptLength);

// The byte offset in `utf8` of every UTF-16 position 0..length (Pango counts bytes).
std::vector<std::int32_t> utf8Offsets(std::u16string_view text);

}  // namespace zunt::widgets
