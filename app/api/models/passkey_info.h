// A registered passkey of the account, as "/api/me/passkeys" lists it.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "api/models/json_read.h"

namespace zunt::api {

struct PasskeyInfo {
  std::int64_t id = 0;
  std::string name;      // empty when absent
  bool synced = false;   // copied between the owner's devices by the platform
  bool unlocks = false;  // holds a backup of the account keys
  Time createdAt;
  std::optional<Time> lastUsedAt;

  static PasskeyInfo fromJson(const boost::json::object& map);
  static PasskeyInfo fromJson(const boost::json::value& value);
};

}  // namespace zunt::api
