// Sizes, times and dates as the interface shows them, in one of its four languages.
//
// Every formatter has a form that takes the language and the present instant, which tests call,
// and a short form that speaks the application's language at the present instant. Local dates and
// times are those of ICU's default time zone (the system's, or the one a test sets).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/models/json_read.h"

namespace zunt::widgets {

using api::Time;

// "1023 B", "2 Ko", "1,5 MB": the interface's own units, a half rounding up, no digit grouping.
std::string formatSize(std::string_view lang, std::int64_t bytes);
std::string formatSize(std::int64_t bytes);

// Hours and minutes, 24-hour, by the language's "Hm" pattern.
std::string formatTime(std::string_view lang, Time time);
std::string formatTime(Time time);

// For lists: the time today, "yesterday", the weekday within the week, else the numeric date.
std::string formatShort(std::string_view lang, Time time, Time now);
std::string formatShort(Time time);

// "just now", "5 min ago", "3 h ago", else the short date and the time.
std::string formatRelative(std::string_view lang, Time time, Time now);
std::string formatRelative(Time time);

// A day heading: "Today", "Yesterday", else the full date with its weekday.
std::string formatDay(std::string_view lang, Time time, Time now);
std::string formatDay(Time time);

// When a contact request was sent.
std::string sentWhen(std::string_view lang, Time time, Time now);
std::string sentWhen(Time time);

// "05.03.2027" whatever the language.
std::string numericDate(Time time);

// Whole calendar days from the local date of `time` to the local date of `now`: 1 for any time
// yesterday, also across a change of daylight-saving time; 0 or less for today and the future.
int daysBefore(Time time, Time now);

// The date of `time` by an ICU skeleton ("yMd", "E", "Hm", "yMMMMEEEEd") in the language.
std::string formatSkeleton(std::string_view lang, std::string_view skeleton, Time time);

}  // namespace zunt::widgets
