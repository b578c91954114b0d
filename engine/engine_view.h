// The engine view: the GTK widget that hosts the application's view tree.
//
// It paints its background colour, takes the keyboard focus, serves as plug-in registry and
// emits "first-frame" once, when the application's first view tree has been drawn: laid out at
// the window's size and drawn offscreen while the window is not shown yet, else on its next draw.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "engine/engine_project.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

G_BEGIN_DECLS
#define ZUNT_TYPE_ENGINE_VIEW (zunt_engine_view_get_type())
G_DECLARE_FINAL_TYPE(ZuntEngineView, zunt_engine_view, ZUNT, ENGINE_VIEW, GtkEventBox)
G_END_DECLS

ZuntEngineView* zunt_engine_view_new(std::shared_ptr<zunt::engine::EngineProject> project);
void zunt_engine_view_set_background_color(ZuntEngineView* view, const GdkRGBA* color);
zunt::engine::Messenger& zunt_engine_view_get_messenger(ZuntEngineView* view);
zunt::engine::PluginRegistry& zunt_engine_view_get_registry(ZuntEngineView* view);
// True once the first frame was signalled.
gboolean zunt_engine_view_has_first_frame(ZuntEngineView* view);
