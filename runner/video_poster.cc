#include "runner/channels.h"

zunt::engine::MethodChannel* video_poster_register(zunt::engine::Messenger& messenger) {
  return new zunt::engine::MethodChannel(messenger, "app.brelwood.zunt/video");
}
