// What a route handler of the loopback server sees and answers.
#pragma once

#include <boost/json/value.hpp>
#include <glib.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zunt::testserver {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Account;

struct Request {
  std::string method;
  std::string path;                           // as sent, percent-encoding kept
  std::string query;                          // raw, without "?"
  std::map<std::string, std::string> params;  // the query, decoded
  HeaderList headers;
  std::string body;
  std::map<std::string, std::string> pathParams;  // the {name} segments of the route, decoded
  Account* account = nullptr;                     // set for routes that need a signed-in account

  // Case-insensitive, as HTTP header names are.
  std::optional<std::string> header(std::string_view name) const;
  // The body as a JSON object; none when it is not one.
  std::optional<boost::json::object> jsonObject() const;
  // A path parameter read as a whole decimal number; none when it is not one.
  std::optional<std::int64_t> intParam(const std::string& name) const;
};

struct Reply {
  guint status = 200;
  std::string contentType;  // empty: no Content-Type header at all
  std::string body;
  HeaderList headers;

  static Reply json(guint status, const boost::json::value& value);
  // The server's error form: {"error": code, "message": message}.
  static Reply error(guint status, std::string_view code, std::string_view message);
  static Reply noContent();
  static Reply bytes(std::string contentType, std::string data);
};

}  // namespace zunt::testserver
