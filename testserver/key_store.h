// End-to-end keys on the loopback server. Like the real server it only keeps public material and
// sealed blobs: identity and device public keys with the signatures made by clients, user-key
// public halves, sealed key bundles and backups, and chat-key wraps. It never sees a private key or
// a chat key, and it does not verify signatures: that is every client's job.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zunt::testserver {

class Router;

struct ServerDevice {
  std::int64_t id = 0;
  std::int64_t userId = 0;
  std::string encPub;   // base64, as received
  std::string signPub;  // base64
  std::string name;
  std::string platform;
  std::optional<std::string> signature;  // the account identity's, over the device's keys
  std::optional<std::string> pairTag;
  std::optional<std::string> bundle;  // the account keys sealed for this device
  std::optional<std::string> identityTag;
  std::string createdAt;
  std::optional<std::string> revokedAt;
};

struct ServerIdentity {
  std::string identityPub;
  std::string recoveryPub;
  std::string recoverySig;
  std::optional<std::string> recoveryTag;
  std::string backup;
  bool rotateUserKey = false;
};

struct ServerUserKey {
  std::int64_t generation = 0;
  std::string publicKey;
  std::string signature;
};

// One chat-key wrap for one recipient.
struct ServerWrap {
  std::int64_t conversationId = 0;
  std::int64_t epoch = 0;
  std::int64_t userId = 0;  // recipient
  std::int64_t generation = 0;
  std::string wrapped;
  std::string signature;
  std::int64_t creatorUserId = 0;
  std::int64_t creatorDeviceId = 0;

  boost::json::object toJson() const;
};

struct KeyAccount {
  std::optional<ServerIdentity> identity;
  std::optional<ServerUserKey> userKey;
};

struct KeyStore {
  std::map<std::int64_t, KeyAccount> accounts;
  std::map<std::int64_t, ServerDevice> devices;
  // The device each session token registered: the server's "current" device of a request.
  std::map<std::string, std::int64_t> sessionDevices;
  std::vector<ServerWrap> wraps;
  std::int64_t nextDeviceId = 1;

  ServerDevice& addDevice(std::int64_t userId, std::string encPub, std::string signPub, std::string name,
                          std::string platform);
  ServerDevice* device(std::int64_t id);
  // The account record of GET "/api/e2ee/me" for the session's device.
  boost::json::object accountRecord(std::int64_t userId, std::optional<std::int64_t> currentDevice) const;
  // A user's published keys for GET "/api/e2ee/users"; none without an identity.
  std::optional<boost::json::object> publishedKeys(std::int64_t userId) const;
};

// The key routes under "/api/e2ee/" and "/api/conversations/{id}/keys".
void addKeyRoutes(Router& router);

}  // namespace zunt::testserver
