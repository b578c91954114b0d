/*
 * Turns decoded JSON members into checked C++ values and converts instants and bytes to and from
 * their text forms. A reader in json_read first looks its key up through present, which folds JSON
 * null into absence, then hands the value to a checker such as integerOf, numberOf or stringOf. A
 * refusal goes through fail, which throws a ModelFormatError that names the member but no model;
 * the wrappers in the header add the enclosing path and the model as the exception travels
 * outward. Time text is scanned by a small cursor and turned into microseconds by integer calendar
 * arithmetic, or by mktime when it has no zone, so that case depends on the time zone of the
 * process.
 */
#include "api/models/json_read.h"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <ctime>

namespace zunt::api {

namespace {

namespace json = boost::json;
using std::chrono::microseconds;

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;
// The calendar range of the other clients (±10^8 days around 1970), well inside 64-bit microseconds.
constexpr std::int64_t kMaxMicros = 100'000'000 * kMicrosPerDay;
// The year bounds are a coarse filter applied before any day arithmetic. The exact limit is the
// later comparison with kMaxMicros, so 275760-12-31 passes here and is refused there.
constexpr int kMinYear = -271'821;
constexpr int kMaxYear = 275'760;

std::string reasonMissing() { return "clé requise absente"; }

const char* kindName(const json::value& value) {
  switch (value.kind()) {
    case json::kind::null: return "null";
    case json::kind::bool_: return "booléen";
    case json::kind::int64:
    case json::kind::uint64: return "entier";
    case json::kind::double_: return "nombre décimal";
    case json::kind::string: return "texte";
    case json::kind::array: return "tableau";
    case json::kind::object: return "objet";
  }
  return "valeur";
}

std::string quoted(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 2);
  out += '"';
  out += key;
  out += '"';
  return out;
}

// The model is left empty because a reader does not know which record it serves; asModel fills it
// in later. An empty member stays unquoted, so a prefix added by within becomes the whole path.
[[noreturn]] void fail(std::string_view member, std::string reason) {
  throw ModelFormatError("", member.empty() ? std::string() : quoted(member), std::move(reason));
}

[[noreturn]] void wrongType(std::string_view member, std::string_view expected,
                            const json::value& got) {
  fail(member, std::string(expected) + " attendu, " + kindName(got) + " reçu");
}

// When parsing text, Boost.JSON picks uint64 only for integers above the int64 maximum, so the
// kind alone proves the number out of range. A value built in code from an unsigned type is
// refused too, however small.
std::int64_t integerOf(const json::value& value, std::string_view member) {
  switch (value.kind()) {
    case json::kind::int64: return value.get_int64();
    case json::kind::uint64: fail(member, "nombre hors limites");
    default: wrongType(member, "entier", value);
  }
}

std::int64_t numberOf(const json::value& value, std::string_view member) {
  switch (value.kind()) {
    case json::kind::int64: return value.get_int64();
    case json::kind::uint64: fail(member, "nombre hors limites");
    case json::kind::double_: {
      // Truncation drops the fraction toward zero, so -7.9 becomes -7. The bounds below are
      // exactly -2^63 and 2^63: the lower one fits in 64 bits and is allowed, the upper one does
      // not and is excluded. Casting without this test would be undefined for a value such as
      // 1e300.
      const double d = std::trunc(value.get_double());
      // Written so that NaN and the infinities fail too.
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
        fail(member, "nombre hors limites");
      }
      return static_cast<std::int64_t>(d);
    }
    default: wrongType(member, "nombre", value);
  }
}

// The reference points into the JSON value, so callers copy the text or finish with it while the
// document is alive.
const json::string& stringOf(const json::value& value, std::string_view member) {
  if (!value.is_string()) wrongType(member, "texte", value);
  return value.get_string();
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil-days algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the very end; January and February
  // therefore belong to the previous year.
  y -= m <= 2 ? 1 : 0;
  // Division in C++ rounds toward zero, so negative years are shifted to round down instead: y =
  // -1 gives era -1 and yoe 399, which keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Day of the March-based year, from 0. The expression (153 * n + 2) / 5 yields the days before
  // month n: 0 for March, 31 for April, 306 for January.
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years and 719468 the distance from 0000-03-01 to
  // 1970-01-01. For 1970-01-01 the era is 4 and doe is 135080, so 584388 + 135080 - 719468 gives
  // 0.
  return era * 146097 + doe - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of daysFromCivil, valid for negative day counts as well. Day 0 becomes 719468, hence
// era 4, doe 135080, yoe 369 and doy 306, which is month index 10, day 1: 1970-01-01.
Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Leap days are taken out before dividing by 365. The last term matters for one day only, doe
  // 146096, the leap day that closes an era: without it the quotient would be 400 instead of 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool leapYear(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// The month must already be within 1 to 12, since it indexes the table directly.
unsigned daysInMonth(std::int64_t y, unsigned m) {
  static constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

// A forward-only cursor over the text. It holds a view, so the characters must outlive it. A
// failed read leaves the position unchanged, which lets the parser try one alternative after
// another.
class TimeText {
 public:
  explicit TimeText(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ == text_.size(); }
  // The NUL returned at the end matches no digit and none of the separators the parser asks for,
  // so take and isDigit need no end check of their own.
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool isDigit() const { return peek() >= '0' && peek() <= '9'; }
  // Exactly `count` digits, or none read.
  std::optional<int> digits(int count) {
    // The subtraction cannot wrap because pos_ never passes the end here; the length test also
    // keeps the loop below inside the text.
    if (text_.size() - pos_ < static_cast<std::size_t>(count)) return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const char c = text_[pos_ + static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos_ += static_cast<std::size_t>(count);
    return value;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// Rounding down keeps the result at or before the clock reading, even for instants before 1970,
// where a plain cast would round up.
Time timeNow() { return std::chrono::floor<microseconds>(std::chrono::system_clock::now()); }

// The base class is initialised before the members, so the message is built from the parameters
// while they are still intact; only then are they moved. Model Message and member "id" give the
// text: Message "id" : reason. With both empty the text is the reason alone.
ModelFormatError::ModelFormatError(std::string model, std::string member, std::string reason)
    : std::runtime_error([&] {
        std::string what = model;
        if (!member.empty()) what += (what.empty() ? "" : " ") + member;
        return what.empty() ? reason : what + " : " + reason;
      }()),
      model_(std::move(model)),
      member_(std::move(member)),
      reason_(std::move(reason)) {}

// The dot is added only between two non-empty parts, so an empty prefix leaves the path as it was.
// The given model replaces the current one, and an empty argument clears it, which lets an outer
// asModel put its own name on an error from a nested record.
ModelFormatError ModelFormatError::within(std::string_view model, std::string_view prefix) const {
  std::string member(prefix);
  if (!member_.empty()) member += (member.empty() ? "" : ".") + member_;
  return ModelFormatError(std::string(model), std::move(member), reason_);
}

// Reads strictly from left to right: date, optional time of day, optional zone. The fields are
// checked for range, then combined into seconds since 1970, and the fraction is added last.
std::optional<Time> parseIsoTime(std::string_view text) {
  TimeText in(text);
  std::int64_t year = 0;
  if (in.peek() == '+' || in.peek() == '-') {
    const bool negative = in.take('-');
    if (!negative) in.take('+');
    // A signed year has exactly six digits, read as two and four: +012345 gives 1 and 2345, hence
    // 12345.
    const auto high = in.digits(2);
    const auto low = in.digits(4);
    if (!high || !low) return std::nullopt;
    year = *high * 10'000 + *low;
    if (negative) year = -year;
  } else {
    const auto y = in.digits(4);
    if (!y) return std::nullopt;
    year = *y;
  }
  // The first dash decides the style of the whole date. 2026-12-16 and 20261216 are read, while
  // 2026-1216 is refused because a second dash is then required.
  const bool dashed = in.take('-');
  const auto month = in.digits(2);
  if (!month || (dashed && !in.take('-'))) return std::nullopt;
  const auto day = in.digits(2);
  if (!day) return std::nullopt;
  // The order of these tests matters: daysInMonth comes last, so it is reached only with a month
  // that is a valid table index.
  if (year < kMinYear || year > kMaxYear || *month < 1 || *month > 12 || *day < 1 ||
      static_cast<unsigned>(*day) > daysInMonth(year, static_cast<unsigned>(*month))) {
    return std::nullopt;
  }

  int hour = 0, minute = 0, second = 0;
  std::int64_t fraction = 0;
  bool hasZone = false;
  std::int64_t offsetMinutes = 0;
  if (in.take('T') || in.take('t') || in.take(' ')) {
    const auto h = in.digits(2);
    if (!h) return std::nullopt;
    hour = *h;
    const bool colonMinute = in.take(':');
    // A colon commits the text to two more digits, while digits without a colon are read as the
    // compact form. Neither means that the field stays 0.
    if (colonMinute || in.isDigit()) {
      const auto m = in.digits(2);
      if (!m) return std::nullopt;
      minute = *m;
      const bool colonSecond = in.take(':');
      if (colonSecond || in.isDigit()) {
        const auto s = in.digits(2);
        if (!s) return std::nullopt;
        second = *s;
        if (in.take('.') || in.take(',')) {
          if (!in.isDigit()) return std::nullopt;
          // Microseconds are kept; further digits are read and dropped.
          int count = 0;
          while (in.isDigit()) {
            const auto digit = in.digits(1);
            // Only six digits enter the value, so 1234569 gives 123456 and the fraction stays
            // below one second however long the text is.
            if (count < 6) fraction = fraction * 10 + *digit;
            ++count;
          }
          // Shorter fractions are scaled to microseconds: a single digit 5 becomes 500000.
          for (; count < 6; ++count) fraction *= 10;
        }
      }
    }
    // A blank may stand before the zone but must be followed by one; a trailing blank is refused
    // below.
    const bool blank = in.take(' ');
    if (in.take('Z') || in.take('z')) {
      hasZone = true;
    } else if (in.peek() == '+' || in.peek() == '-') {
      const bool negative = in.take('-');
      if (!negative) in.take('+');
      const auto oh = in.digits(2);
      if (!oh) return std::nullopt;
      int om = 0;
      const bool colon = in.take(':');
      if (colon || in.isDigit()) {
        const auto m = in.digits(2);
        if (!m) return std::nullopt;
        om = *m;
      }
      if (*oh > 23 || om > 59) return std::nullopt;
      hasZone = true;
      // The sign covers hours and minutes together: -0630 is -(6 * 60 + 30) = -390 minutes.
      offsetMinutes = (negative ? -1 : 1) * (*oh * 60 + om);
    } else if (blank) {
      return std::nullopt;
    }
  }
  // Leftover characters refuse the whole text. Hour 24 and second 60 are refused as well, so
  // neither end-of-day midnight nor a leap second is read.
  if (!in.atEnd() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  std::int64_t seconds = 0;
  if (hasZone) {
    // The offset is subtracted to reach UTC: 14:05 at +02:00 is 845 - 120 = 725 minutes, or 12:05.
    seconds = ((daysFromCivil(year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 24 +
                hour) * 60 + minute - offsetMinutes) * 60 + second;
  } else {
    std::tm local{};
    local.tm_year = static_cast<int>(year - 1900);
    local.tm_mon = *month - 1;
    local.tm_mday = *day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value asks mktime to work out from the zone rules whether daylight saving applies
    // on that date.
    local.tm_isdst = -1;
    // mktime returns -1 both on failure and for the valid instant one second before 1970. A
    // cleared errno tells them apart, and it must be cleared first because a successful call need
    // not reset it.
    errno = 0;
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    seconds = static_cast<std::int64_t>(t);
  }
  // Comparing whole seconds before multiplying prevents overflow: the limit is 8.64e18
  // microseconds against an int64 maximum of about 9.22e18, which leaves ample room for the
  // fraction.
  if (seconds < -kMaxMicros / kMicrosPerSecond || seconds > kMaxMicros / kMicrosPerSecond) {
    return std::nullopt;
  }
  // The fraction counts forward even before 1970: 23:59:59.999999 on 1969-12-31 is -1000000 +
  // 999999 = -1.
  return Time(microseconds(seconds * kMicrosPerSecond + fraction));
}

std::string formatIsoTime(Time time) {
  const std::int64_t us = time.time_since_epoch().count();
  std::int64_t days = us / kMicrosPerDay;
  std::int64_t rest = us % kMicrosPerDay;
  // Division rounds toward zero, so instants before 1970 leave a negative remainder. One
  // microsecond before 1970 gives day 0 and rest -1, corrected to day -1 and rest 86399999999.
  if (rest < 0) {
    rest += kMicrosPerDay;
    --days;
  }
  const Civil date = civilFromDays(days);
  const std::int64_t seconds = rest / kMicrosPerSecond;
  const std::int64_t micros = rest % kMicrosPerSecond;

  // The longest form, with a signed six-digit year and microseconds, takes 30 characters, even at
  // the extremes of Time.
  char buffer[40];
  char* p = buffer;
  // Fills the digits from right to left with leading zeros, then advances p. The value must not be
  // negative and must fit the width, since higher digits would be lost.
  auto put = [&p](std::int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    p += width;
  };
  // Years outside 0 to 9999 get a sign and six digits, the form that parseIsoTime expects for
  // them.
  if (date.year >= 0 && date.year <= 9999) {
    put(date.year, 4);
  } else {
    *p++ = date.year < 0 ? '-' : '+';
    put(date.year < 0 ? -date.year : date.year, 6);
  }
  *p++ = '-';
  put(date.month, 2);
  *p++ = '-';
  put(date.day, 2);
  *p++ = 'T';
  put(seconds / 3600, 2);
  *p++ = ':';
  put(seconds / 60 % 60, 2);
  *p++ = ':';
  put(seconds % 60, 2);
  *p++ = '.';
  put(micros / 1000, 3);
  // The last three digits follow directly as a second group: 250017 is written as 250 then 017,
  // while 250000 stops after 250.
  if (micros % 1000 != 0) put(micros % 1000, 3);
  *p++ = 'Z';
  return std::string(buffer, p);
}

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each started group of three bytes takes four characters, so 4 bytes need (4 + 2) / 3 * 4 = 8.
  // The writes through p fill this size exactly.
  out.resize((bytes.size() + 2) / 3 * 4);
  char* p = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    *p++ = kAlphabet[v >> 18];
    *p++ = kAlphabet[(v >> 12) & 63];
    *p++ = kAlphabet[(v >> 6) & 63];
    *p++ = kAlphabet[v & 63];
  }
  if (const std::size_t left = bytes.size() - i; left > 0) {
    // The second byte is read only when it exists. For the single byte f (0x66) the indexes are 25
    // and 32, giving Zg and two padding signs.
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | (left == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
    *p++ = kAlphabet[v >> 18];
    *p++ = kAlphabet[(v >> 12) & 63];
    *p++ = left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *p++ = '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  // Built at compile time; -1 marks a byte outside the alphabet. Lookups go through unsigned char,
  // so bytes above 127 cannot produce a negative index.
  static constexpr auto kValues = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
  }();
  std::size_t length = text.size();
  std::size_t padding = 0;
  // At most two signs are stripped. Any other = stays in the text and is refused by the table
  // lookup, as in "====".
  while (padding < 2 && length > 0 && text[length - 1] == '=') {
    --length;
    ++padding;
  }
  if (padding > 0 && text.size() % 4 != 0) return std::nullopt;
  // One character left over carries six bits, too few for a byte.
  if (length % 4 == 1) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(length / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const std::int8_t v = kValues[static_cast<unsigned char>(text[i])];
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // A byte is emitted as soon as eight bits are there, and the mask keeps only the unused ones.
    // For Zg, acc is 25 * 64 + 32 = 1632 with 12 bits; shifted by 4 it gives 102, the letter f.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  return out;
}

namespace json_read {

// The pointer leads into the object, so it holds only while that object lives and is not modified.
const json::value* present(const json::object& object, std::string_view key) {
  const json::value* v = object.if_contains(key);
  return v != nullptr && !v->is_null() ? v : nullptr;
}

std::int64_t integer(const json::object& object, std::string_view key) {
  const json::value* v = present(object, key);
  if (v == nullptr) fail(key, reasonMissing());
  return integerOf(*v, key);
}

// The default replaces an absent or null member only; a value of the wrong type still throws.
std::int64_t integer(const json::object& object, std::string_view key, std::int64_t absent) {
  const json::value* v = present(object, key);
  return v == nullptr ? absent : integerOf(*v, key);
}

std::optional<std::int64_t> _int(const json::object& object, std::string_view key) {
  const json::value* v = present(object, key);
  if (v == nullptr) return std::nullopt;
  return numberOf(*v, key);
}

std::int64_t number(const json::object& object, std::string_view key) {
  const json::value* v = present(object, key);
  if (v == nullptr) fail(key, reasonMissing());
  return numberOf(*v, key);
}

std::int64_t number(const json::object& object, std::string_view key, std::int64_t absent) {
  const json::value* v = present(object, key);
  return v == nullptr ? absent : numberOf(*v, key);
}

std::string text(const json::object& object, std::string_view key) {
  const json::value* v = present(object, key);
  if (v == nullptr) fail(key, reasonMissing());
  return std::string(stringOf(*v, key));
}

std::string text(const json::object& object, std::string_view key, std::string_view absent) {
  const json::value* v = present(object, key);
  return v == nullptr ? std::string(absent) : std::string(stringOf(*v, key));
}

std::optional<std::string> optionalText(const json::object& object, std::string_view key) {
  const json::value* v = present(object, key);
  if (v == nullptr) return std::nullopt;
  return std::string(stringOf(*v, key));
}

bool flag(const json::object& object, std::string_view key, bool absent) {
  const json::value* v = present(object, key);
  if (v == nullptr) return absent;
  if (!v->is_bool()) wrongType(key, "booléen", *v);
  return v->get_bool();
}

// Does not go through present, since the is_bool test already turns null into false. It never
// throws a ModelFormatError.
bool trueOnly(const json::object& object, std::string_view key) {
  const json::value* v = object.if_contains(key);
  return v != nullptr && v->is_bool() && v->get_bool();
}

std::optional<bool> optionalFlag(const json::object& object, std::string_view key) {
  const json::value* v = present(object, key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_bool()) wrongType(key, "booléen", *v);
  return v->get_bool();
}

std::optional<Time> _dt(const json::object& object, std::string_view key) {
  const json::value* v = present(object, key);
  if (v == nullptr) return std::nullopt;
  const json::string& s = stringOf(*v, key);
  std::optional<Time> t = parseIsoTime(std::string_view(s.data(), s.size()));
  if (!t) fail(key, "date illisible");
  return t;
}

// _dt has already thrown for unreadable text, so none can only mean an absent member here.
Time time(const json::object& object, std::string_view key) {
  std::optional<Time> t = _dt(object, key);
  if (!t) fail(key, reasonMissing());
  return *t;
}

std::optional<Time> lenientTime(const json::object& object, std::string_view key) {
  const json::value* v = present(object, key);
  if (v == nullptr) return std::nullopt;
  const json::string& s = stringOf(*v, key);
  return parseIsoTime(std::string_view(s.data(), s.size()));
}

std::vector<std::uint8_t> bytes(const json::object& object, std::string_view key) {
  std::optional<std::vector<std::uint8_t>> b = optionalBytes(object, key);
  if (!b) fail(key, reasonMissing());
  return std::move(*b);
}

std::optional<std::vector<std::uint8_t>> optionalBytes(const json::object& object,
                                                       std::string_view key) {
  const json::value* v = present(object, key);
  if (v == nullptr) return std::nullopt;
  const json::string& s = stringOf(*v, key);
  std::optional<std::vector<std::uint8_t>> b = base64Decode(std::string_view(s.data(), s.size()));
  if (!b) fail(key, "base64 invalide");
  return b;
}

std::vector<std::int64_t> _ints(const json::object& object, std::string_view key) {
  std::vector<std::int64_t> out;
  const json::array* items = array(object, key);
  if (items == nullptr) return out;
  out.reserve(items->size());
  // A bad element is reported under the key of the list, without its index, unlike the errors from
  // records.
  for (const json::value& item : *items) out.push_back(numberOf(item, key));
  return out;
}

const json::object* object(const json::object& object, std::string_view key) {
  const json::value* v = present(object, key);
  if (v == nullptr) return nullptr;
  if (!v->is_object()) wrongType(key, "objet", *v);
  return &v->get_object();
}

const json::array* array(const json::object& object, std::string_view key) {
  const json::value* v = present(object, key);
  if (v == nullptr) return nullptr;
  if (!v->is_array()) wrongType(key, "tableau", *v);
  return &v->get_array();
}

// The parameter is called map because one named object would hide the function object called
// below.
const json::object& requiredObject(const json::object& map, std::string_view key) {
  const json::object* found = object(map, key);
  if (found == nullptr) fail(key, reasonMissing());
  return *found;
}

std::int64_t numberValue(const json::value& value, std::string_view member) {
  return numberOf(value, member);
}

std::string textValue(const json::value& value, std::string_view member) {
  return std::string(stringOf(value, member));
}

// The member may be empty: records passes "" and then supplies the key and index as the prefix.
const json::object& objectValue(const json::value& value, std::string_view member) {
  if (!value.is_object()) wrongType(member, "objet", value);
  return value.get_object();
}

std::string textForm(const json::value& value) {
  switch (value.kind()) {
    case json::kind::string: return std::string(value.get_string());
    case json::kind::int64: return std::to_string(value.get_int64());
    case json::kind::uint64: return std::to_string(value.get_uint64());
    case json::kind::double_: {
      char buffer[32];
      // to_chars writes the shortest text that reads back as the same double, with no terminating
      // NUL, so result.ptr marks the end. That form needs at most 24 characters; 12.0 comes out as
      // 12.
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get_double());
      return std::string(buffer, result.ptr);
    }
    case json::kind::bool_: return value.get_bool() ? "true" : "false";
    case json::kind::null: return "null";
    default: return json::serialize(value);
  }
}

}  // namespace json_read

json::value _iso(const std::optional<Time>& time) {
  if (!time) return nullptr;
  // The dereferenced value is a Time, so this picks the other overload and does not recurse.
  return _iso(*time);
}

json::value _iso(Time time) { return json::string(formatIsoTime(time)); }

}  // namespace zunt::api
