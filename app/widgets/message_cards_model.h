// What the special cards of the message list show, decided without a display.
#pragma once

#include <cstdint>
#include <string_view>

#include "api/models/admin_alert.h"

namespace zunt::widgets {

// The visual kind of an administrator alert: its icon (a Material name) and accent colour (ARGB).
struct AlertLook {
  std::string_view icon;
  std::uint32_t accent = 0;
  bool operator==(const AlertLook&) const = default;
};

AlertLook alertLook(const api::AdminAlert& alert, bool dark);

}  // namespace zunt::widgets
