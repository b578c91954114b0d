/*
 * Checks the time, base64 and member-reading rules through tables of cases, and the composition of
 * error paths through one nested example. Expected instants are computed with the chrono calendar
 * types, not with the parser or formatter under test. Each loop labels its cases, so a failure
 * shows which input caused it. Cases without a zone depend on the process time zone, which the
 * reading test fixes before it parses anything.
 */
#include "api/models/json_read.h"

#include "api/models/test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace zunt::api {
namespace {

using namespace std::chrono;
using testing::parseObject;
using testing::ScopedTimeZone;

// Builds the expected instant from std::chrono calendar types, independently of daysFromCivil, so
// an error in that arithmetic cannot cancel itself out in the comparison.
Time utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int us = 0) {
  return Time(sys_days(year_month_day(year(y), month(mo), day(d))).time_since_epoch() + hours(h) +
              minutes(mi) + seconds(s) + microseconds(us));
}

TEST(IsoTime, ReadsTheFormsServersAndPeopleWrite) {
  // In a POSIX zone string the number is what must be added to local time to reach UTC, hence -2
  // for a zone two hours ahead. It must be set before the cases without a zone are parsed: local
  // midnight on 2026-12-16 is then 22:00 UTC the day before.
  ScopedTimeZone zone("PLX-2");  // local time is UTC+2, no daylight saving
  struct Case {
    const char* name;
    const char* text;
    Time expected;
  };
  const Case cases[] = {
      {"UTC with milliseconds", "2026-12-16T12:05:09.250Z", utc(2026, 12, 16, 12, 5, 9, 250'000)},
      {"lower-case z", "2026-12-16t12:05:09z", utc(2026, 12, 16, 12, 5, 9)},
      {"offset with colon", "2026-12-16T14:05:09+02:00", utc(2026, 12, 16, 12, 5, 9)},
      {"offset without colon", "2026-12-16T06:05:09-0600", utc(2026, 12, 16, 12, 5, 9)},
      {"offset in hours", "2026-12-16T13:05:09+01", utc(2026, 12, 16, 12, 5, 9)},
      {"blank before the zone", "2026-12-16 12:05:09 Z", utc(2026, 12, 16, 12, 5, 9)},
      {"compact form", "20261216T120509Z", utc(2026, 12, 16, 12, 5, 9)},
      {"no seconds", "2026-12-16T12:05Z", utc(2026, 12, 16, 12, 5, 0)},
      {"microseconds", "2026-12-16T12:05:09.250017Z", utc(2026, 12, 16, 12, 5, 9, 250'017)},
      {"digits past microseconds dropped", "2026-12-16T12:05:09.1234569Z",
       utc(2026, 12, 16, 12, 5, 9, 123'456)},
      {"comma fraction", "2026-12-16T12:05:09,5Z", utc(2026, 12, 16, 12, 5, 9, 500'000)},
      {"no zone is local time", "2026-12-16T14:05:09.250", utc(2026, 12, 16, 12, 5, 9, 250'000)},
      {"a date alone is local midnight", "2026-12-16", utc(2026, 12, 15, 22, 0, 0)},
      {"leap day", "2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0)},
      {"year one", "0001-01-01T00:00:00Z", utc(1, 1, 1, 0, 0, 0)},
      {"six-digit year", "+012345-06-01T00:00:00Z", utc(12345, 6, 1, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Time> t = parseIsoTime(c.text);
    // The assertion ends the test on a failed parse, because the next line dereferences the
    // optional.
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, c.expected);
  }
}

// The inputs cover separate refusals: incomplete or impossible dates, a time marker without an
// hour, fields out of range, a fraction without digits, a trailing blank or other leftover text,
// mixed date styles and a year beyond the calendar range.
TEST(IsoTime, RefusesWhatIsNotATime) {
  for (const char* text :
       {"", "yesterday", "2026-12", "2026-13-01", "2026-00-10", "2026-02-30", "2025-02-29",
        "2026-12-16T", "2026-12-16T24:00:00Z", "2026-12-16T12:60Z", "2026-12-16T12:05:61Z",
        "2026-12-16T12:05:09.Z", "2026-12-16T12:05:09+24:00", "2026-12-16T12:05:09 ",
        "2026-12-16T12:05:09Zjunk", "2026-1216", "+999999-01-01T00:00:00Z", "12:05:09",
        "2026-12-16T1:05Z", "\xff\xfe"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseIsoTime(text).has_value());
  }
}

TEST(IsoTime, WritesUtcWithMillisecondsAndMicrosecondsOnlyWhenSet) {
  struct Case {
    Time time;
    const char* text;
  };
  // The 1969 and year -1 cases exercise the correction for negative remainders, and the last two
  // the signed six-digit year.
  const Case cases[] = {
      {utc(2026, 12, 16, 12, 5, 9, 250'000), "2026-12-16T12:05:09.250Z"},
      {utc(2026, 12, 16, 12, 5, 9, 250'017), "2026-12-16T12:05:09.250017Z"},
      {utc(2026, 12, 16, 12, 5, 9), "2026-12-16T12:05:09.000Z"},
      {utc(1969, 12, 31, 23, 59, 59, 999'999), "1969-12-31T23:59:59.999999Z"},
      {utc(1, 1, 1, 0, 0, 0), "0001-01-01T00:00:00.000Z"},
      {utc(12345, 6, 1, 0, 0, 0), "+012345-06-01T00:00:00.000Z"},
      {utc(-1, 1, 1, 0, 0, 0), "-000001-01-01T00:00:00.000Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatIsoTime(c.time), c.text);
    // Reading the text back must give the same instant. The texts all end in Z, so no fixed time
    // zone is needed here.
    EXPECT_EQ(parseIsoTime(c.text), c.time) << c.text;
  }
  // The extremes of the type are written without overflow.
  EXPECT_FALSE(formatIsoTime(Time::max()).empty());
  // These instants lie beyond the years parseIsoTime accepts, so they cannot be read back; the
  // check is limited to getting some text.
  EXPECT_FALSE(formatIsoTime(Time::min()).empty());
}

TEST(Base64, EncodesAndDecodesTheStandardAlphabet) {
  // RFC 4648 section 10.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
    EXPECT_EQ(base64Encode(bytes), encoded);
    EXPECT_EQ(base64Decode(encoded), bytes) << encoded;
  }
  // These bytes split into the six-bit values 62, 63, 62 and 63, which covers the two symbols that
  // the vectors above do not reach.
  const std::vector<std::uint8_t> high = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(base64Encode(high), "+/+/");
  // Padding may be missing altogether, whereas the incomplete padding of "Zg=" is refused below.
  EXPECT_EQ(base64Decode("Zg"), std::vector<std::uint8_t>{'f'});
  // Covers a wrong total length, a lone character, bytes outside the alphabet, the URL-safe
  // symbols, padding in the middle and too many padding signs.
  for (const char* bad : {"Zg=", "Z", "Zm9v!", "Zg==Zg==", "-_-_", "Zm9 v", "Zg===", "===="}) {
    EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
  }
}

// The reading rules, one member each, through the helpers every model uses.
TEST(JsonRead, AppliesEachRule) {
  using namespace json_read;
  // Each member targets one rule. "big" is 2^64 - 1 and is decoded as uint64, while "wide" is too
  // long for any 64-bit integer and arrives as a double, so integer refuses them on different
  // paths. "AAE=" holds the bytes 0 and 1, and "A" is too short for a byte.
  const boost::json::object o = parseObject(R"({
      "int": 12, "real": 12.0, "neg": -7.9, "huge": 1e300, "big": 18446744073709551615,
      "wide": 123456789012345678901234, "text": "a", "null": null, "yes": "yes", "t": true,
      "list": [1.9, -2.5, 3], "mixed": [1, "x"], "when": "2026-12-16T12:05:09Z", "bad_when": "soon",
      "b64": "AAE=", "bad_b64": "A"})");
  using Read = std::function<void()>;
  struct Case {
    const char* name;
    Read read;
    const char* member;  // empty when the read succeeds
  };
  const Case cases[] = {
      {"integer takes an integer", [&] { EXPECT_EQ(integer(o, "int"), 12); }, ""},
      {"integer refuses 12.0", [&] { integer(o, "real"); }, "\"real\""},
      {"integer refuses beyond 64 bits", [&] { integer(o, "big"); }, "\"big\""},
      {"integer refuses a long integer decoded as real", [&] { integer(o, "wide"); }, "\"wide\""},
      {"integer requires the key", [&] { integer(o, "absent"); }, "\"absent\""},
      {"integer requires a non-null value", [&] { integer(o, "null"); }, "\"null\""},
      {"integer default for null", [&] { EXPECT_EQ(integer(o, "null", 1), 1); }, ""},
      {"number truncates toward zero", [&] { EXPECT_EQ(number(o, "neg"), -7); }, ""},
      {"number takes 12.0", [&] { EXPECT_EQ(number(o, "real"), 12); }, ""},
      {"number refuses 1e300", [&] { number(o, "huge"); }, "\"huge\""},
      {"number refuses text", [&] { number(o, "text"); }, "\"text\""},
      {"number none when absent", [&] { EXPECT_FALSE(_int(o, "absent")); }, ""},
      {"text refuses a number", [&] { text(o, "int", ""); }, "\"int\""},
      {"flag refuses text", [&] { flag(o, "yes"); }, "\"yes\""},
      {"true-only flag never refuses", [&] { EXPECT_FALSE(trueOnly(o, "yes")); EXPECT_TRUE(trueOnly(o, "t")); }, ""},
      {"number list truncates", [&] { EXPECT_EQ(_ints(o, "list"), (std::vector<std::int64_t>{1, -2, 3})); }, ""},
      {"number list refuses a non-number", [&] { _ints(o, "mixed"); }, "\"mixed\""},
      {"number list empty when absent", [&] { EXPECT_TRUE(_ints(o, "null").empty()); }, ""},
      {"time reads ISO text", [&] { EXPECT_EQ(formatIsoTime(*_dt(o, "when")), "2026-12-16T12:05:09.000Z"); }, ""},
      {"time refuses unparsable text", [&] { _dt(o, "bad_when"); }, "\"bad_when\""},
      {"lenient time gives none instead", [&] { EXPECT_FALSE(lenientTime(o, "bad_when")); }, ""},
      {"lenient time still refuses a number", [&] { lenientTime(o, "int"); }, "\"int\""},
      {"bytes decode", [&] { EXPECT_EQ(bytes(o, "b64"), (std::vector<std::uint8_t>{0, 1})); }, ""},
      {"bytes refuse malformed base64", [&] { optionalBytes(o, "bad_b64"); }, "\"bad_b64\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty member marks a read that must succeed; its own expectations run inside the call.
    if (*c.member == '\0') {
      EXPECT_NO_THROW(c.read());
      continue;
    }
    try {
      c.read();
      // Reached only when the read returns normally. An exception of another type is not caught
      // below and fails the test.
      ADD_FAILURE() << "not refused";
    } catch (const ModelFormatError& e) {
      // The expected path keeps its quotation marks, since fail quotes the key before it builds
      // the error.
      EXPECT_EQ(e.member(), c.member);
    }
  }
}

TEST(JsonRead, NamesModelAndMemberPathInTheError) {
  const ModelFormatError inner("AttachmentRef", "\"id\"", "entier attendu, nombre décimal reçu");
  // The first call adds the array element and clears the model AttachmentRef, as records does. The
  // second sets Message with an empty prefix, as asModel does, and so leaves the path unchanged.
  const ModelFormatError outer = inner.within("", "\"attachments\"[1]").within("Message", "");
  EXPECT_STREQ(outer.what(), "Message \"attachments\"[1].\"id\" : entier attendu, nombre décimal reçu");
}

}  // namespace
}  // namespace zunt::api
