/*
 * Finds a query in message texts by folding both to one plain form, searching the folded units,
 * then mapping each match back to UTF-16 positions in the original text. A message search reads
 * folded bodies from a cache keyed by message id and folds again with positions just for the hits
 * it returns. Both foldings run the same template, so an offset found in one holds in the other.
 * Ranges within a single text are found without the cache. The cache lives for the whole process
 * and has no lock, so callers must stay on the main loop.
 */
#include "state/message_search.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <mutex>
#include <memory>

namespace zunt::state {

namespace {

bool combiningMark(char16_t c) { return c >= 0x300 && c <= 0x36F; }
bool surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool lowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// White space as the interface's texts count it (trimming, runs in excerpts).
bool whiteSpace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
         c == 0xFEFF;
}

// Returns a view into the caller's storage, empty when the text is all white space.
std::u16string_view trimmed(std::u16string_view text) {
  while (!text.empty() && whiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && whiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

// What one code unit outside ASCII and the surrogates becomes: lower-cased as one character by the
// root locale's mapping, then through the table of letters spelt out. Worked out once for every
// unit: folding is on the path of every search.
struct Replacement {
  std::array<char16_t, 3> units{};
  std::uint8_t length = 0;
};

std::u16string_view spelledOut(char16_t c) {
  switch (c) {
    case u'à': case u'á': case u'â': case u'ã': case u'ä': case u'å': return u"a";
    case u'æ': return u"ae";
    case u'ç': return u"c";
    case u'è': case u'é': case u'ê': case u'ë': return u"e";
    case u'ì': case u'í': case u'î': case u'ï': return u"i";
    case u'ñ': return u"n";
    case u'ò': case u'ó': case u'ô': case u'õ': case u'ö': case u'ø': return u"o";
    case u'œ': return u"oe";
    case u'ù': case u'ú': case u'û': case u'ü': return u"u";
    case u'ý': case u'ÿ': return u"y";
    case u'ß': return u"ss";
    case u'\u2019': return u"'";
    default: return {};
  }
}

// Built on the first call and never freed, so the reference stays valid until the process exits.
// ASCII and surrogate entries keep length 0, which would make a unit vanish: `foldInto` must deal
// with both before it looks here.
const std::array<Replacement, 0x10000>& replacements() {
  static const auto* table = [] {
    auto* out = new std::array<Replacement, 0x10000>();
    for (std::uint32_t c = 0x80; c < 0x10000; ++c) {
      if (surrogate(static_cast<char16_t>(c))) continue;
      const char16_t source = static_cast<char16_t>(c);
      char16_t lowered[8];
      UErrorCode status = U_ZERO_ERROR;
      const int32_t length = u_strToLower(lowered, 8, &source, 1, "", &status);
      // More than three units would not fit `Replacement::units`; such a result, like a failed
      // mapping, leaves the character as it was.
      std::u16string_view result(lowered, U_SUCCESS(status) && length <= 3 ? static_cast<std::size_t>(length) : 0);
      if (result.empty()) result = std::u16string_view(&source, 1);
      // The spelling table is keyed by lower-case letters, so it comes after the mapping: "Œ"
      // becomes "œ", then "oe". A mapping to several units skips it.
      if (result.size() == 1)
        if (const std::u16string_view spelled = spelledOut(result.front()); !spelled.empty()) result = spelled;
      Replacement& r = (*out)[c];
      r.length = static_cast<std::uint8_t>(result.size());
      std::copy(result.begin(), result.end(), r.units.begin());
    }
    return out;
  }();
  return *table;
}

// Appends the folded text to `out`. With `kPositions`, `sources` must not be null and gains one
// index per unit written, so the two stay parallel as long as both start empty. Without it, the
// bookkeeping is compiled out and `sources` is never touched.
template <bool kPositions>
void foldInto(std::u16string_view text, std::u16string& out, std::vector<std::int32_t>* sources) {
  const auto& table = replacements();
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const auto put = [&](char16_t unit) {
      out.push_back(unit);
      if constexpr (kPositions) sources->push_back(static_cast<std::int32_t>(i));
    };
    if (c < 0x80) {
      if (c == u'\t' || c == u'\n' || c == u'\r') put(u' ');
      else put(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
    } else if (combiningMark(c)) {
      // A dropped mark leaves neither a unit nor a source behind, which is why `sourceRange` has
      // to reach past it by itself.
      continue;
    } else if (c == 0xA0 || c == 0x202F) {
      put(u' ');
    } else if (surrogate(c)) {
      // Both halves of a pair pass unchanged, so characters beyond the first 65536 match only in
      // the same case.
      put(c);
    } else {
      const Replacement& r = table[c];
      for (std::uint8_t k = 0; k < r.length; ++k) put(r.units[k]);
    }
  }
}

// Trimming comes before the callers' length check, so "  a  " counts as one unit and finds
// nothing.
std::u16string foldedQuery(std::string_view query) { return foldForSearch(trimmed(utf16(query))); }

// The source range of the folded units [at, at + length): from the first unit's source to one past
// the last unit's source, and on past the combining marks that follow it.
TextRange sourceRange(const Folded& folded, std::u16string_view text, std::size_t at, std::size_t length) {
  const std::int32_t start = folded.sources[at];
  auto end = static_cast<std::size_t>(folded.sources[at + length - 1]) + 1;
  while (end < text.size() && combiningMark(text[end])) ++end;
  return {start, static_cast<std::int32_t>(end)};
}

// The folded texts by message id, each beside the text it came from, in one buffer: a search walks
// every held message, so the table is flat (open addressing on the id, entries in the order they
// were added) and each check touches as little memory as it can. Read and written on the main loop
// only, as is everything of the state.
class FoldedTexts {
 public:
  // The view points into the entry's own heap buffer, so it survives growth of `entries_`, which
  // moves just the pointer. It ends when the same id comes with another text, or at `clear`.
  const std::u16string_view folded(const api::Message& message) {
    Entry& entry = entryFor(message.id);
    if (!entry.holds(message.text)) entry.fill(message.text, foldForSearch(utf16(message.text)));
    return entry.folded();
  }
  // Both go together: a slot left behind would index an entry that no longer exists.
  void clear() {
    slots_.clear();
    entries_.clear();
  }
  std::size_t size() const { return entries_.size(); }

 private:
  // One allocation holds the UTF-8 source, a padding byte if its length is odd, then the folded
  // UTF-16 units.
  struct Entry {
    std::unique_ptr<char[]> buffer;
    std::uint32_t sourceBytes = 0;
    std::uint32_t foldedUnits = 0;

    bool holds(std::string_view text) const {
      // A null buffer marks an entry never filled. The length comparison settles most edits before
      // any byte is read, and comparing the bytes means nobody has to announce an edit.
      return buffer && sourceBytes == text.size() && std::memcmp(buffer.get(), text.data(), text.size()) == 0;
    }
    void fill(std::string_view text, const std::u16string& folded) {
      // The length is set first because `foldedOffset` is computed from it.
      sourceBytes = static_cast<std::uint32_t>(text.size());
      foldedUnits = static_cast<std::uint32_t>(folded.size());
      buffer = std::make_unique<char[]>(foldedOffset() + folded.size() * sizeof(char16_t));
      std::memcpy(buffer.get(), text.data(), text.size());
      std::memcpy(buffer.get() + foldedOffset(), folded.data(), folded.size() * sizeof(char16_t));
    }
    // Rounds up to an even offset, as `char16_t` needs: 5 source bytes give 6, 4 give 4.
    std::size_t foldedOffset() const { return (sourceBytes + 1u) & ~std::size_t{1}; }
    std::u16string_view folded() const {
      return {reinterpret_cast<const char16_t*>(buffer.get() + foldedOffset()), foldedUnits};
    }
  };
  struct Slot {
    std::int64_t id = 0;
    std::uint32_t index = 0;
    bool used = false;
  };

  // Finds the entry for `id` or adds an unfilled one. The reference holds only until the next
  // addition, which may move the entries.
  Entry& entryFor(std::int64_t id) {
    // Keeps the table at most half full, so the probe below always meets a free slot and ends.
    // With 1024 slots, the first call made with 512 entries held doubles them, even if its id is
    // already known.
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    // The mask stands for a modulo because the slot count is a power of two. In 1024 slots, ids 5
    // and 1029 both start at slot 5, and the later one goes to the next free slot.
    for (std::size_t i = static_cast<std::size_t>(id) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.used && slot.id == id) return entries_[slot.index];
      if (!slot.used) {
        slot = {id, static_cast<std::uint32_t>(entries_.size()), true};
        return entries_.emplace_back();
      }
    }
  }
  // Starting at 1024 and doubling keeps the count a power of two. Only the slots are placed anew;
  // the entries and their indexes stay. Ids are unique here, so the first free slot will do.
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(1024, old.size() * 2), Slot{});
    for (const Slot& slot : old) {
      if (!slot.used) continue;
      std::size_t i = static_cast<std::size_t>(slot.id) & (slots_.size() - 1);
      while (slots_[i].used) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
};

FoldedTexts& foldedBodies() {
  static FoldedTexts cache;
  return cache;
}

// A run at either edge also leaves one blank, so the pieces of an excerpt still join with their
// spacing.
std::string collapsedWhiteSpace(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (whiteSpace(text[i])) {
      out.push_back(u' ');
      while (i < text.size() && whiteSpace(text[i])) ++i;
    } else {
      out.push_back(text[i++]);
    }
  }
  return utf8(out);
}

}  // namespace

// One unit per byte is enough room, since no UTF-8 sequence yields more units than it has bytes. A
// failed conversion gives an empty text.
std::u16string utf16(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

// Three bytes per unit is the worst case: a surrogate pair takes four for its two units, and a
// lone surrogate becomes U+FFFD, which takes three.
std::string utf8(std::u16string_view text) {
  std::string out(text.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                     &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

Folded _fold(std::u16string_view text) {
  Folded out;
  out.sources.reserve(text.size());
  foldInto<true>(text, out.text, &out.sources);
  return out;
}

std::u16string foldForSearch(std::u16string_view text) {
  std::u16string out;
  foldInto<false>(text, out, nullptr);
  return out;
}

std::string foldForSearch(std::string_view text) { return utf8(foldForSearch(utf16(text))); }

std::vector<MessageHit> searchMessages(std::span<const SearchList> lists, std::string_view query, std::size_t limit,
                                       api::Time now) {
  const std::u16string folded = foldedQuery(query);
  if (folded.size() < 2) return {};
  // The searcher prepares its skip table once for all messages. It keeps iterators into `folded`,
  // which must outlive it.
  const std::boyer_moore_horspool_searcher searcher(folded.begin(), folded.end());
  struct Found {
    api::Time createdAt;
    const api::Message* message;
    std::size_t at;
  };
  // Holds pointers into the caller's lists, so messages are copied only for the hits kept.
  std::vector<Found> found;
  for (const SearchList& list : lists) {
    for (const api::Message& m : list.messages) {
      if (m.id < 1 || m.deletedAt || m.isExpired(now) || m.text.empty()) continue;
      if (m.fromService(list.systemConversation)) continue;
      const std::u16string_view body = foldedBodies().folded(m);
      const auto hit = std::search(body.begin(), body.end(), searcher);
      if (hit != body.end()) found.push_back({m.createdAt, &m, static_cast<std::size_t>(hit - body.begin())});
    }
  }
  // Only the newest `kept` matches are put in order. Messages created at the same time come in no
  // fixed order.
  const std::size_t kept = std::min(limit, found.size());
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(kept), found.end(),
                    [](const Found& a, const Found& b) { return a.createdAt > b.createdAt; });
  std::vector<MessageHit> hits;
  hits.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    const std::u16string text = utf16(found[i].message->text);
    // Each hit covers the first match in its message. `at` counts folded units, so the text is
    // folded again here with sources to turn it into positions.
    const auto [start, end] = sourceRange(_fold(text), text, found[i].at, folded.size());
    hits.push_back({*found[i].message, start, end});
  }
  return hits;
}

std::vector<TextRange> matchRanges(std::string_view text, std::string_view query) {
  const std::u16string folded = foldedQuery(query);
  if (folded.size() < 2) return {};
  const std::u16string source = utf16(text);
  const Folded body = _fold(source);
  std::vector<TextRange> ranges;
  // Resuming after the whole match prevents overlaps: "ana" in "banana" matches at 1, then the
  // search goes on from 4.
  for (std::size_t at = body.text.find(folded); at != std::u16string::npos;
       at = body.text.find(folded, at + folded.size()))
    ranges.push_back(sourceRange(body, source, at, folded.size()));
  return ranges;
}

MessageHit::Excerpt MessageHit::excerpt() const {
  const std::u16string text = utf16(message.text);
  const auto n = static_cast<std::int32_t>(text.size());
  // Clamping the end from `s` upward keeps the range ordered and inside the text whatever the
  // fields hold.
  const std::int32_t s = std::clamp(start, 0, n), e = std::clamp(end, s, n);
  std::int32_t p = s <= 24 ? 0 : s - 24;
  if (p > 0) {
    // A start of 100 gives 76; a blank at 78 then moves `p` to 79. With no blank before the match,
    // the cut stays, or moves one unit on rather than split a surrogate pair.
    const auto blank = std::u16string_view(text).substr(static_cast<std::size_t>(p), static_cast<std::size_t>(s - p)).find(u' ');
    if (blank != std::u16string_view::npos) p += static_cast<std::int32_t>(blank) + 1;
    else if (lowSurrogate(text[static_cast<std::size_t>(p)])) ++p;
  }
  // The end is compared with `n` first, so `text[q]` is read only within the text. A low surrogate
  // there means the cut would split a pair, so it steps back one unit.
  std::int32_t q = e + 200;
  if (q >= n) q = n;
  else if (lowSurrogate(text[static_cast<std::size_t>(q)])) q = e + 199;
  const std::u16string_view all(text);
  const auto piece = [&](std::int32_t from, std::int32_t to) {
    return collapsedWhiteSpace(all.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
  };
  return {(p > 0 ? "…" : "") + piece(p, s), piece(s, e), piece(e, q) + (q < n ? "…" : "")};
}

void clearFoldedTexts() { foldedBodies().clear(); }
std::size_t foldedTextCount() { return foldedBodies().size(); }

}  // namespace zunt::state
