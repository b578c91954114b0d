/*
 * Gives route handlers typed access to a request's headers, JSON body and path parameters, and
 * builds their replies. Unusable input comes back as nullopt, leaving the handler to choose the
 * error reply.
 */
#include "testserver/http.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <charconv>

namespace zunt::testserver {

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Header names compare without regard to ASCII case, and the first match wins. The copy is
    // there because a string_view need not end in NUL, which GLib's function requires.
    if (g_ascii_strcasecmp(key.c_str(), std::string(name).c_str()) == 0) return value;
  }
  return std::nullopt;
}

std::optional<boost::json::object> Request::jsonObject() const {
  std::error_code ec;
  boost::json::value v = boost::json::parse(body, ec);
  // Valid JSON that is not an object, such as [1], is refused like a syntax error.
  if (ec || !v.is_object()) return std::nullopt;
  return std::move(v.get_object());
}

std::optional<std::int64_t> Request::intParam(const std::string& name) const {
  auto it = pathParams.find(name);
  if (it == pathParams.end() || it->second.empty()) return std::nullopt;
  std::int64_t value = 0;
  const char* end = it->second.data() + it->second.size();
  auto [ptr, ec] = std::from_chars(it->second.data(), end, value);
  // The whole text must be a number in range: "12" and "-3" pass, while "12a", "+5" and an
  // overflowing value give nullopt.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

Reply Reply::json(guint status, const boost::json::value& value) {
  return Reply{status, "application/json", boost::json::serialize(value), {}};
}

Reply Reply::error(guint status, std::string_view code, std::string_view message) {
  return json(status, boost::json::object{{"error", code}, {"message", message}});
}

Reply Reply::noContent() { return Reply{204, "", "", {}}; }

Reply Reply::bytes(std::string contentType, std::string data) { return Reply{200, std::move(contentType), std::move(data), {}}; }

}  // namespace zunt::testserver
