/*
 * Keeps devices, passkeys and account keys in memory and turns them into the JSON that clients
 * read. Devices and passkeys sit in maps keyed by a running id and carry their owner's user id, so
 * both record builders walk the whole map and pick out one user's entries. accountRecord gives the
 * owner's view, revoked devices included; publishedKeys gives a narrower view of the devices still
 * in use. A revocation therefore shows in both from the next call on.
 */
#include "testserver/key_store.h"

#include <boost/json/array.hpp>

#include "testserver/conversation_store.h"

namespace zunt::testserver {

namespace json = boost::json;

// Leaves out the recipient's userId: the JSON names who made the wrap, not whom it is for.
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

// The returned reference points into the map and stays valid while other devices are added, until
// this entry is erased.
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

// Null for an unknown id. A revoked device is still found, since revoking keeps its entry.
ServerDevice* KeyStore::device(std::int64_t id) {
  auto it = devices.find(id);
  return it == devices.end() ? nullptr : &it->second;
}

void KeyStore::revokeDevice(ServerDevice& d) {
  // Revoking twice keeps the first time.
  if (!d.revokedAt) d.revokedAt = isoNow();
  d.bundle.reset();
  d.identityTag.reset();
  // The device may have kept the user keys it received: chat keys wrapped from now on must not be
  // readable with them.
  auto account = accounts.find(d.userId);
  // Only a signed device triggers the renewal; without an identity there is no flag to set.
  if (d.signature && account != accounts.end() && account->second.identity) {
    account->second.identity->rotateUserKey = true;
  }
}

// The sealed backup, the identity tag and the generation stay out of this listing.
json::object ServerPasskey::toJson() const {
  return {{"id", id}, {"credential_id", credentialId}, {"wrap_pub", wrapPub}, {"wrap_sig", wrapSig}};
}

ServerPasskey& KeyStore::addPasskey(std::int64_t userId, std::string credentialId, const json::object& wrap) {
  // A member that is missing or not a string reads as empty text, so an incomplete wrap is stored,
  // not refused.
  const auto text = [&wrap](std::string_view key) {
    const json::value* v = wrap.if_contains(key);
    return v != nullptr && v->is_string() ? std::string(v->get_string()) : std::string();
  };
  ServerPasskey p;
  p.id = nextPasskeyId++;
  p.userId = userId;
  p.credentialId = std::move(credentialId);
  p.wrapPub = text("wrap_pub");
  p.wrapSig = text("wrap_sig");
  p.backup = text("backup");
  // Stays none when the member is absent, which differs from a tag that is present but empty.
  if (wrap.contains("identity_tag")) p.identityTag = text("identity_tag");
  const json::value* generation = wrap.if_contains("generation");
  if (generation != nullptr && generation->is_int64()) p.generation = generation->get_int64();
  return passkeys[p.id] = std::move(p);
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
  // Set only if the session's device belongs to this user, so another user's device id yields no
  // bundle below.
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
  json::array wrapsOfPasskeys;
  for (const auto& [passkeyId, p] : passkeys) {
    if (p.userId == userId) wrapsOfPasskeys.push_back(p.toJson());
  }
  record["passkeys"] = std::move(wrapsOfPasskeys);
  if (keys != nullptr && keys->userKey) {
    record["user_key"] =
        json::object{{"generation", keys->userKey->generation}, {"public_key", keys->userKey->publicKey}};
  }
  // The bundle is sealed for one device, so it goes only to the session's own device, and not once
  // that is revoked.
  if (mine != nullptr && !mine->revokedAt && mine->bundle) {
    record["bundle"] = *mine->bundle;
    if (mine->identityTag) record["identity_tag"] = *mine->identityTag;
  }
  record["verified_version"] = keys != nullptr ? keys->verified.version : 0;
  return record;
}

std::optional<json::object> KeyStore::publishedKeys(std::int64_t userId) const {
  const auto account = accounts.find(userId);
  // No identity means no record at all, unlike accountRecord, which then just omits the member.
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
