/*
 * Judges and proposes sign-up values: password strength, reserved names, a username from a display
 * name, and the form of e-mail addresses and usernames. The functions share no changing state and
 * can be called in any order. Text is decoded from UTF-8 to ICU strings where letters beyond ASCII
 * matter. Two fold tables, built on first use, serve different ends: the wide one catches
 * disguised names, the narrower one spells a username and leaves digits alone.
 */
#include "state/signup_helpers.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <cmath>
#include <set>
#include <unordered_map>
#include <vector>

namespace zunt::state {
namespace {

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The root locale keeps the result independent of the user's language: under Turkish rules "I"
// would become a dotless "ı" and miss the ASCII word lists.
icu::UnicodeString lower(std::string_view text) {
  icu::UnicodeString out = unicode(text);
  out.toLower(icu::Locale::getRoot());
  return out;
}

// UTF-16 unit → replacement, from groups of accented letters (UTF-8) sharing one base.
using FoldTable = std::unordered_map<char16_t, std::u16string>;

// Maps one UTF-16 unit at a time, so `letters` must hold precomposed characters that fit in one
// unit. On a duplicate, `emplace` keeps the earlier entry.
void addGroup(FoldTable& table, std::string_view letters, std::u16string_view base) {
  const icu::UnicodeString units = unicode(letters);
  for (int32_t i = 0; i < units.length(); ++i) table.emplace(units.charAt(i), std::u16string(base));
}

const FoldTable& lookAlikes() {
  static const FoldTable table = [] {
    FoldTable t;
    for (auto [from, to] : std::array<std::pair<char16_t, char16_t>, 9>{
             {{u'0', u'o'}, {u'1', u'i'}, {u'3', u'e'}, {u'4', u'a'}, {u'5', u's'}, {u'7', u't'}, {u'@', u'a'},
              {u'$', u's'}, {u'!', u'i'}}}) {
      t.emplace(from, std::u16string(1, to));
    }
    addGroup(t, "æ", u"ae");
    addGroup(t, "œ", u"oe");
    addGroup(t, "ß", u"ss");
    addGroup(t, "àáâãäåāăą", u"a");
    addGroup(t, "çćčĉċ", u"c");
    addGroup(t, "ďđ", u"d");
    addGroup(t, "èéêëēĕėęě", u"e");
    addGroup(t, "ĝğġģ", u"g");
    addGroup(t, "ìíîïĩīĭįı", u"i");
    addGroup(t, "ĺļľŀł", u"l");
    addGroup(t, "ñńņňŉ", u"n");
    addGroup(t, "òóôõöøōŏő", u"o");
    addGroup(t, "ŕŗř", u"r");
    addGroup(t, "śŝşš", u"s");
    addGroup(t, "ţťŧ", u"t");
    addGroup(t, "ùúûüũūŭůűų", u"u");
    addGroup(t, "ýÿŷ", u"y");
    addGroup(t, "źżž", u"z");
    return t;
  }();
  return table;
}

const FoldTable& accents() {
  static const FoldTable table = [] {
    FoldTable t;
    addGroup(t, "àáâãäåā", u"a");
    addGroup(t, "čćç", u"c");
    addGroup(t, "èéêëēęě", u"e");
    addGroup(t, "ìíîïī", u"i");
    addGroup(t, "ñńň", u"n");
    addGroup(t, "òóôõöøō", u"o");
    addGroup(t, "ùúûüūů", u"u");
    addGroup(t, "ýÿ", u"y");
    addGroup(t, "žźż", u"z");
    addGroup(t, "šś", u"s");
    addGroup(t, "ř", u"r");
    addGroup(t, "ł", u"l");
    addGroup(t, "đ", u"d");
    addGroup(t, "æ", u"ae");
    addGroup(t, "œ", u"oe");
    addGroup(t, "ß", u"ss");
    return t;
  }();
  return table;
}

// Half of a surrogate pair is neither letter nor number, so a character outside the basic plane,
// such as an emoji, separates words in `isReservedName`.
bool letterOrNumber(char16_t unit) {
  return (U_GET_GC_MASK(static_cast<UChar32>(unit)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

constexpr std::array<std::string_view, 7> kKeyboardRuns{
    "0123456789", "abcdefghijklmnopqrstuvwxyz", "azertyuiop", "qwertyuiop", "qwertzuiop", "asdfghjkl", "qsdfghjklm"};

constexpr std::array<std::string_view, 13> kCommonWords{
    "password", "motdepasse", "passwort", "parlivox", "talvo",    "brelwood", "admin",
    "welcome",  "bienvenue",  "soleil",   "iloveyou", "jetaime",  "letmein"};

constexpr std::array<std::string_view, 5> kProductWords{"parlivox", "parlyvox", "talvo", "zunt", "brelwood"};

constexpr std::array<std::string_view, 32> kStaffWords{
    "admin",      "admins",     "administrateur", "administratrice", "administrator", "administrador",
    "amministratore", "amministratrice", "sysadmin", "root", "superuser", "moderateur", "moderatrice",
    "moderator",  "moderatore", "modo",           "staff",           "support",       "helpdesk",
    "system",     "systeme",    "sistema",        "systemes",        "official",      "officiel",
    "officielle", "offiziell",  "ufficiale",      "security",        "securite",      "sicherheit",
    "sicurezza"};

// Matched at either end of a longer word: "superadmin" is caught, "badminton" is not. The bare
// "admin" and "staff" are caught by the list above.
constexpr std::array<std::string_view, 3> kStaffStems{"admin", "staff", "moderat"};

// The longest run (at least 4) of one keyboard sequence found in `s`, else 0.
std::size_t longestRun(std::string_view s) {
  std::size_t best = 0;
  for (std::string_view sequence : kKeyboardRuns) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      // No character occurs twice in a sequence, so the first position found is the only one to
      // try. Runs count forwards only: "12345" gives 5, "54321" gives 0.
      const auto start = sequence.find(s[i]);
      if (start == std::string_view::npos) continue;
      std::size_t length = 1;
      while (i + length < s.size() && start + length < sequence.size() && s[i + length] == sequence[start + length]) {
        ++length;
      }
      best = std::max(best, length);
    }
  }
  return best >= 4 ? best : 0;
}

}  // namespace

// Returns 0 for fewer than 10 code points, otherwise 1 to 4 from an estimate in bits. Twelve
// lowercase letters such as "correcthorse" give 12 × log2(26), about 56 bits, hence 2.
int passwordStrength(std::string_view password) {
  const icu::UnicodeString text = unicode(password);
  const int32_t n = text.countChar32();
  if (n < 10) return 0;
  bool lowerAscii = false, upperAscii = false, digit = false, symbol = false, other = false;
  std::set<UChar32> distinct;
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    const UChar32 c = text.char32At(i);
    distinct.insert(c);
    if (c >= 'a' && c <= 'z') lowerAscii = true;
    else if (c >= 'A' && c <= 'Z') upperAscii = true;
    else if (c >= '0' && c <= '9') digit = true;
    else if (c >= 0x20 && c <= 0x7E) symbol = true;
    else if (c > 126) other = true;
  }
  int pool = (lowerAscii ? 26 : 0) + (upperAscii ? 26 : 0) + (digit ? 10 : 0) + (symbol ? 33 : 0) + (other ? 60 : 0);
  if (pool < 2) pool = 2;
  double bits = n * std::log(static_cast<double>(pool)) / 0.6931471805599453;
  const auto d = distinct.size();
  // Repetition lowers the estimate. Halving as a double matters for odd lengths: 5 distinct
  // characters out of 11 are below 5.5 and are penalised.
  if (d <= 3) {
    bits *= 0.25;
  } else if (static_cast<double>(d) < n / 2.0) {
    bits *= 0.6;
  }
  const std::string s = utf8(lower(password));
  // Subtracted after the repetition factor and before the word factor; changing the order changes
  // scores. "azertyuiop" starts at about 47 bits, loses 35 for its run of 10 and ends at 1.
  bits -= 3.5 * static_cast<double>(longestRun(s));
  for (std::string_view word : kCommonWords) {
    if (s.find(word) != std::string::npos) {
      bits *= 0.5;
      // One hit is enough: several common words still halve the estimate once.
      break;
    }
  }
  if (bits < 40) return 1;
  if (bits < 60) return 2;
  if (bits < 80) return 3;
  return 4;
}

bool isReservedName(std::string_view name) {
  const icu::UnicodeString text = lower(name);
  const FoldTable& table = lookAlikes();
  std::u16string folded;
  folded.reserve(static_cast<std::size_t>(text.length()));
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t unit = text.charAt(i);
    // The table is asked first, since "$", "@" and "!" would otherwise turn into spaces: "$upp0rt"
    // becomes "support".
    if (auto found = table.find(unit); found != table.end()) {
      folded += found->second;
    } else {
      folded += letterOrNumber(unit) ? unit : u' ';
    }
  }
  std::vector<std::string> words;
  std::string joined;
  std::size_t start = 0;
  // `start` passes the size once the last piece is taken, which ends the loop. Empty pieces
  // between adjacent spaces are skipped.
  while (start <= folded.size()) {
    auto end = folded.find(u' ', start);
    if (end == std::u16string::npos) end = folded.size();
    if (end > start) {
      words.push_back(utf8(icu::UnicodeString(folded.data() + start, static_cast<int32_t>(end - start))));
      joined += words.back();
    }
    start = end + 1;
  }
  // Searched in the joined words, so separators hide nothing: "z.u.n.t" is found as "zunt".
  for (std::string_view product : kProductWords) {
    if (joined.find(product) != std::string::npos) return true;
  }
  for (const std::string& word : words) {
    for (std::string_view staff : kStaffWords) {
      // Whole words only, so "beetroot" does not count as "root".
      if (word == staff) return true;
    }
    for (std::string_view stem : kStaffStems) {
      if (word.size() > stem.size() && (word.starts_with(stem) || word.ends_with(stem))) return true;
    }
  }
  return false;
}

std::string suggestUsername(std::string_view displayName) {
  const icu::UnicodeString text = lower(displayName);
  const FoldTable& table = accents();
  std::string result;
  bool gap = false;
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t unit = text.charAt(i);
    std::u16string replaced = std::u16string(1, unit);
    if (auto found = table.find(unit); found != table.end()) replaced = found->second;
    for (char16_t c : replaced) {
      if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
        // The dot is written only once another usable character follows, so separators at the ends
        // vanish and a run of them gives one dot: " Zoé -- Léa!" becomes "zoe.lea".
        if (gap && !result.empty()) result += '.';
        gap = false;
        result += static_cast<char>(c);
      } else {
        gap = true;
      }
    }
  }
  // A name with no usable character gives an empty suggestion, without padding. Other results
  // satisfy `usernameOk`: "Al" becomes "al_".
  if (result.empty()) return result;
  if (result.size() > 32) {
    // The cut can fall just after a dot, which is then dropped.
    result.resize(32);
    while (!result.empty() && result.back() == '.') result.pop_back();
  }
  while (result.size() < 3) result += '_';
  return result;
}

bool isValidEmail(std::string_view text) {
  icu::UnicodeString address = unicode(text);
  // Blanks as JavaScript's trim and \s know them: Unicode white space and the BOM.
  auto blank = [](UChar32 c) { return u_isUWhiteSpace(c) || c == 0xFEFF; };
  int32_t begin = 0, end = address.length();
  while (begin < end && blank(address.char32At(begin))) begin = address.moveIndex32(begin, 1);
  while (end > begin && blank(address.char32At(address.moveIndex32(end, -1)))) end = address.moveIndex32(end, -1);
  // Only this copy is trimmed: an address with blanks around it can pass, while the caller's text
  // keeps them.
  address = icu::UnicodeString(address, begin, end - begin);
  if (address.length() > 254) return false;
  const int32_t at = address.indexOf(u'@');
  // Covers both a missing "@" (-1) and an empty part before it (0).
  if (at <= 0) return false;
  std::vector<int32_t> dots;
  for (int32_t i = 0; i < address.length(); i = address.moveIndex32(i, 1)) {
    const UChar32 c = address.char32At(i);
    if (blank(c)) return false;
    if (c == '@' && i != at) return false;
    if (c == '.' && i > at) dots.push_back(i);
  }
  if (dots.empty()) return false;
  int32_t labelStart = at + 1;
  for (int32_t dot : dots) {
    // Refuses an empty label: in "a@b..fr" the second dot sits at index 4, where the label would
    // start.
    if (dot == labelStart) return false;
    labelStart = dot + 1;
  }
  const int32_t lastLength = address.length() - labelStart;
  // Also refuses a trailing dot, which leaves a last label of length 0.
  if (lastLength < 2) return false;
  for (int32_t i = labelStart; i < address.length(); ++i) {
    const char16_t c = address.charAt(i);
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
  }
  return true;
}

// Counts bytes, which equal characters here because any non-ASCII byte is refused.
bool usernameOk(std::string_view name) {
  if (name.size() < 3 || name.size() > 32) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace zunt::state
