/*
 * Sets FONTCONFIG_FILE to a regular fonts.conf beside the executable, which only helps before
 * fontconfig first loads.
 */
#include "runner/font_config.h"

#include <glib.h>

namespace zunt::runner {

void applyBundledFontConfig(const char* exePath) {
  // Presence decides, so even an empty value opts out.
  if (g_getenv("FONTCONFIG_FILE") != nullptr || g_getenv("ZUNT_SYSTEM_FONTS") != nullptr) return;
  if (exePath == nullptr) return;
  gchar* dir = g_path_get_dirname(exePath);
  gchar* conf = g_build_filename(dir, "fonts.conf", nullptr);
  if (g_file_test(conf, G_FILE_TEST_IS_REGULAR)) g_setenv("FONTCONFIG_FILE", conf, TRUE);
  g_free(conf);
  g_free(dir);
}

}  // namespace zunt::runner
