// A signed-in device session of the account, as "/api/me/sessions" lists it.
#pragma once

#include "api/models/json_read.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zunt::api {

struct SessionInfo {
  std::int64_t id = 0;
  std::string deviceName;
  std::string platform;
  Time lastUsedAt;
  std::optional<Time> createdAt;
  // The session of this device.
  bool current = false;
  std::string clientVersion;
  std::string deviceModel;
  std::string deviceOs;
  std::int64_t clientBuild = 0;
  // Place of the session by language code.
  std::map<std::string, std::string, std::less<>> locations;

  static SessionInfo fromJson(const boost::json::object& map);
  static SessionInfo fromJson(const boost::json::value& value);

  // The place in `lang`, else in English, else empty.
  std::string location(std::string_view lang) const;
};

}  // namespace zunt::api
