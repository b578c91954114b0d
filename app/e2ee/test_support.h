// Shared by the service's tests: the "e2ee" record kept in memory, accounts whose keys live only in
// the test, and conversations and messages built without a server.
#pragma once

#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/encode_fields.h"
#include "crypto/hpke.h"
#include "crypto/keys.h"
#include "e2ee/e2ee_service.h"
#include "engine/completer.h"

namespace zunt::e2ee::testing {

namespace json = boost::json;

// Stand-ins for reloading a conversation from the server: one answers, one fails as offline.
// Each counts its calls.
inline Task<std::optional<Conversation>> answerWith(std::optional<Conversation> conversation, int* calls) {
  ++*calls;
  co_return conversation;
}

inline Task<std::optional<Conversation>> failToReload(int* calls) {
  ++*calls;
  throw ApiException(0, "network", "network");
  co_return std::nullopt;
}

// The record as the application's local store would keep it.
struct MemoryRecord {
  std::optional<json::value> stored;
  std::vector<json::value> writes;
  int failWrites = 0;  // so many next writes fail
  bool failRead = false;
  bool slowWrites = false;  // each write lets the loop turn once first

  E2EEService::Loader loader() {
    return [this] { return read(this); };
  }
  E2EEService::Saver saver() {
    return [this](json::value doc) { return write(this, std::move(doc)); };
  }

 private:
  static Task<std::optional<json::value>> read(MemoryRecord* record) {
    if (record->failRead) throw std::runtime_error("base locale illisible");
    co_return record->stored;
  }
  static Task<void> write(MemoryRecord* record, json::value doc) {
    if (record->slowWrites) co_await engine::yieldNow();
    if (record->failWrites > 0) {
      --record->failWrites;
      throw std::runtime_error("disque plein");
    }
    record->writes.push_back(doc);
    record->stored = std::move(doc);
  }
};

inline Bytes bytesOf(const crypto::Key32& key) { return Bytes(key.begin(), key.end()); }

// One user with one device, every key held by the test.
struct TestAccount {
  std::int64_t userId;
  std::int64_t deviceId;
  crypto::SigningKey identity = crypto::SigningKey::generate();
  std::int64_t generation = 1;
  crypto::AgreementKey userKey = crypto::AgreementKey::generate();
  crypto::AgreementKey deviceKey = crypto::AgreementKey::generate();
  crypto::SigningKey deviceSigning = crypto::SigningKey::generate();

  TestAccount(std::int64_t user, std::int64_t device) : userId(user), deviceId(device) {}

  // The keys as a peer directory would hold them after checking every signature.
  PeerKeys peerKeys() const {
    PeerKeys keys;
    keys.userId = userId;
    keys.identityPub = bytesOf(identity.publicKey());
    keys.generation = generation;
    keys.userPub = bytesOf(userKey.publicKey());
    keys.deviceKeys.set(deviceId, bytesOf(deviceSigning.publicKey()));
    return keys;
  }

  // The record the server publishes for this user (GET "/api/e2ee/users").
  json::object published() const {
    const Bytes userPub = bytesOf(userKey.publicKey());
    const Bytes encPub = bytesOf(deviceKey.publicKey());
    const Bytes signPub = bytesOf(deviceSigning.publicKey());
    return {
        {"user_id", userId},
        {"identity_pub", _e64(identity.publicKey())},
        {"user_key",
         {{"generation", generation},
          {"public_key", _e64(userPub)},
          {"signature", _e64(identity.sign(crypto::userKeySigInput(userId, generation, userPub)))}}},
        {"devices", json::array{{{"id", deviceId},
                                 {"enc_pub", _e64(encPub)},
                                 {"sign_pub", _e64(signPub)},
                                 {"signature", _e64(identity.sign(crypto::deviceSigInput(userId, encPub, signPub)))}}}},
    };
  }

  // Makes the service this account's ready device.
  void install(E2EEService& service) const {
    service.userId = userId;
    service.identityKey = identity;
    service.userKeys.set(generation, userKey);
    service.deviceKey = deviceKey;
    service.deviceSigningKey = deviceSigning;
    service.deviceId = deviceId;
    service.accountIdentity = bytesOf(identity.publicKey());
    service.status = E2EEStatus::ready;
  }

  // A wrap of `chatKey` for `recipient`, made and signed by this account's device.
  json::object wrapFor(const TestAccount& recipient, std::int64_t conversationId, std::int64_t epoch,
                       const Bytes& chatKey) const {
    const Bytes wrapped =
        crypto::hpkeSeal(bytesOf(recipient.userKey.publicKey()),
                         crypto::ckInfo(conversationId, epoch, recipient.userId, recipient.generation), chatKey);
    const Bytes signature = deviceSigning.sign(
        crypto::wrapSigInput(conversationId, epoch, recipient.userId, recipient.generation, wrapped));
    return {
        {"conversation_id", conversationId},  {"epoch", epoch},
        {"generation", recipient.generation}, {"wrapped", _e64(wrapped)},
        {"signature", _e64(signature)},       {"creator_user_id", userId},
        {"creator_device_id", deviceId},
    };
  }
};

// Lets the service know a peer's keys without asking the server.
inline void trust(E2EEService& service, const TestAccount& peer, engine::WallTime at) {
  service.peerCache.set(peer.userId, peer.peerKeys());
  service.peerFetchedAt.set(peer.userId, at);
  service.pinned.set(peer.userId, _e64(peer.identity.publicKey()));
}

inline Conversation conversation(std::int64_t id, const std::vector<std::int64_t>& members, std::int64_t epoch,
                                 bool e2ee = true) {
  Conversation c;
  c.id = id;
  c.kind = "group";
  c.e2ee = e2ee;
  c.keyEpoch = epoch;
  c.createdAt = zunt::api::timeNow();
  for (const std::int64_t user : members) {
    zunt::api::Member m;
    m.userId = user;
    m.joinedAt = c.createdAt;
    c.members.push_back(m);
  }
  return c;
}

// A received message carrying `payload` (the object `seal` answers).
inline Message message(std::int64_t id, std::int64_t conversationId, std::optional<std::int64_t> sender,
                       const json::object& payload, std::optional<std::string> clientId = std::nullopt,
                       std::string kind = "text") {
  Message m(id, conversationId, std::move(kind), "", zunt::api::timeNow());
  m.senderId = sender;
  m.clientId = std::move(clientId);
  m.e2ee = zunt::api::E2EEPayload::fromJson(payload);
  m.e2eeState = zunt::api::E2EEState::pending;
  return m;
}

}  // namespace zunt::e2ee::testing
