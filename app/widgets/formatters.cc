/*
 * Turns byte counts and instants into interface text. Sizes use integer arithmetic alone; dates
 * pass through ICU formatters cached by language and skeleton, and daysBefore picks between a
 * time, a day word and a date. The overloads without a language or present instant fill them in
 * and call the full forms. The cached formatters are shared without a lock and get their time zone
 * set at each use, so calls must come one at a time.
 */
#include "widgets/formatters.h"

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>
#include <map>
#include <memory>

#include "api/models/app_language.h"
#include "l10n/tr.h"

namespace zunt::widgets {

namespace {

// UDate counts milliseconds since the epoch as a double; anything finer is dropped.
UDate toUDate(Time time) {
  return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

// One formatter per language and skeleton: building the pattern generator costs far more than a
// whole list of dates. The time zone is set at each use, so a changed default zone is followed.
icu::SimpleDateFormat* formatterFor(std::string_view lang, std::string_view skeleton) {
  static std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>, std::less<>> formatters;
  // The separator keeps language and skeleton apart in the key, as in "fr|yMd".
  std::string key(lang);
  key += '|';
  key += skeleton;
  if (auto it = formatters.find(key); it != formatters.end()) return it->second.get();

  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale(std::string(lang).c_str());
  std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
  std::unique_ptr<icu::SimpleDateFormat> format;
  if (U_SUCCESS(status)) {
    // The skeleton only names the wanted fields; the generator supplies the language's order and
    // separators. "yMd" gives 3/3/2027 in English and 03/03/2027 in French.
    const icu::UnicodeString pattern =
        generator->getBestPattern(icu::UnicodeString::fromUTF8(std::string(skeleton)), status);
    if (U_SUCCESS(status)) format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  }
  if (!format || U_FAILURE(status)) {
    // ICU without locale data: the skeleton's fields in a fixed order still say the right thing.
    status = U_ZERO_ERROR;
    // The status had to be cleared first, because ICU calls do no work when handed one that
    // already failed.
    format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(std::string(skeleton)),
                                                     icu::Locale::getRoot(), status);
  }
  // The map owns the formatter and no entry is ever erased, so the pointer stays valid. A fallback
  // formatter is cached like the others and is not retried.
  return (formatters[key] = std::move(format)).get();
}

struct CivilDate {
  int year;
  unsigned month;  // 1..12
  unsigned day;
};

CivilDate localDate(Time time) {
  UErrorCode status = U_ZERO_ERROR;
  // The calendar takes ownership of the zone created here.
  icu::GregorianCalendar calendar(icu::TimeZone::createDefault(), status);
  calendar.setTime(toUDate(time), status);
  const int year = calendar.get(UCAL_EXTENDED_YEAR, status);
  // ICU numbers months from 0, CivilDate from 1.
  const int month = calendar.get(UCAL_MONTH, status) + 1;
  const int day = calendar.get(UCAL_DATE, status);
  return {year, static_cast<unsigned>(month), static_cast<unsigned>(day)};
}

std::string twoDigits(unsigned value) {
  std::string out = std::to_string(value);
  return value < 10 ? "0" + out : out;
}

}  // namespace

std::string formatSkeleton(std::string_view lang, std::string_view skeleton, Time time) {
  icu::SimpleDateFormat* format = formatterFor(lang, skeleton);
  // The formatter adopts the new zone object and frees the previous one, so nothing is deleted
  // here.
  format->adoptTimeZone(icu::TimeZone::createDefault());
  icu::UnicodeString text;
  format->format(toUDate(time), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

int daysBefore(Time time, Time now) {
  using namespace std::chrono;
  const CivilDate then = localDate(time);
  const CivilDate today = localDate(now);
  // Both local dates become plain day counts before subtracting, so the length of a day plays no
  // part. In Paris, 28 March 2027 00:30 to 29 March 00:30 is 23 hours, yet the result is 1.
  const sys_days a{year{then.year} / month{then.month} / day{then.day}};
  const sys_days b{year{today.year} / month{today.month} / day{today.day}};
  return static_cast<int>((b - a).count());
}

std::string formatSize(std::string_view lang, std::int64_t bytes) {
  const bool french = lang == "fr";
  // Negative counts end here as well and print as they are, such as "-5 B".
  if (bytes < 1024) return std::to_string(bytes) + (french ? " o" : " B");
  using Wide = __int128;
  if (bytes < 1048576) {
    // Rounds half up in integers, as floor(bytes / 1024 + 0.5): 1536 gives 4096 / 2048 = 2. The
    // unit is chosen before rounding, so 1048575 reads "1024 KB" and not "1 MB".
    const auto whole = static_cast<std::int64_t>((Wide{bytes} * 2 + 1024) / 2048);
    return std::to_string(whole) + (french ? " Ko" : " KB");
  }
  const bool giga = bytes >= 1073741824;
  const Wide unit = giga ? Wide{1073741824} : Wide{1048576};
  // Tenths, a half rounding up: floor(10 × bytes / unit + 0.5).
  const auto tenths = static_cast<std::int64_t>((Wide{bytes} * 20 + unit) / (unit * 2));
  std::string number = std::to_string(tenths / 10);
  // A zero tenth is left out, so 10485760 reads "10 MB". English alone uses a point.
  if (tenths % 10 != 0) number += (lang == "en" ? "." : ",") + std::to_string(tenths % 10);
  const char* suffix = giga ? (french ? " Go" : " GB") : (french ? " Mo" : " MB");
  return number + suffix;
}

std::string formatTime(std::string_view lang, Time time) { return formatSkeleton(lang, "Hm", time); }

std::string formatShort(std::string_view lang, Time time, Time now) {
  const int d = daysBefore(time, now);
  if (d == 0) return formatTime(lang, time);
  if (d == 1) return l10n::trLang(lang, "yesterday");
  // Weekdays stop at six days back, since at seven the name would be today's own. A future date
  // has a negative count and so also shows its weekday.
  if (d > 6) return formatSkeleton(lang, "yMd", time);
  return formatSkeleton(lang, "E", time);
}

std::string formatRelative(std::string_view lang, Time time, Time now) {
  using namespace std::chrono;
  // The type needs its full name because the variable being declared already hides `minutes`. The
  // cast truncates, so 59 seconds count as 0, and a future time is below 1 too: both read as just
  // now.
  const auto minutes = duration_cast<std::chrono::minutes>(now - time).count();
  if (minutes < 1) return l10n::trLang(lang, "just_now");
  if (minutes < 60) {
    const std::string t = std::to_string(minutes) + " min";
    return l10n::trLang(lang, "time_ago", {{"t", t}});
  }
  const auto hours = duration_cast<std::chrono::hours>(now - time).count();
  // Hours are truncated as well: 23 h 59 min is still "23 h", and at 24 hours the text switches to
  // the short date and time.
  if (hours <= 23) {
    const std::string t = std::to_string(hours) + " h";
    return l10n::trLang(lang, "time_ago", {{"t", t}});
  }
  return formatShort(lang, time, now) + " " + formatTime(lang, time);
}

std::string formatDay(std::string_view lang, Time time, Time now) {
  const int d = daysBefore(time, now);
  if (d == 0) return l10n::trLang(lang, "today");
  if (d == 1) return l10n::trLang(lang, "yesterday");
  // Future days come here too, as their count is negative.
  return formatSkeleton(lang, "yMMMMEEEEd", time);
}

std::string sentWhen(std::string_view lang, Time time, Time now) {
  const int d = daysBefore(time, now);
  if (d == 0) {
    const std::string t = formatTime(lang, time);
    return l10n::trLang(lang, "request_sent_at", {{"time", t}});
  }
  if (d == 1) return l10n::trLang(lang, "request_sent_yesterday");
  const std::string date = formatSkeleton(lang, "yMd", time);
  return l10n::trLang(lang, "request_sent_on", {{"date", date}});
}

std::string numericDate(Time time) {
  const CivilDate d = localDate(time);
  // Built by hand rather than from an ICU pattern, which would follow the language's order and
  // separators.
  return twoDigits(d.day) + "." + twoDigits(d.month) + "." + std::to_string(d.year);
}

// The short forms read the language, and the present instant where one is needed, at each call, so
// a changed language shows at the next one.
std::string formatSize(std::int64_t bytes) { return formatSize(api::appLanguage(), bytes); }
std::string formatTime(Time time) { return formatTime(api::appLanguage(), time); }
std::string formatShort(Time time) { return formatShort(api::appLanguage(), time, api::timeNow()); }
std::string formatRelative(Time time) { return formatRelative(api::appLanguage(), time, api::timeNow()); }
std::string formatDay(Time time) { return formatDay(api::appLanguage(), time, api::timeNow()); }
std::string sentWhen(Time time) { return sentWhen(api::appLanguage(), time, api::timeNow()); }

}  // namespace zunt::widgets
