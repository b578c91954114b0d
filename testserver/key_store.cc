#include "testserver/key_store.h"

#include <boost/json/array.hpp>

#include "testserver/conversation_store.h"

namespace zunt::testserver {

namespace json = boost::json;

json::object ServerWrap::toJson() const {
  return {
      {"conversation_id", conversationId},
      {"epoch", epoch},
      {"generation", generation},
      {"wrapped", wrapped},
      {"signature", signature},
      {"creator_user_id", creatorUserId},
      {"creator_device_id", creatorDeviceId},
  };
}

ServerDevice& KeyStore::addDevice(std::int64_t userId, std::string encPub, std::string signPub, std::string name,
                                  std::string platform) {
  ServerDevice d;
  d.id = nextDeviceId++;
  d.userId = userId;
  d.encPub = std::move(encPub);
  d.signPub = std::move(signPub);
  d.name = std::move(name);
  d.platform = std::move(platform);
  d.createdAt = isoNow();
  return devices[d.id] = std::move(d);
}

ServerDevice* KeyStore::device(std::int64_t id) {
  auto it = devices.find(id);
  return it == devices.end() ? nullptr : &it->second;
}

json::object KeyStore::accountRecord(std::int64_t userId, std::optional<std::int64_t> currentDevice) const {
  json::object record;
  const auto account = accounts.find(userId);
  const KeyAccount* keys = account == accounts.end() ? nullptr : &account->second;
  if (keys != nullptr && keys->identity) {
    const ServerIdentity& id = *keys->identity;
    record["identity"] = json::object{
        {"identity_pub", id.identityPub},
        {"rotate_user_key", id.rotateUserKey},
        {"recovery_pub", id.recoveryPub},
        {"recovery_sig", id.recoverySig},
        {"recovery_tagged", id.recoveryTag.has_value()},
    };
  }
  json::array listed;
  const ServerDevice* mine = nullptr;
  for (const auto& [deviceId, d] : devices) {
    if (d.userId != userId) continue;
    json::object o{
        {"id", d.id}, {"enc_pub", d.encPub}, {"sign_pub", d.signPub}, {"name", d.name}, {"platform", d.platform}};
    if (d.signature) o["signature"] = *d.signature;
    if (d.pairTag) o["pair_tag"] = *d.pairTag;
    o["created_at"] = d.createdAt;
    if (d.revokedAt) o["revoked_at"] = *d.revokedAt;
    o["current"] = currentDevice && *currentDevice == d.id;
    if (currentDevice && *currentDevice == d.id) mine = &d;
    listed.push_back(std::move(o));
  }
  record["devices"] = std::move(listed);
  record["passkeys"] = json::array();
  if (keys != nullptr && keys->userKey) {
    record["user_key"] =
        json::object{{"generation", keys->userKey->generation}, {"public_key", keys->userKey->publicKey}};
  }
  if (mine != nullptr && !mine->revokedAt && mine->bundle) {
    record["bundle"] = *mine->bundle;
    if (mine->identityTag) record["identity_tag"] = *mine->identityTag;
  }
  record["verified_version"] = 0;
  return record;
}

std::optional<json::object> KeyStore::publishedKeys(std::int64_t userId) const {
  const auto account = accounts.find(userId);
  if (account == accounts.end() || !account->second.identity) return std::nullopt;
  json::object record{{"user_id", userId}, {"identity_pub", account->second.identity->identityPub}};
  if (const auto& userKey = account->second.userKey) {
    record["user_key"] = json::object{
        {"generation", userKey->generation}, {"public_key", userKey->publicKey}, {"signature", userKey->signature}};
  }
  json::array listed;
  for (const auto& [deviceId, d] : devices) {
    if (d.userId != userId || d.revokedAt) continue;
    json::object o{{"id", d.id}, {"enc_pub", d.encPub}, {"sign_pub", d.signPub}};
    if (d.signature) o["signature"] = *d.signature;
    listed.push_back(std::move(o));
  }
  record["devices"] = std::move(listed);
  return record;
}

}  // namespace zunt::testserver
