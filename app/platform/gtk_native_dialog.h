// GTK's native file chooser (the portal's when the desktop has one), shown and awaited.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "engine/task.h"

namespace zunt::platform {

struct NativeChooserDeleter {
  void operator()(GtkFileChooserNative* dialog) const {
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
    g_object_unref(dialog);
  }
};
using NativeChooser = std::unique_ptr<GtkFileChooserNative, NativeChooserDeleter>;

// Shows the chooser and completes with its response (GTK_RESPONSE_ACCEPT when a choice was made).
engine::Task<int> runNativeChooser(GtkFileChooserNative* dialog);

}  // namespace zunt::platform
