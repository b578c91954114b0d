// Reading the members of a request's JSON body: a member of the wrong type reads as absent, as a
// strict server treats it.
#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zunt::testserver::body {

inline std::optional<std::string> text(const boost::json::object& o, std::string_view key) {
  const boost::json::value* v = o.if_contains(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

inline std::string textOr(const boost::json::object& o, std::string_view key, std::string fallback = {}) {
  return text(o, key).value_or(std::move(fallback));
}

inline std::optional<bool> flag(const boost::json::object& o, std::string_view key) {
  const boost::json::value* v = o.if_contains(key);
  if (v == nullptr || !v->is_bool()) return std::nullopt;
  return v->get_bool();
}

inline std::optional<std::int64_t> integer(const boost::json::object& o, std::string_view key) {
  const boost::json::value* v = o.if_contains(key);
  if (v == nullptr || !v->is_int64()) return std::nullopt;
  return v->get_int64();
}

}  // namespace zunt::testserver::body
