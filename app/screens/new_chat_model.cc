/*
 * Turns the contacts into the flat list of lines of the new-chat page and answers the letter index
 * beside it. NewChatContacts keeps each contact's folded names and bucket; newChatLines filters
 * those entries by a query folded the same way and lays them out as titled cards. Each line
 * carries its height, so letterOffset finds a scroll position by summing them, while LetterGesture
 * turns a pointer position into a letter.
 */
#include "screens/new_chat_model.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "state/message_search.h"

namespace zunt::screens {

namespace {

// The result is a view into `text` and must not outlive it; blank input gives an empty view.
std::string_view trimmed(std::string_view text) {
  const auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

// Folding turns no-break spaces into blanks: trimmed again after it.
std::string foldedTrimmed(std::string_view text) { return std::string(trimmed(state::foldForSearch(trimmed(text)))); }

// The length in bytes of the first user-perceived character of a UTF-8 text.
std::size_t firstGrapheme(const std::string& text) {
  // An ASCII second byte means that the first character is a single byte, so "ab" gives 1 without
  // ICU. An "a" followed by a combining accent goes on and gives 3.
  if (text.size() < 2 || static_cast<unsigned char>(text[1]) < 0x80) return std::min<std::size_t>(text.size(), 1);
  UErrorCode status = U_ZERO_ERROR;
  // Made once per thread and reused; each call sets its own text before asking for a boundary.
  static thread_local std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (!clusters) return 1;
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  clusters->setText(unicode);
  // The boundary counts UTF-16 units, so the prefix is converted back to UTF-8 to get its length
  // in bytes.
  const std::int32_t end = clusters->following(0);
  std::string first;
  unicode.tempSubString(0, end == icu::BreakIterator::DONE ? unicode.length() : end).toUTF8String(first);
  return first.size();
}

// Expects folded text: "anna" gives 'A', while an empty name, a digit or a letter that still
// carries a combining mark gives '#'.
char bucketOfFolded(const std::string& folded) {
  if (folded.empty()) return '#';
  const char c = folded[0];
  if (c < 'a' || c > 'z' || firstGrapheme(folded) != 1) return '#';
  return static_cast<char>(c - 'a' + 'A');
}

// Marks the lines from `from` to the present end as one card, so it must run before the next title
// is added. A single row becomes both first and last.
void addCard(std::vector<NewChatLine>& lines, std::size_t from) {
  if (from >= lines.size()) return;
  lines[from].first = true;
  lines.back().last = true;
}

}  // namespace

NewChatHeights newChatHeights(double textScale) {
  const auto scaled = [textScale](double size) { return size * textScale; };
  NewChatHeights heights;
  // At scale 1 the sum is 20.8 + 18.2 + 18 = 57, so the minimum of 62 applies; at 1.5 it is 76.5
  // and the row grows.
  heights.row = std::max(62.0, 1.3 * scaled(16) + 1.3 * scaled(14) + 18);
  heights.title = 1.4 * scaled(15) + 30;
  return heights;
}

std::string contactBucket(std::string_view displayName) {
  return std::string(1, bucketOfFolded(foldedTrimmed(displayName)));
}

// Folds like the names do, without which the substring search would miss matches. Blank input
// becomes empty, which newChatLines takes as no search.
std::string newChatQuery(std::string_view text) { return foldedTrimmed(text); }

// Folding is done again only for contacts that are new or whose name or username changed; the
// others move their kept entry over.
void NewChatContacts::update(const std::vector<api::UserInfo>& sorted) {
  std::unordered_map<std::int64_t, Kept> kept;
  kept.reserve(sorted.size());
  entries_.clear();
  entries_.reserve(sorted.size());
  for (const api::UserInfo& user : sorted) {
    auto old = kept_.find(user.id);
    Kept k;
    if (old != kept_.end() && old->second.name == user.displayName && old->second.username == user.username) {
      k = std::move(old->second);
    } else {
      k.name = user.displayName;
      k.username = user.username;
      k.entry.id = user.id;
      k.entry.folded = foldedTrimmed(user.displayName);
      k.entry.foldedUser = state::foldForSearch(user.username);
      k.entry.bucket = bucketOfFolded(k.entry.folded);
    }
    // The entry is copied before `k` is moved into the map on the next line.
    entries_.push_back(k.entry);
    kept.emplace(user.id, std::move(k));
  }
  // Replacing the whole map drops the contacts that are no longer in the list.
  kept_ = std::move(kept);
  // Stable, so contacts with equal folded names keep the order they came in.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.folded < b.folded; });
}

// `query` must come from newChatQuery. Without one, the actions and frequent contacts precede the
// contacts, which are split by letter from kIndexFrom on; a search gives a single card of matches.
std::vector<NewChatLine> newChatLines(const NewChatContacts& contacts, const std::vector<std::int64_t>& frequent,
                                      const std::string& query, const NewChatHeights& heights) {
  const bool searching = !query.empty();
  std::vector<const NewChatContacts::Entry*> shown;
  shown.reserve(contacts.entries().size());
  for (const auto& entry : contacts.entries()) {
    if (searching && entry.folded.find(query) == std::string::npos &&
        entry.foldedUser.find(query) == std::string::npos)
      continue;
    shown.push_back(&entry);
  }
  std::vector<NewChatLine> lines;
  lines.reserve(shown.size() + (searching ? 2 : 40 + frequent.size()));
  const auto title = [&](std::string key, std::string text, std::optional<char> letter = std::nullopt) {
    lines.push_back({heights.title, NewChatLine::Kind::title, std::move(key), std::move(text), letter});
  };
  const auto row = [&](NewChatLine::Kind kind, std::string key, std::string text, std::int64_t userId) {
    lines.push_back({heights.row, kind, std::move(key), std::move(text), std::nullopt, userId});
  };
  if (!searching) {
    const std::size_t from = lines.size();
    row(NewChatLine::Kind::action, "action-new_group", "new_group", 0);
    row(NewChatLine::Kind::action, "action-new_contact", "new_contact", 0);
    addCard(lines, from);
    if (!frequent.empty()) {
      title("title-frequent", "frequent_contacts");
      const std::size_t first = lines.size();
      // A frequent contact also appears in the main list, so its key has a prefix of its own to
      // stay distinct.
      for (const std::int64_t id : frequent)
        row(NewChatLine::Kind::contact, "frequent-" + std::to_string(id), {}, id);
      addCard(lines, first);
    }
    if (!shown.empty()) title("title-contacts", "contacts_on_talvo");
  }
  if (!searching && shown.size() >= kIndexFrom) {
    std::array<std::vector<const NewChatContacts::Entry*>, kAlphabetSize> buckets;
    for (const auto* entry : shown) {
      // A bucket that kAlphabet does not hold falls into the last place. Inside a bucket the
      // sorted order is kept.
      const auto at = kAlphabet.find(entry->bucket);
      buckets[at == std::string_view::npos ? kAlphabetSize - 1 : at].push_back(entry);
    }
    for (int i = 0; i < kAlphabetSize; ++i) {
      if (buckets[i].empty()) continue;
      const char letter = kAlphabet[i];
      title(std::string("letter-") + letter, std::string(1, letter), letter);
      const std::size_t first = lines.size();
      for (const auto* entry : buckets[i])
        row(NewChatLine::Kind::contact, "contact-" + std::to_string(entry->id), {}, entry->id);
      addCard(lines, first);
    }
  } else if (!shown.empty()) {
    const std::size_t first = lines.size();
    for (const auto* entry : shown) row(NewChatLine::Kind::contact, "contact-" + std::to_string(entry->id), {}, entry->id);
    addCard(lines, first);
  }
  // Without a search the action rows stay above this line.
  if (shown.empty())
    lines.push_back({kEmptyLineHeight, NewChatLine::Kind::empty, "empty", searching ? "no_results" : "no_contacts"});
  return lines;
}

bool hasLetterIndex(const std::vector<NewChatLine>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const NewChatLine& line) { return line.letter.has_value(); });
}

// Gives the top of the first lettered title at or after `letter` in kAlphabet, or of the last one
// if none follows; 0 without letters. At text scale 1 and with no frequent contacts, two rows of
// 62 and a title of 51 put the first letter at 175.
double letterOffset(const std::vector<NewChatLine>& lines, char letter) {
  const auto wanted = kAlphabet.find(letter);
  const std::size_t a = wanted == std::string_view::npos ? kAlphabetSize - 1 : wanted;
  double sum = 0;
  double target = 0;
  for (const NewChatLine& line : lines) {
    if (line.letter) {
      const auto at = kAlphabet.find(*line.letter);
      // Set before the test, so that the last title passed remains the answer when the loop runs
      // out.
      target = sum;
      if (at != std::string_view::npos && at >= a) break;
    }
    sum += line.height;
  }
  return target;
}

// Positions above or below the strip give the first or last cell, and a strip without height gives
// 0 instead of a division by zero.
int letterCell(double y, double height) {
  if (height <= 0) return 0;
  const double cell = std::floor(y / height * kAlphabetSize);
  // Clamped while still a double, so a far-off position cannot overflow the int.
  return static_cast<int>(std::clamp(cell, 0.0, static_cast<double>(kAlphabetSize - 1)));
}

// Four fifths of a cell's height, at most 11, so the letters shrink with a low strip.
double letterFontSize(double height) { return std::min(11.0, height / kAlphabetSize * 0.8); }

// Gives a letter only when the pointer enters another cell, so moves within one cell do not repeat
// the jump.
std::optional<char> LetterGesture::at(double y, double height) {
  const int cell = letterCell(y, height);
  if (last_ == cell) return std::nullopt;
  last_ = cell;
  return kAlphabet[static_cast<std::size_t>(cell)];
}

}  // namespace zunt::screens
