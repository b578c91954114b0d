#include "runner/generated_plugin_registrant.h"

#include "runner/plugins.h"

// The desktop plug-ins in their fixed order. A plug-in whose native part is not built yet is
// absent from the table rather than registered empty.
void fl_register_plugins(zunt::engine::PluginRegistry* registry) {
  for (const auto& plugin : zunt::runner::desktopPlugins()) {
    auto registrar = registry->registrarForPlugin(plugin.name);
    plugin.registerWith(*registrar);
  }
}
