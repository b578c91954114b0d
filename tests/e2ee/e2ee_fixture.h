// Clients of the loopback server with their own encryption service, and keys published straight
// into the server's state for users that need no client of their own.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <string>
#include <vector>

#include "crypto/base64.h"
#include "crypto/codes.h"
#include "crypto/derived_keys.h"
#include "crypto/encode_fields.h"
#include "crypto/hpke.h"
#include "crypto/primitives.h"
#include "e2ee/e2ee_service.h"
#include "e2ee/test_support.h"
#include "engine/clock.h"
#include "tests/support/loop.h"
#include "testserver/test_server.h"

namespace zunt::e2ee::testing {

// Listening from construction on, so that clients built next to it get its origin.
struct ListeningServer : testserver::TestServer {
  ListeningServer() { listen(); }
};

// A signed-in account on the server with one device running the service.
struct Client {
  Client(testserver::TestServer& server, const std::string& name, engine::Clock& clock)
      : Client(server, server.createAccount(name), clock) {}
  // Another device of an existing account: a session of its own, and its own stored state.
  Client(testserver::TestServer& server, testserver::TestServer::Session signedIn, engine::Clock& clock)
      : session(signedIn), api(server.origin()), e2ee(api, record.loader(), record.saver(), clock) {
    api.token = session.token;
    e2ee.userId = session.account->id;
  }
  // Work the service started without waiting (rotations, syncs, saves) ends before it goes.
  ~Client() {
    zunt::testing::runLoopUntil([this] { return e2ee.backgroundTasks() == 0; });
  }

  // A new session of the same account, as a sign-in on another device gives.
  static testserver::TestServer::Session newSession(testserver::TestServer& server, testserver::Account* account) {
    return {account, server.state().issueToken(*account)};
  }

  std::int64_t id() const { return session.account->id; }

  testserver::TestServer::Session session;
  ApiClient api;
  MemoryRecord record;
  E2EEService e2ee;
};

// Stores a published key record (the form of GET "/api/e2ee/users", see TestAccount::published)
// in the server's state, as if that user had activated elsewhere.
inline void publish(testserver::TestServer& server, const json::object& record) {
  testserver::KeyStore& keys = server.state().keys;
  const std::int64_t user = record.at("user_id").as_int64();
  testserver::KeyAccount& account = keys.accounts[user];
  account.identity =
      testserver::ServerIdentity{std::string(record.at("identity_pub").as_string()), "", "", {}, "", false};
  account.userKey.reset();
  if (const auto* uk = record.if_contains("user_key")) {
    account.userKey =
        testserver::ServerUserKey{uk->at("generation").as_int64(), std::string(uk->at("public_key").as_string()),
                                  std::string(uk->at("signature").as_string())};
  }
  std::erase_if(keys.devices, [user](const auto& item) { return item.second.userId == user; });
  if (const auto* devices = record.if_contains("devices")) {
    for (const json::value& d : devices->as_array()) {
      testserver::ServerDevice device;
      device.id = d.at("id").as_int64();
      device.userId = user;
      device.encPub = d.at("enc_pub").as_string();
      device.signPub = d.at("sign_pub").as_string();
      if (const auto* sig = d.as_object().if_contains("signature")) device.signature = std::string(sig->as_string());
      device.createdAt = testserver::isoNow();
      keys.devices[device.id] = device;
    }
  }
}

// The ids asked for by each GET "/api/e2ee/users" the server received.
inline std::vector<std::vector<std::string>> userLookups(const testserver::TestServer& server) {
  std::vector<std::vector<std::string>> lookups;
  for (const auto& request : server.requests()) {
    if (request.path != "/api/e2ee/users") continue;
    gchar* raw = g_uri_unescape_string(request.query.c_str(), nullptr);
    std::string query(raw);
    g_free(raw);
    std::vector<std::string> ids;
    std::string current;
    for (const char c : query.substr(query.find('=') + 1)) {
      if (c == ',') {
        ids.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
    ids.push_back(current);
    lookups.push_back(ids);
  }
  return lookups;
}

inline int requestsTo(const testserver::TestServer& server, const std::string& method, const std::string& path) {
  int count = 0;
  for (const auto& request : server.requests()) count += request.method == method && request.path == path;
  return count;
}

}  // namespace zunt::e2ee::testing
