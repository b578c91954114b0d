// Sizes, times and dates in the four languages, local dates taken in Europe/Paris.
#include <gtest/gtest.h>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "widgets/formatters.h"

namespace zunt::widgets {
namespace {

using namespace std::chrono_literals;

// Replaces ICU's process-wide default zone for the length of one test. That is enough to steer the
// formatters, which ask for the default at each use, cached ones included.
class Paris : public ::testing::Test {
 protected:
  // createDefault returns a copy that the caller owns, so it survives the replacement on the next
  // line.
  Paris() : saved_(icu::TimeZone::createDefault()) {
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Paris"));
  }
  // adoptDefault takes the saved zone back, which is why the fixture never deletes it.
  ~Paris() override { icu::TimeZone::adoptDefault(saved_); }

 private:
  icu::TimeZone* saved_;
};

// The instant of a local wall time in the default zone.
Time local(int y, int mo, int d, int h, int mi, int s = 0) {
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar calendar(icu::TimeZone::createDefault(), status);
  // A new calendar starts at the present moment, and set() below leaves the milliseconds alone.
  // Without clearing, they would leak into each instant.
  calendar.clear();
  // ICU months start at 0.
  calendar.set(y, mo - 1, d, h, mi, s);
  const UDate ms = calendar.getTime(status);
  // A fatal assertion would not compile here, because the function returns a value.
  EXPECT_TRUE(U_SUCCESS(status));
  return Time(std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
}

TEST(FormatSize, UnitsRoundingAndDecimalMarkByLanguage) {
  struct Case {
    const char* lang;
    std::int64_t bytes;
    const char* text;
  };
  // The values sit on the edges between units and on halves. 1073741823 stays in megabytes because
  // the unit is chosen before rounding, 1288490189 is just over 1.2 GB, and the largest 64-bit
  // count would overflow if the tenths were computed in 64 bits.
  const Case cases[] = {
      {"en", 0, "0 B"},          {"fr", 0, "0 o"},          {"en", -5, "-5 B"},
      {"en", 1023, "1023 B"},    {"en", 1024, "1 KB"},      {"fr", 1536, "2 Ko"},
      {"de", 1536, "2 KB"},      {"en", 1048575, "1024 KB"}, {"en", 1048576, "1 MB"},
      {"fr", 1572864, "1,5 Mo"}, {"en", 1572864, "1.5 MB"}, {"de", 1572864, "1,5 MB"},
      {"fr", 10485760, "10 Mo"}, {"en", 1073741823, "1024 MB"}, {"it", 1288490189, "1,2 GB"},
      {"fr", 3221225472, "3 Go"}, {"en", 3221225472, "3 GB"},
      {"en", std::numeric_limits<std::int64_t>::max(), "8589934592 GB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(c.bytes));
    EXPECT_EQ(formatSize(c.lang, c.bytes), c.text);
  }
}

TEST_F(Paris, RelativeTimes) {
  // A fixed noon keeps the expected texts independent of the real clock.
  const Time now = local(2027, 3, 10, 12, 0);
  EXPECT_EQ(formatRelative("en", now - 59s, now), "just now");
  // A time ahead of now, as from a sender whose clock runs fast, reads as just now and not as a
  // negative age.
  EXPECT_EQ(formatRelative("en", now + 10min, now), "just now");
  EXPECT_EQ(formatRelative("en", now - 5min, now), "5 min ago");
  EXPECT_EQ(formatRelative("fr", now - 5min, now), "il y a 5 min");
  EXPECT_EQ(formatRelative("de", now - 5min, now), "vor 5 min");
  EXPECT_EQ(formatRelative("it", now - 5min, now), "5 min fa");
  EXPECT_EQ(formatRelative("en", now - 61min, now), "1 h ago");
  EXPECT_EQ(formatRelative("en", now - 23h - 59min, now), "23 h ago");
  // At exactly 24 hours the relative form gives way to the day word and the time.
  EXPECT_EQ(formatRelative("en", now - 24h, now), "Yesterday 12:00");
}

TEST_F(Paris, ShortDatesAndNumericDate) {
  // Two minutes apart but on either side of midnight: the calendar date decides, not the elapsed
  // time.
  EXPECT_EQ(formatShort("en", local(2027, 3, 9, 23, 59), local(2027, 3, 10, 0, 1)), "Yesterday");
  EXPECT_EQ(formatShort("en", local(2027, 3, 10, 8, 5), local(2027, 3, 10, 12, 0)), "08:05");
  // Seven days back falls on the same weekday as now, so the numeric date is expected.
  EXPECT_EQ(formatShort("en", local(2027, 3, 3, 12, 0), local(2027, 3, 10, 12, 0)), "3/3/2027");
  EXPECT_EQ(formatShort("fr", local(2027, 3, 3, 12, 0), local(2027, 3, 10, 12, 0)), "03/03/2027");
  // A date two days ahead shows its weekday.
  EXPECT_EQ(formatShort("en", local(2027, 3, 12, 12, 0), local(2027, 3, 10, 12, 0)), "Fri");
  EXPECT_EQ(numericDate(local(2027, 3, 5, 9, 5)), "05.03.2027");
  EXPECT_EQ(formatTime("en", local(2027, 3, 5, 21, 5)), "21:05");
}

// The night of 27-28 March 2027 has 23 hours and that of 30-31 October 25: calendar days still
// count one per date.
TEST_F(Paris, DaysAcrossDaylightSavingChanges) {
  struct Case {
    const char* name;
    const char* lang;
    Time time;
    Time now;
    const char* shortText;
    const char* day;
    const char* sent;
  };
  // Elapsed hours would mislead in several rows. The first spans 23 hours yet is one day; the
  // third spans 35 h 10 min yet is two. The last is seven dates apart although less than seven
  // full days pass, so it must show the date and not the weekday.
  const Case cases[] = {
      {"yesterday over spring-forward", "en", local(2027, 3, 28, 0, 30), local(2027, 3, 29, 0, 30), "Yesterday",
       "Yesterday", "sent yesterday"},
      {"the spring-forward day itself", "fr", local(2027, 3, 28, 1, 0), local(2027, 3, 28, 23, 0), "01:00",
       "Aujourd'hui", "envoyée à 01:00"},
      {"two days over spring-forward", "de", local(2027, 3, 27, 12, 0), local(2027, 3, 29, 0, 10), "Sa",
       "Samstag, 27. März 2027", "gesendet am 27.3.2027"},
      {"yesterday over fall-back", "it", local(2027, 10, 30, 23, 0), local(2027, 10, 31, 23, 30), "Ieri", "Ieri",
       "inviata ieri"},
      {"a week over fall-back", "en", local(2027, 10, 25, 9, 0), local(2027, 11, 1, 0, 5), "10/25/2027",
       "Monday, October 25, 2027", "sent on 10/25/2027"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same two instants go through all three formatters, which must agree on the day count.
    EXPECT_EQ(formatShort(c.lang, c.time, c.now), c.shortText);
    EXPECT_EQ(formatDay(c.lang, c.time, c.now), c.day);
    EXPECT_EQ(sentWhen(c.lang, c.time, c.now), c.sent);
  }
}

}  // namespace
}  // namespace zunt::widgets
