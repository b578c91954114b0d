// Two or more clients over one loopback server: each peer a whole state with its own preferences,
// keyring, local store and scripted media, signed in and with its encryption keys made, on the
// test's clock.
#pragma once

#include <boost/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/state/attachments_fixture.h"

namespace zunt::state::testing {

struct Peer {
  Peer(testserver::TestServer& server, engine::FakeClock& clock, const std::string& name)
      : session(server.createAccount(name)), api(server.origin()), activity(clock) {
    runUntilDone(secure.write("token", session.token));
    AppStateServices s{secure};
    s.clock = &clock;
    s.platform = &platform;
    s.activity = &activity;
    s.media = &media;
    s.desktop = &desktop;
    s.systemLocales = [] { return std::vector<std::string>{"fr_FR.UTF-8"}; };
    s.localStoreDirectory = dir.path();
    state = std::make_unique<AppState>(api, prefs, std::move(s));
    state->storeLog = [this](const std::string& line) { logs.push_back(line); };
    runUntilDone(state->init());
    runUntilDone(state->activateE2EE());
  }
  ~Peer() {
    state->dispose();
    zunt::testing::drainLoop();
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  std::int64_t id() const { return session.account->id; }
  const api::Message* find(std::int64_t conversation, std::int64_t messageId) const {
    for (const api::Message& m : state->messages(conversation))
      if (m.id == messageId) return &m;
    return nullptr;
  }
  const api::Message& last(std::int64_t conversation) const { return state->messages(conversation).back(); }
  const api::Message* byText(std::int64_t conversation, const std::string& text) const {
    for (const api::Message& m : state->messages(conversation))
      if (m.text == text) return &m;
    return nullptr;
  }
  bool logged(const std::string& prefix) const {
    return std::ranges::any_of(logs, [&](const std::string& line) { return line.starts_with(prefix); });
  }

  testserver::TestServer::Session session;
  api::ApiClient api;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  CountingPlatform platform;
  platform::ExternalActivity activity;
  ScriptedMedia media;
  RecordingDesktop desktop;
  storage::testing::TempDir dir;
  std::vector<std::string> logs;
  std::unique_ptr<AppState> state;
};

// A task left running while the test moves the clock: whether it ended, and how.
struct Running {
  bool done = false;
  std::exception_ptr failure;
};

inline std::shared_ptr<Running> startInBackground(engine::Task<void> task) {
  auto running = std::make_shared<Running>();
  engine::spawn([](engine::Task<void> t, std::shared_ptr<Running> r) -> engine::Task<void> {
    try {
      co_await std::move(t);
    } catch (...) {
      r->failure = std::current_exception();
    }
    r->done = true;
  }(std::move(task), running));
  return running;
}

// The server answers the next `times` requests (all of them without a count) with an error.
inline void refuseRequests(testserver::TestServer& server, const std::string& method, const std::string& path,
                           guint status, const std::string& code, std::optional<int> times,
                           std::optional<std::string> retryAfter = std::nullopt) {
  testserver::ScriptedReply r;
  r.method = method;
  r.path = path;
  r.status = status;
  r.body = boost::json::serialize(boost::json::object{{"error", code}, {"message", code}});
  if (retryAfter) r.headers.emplace_back("Retry-After", *retryAfter);
  r.times = times;
  server.script(std::move(r));
}

// The body of the latest request of this method to this path.
inline boost::json::object lastRequestBody(const testserver::TestServer& server, const std::string& method,
                                           const std::string& path) {
  for (auto it = server.requests().rbegin(); it != server.requests().rend(); ++it)
    if (it->method == method && it->path == path) return boost::json::parse(it->body).as_object();
  ADD_FAILURE() << "no " << method << " " << path;
  return {};
}

}  // namespace zunt::state::testing
