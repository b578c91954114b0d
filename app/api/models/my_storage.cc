/*
 * Turns the server's JSON storage report and file records into plain structs. The overload that
 * takes a value first requires an object, then hands it to the object overload, which fills a
 * local struct and returns it whole, so a throw leaves no half-filled result behind. Absent
 * members fall back to the same defaults the structs declare, so both sets must change together.
 * Nested reads run inside inMember, which puts the outer member's name into the error.
 */
#include "api/models/my_storage.h"

#include <boost/json/array.hpp>
#include <boost/json/string.hpp>

namespace zunt::api {

namespace json = boost::json;
using namespace json_read;

MyStorage MyStorage::fromJson(const json::object& map) {
  return asModel("MyStorage", [&] {
    MyStorage s;
    s.usedBytes = number(map, "used_bytes", 0);
    // The fallback is -1 rather than 0 because 0 is a real quota, while -1 marks an unlimited one.
    s.quotaBytes = number(map, "quota_bytes", -1);
    s.cleanableBytes = number(map, "cleanable_bytes", 0);
    s.laterBytes = number(map, "later_bytes", -1);
    s.minAgeDays = number(map, "min_age_days", 30);
    s.startPct = number(map, "start_pct", 95);
    s.targetPct = number(map, "target_pct", 80);
    // Without this object the three lastClean members keep their struct defaults: 0, 0 and no
    // time.
    const json::object* lastClean = object(map, "last_clean");
    if (lastClean != nullptr) {
      inMember("last_clean", [&] {
        s.lastCleanFiles = number(*lastClean, "files", 0);
        s.lastCleanBytes = number(*lastClean, "bytes", 0);
        s.lastCleanAt = _dt(*lastClean, "at");
      });
    }
    s.autoClean = trueOnly(map, "auto_clean");
    if (const json::array* kinds = array(map, "auto_clean_kinds")) {
      for (const json::value& kind : *kinds) s.autoCleanKinds.push_back(textValue(kind, "auto_clean_kinds"));
    }
    if (const json::object* byKind = object(map, "by_kind")) {
      inMember("by_kind", [&] {
        for (const auto& entry : *byKind) {
          const std::string kind(entry.key());
          const json::object& detail = objectValue(entry.value(), kind);
          // Each kind maps to an object here: {"photo": {"bytes": 10}} stores 10 under "photo",
          // and {"photo": {}} still adds the kind, with 0.
          s.bytesByKind[kind] = inMember(kind, [&] { return number(detail, "bytes", 0); });
        }
      });
    }
    if (const json::object* cleanable = object(map, "cleanable_by_kind")) {
      inMember("cleanable_by_kind", [&] {
        for (const auto& entry : *cleanable) {
          const std::string kind(entry.key());
          // Here the number stands directly under the kind, as in {"photo": 10}, and a null counts
          // as 0 instead of reaching numberValue.
          s.cleanableByKind[kind] = entry.value().is_null() ? 0 : numberValue(entry.value(), kind);
        }
      });
    }
    s.spaceUntil = _dt(map, "space_until");
    s.youngUntil = _dt(map, "young_until");
    s.cacheMaxBytes = number(map, "cache_max_bytes", -1);
    s.ownQuota = trueOnly(map, "own_quota");
    return s;
  });
}

MyStorage MyStorage::fromJson(const json::value& value) {
  return asModel("MyStorage", [&] { return fromJson(objectValue(value, "")); });
}

StoredFile StoredFile::fromJson(const json::object& map) {
  return asModel("StoredFile", [&] {
    StoredFile f;
    // Neither id is given a fallback, unlike the size and category below.
    f.id = number(map, "id");
    f.conversationId = number(map, "conversation_id");
    f.size = number(map, "size", 0);
    f.messageId = _int(map, "message_id");
    f.category = text(map, "category", "document");
    f.createdAt = json_read::time(map, "created_at");
    return f;
  });
}

StoredFile StoredFile::fromJson(const json::value& value) {
  return asModel("StoredFile", [&] { return fromJson(objectValue(value, "")); });
}

}  // namespace zunt::api
