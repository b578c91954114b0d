/*
 * Decodes a file URI with GLib, then rejects foreign hosts and non-UTF-8 names; `path` is written
 * only on success.
 */
#include "runner/local_path.h"

#include <glib.h>

#include <cstring>

namespace zunt::runner {

bool LocalPath(const char* uri, std::string* path) {
  g_autofree gchar* host = nullptr;
  g_autofree gchar* name = g_filename_from_uri(uri, &host, nullptr);
  if (name == nullptr) return false;
  if (host != nullptr && *host != '\0' && std::strcmp(host, "localhost") != 0 &&
      std::strcmp(host, g_get_host_name()) != 0)
    return false;
  if (!g_utf8_validate(name, -1, nullptr)) return false;
  *path = name;
  return true;
}

}  // namespace zunt::runner
