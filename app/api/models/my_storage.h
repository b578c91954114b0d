// The server's storage report for the account, and the files it keeps for it.
#pragma once

#include "api/models/json_read.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zunt::api {

struct MyStorage {
  std::int64_t usedBytes = 0;
  // -1 for unlimited.
  std::int64_t quotaBytes = -1;
  std::int64_t cleanableBytes = 0;
  // The space that applies from spaceUntil / youngUntil on; -1 when none is announced.
  std::int64_t laterBytes = -1;
  // Auto-clean leaves files younger than this.
  std::int64_t minAgeDays = 30;
  // Auto-clean starts at this percentage of the space and frees down to the target.
  std::int64_t startPct = 95;
  std::int64_t targetPct = 80;
  std::int64_t lastCleanFiles = 0;
  std::int64_t lastCleanBytes = 0;
  bool autoClean = false;
  std::vector<std::string> autoCleanKinds;
  std::map<std::string, std::int64_t> bytesByKind;
  std::map<std::string, std::int64_t> cleanableByKind;
  std::optional<Time> spaceUntil;
  // End of the new-account period.
  std::optional<Time> youngUntil;
  // -1 when the server sets none.
  std::int64_t cacheMaxBytes = -1;
  // The account has a space set for it alone.
  bool ownQuota = false;
  std::optional<Time> lastCleanAt;

  static MyStorage fromJson(const boost::json::object& map);
  static MyStorage fromJson(const boost::json::value& value);
};

// A file kept on the server for the account.
struct StoredFile {
  std::int64_t id = 0;
  std::int64_t conversationId = 0;
  std::int64_t size = 0;
  std::optional<std::int64_t> messageId;
  std::string category = "document";
  Time createdAt;

  static StoredFile fromJson(const boost::json::object& map);
  static StoredFile fromJson(const boost::json::value& value);
};

}  // namespace zunt::api
