// The desktop runner's GTK application: single instance, one window hosting the engine view.
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS
G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)
G_END_DECLS

inline constexpr const char* kApplicationId = "app.brelwood.zunt";

MyApplication* my_application_new();
