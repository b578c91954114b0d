/*
 * Reads a signed-in session from JSON and picks its place name for a language. Parsing collects
 * the places into a map by language code, and location() later searches that map, trying the
 * requested language before English.
 */
#include "api/models/session_info.h"

#include <boost/json/string.hpp>

namespace zunt::api {

namespace json = boost::json;
using namespace json_read;

SessionInfo SessionInfo::fromJson(const json::object& map) {
  return asModel("SessionInfo", [&] {
    SessionInfo s;
    s.id = integer(map, "id");
    s.deviceName = text(map, "device_name", "");
    s.platform = text(map, "platform", "");
    s.lastUsedAt = json_read::time(map, "last_used_at");
    s.createdAt = _dt(map, "created_at");
    s.current = flag(map, "current");
    s.clientVersion = text(map, "client_version", "");
    s.deviceModel = text(map, "device_model", "");
    s.deviceOs = text(map, "device_os", "");
    s.clientBuild = integer(map, "client_build", 0);
    if (const json::object* places = object(map, "location")) {
      for (const auto& entry : *places) {
        // A place that is not a string is skipped rather than refused, so one odd translation does
        // not lose the whole session.
        if (entry.value().is_string()) {
          s.locations.emplace(std::string(entry.key()), std::string(entry.value().get_string()));
        }
      }
    }
    return s;
  });
}

SessionInfo SessionInfo::fromJson(const json::value& value) {
  return asModel("SessionInfo", [&] { return fromJson(objectValue(value, "")); });
}

std::string SessionInfo::location(std::string_view lang) const {
  // The map's transparent comparator lets a string_view be looked up without building a string.
  // With only "en" stored, asking for "fr" returns the English place; an empty string stored under
  // "fr" counts as found and is returned as it is.
  if (auto it = locations.find(lang); it != locations.end()) return it->second;
  if (auto it = locations.find("en"); it != locations.end()) return it->second;
  return {};
}

}  // namespace zunt::api
