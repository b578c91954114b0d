// Backups of the account keys kept by the server: the one sealed to the recovery key the user wrote
// down, and one per passkey. A backup's keys are taken only with a tag proving they are this
// account's identity.
//
// Passkeys themselves (creating one, asking it for its secret) belong to the platform's
// authenticator; this file only needs the credential id and the secret the passkey gave.
#include <glib.h>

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

}  // namespace

Task<std::string> E2EEService::newRecoveryKey(std::string password) {
  if (!identityKey || status != E2EEStatus::ready) throw crypto::StateError("appareil non approuvé");
  if (!userId) throw crypto::StateError("chiffrement : aucun compte connecté");
  const std::int64_t user = *userId;
  const crypto::SigningKey identity = *identityKey;
  const Bytes secret = crypto::newRecoverySecret();
  const Bytes recoveryPubKey = publicOf(crypto::deriveKeyPair(secret).publicKey());
  const Bytes secrets = _secretsBytes();
  Bytes signature = identity.sign(crypto::recoverySigInput(user, recoveryPubKey));
  json::object body{
      {"password", std::move(password)},
      {"recovery_pub", _e64(recoveryPubKey)},
      {"recovery_sig", _e64(signature)},
      {"recovery_tag", _e64(crypto::recoveryTag(secret, user, publicOf(identity.publicKey())))},
      {"backup", _e64(crypto::hpkeSeal(recoveryPubKey, crypto::backupInfo(user), secrets))},
  };
  co_await api.put("/api/e2ee/recovery", json::value(std::move(body)));
  recoveryPub = recoveryPubKey;
  recoverySig = std::move(signature);
  recoveryUntagged = false;
  recoveryUnsigned = false;
  _notify();
  if (rotationRequested) _startBackground(_rotateUserKey(), "nouvelle clé utilisateur");
  co_return crypto::_formatBase32(secret);
}

Task<bool> E2EEService::recover(std::string text, std::string name, std::string platform) {
  const std::optional<Bytes> parsed = crypto::parseRecoveryKey(text);
  if (!parsed) co_return false;
  if (!userId) throw crypto::StateError("chiffrement : aucun compte connecté");
  const std::int64_t user = *userId;
  const Bytes secret = *parsed;
  const crypto::AgreementKey recovery = crypto::deriveKeyPair(secret);

  json::value reply = co_await api.get("/api/e2ee/backup");
  const json::object& record = objectOf(reply, "sauvegarde des clés");
  const Bytes backup = bytesOf(record, "backup");
  const std::optional<Bytes> tag = optBytes(record, "recovery_tag");

  std::optional<Bytes> plaintext;
  try {
    plaintext = crypto::hpkeOpen(recovery, crypto::backupInfo(user), backup);
  } catch (const std::exception&) {
    // Not sealed to this key: the key typed is not the account's current one.
  }
  if (!plaintext) co_return false;

  IdentityProof proof;
  if (crypto::recoveryHasTag(secret)) {
    proof = [tag, secret, user](const Bytes& identity) {
      return tag.has_value() && crypto::sameTag(ByteView(*tag), crypto::recoveryTag(secret, user, identity));
    };
  } else {
    // Keys made before recovery tags existed: only the identity this device already knows, or any on
    // a device that knows none.
    proof = [this](const Bytes& identity) {
      return !accountIdentity || crypto::sameTag(ByteView(*accountIdentity), identity);
    };
  }
  co_await _adopt(std::move(*plaintext), std::move(name), std::move(platform), std::move(proof));
  co_return true;
}

Task<json::object> E2EEService::passkeyWrap(Bytes credentialId, Bytes secret) {
  if (!identityKey || !userId || status != E2EEStatus::ready) throw crypto::StateError("appareil non approuvé");
  const std::int64_t user = *userId;
  const crypto::SigningKey& identity = *identityKey;
  const Bytes wrapPub = publicOf(crypto::deriveKeyPair(secret).publicKey());
  json::object wrap;
  wrap["wrap_pub"] = _e64(wrapPub);
  wrap["wrap_sig"] = _e64(identity.sign(crypto::passkeySigInput(user, credentialId, wrapPub)));
  wrap["backup"] = _e64(crypto::hpkeSeal(wrapPub, crypto::passkeyBackupInfo(user, credentialId), _secretsBytes()));
  wrap["identity_tag"] = _e64(crypto::passkeyTag(secret, user, credentialId, publicOf(identity.publicKey())));
  wrap["generation"] = _maxGeneration();
  co_return wrap;
}

Task<bool> E2EEService::unlockWithPasskey(Bytes credentialId, Bytes secret, Bytes backup, std::optional<Bytes> tag,
                                          std::string name, std::string platform) {
  std::optional<Bytes> plaintext;
  try {
    if (userId) {
      const crypto::AgreementKey wrapKey = crypto::deriveKeyPair(secret);
      plaintext = crypto::hpkeOpen(wrapKey, crypto::passkeyBackupInfo(*userId, credentialId), backup);
    }
  } catch (const std::exception&) {
    // Not this passkey's backup, or damaged.
  }
  if (!plaintext) co_return false;
  const std::int64_t user = *userId;
  IdentityProof proof = [tag, secret, credentialId, user](const Bytes& identity) {
    return tag.has_value() && crypto::sameTag(ByteView(*tag), crypto::passkeyTag(secret, user, credentialId, identity));
  };
  co_await _adopt(std::move(*plaintext), std::move(name), std::move(platform), std::move(proof));
  co_return true;
}

Task<void> E2EEService::_adopt(Bytes plaintext, std::string name, std::string platform, IdentityProof proof) {
  // The proof may rest on the identity this device knows: that must be the stored one.
  co_await _ensureRestored();
  json::object secrets = objectFromUtf8(plaintext, "clés du compte");
  const Bytes identity = co_await _identityOf(secrets);
  if (!proof(identity)) {
    bundleRefused = true;
    _notify();
    throw UnprovenKeysException();
  }
  co_await _ensureDeviceKeys();
  const E2EEDevice* current = nullptr;
  for (const E2EEDevice& d : devices) {
    if (d.current) {
      current = &d;
      break;
    }
  }
  if (current == nullptr) throw crypto::StateError("appareil non déclaré");
  if (!deviceKey || !deviceSigningKey || current->encPub != publicOf(deviceKey->publicKey()) ||
      current->signPub != publicOf(deviceSigningKey->publicKey())) {
    throw crypto::StateError("clés de l'appareil remplacées par le serveur");
  }
  const E2EEDevice device = *current;
  const crypto::SigningKey signer = crypto::SigningKey::fromSeed(bytesOf(secrets, "identity_seed"));
  co_await _approve(device, signer, std::move(plaintext));
  co_await _take(std::move(secrets), identity);
  co_await refresh(std::move(name), std::move(platform));
}

}  // namespace zunt::e2ee
