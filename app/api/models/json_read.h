// Strict reading of server JSON into model records, and the shared time and byte forms.
//
// Every reader takes the decoded object (Boost.JSON keeps integers apart from doubles and keeps
// member order) and either builds the whole record or throws ModelFormatError; nothing is partly
// built. Values that cannot be represented (a number beyond 64 bits, a year beyond the calendar
// range) are refused with the same error, never converted with undefined behaviour.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zunt::api {

// An instant. Microseconds are the precision that the wire form carries, and 64 bits of them span
// the calendar range the readers accept (years -271821 to 275760), where nanoseconds would
// overflow before 1678 or after 2261 (a placeholder date such as 0001-01-01 must read, not wrap).
using Time = std::chrono::sys_time<std::chrono::microseconds>;

// The current instant at the precision of Time.
Time timeNow();

// A record that cannot be read: which model, which member (a path such as "attachments"[1]."id")
// and why, in French like every diagnostic of the program.
class ModelFormatError : public std::runtime_error {
 public:
  ModelFormatError(std::string model, std::string member, std::string reason);

  const std::string& model() const noexcept { return model_; }
  const std::string& member() const noexcept { return member_; }
  const std::string& reason() const noexcept { return reason_; }

  // The same error seen from an enclosing record: `member` is prefixed with the enclosing key.
  ModelFormatError within(std::string_view model, std::string_view prefix) const;

 private:
  std::string model_;
  std::string member_;
  std::string reason_;
};

// ISO-8601 reading: a date (YYYY-MM-DD or YYYYMMDD, or a signed six-digit year), optionally "T" or a
// blank and a time of day (hours, optional minutes, seconds and fraction), optionally "Z" or a
// numeric offset. A text without a zone is a local time of this device. None when the text does not
// parse or names a day that does not exist.
std::optional<Time> parseIsoTime(std::string_view text);

// The wire form: UTC, milliseconds always, microseconds only when there are some, then "Z".
std::string formatIsoTime(Time time);

// Standard base64 with its "=" padding.
std::string base64Encode(std::span<const std::uint8_t> bytes);
// Standard alphabet only; padding may be left out but, when present, must be right. None when malformed.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

// The member readers of the models. Each names its rule; `key` is the JSON key. "Absent" below
// means absent or JSON null unless said otherwise.
namespace json_read {

// The member's value, or nullptr when absent or null.
const boost::json::value* present(const boost::json::object& object, std::string_view key);

// integer: a JSON integer; a number with a fraction (even 5.0) is refused.
std::int64_t integer(const boost::json::object& object, std::string_view key);
std::int64_t integer(const boost::json::object& object, std::string_view key, std::int64_t absent);

// number: any JSON number, truncated toward zero.
std::optional<std::int64_t> _int(const boost::json::object& object, std::string_view key);
std::int64_t number(const boost::json::object& object, std::string_view key);
std::int64_t number(const boost::json::object& object, std::string_view key, std::int64_t absent);

// text
std::string text(const boost::json::object& object, std::string_view key);
std::string text(const boost::json::object& object, std::string_view key, std::string_view absent);
std::optional<std::string> optionalText(const boost::json::object& object, std::string_view key);

// flag: JSON true or false. true-only flag: true for JSON true, false for anything else.
bool flag(const boost::json::object& object, std::string_view key, bool absent = false);
bool trueOnly(const boost::json::object& object, std::string_view key);
// JSON true or false, none when absent.
std::optional<bool> optionalFlag(const boost::json::object& object, std::string_view key);

// time: ISO-8601 text; unparsable text is refused.
std::optional<Time> _dt(const boost::json::object& object, std::string_view key);
Time time(const boost::json::object& object, std::string_view key);
// Lenient time: text or absent; empty or unparsable text gives none, another type is refused.
std::optional<Time> lenientTime(const boost::json::object& object, std::string_view key);

// bytes: standard base64 text.
std::vector<std::uint8_t> bytes(const boost::json::object& object, std::string_view key);
std::optional<std::vector<std::uint8_t>> optionalBytes(const boost::json::object& object,
                                                       std::string_view key);

// number list: an array whose elements are all numbers, each truncated; empty when absent.
std::vector<std::int64_t> _ints(const boost::json::object& object, std::string_view key);

// Containers: nullptr when absent; another type is refused.
const boost::json::object* object(const boost::json::object& object, std::string_view key);
const boost::json::array* array(const boost::json::object& object, std::string_view key);
// A required object member.
const boost::json::object& requiredObject(const boost::json::object& object, std::string_view key);

// The same rules on a bare value (an array element, a map entry); `member` names it in errors.
std::int64_t numberValue(const boost::json::value& value, std::string_view member);
std::string textValue(const boost::json::value& value, std::string_view member);
const boost::json::object& objectValue(const boost::json::value& value, std::string_view member);

// The value as plain text: a string itself, a number or flag in decimal, null as "null", other
// values in their JSON form.
std::string textForm(const boost::json::value& value);

// Reads the elements of an optional array member with `read`, naming the element in errors.
template <typename T, typename Read>
std::vector<T> records(const boost::json::object& object, std::string_view key, Read read);

// Runs `read` on a nested record held under `key`, naming that key in its errors.
template <typename Read>
auto inMember(std::string_view key, Read read) -> decltype(read());

// Runs `read` and names `model` in any ModelFormatError that escapes without a model yet.
template <typename Read>
auto asModel(std::string_view model, Read read) -> decltype(read());

}  // namespace json_read

// The time writer: the wire form, or JSON null for none.
boost::json::value _iso(const std::optional<Time>& time);
boost::json::value _iso(Time time);

}  // namespace zunt::api

// ---------------------------------------------------------------------------------------------
namespace zunt::api::json_read {

template <typename T, typename Read>
std::vector<T> records(const boost::json::object& object, std::string_view key, Read read) {
  std::vector<T> out;
  const boost::json::array* items = array(object, key);
  if (items == nullptr) return out;
  out.reserve(items->size());
  std::size_t index = 0;
  for (const boost::json::value& item : *items) {
    try {
      out.push_back(read(objectValue(item, "")));
    } catch (const ModelFormatError& e) {
      std::string prefix = "\"" + std::string(key) + "\"[" + std::to_string(index) + "]";
      throw e.within("", prefix);
    }
    ++index;
  }
  return out;
}

template <typename Read>
auto inMember(std::string_view key, Read read) -> decltype(read()) {
  try {
    return read();
  } catch (const ModelFormatError& e) {
    throw e.within("", "\"" + std::string(key) + "\"");
  }
}

template <typename Read>
auto asModel(std::string_view model, Read read) -> decltype(read()) {
  try {
    return read();
  } catch (const ModelFormatError& e) {
    if (!e.model().empty()) throw;
    throw e.within(model, "");
  }
}

}  // namespace zunt::api::json_read
