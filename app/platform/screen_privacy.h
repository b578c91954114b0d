// Hiding the window content from screenshots and the task switcher ("hide_content").
//
// Mobile systems take such a request; the Linux desktop has none that a client can make, so
// apply() changes nothing on screen. It keeps what was asked, which the settings can read back.
#pragma once

namespace zunt::platform {

class ScreenPrivacy {
 public:
  static void apply(bool hide);
  // What the last apply() asked for (false before any).
  static bool requested();
};

}  // namespace zunt::platform
