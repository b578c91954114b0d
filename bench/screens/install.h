// One installation of the client for the screens' benchmarks: its own preferences, keyring and
// local store around one application state signed in with a token of the loopback server.
#pragma once

#include <glib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/run_task.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "state/app_state.h"
#include "testserver/test_server.h"

namespace zunt::bench {

struct Install {
  Install(testserver::TestServer& server, const std::filesystem::path& dir, const std::string& token)
      : api(server.origin()) {
    std::filesystem::create_directories(dir);
    wait(secure.write("token", token));
    state::AppStateServices services{secure};
    services.localStoreDirectory = dir;
    state = std::make_unique<state::AppState>(api, prefs, services);
    wait(state->init());
    runUntil([this] { return state->connected; });
    wait(state->refreshE2EE());
  }
  ~Install() {
    state->dispose();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  api::ApiClient api;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  std::unique_ptr<state::AppState> state;
};

}  // namespace zunt::bench
