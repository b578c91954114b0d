#include "runner/plugins.h"

#include "plugins/secure_storage/secure_storage_plugin.h"

namespace zunt::runner {

const std::vector<DesktopPlugin>& desktopPlugins() {
  // Each plug-in joins this table, at its place in the order, when its native part exists.
  static const std::vector<DesktopPlugin> plugins{
      {"secure_storage", &zunt::secure_storage::registerSecureStoragePlugin},
  };
  return plugins;
}

}  // namespace zunt::runner
