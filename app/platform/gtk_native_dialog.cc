/*
 * Turns the chooser's "response" signal into a result that a coroutine can await.
 */
#include "platform/gtk_native_dialog.h"

#include "engine/completer.h"

namespace zunt::platform {

engine::Task<int> runNativeChooser(GtkFileChooserNative* dialog) {
  auto response = std::make_unique<engine::Completer<int>>();
  const gulong handler = g_signal_connect(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog*, gint id, gpointer done) {
        static_cast<engine::Completer<int>*>(done)->complete(id);
      }),
      response.get());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  const int id = co_await response->wait();
  // The handler holds a raw pointer to the completer, so it must be disconnected before that is
  // freed on return.
  g_signal_handler_disconnect(dialog, handler);
  co_return id;
}

}  // namespace zunt::platform
