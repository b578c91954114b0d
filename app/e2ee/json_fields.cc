/*
 * Reads typed values out of parsed JSON and turns a wrong shape into a TypeError that names the
 * field. Field lookups go through present(), so a null member counts as missing: the optional
 * readers then return nothing, the required ones throw, and boolOf gives the caller's default. A
 * value that is there with the wrong type throws in each case. Objects and arrays are returned as
 * references or pointers into the caller's JSON, while numbers, text and bytes are copies.
 */
#include "e2ee/json_fields.h"

#include <boost/json/parse.hpp>
#include <charconv>

#include "crypto/base64.h"

namespace zunt::e2ee::fields {

namespace {

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

}  // namespace

const json::value* present(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return (v == nullptr || v->is_null()) ? nullptr : v;
}

// The result refers to the inside of v, so v must outlive it; a temporary would leave it dangling.
const json::object& objectOf(const json::value& v, std::string_view what) {
  if (!v.is_object()) throw TypeError(std::string(what) + " : objet attendu");
  return v.get_object();
}

const json::object* optObject(const json::object& o, std::string_view key) {
  const json::value* v = present(o, key);
  return v == nullptr ? nullptr : &objectOf(*v, quoted(key));
}

const json::array* optArray(const json::object& o, std::string_view key) {
  const json::value* v = present(o, key);
  if (v == nullptr) return nullptr;
  if (!v->is_array()) throw TypeError(quoted(key) + " : liste attendue");
  return &v->get_array();
}

// Accepts an unsigned value up to INT64_MAX; 9223372036854775808, one above it, is refused instead
// of wrapping to a negative number. A double such as 2.0 is refused too.
std::int64_t intValue(const json::value& v, std::string_view what) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(v.get_uint64());
  }
  throw TypeError(std::string(what) + " : entier attendu");
}

std::int64_t intOf(const json::object& o, std::string_view key) {
  const json::value* v = present(o, key);
  if (v == nullptr) throw TypeError(quoted(key) + " manquant");
  return intValue(*v, quoted(key));
}

std::optional<std::int64_t> optInt(const json::object& o, std::string_view key) {
  const json::value* v = present(o, key);
  if (v == nullptr) return std::nullopt;
  return intValue(*v, quoted(key));
}

std::string textValue(const json::value& v, std::string_view what) {
  if (!v.is_string()) throw TypeError(std::string(what) + " : texte attendu");
  return std::string(v.get_string());
}

std::string textOf(const json::object& o, std::string_view key) {
  const json::value* v = present(o, key);
  if (v == nullptr) throw TypeError(quoted(key) + " manquant");
  return textValue(*v, quoted(key));
}

std::optional<std::string> optText(const json::object& o, std::string_view key) {
  const json::value* v = present(o, key);
  if (v == nullptr) return std::nullopt;
  return textValue(*v, quoted(key));
}

// The default covers a missing or null member only: 1 or "true" throws.
bool boolOf(const json::object& o, std::string_view key, bool absent) {
  const json::value* v = present(o, key);
  if (v == nullptr) return absent;
  if (!v->is_bool()) throw TypeError(quoted(key) + " : booléen attendu");
  return v->get_bool();
}

crypto::Bytes bytesValue(const json::value& v, std::string_view what) {
  const std::string text = textValue(v, what);
  auto bytes = crypto::base64Decode(text);
  if (!bytes) throw TypeError(std::string(what) + " : base64 invalide");
  return std::move(*bytes);
}

crypto::Bytes bytesOf(const json::object& o, std::string_view key) {
  const json::value* v = present(o, key);
  if (v == nullptr) throw TypeError(quoted(key) + " manquant");
  return bytesValue(*v, quoted(key));
}

std::optional<crypto::Bytes> optBytes(const json::object& o, std::string_view key) {
  const json::value* v = present(o, key);
  if (v == nullptr) return std::nullopt;
  return bytesValue(*v, quoted(key));
}

// Parses with an error code, so bad syntax and text left over after the value surface as a
// TypeError instead of a Boost exception.
json::object objectFromUtf8(crypto::ByteView text, std::string_view what) {
  boost::system::error_code ec;
  json::value parsed = json::parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), ec);
  if (ec) throw TypeError(std::string(what) + " : JSON illisible");
  if (!parsed.is_object()) throw TypeError(std::string(what) + " : objet attendu");
  return std::move(parsed.get_object());
}

// Reads member names that stand for ids. The whole text must be used up, so "12a", " 12" and "+12"
// are refused, as is a number too large for 64 bits. "-5" is accepted, and "007" gives 7, so
// different names can yield the same id.
std::int64_t decimalKey(std::string_view text, std::string_view what) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    throw TypeError(std::string(what) + " : nombre décimal attendu");
  }
  return value;
}

}  // namespace zunt::e2ee::fields
