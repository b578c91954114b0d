#include "runner/channels.h"

zunt::engine::MethodChannel* file_drop_register(zunt::engine::Messenger& messenger, GtkWidget*) {
  return new zunt::engine::MethodChannel(messenger, "app.brelwood.zunt/drop");
}
