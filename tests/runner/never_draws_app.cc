// An application library whose entry point never gives the engine a view tree, so the engine
// never has a frame to show.
#include "engine/engine_host.h"

extern "C" __attribute__((visibility("default"))) void zunt_app_main(zunt::engine::EngineHost&) {}
