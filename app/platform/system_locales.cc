/*
 * Copies GLib's null-terminated list, already in order of preference, into strings the caller
 * owns.
 */
#include "platform/system_locales.h"

#include <glib.h>

namespace zunt::platform {

std::vector<std::string> desktopLocales() {
  std::vector<std::string> out;
  for (const gchar* const* name = g_get_language_names(); name && *name; ++name) out.emplace_back(*name);
  return out;
}

}  // namespace zunt::platform
