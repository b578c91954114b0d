#include "runner/channels.h"

zunt::engine::MethodChannel* clipboard_register(zunt::engine::Messenger& messenger) {
  return new zunt::engine::MethodChannel(messenger, "app.brelwood.zunt/clipboard");
}
