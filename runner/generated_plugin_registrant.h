// Registers the desktop plug-ins on the engine view.
#pragma once

#include "engine/plugin_registry.h"

void fl_register_plugins(zunt::engine::PluginRegistry* registry);
