// The account's identity: creating it on the first device (or replacing it after a reset), and the
// user keys that hang off it, renewed by generation and handed to every device and backup.
#include <glib.h>

#include <boost/json/serialize.hpp>
#include <string>

#include "crypto/codes.h"
#include "crypto/derived_keys.h"
#include "crypto/encode_fields.h"
#include "crypto/errors.h"
#include "crypto/hpke.h"
#include "crypto/keys.h"
#include "crypto/primitives.h"
#include "e2ee/e2ee_service.h"
#include "e2ee/json_fields.h"

namespace zunt::e2ee {

namespace json = boost::json;
using namespace fields;

namespace {

Bytes publicOf(const crypto::Key32& key) { return Bytes(key.begin(), key.end()); }

// Gives the plaintext that is sealed into backups and bundles.
Bytes utf8(const json::object& o) {
  const std::string text = json::serialize(o);
  return Bytes(text.begin(), text.end());
}

}  // namespace

// Everything is built in locals, sent in one request, and taken over once the server accepted it.
// The returned text encodes the recovery secret itself; the request carries just its public key, a
// signature and a tag, so the caller has to pass the code on to the user.
Task<std::string> E2EEService::activate(std::string name, std::string platform, bool reset,
                                        std::optional<std::string> resetChallenge,
                                        std::optional<std::string> resetCode) {
  co_await _ensureDeviceKeys();
  if (!userId) throw crypto::StateError("chiffrement : aucun compte connecté");
  // Copied before the first request, so each signature and sealed box below names the same
  // account.
  const std::int64_t user = *userId;
  const crypto::SigningKey identity = crypto::SigningKey::generate();

  // A first identity starts at generation 1. A reset continues from the server's count: 3 there
  // gives 4 here, and a record without a user key gives 0 + 1 = 1.
  std::int64_t generation = 1;
  if (reset) {
    json::value reply = co_await api.get("/api/e2ee/me");
    const json::object& record = objectOf(reply, "compte de chiffrement");
    std::int64_t current = 0;
    if (const json::object* userKey = optObject(record, "user_key"))
      current = optInt(*userKey, "generation").value_or(0);
    generation = current + 1;
  }
  // The request above may have suspended while the service was reset or changed account. From here
  // to the post nothing suspends, so the device keys can be dereferenced.
  if (!deviceKey || !deviceSigningKey || userId != user)
    throw crypto::StateError("chiffrement : appareil réinitialisé");

  const crypto::AgreementKey userKey = crypto::AgreementKey::generate();
  const Bytes recoverySecret = crypto::newRecoverySecret();
  // Derived from the secret instead of generated, so the recovery code alone is enough to obtain
  // the private key again.
  const crypto::AgreementKey recovery = crypto::deriveKeyPair(recoverySecret);
  const Bytes identityPub = publicOf(identity.publicKey());
  const Bytes userPub = publicOf(userKey.publicKey());
  const Bytes recoveryPubKey = publicOf(recovery.publicKey());
  const Bytes encPub = publicOf(deviceKey->publicKey());
  const Bytes signPub = publicOf(deviceSigningKey->publicKey());

  // The secrets as they will stand once the server took the identity: the new identity and its one
  // user key. Nothing held changes before that, so a failure leaves every key as it was.
  const Bytes secrets = utf8(json::object{
      {"identity_seed", _e64(identity.seed())},
      {"user_keys", json::array{json::object{{"generation", generation}, {"private", _e64(userKey.privateKey())}}}}});
  json::object body;
  body["identity_pub"] = _e64(identityPub);
  body["recovery_pub"] = _e64(recoveryPubKey);
  // _newUserKey later insists on a recovery key signed by the identity before it seals a backup to
  // it.
  body["recovery_sig"] = _e64(identity.sign(crypto::recoverySigInput(user, recoveryPubKey)));
  body["recovery_tag"] = _e64(crypto::recoveryTag(recoverySecret, user, identityPub));
  // The same secrets are sealed twice: here to the recovery key, and in "bundle" to this device's
  // own encryption key.
  body["backup"] = _e64(crypto::hpkeSeal(recoveryPubKey, crypto::backupInfo(user), secrets));
  body["user_key"] =
      json::object{{"generation", generation},
                   {"public_key", _e64(userPub)},
                   {"signature", _e64(identity.sign(crypto::userKeySigInput(user, generation, userPub)))}};
  body["device"] = json::object{{"enc_pub", _e64(encPub)},
                                {"sign_pub", _e64(signPub)},
                                {"signature", _e64(identity.sign(crypto::deviceSigInput(user, encPub, signPub)))},
                                {"name", name},
                                {"platform", platform}};
  body["bundle"] = _e64(crypto::hpkeSeal(encPub, crypto::bundleInfo(user, encPub), secrets));
  if (reset) {
    body["reset"] = true;
    if (resetChallenge) body["reset_challenge"] = *resetChallenge;
    if (resetCode) body["reset_code"] = *resetCode;
  }
  co_await api.post("/api/e2ee/identity", json::value(std::move(body)));

  identityKey = identity;
  // Older user keys and chat keys are dropped, so the document saved below holds one user key and
  // an empty "ck".
  userKeys.clear();
  userKeys.set(generation, userKey);
  accountIdentity = identityPub;
  pairSecret.reset();
  bundleRefused = false;
  replaced = false;
  chatKeys.clear();
  fetchedEpochs.clear();
  lostEpochs.clear();
  status = E2EEStatus::ready;
  // Saved before refresh(), so a failing refresh finds the new identity already stored.
  co_await _persist();
  co_await refresh(std::move(name), std::move(platform));
  co_return crypto::_formatBase32(recoverySecret);
}

// Changes nothing held by the service. Both fields of the answer are required, and a missing one
// throws a TypeError.
Task<std::pair<std::string, std::string>> E2EEService::startReset(std::string password) {
  json::value reply =
      co_await api.post("/api/e2ee/identity/reset", json::value(json::object{{"password", std::move(password)}}));
  // This is a reference into the reply, which therefore has to stay a named local.
  const json::object& o = objectOf(reply, "réinitialisation");
  std::string challenge = textOf(o, "challenge_id");
  std::string method = textOf(o, "method");
  co_return std::pair{std::move(challenge), std::move(method)};
}

// Makes the next generation of the user key, seals it with the identity seed and the older keys
// for each recipient, and keeps it once the server agreed. Does nothing without an identity.
Task<void> E2EEService::_newUserKey() {
  if (!identityKey) co_return;
  co_await _ensureRestored();
  // Checked again because the identity may have changed while the restore was awaited.
  if (!identityKey) co_return;
  const crypto::SigningKey identity = *identityKey;
  if (!userId) throw crypto::StateError("chiffrement : aucun compte connecté");
  const std::int64_t user = *userId;
  // Without a recovery key signed by this identity there is no trusted recipient for the backup,
  // so the renewal is given up before any key is made.
  const std::optional<Bytes> recovery = co_await _signedRecoveryKey(identity);
  if (!recovery) {
    g_message("clé de récupération non signée par le compte : pas de nouvelle clé utilisateur");
    recoveryUnsigned = true;
    _notify();
    co_return;
  }

  // Held generations above the server's count go first, so they are neither sealed nor in the way
  // of the new number: with 3 on the server, a held 4 is dropped and the fresh key becomes 4.
  _dropUnknownKeys();
  const std::int64_t next = userKeyGeneration + 1;
  // Copied before the next suspension, so a record read meanwhile cannot change the list used
  // here.
  const std::vector<PasskeyWrap> wraps = passkeyWraps;
  const std::vector<E2EEDevice> signedDevices = co_await _signedDevices(identity);
  const crypto::AgreementKey fresh = crypto::AgreementKey::generate();
  const Bytes freshPub = publicOf(fresh.publicKey());

  // Older generations are sent along with the fresh key, so a device or backup that opens this
  // gets them all.
  json::object secretsJson = _secretsJson();
  // Taken from the copy made at the start, as the held identity may have changed during the
  // awaits.
  secretsJson["identity_seed"] = _e64(identity.seed());
  secretsJson["user_keys"].as_array().push_back(
      json::object{{"generation", next}, {"private", _e64(fresh.privateKey())}});
  const Bytes secrets = utf8(secretsJson);

  json::array bundles;
  for (const E2EEDevice& d : signedDevices) {
    bundles.push_back(
        json::object{{"device_id", d.id},
                     {"bundle", _e64(crypto::hpkeSeal(d.encPub, crypto::bundleInfo(user, d.encPub), secrets))}});
  }
  json::array passkeyBackups;
  for (const PasskeyWrap& w : wraps) {
    // A wrap key the identity never vouched for may be the server's own: it gets nothing.
    if (!crypto::verifySignature(identity.publicKey(), crypto::passkeySigInput(user, w.credentialId, w.wrapPub),
                                 w.wrapSig)) {
      // Skips this passkey alone; the renewal goes on for the others.
      continue;
    }
    passkeyBackups.push_back(json::object{
        {"id", w.id},
        {"backup", _e64(crypto::hpkeSeal(w.wrapPub, crypto::passkeyBackupInfo(user, w.credentialId), secrets))}});
  }
  json::object body{
      {"user_key",
       {{"generation", next},
        {"public_key", _e64(freshPub)},
        {"signature", _e64(identity.sign(crypto::userKeySigInput(user, next, freshPub)))}}},
      {"backup", _e64(crypto::hpkeSeal(*recovery, crypto::backupInfo(user), secrets))},
      {"bundles", std::move(bundles)},
      {"passkey_backups", std::move(passkeyBackups)},
  };
  json::value reply;
  try {
    reply = co_await api.post("/api/e2ee/user-keys", json::value(std::move(body)));
  } catch (const ApiException& e) {
    g_message("nouvelle clé utilisateur refusée : %s", e.error.c_str());
    throw;
  }
  // Held as soon as the server took it and before the reply is parsed, since a malformed reply
  // throws.
  userKeys.set(next, fresh);
  _readMe(objectOf(reply, "compte de chiffrement"));
  co_await _persist();
  _notify();
}

// Runs one renewal loop at a time. A call made while it runs sets rotateAgain and returns at once,
// without waiting for the result; several such calls during one pass cost one more pass.
Task<void> E2EEService::_rotateUserKey() {
  if (!identityKey || replaced) co_return;
  rotateAgain = true;
  // The running loop reads the record once more for this request.
  if (rotating) co_return;
  rotating = true;
  std::exception_ptr failure;
  try {
    while (rotateAgain) {
      // Cleared before the record is fetched, so a request that arrives during this pass leads to
      // another one.
      rotateAgain = false;
      json::value reply = co_await api.get("/api/e2ee/me");
      _readMe(objectOf(reply, "compte de chiffrement"));
      bool deviceReady = false;
      // True if the current device is both signed and not revoked.
      for (const E2EEDevice& d : devices) deviceReady = deviceReady || (d.current && d.signed_ && !d.revoked);
      // Renewal needs a request from the server, a ready device, and a local identity equal to the
      // server's; a device holding a superseded identity must not sign a new key.
      const bool wanted = rotationRequested && identityKey && serverIdentity &&
                          crypto::sameTag(ByteView(identityKey->publicKey()), *serverIdentity) && deviceReady;
      if (!wanted) continue;
      // A 409 is passed over just when another request is waiting, whose pass reads the record
      // anew. Without one it is rethrown like the other errors.
      try {
        co_await _newUserKey();
      } catch (const ApiException& e) {
        // Another device made the generation first; the request that came meanwhile reads again.
        if (e.status != 409 || !rotateAgain) throw;
      }
    }
  } catch (...) {
    // Kept until rotating is cleared; if the flag stayed set, each later request would return
    // without doing anything.
    failure = std::current_exception();
  }
  rotating = false;
  if (failure) std::rethrow_exception(failure);
}

// Collects first and erases afterwards, so the map is not changed while it is being walked. With
// keys 1, 3 and 4 and a server count of 3, key 4 goes.
void E2EEService::_dropUnknownKeys() {
  std::vector<std::int64_t> unknown;
  for (const auto& [generation, key] : userKeys) {
    if (generation > userKeyGeneration) unknown.push_back(generation);
  }
  for (const std::int64_t generation : unknown) userKeys.erase(generation);
}

// Looks at each entry instead of taking the last, so the order of the map does not matter. Gives 0
// when no key is held.
std::int64_t E2EEService::_maxGeneration() const {
  std::int64_t largest = 0;
  for (const auto& [generation, key] : userKeys) largest = std::max(largest, generation);
  return largest;
}

}  // namespace zunt::e2ee
