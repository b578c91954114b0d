/*
 * Builds a passkey record from one JSON object, with the value overload unwrapping to the object
 * overload; id and created_at are read without a fallback, while a missing name becomes an empty
 * string.
 */
#include "api/models/passkey_info.h"

namespace zunt::api {

using namespace json_read;

PasskeyInfo PasskeyInfo::fromJson(const boost::json::object& map) {
  return asModel("PasskeyInfo", [&] {
    PasskeyInfo p;
    p.id = integer(map, "id");
    p.name = text(map, "name", "");
    p.synced = flag(map, "synced");
    p.unlocks = flag(map, "unlocks");
    p.createdAt = json_read::time(map, "created_at");
    p.lastUsedAt = lenientTime(map, "last_used_at");
    return p;
  });
}

PasskeyInfo PasskeyInfo::fromJson(const boost::json::value& value) {
  return asModel("PasskeyInfo", [&] { return fromJson(objectValue(value, "")); });
}

}  // namespace zunt::api
