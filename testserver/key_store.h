// End-to-end keys on the loopback server. Like the real server it only keeps public material and
// sealed blobs: identity and device public keys with the signatures made by clients, user-key
// public halves, sealed key bundles and backups, passkey wraps, the sealed list of verified
// contacts, and chat-key wraps. It never sees a private key or a chat key, and it does not verify
// signatures: that is every client's job.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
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

// A passkey that can unlock the account keys: its wrap key, vouched for by the identity, and the
// account keys sealed to it.
struct ServerPasskey {
  std::int64_t id = 0;
  std::int64_t userId = 0;
  std::string credentialId;  // base64
  std::string wrapPub;
  std::string wrapSig;
  std::string backup;
  std::optional<std::string> identityTag;
  std::int64_t generation = 0;

  boost::json::object toJson() const;
};

// A pending reset of the account identity: the code the server sent by `method`.
struct ResetChallenge {
  std::int64_t userId = 0;
  std::string code;
  std::string method = "email";
};

// The account's verified contacts, sealed by its identity; the version grows with every write.
struct VerifiedBlob {
  std::int64_t version = 0;
  std::optional<std::string> blob;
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
  VerifiedBlob verified;
};

struct KeyStore {
  std::map<std::int64_t, KeyAccount> accounts;
  std::map<std::int64_t, ServerDevice> devices;
  // The device each session token registered: the server's "current" device of a request.
  std::map<std::string, std::int64_t> sessionDevices;
  std::vector<ServerWrap> wraps;
  std::int64_t nextDeviceId = 1;
  std::map<std::int64_t, ServerPasskey> passkeys;
  std::int64_t nextPasskeyId = 1;
  // Reset codes by challenge id. Tests read the code here, as the user reads the e-mail.
  std::map<std::string, ResetChallenge> resetChallenges;
  // Sessions that opened a backup of the account keys (the recovery backup, or a passkey's at
  // sign-in): only they may approve their own device.
  std::set<std::string> unlockedSessions;

  ServerDevice& addDevice(std::int64_t userId, std::string encPub, std::string signPub, std::string name,
                          std::string platform);
  ServerDevice* device(std::int64_t id);
  // Removes the device from the account's keys; a device that held them makes the account renew its
  // user key.
  void revokeDevice(ServerDevice& device);
  // Stores a passkey registration (the members the client's passkey wrap gives).
  ServerPasskey& addPasskey(std::int64_t userId, std::string credentialId, const boost::json::object& wrap);
  // The account record of GET "/api/e2ee/me" for the session's device.
  boost::json::object accountRecord(std::int64_t userId, std::optional<std::int64_t> currentDevice) const;
  // A user's published keys for GET "/api/e2ee/users"; none without an identity.
  std::optional<boost::json::object> publishedKeys(std::int64_t userId) const;
};

// The key routes under "/api/e2ee/" and "/api/conversations/{id}/keys".
void addKeyRoutes(Router& router);

}  // namespace zunt::testserver
