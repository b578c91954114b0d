#include "runner/plugins.h"

namespace zunt::runner {

const std::vector<DesktopPlugin>& desktopPlugins() {
  // Each plug-in joins this table, at its place in the order, when its native part exists.
  static const std::vector<DesktopPlugin> plugins{};
  return plugins;
}

}  // namespace zunt::runner
