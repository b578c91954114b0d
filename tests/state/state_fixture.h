// An application state against the loopback server, with its services in memory: preferences,
// keyring, the platform services counted, the system's languages given, a local store in a
// temporary folder and a fake clock.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "state/app_state.h"
#include "storage/local_db.h"
#include "storage/test_support.h"
#include "tests/support/loop.h"
#include "testserver/test_server.h"

namespace zunt::state::testing {

using zunt::testing::runLoopUntil;
using zunt::testing::runUntilDone;

// The desktop's services, counted, with the client's description fixed.
struct CountingPlatform : PlatformServices {
  int pushUnregisters = 0;
  int cleanups = 0;
  int clientInfoReads = 0;
  std::vector<CallPlatformUpdate> callUpdates;

  engine::Task<std::pair<std::string, std::string>> readClientInfo() override {
    ++clientInfoReads;
    co_return std::pair<std::string, std::string>{"", "Debian GNU/Linux 12 (bookworm)"};
  }
  engine::Task<void> pushUnregister() override {
    ++pushUnregisters;
    co_return;
  }
  void cleanVideoSources() override { ++cleanups; }
  void callPlatformUpdate(const CallPlatformUpdate& update) override { callUpdates.push_back(update); }
};

inline int requestsTo(const testserver::TestServer& server, const std::string& method, const std::string& path) {
  int count = 0;
  for (const auto& request : server.requests()) count += request.method == method && request.path == path;
  return count;
}

// Listening from construction on, so that the REST client built next to it gets its origin.
struct ListeningServer : testserver::TestServer {
  ListeningServer() { listen(); }
};

class StateTest : public ::testing::Test {
 protected:
  ~StateTest() override { disposeState(); }

  // Disposes the state and lets the tasks it started end (within a bound: tasks waiting on a
  // test's fake never do) before it goes, so that none resumes into freed memory.
  void disposeState() {
    if (!state) return;
    state->dispose();
    const gint64 until = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    while (engine::spawnedTaskCount() > spawnedBefore && g_get_monotonic_time() < until)
      g_main_context_iteration(nullptr, FALSE);
    zunt::testing::drainLoop();
    state.reset();
  }

  AppStateServices services() {
    AppStateServices s{secure};
    s.clock = &clock;
    s.platform = &platform;
    s.activity = &activity;
    s.systemLocales = [this] { return systemLocales; };
    s.localStoreDirectory = dir.path();
    return s;
  }

  AppState& make() {
    state = std::make_unique<AppState>(api, prefs, services());
    return *state;
  }

  // A signed-in account whose token the keyring holds.
  testserver::TestServer::Session signedIn(const std::string& name = "alice") {
    auto session = server.createAccount(name);
    runUntilDone(secure.write("token", session.token));
    return session;
  }

  // The local store of the state's folder, opened beside it (same key, same files).
  std::shared_ptr<storage::LocalDb> openStore() {
    storage::LocalDb::OpenOptions options;
    options.directory = dir.path();
    return runUntilDone(storage::LocalDb::open(prefs, secure, options));
  }

  // Until every task the state started is done.
  void settle() {
    runLoopUntil([this] { return engine::spawnedTaskCount() <= spawnedBefore; });
  }

  ListeningServer server;
  engine::FakeClock clock;
  api::ApiClient api{server.origin()};
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  CountingPlatform platform;
  platform::ExternalActivity activity{clock};
  std::vector<std::string> systemLocales{"fr_FR.UTF-8", "fr", "C"};
  storage::testing::TempDir dir;
  std::unique_ptr<AppState> state;
  const int spawnedBefore = engine::spawnedTaskCount();
};

}  // namespace zunt::state::testing
