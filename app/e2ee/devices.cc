// The devices of the account: registering this one, taking the key bundle that another device (or a
// backup) hands it, approving and removing others, and the refresh that ties them together.
#include <glib.h>

#include <string>

#include "crypto/bounds.h"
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

// An absent key matches nothing, so callers need no separate test for it.
bool sameKey(const std::optional<Bytes>& held, ByteView other) {
  return held.has_value() && crypto::sameTag(ByteView(*held), other);
}

// The result points into the given vector and must be looked up again once that vector is
// replaced. Null if no entry is marked current.
const E2EEDevice* currentDevice(const std::vector<E2EEDevice>& devices) {
  for (const E2EEDevice& d : devices) {
    if (d.current) return &d;
  }
  return nullptr;
}

std::int64_t requireUser(const std::optional<std::int64_t>& userId) {
  if (!userId) throw crypto::StateError("chiffrement : aucun compte connecté");
  return *userId;
}

// What `refresh` reads of the account record beyond `_readMe`, read in one go so that a malformed
// record fails the run before any key is taken from it.
struct RecordExtras {
  std::optional<Bytes> bundle;
  std::optional<Bytes> identityTag;
  std::optional<Bytes> namedUserPub;
  bool recoveryTaggedFalse = false;
  std::optional<std::int64_t> verifiedVersion;
};

// Reads only, and changes nothing in the service. Absent members leave their field empty.
RecordExtras extrasOf(const json::object& record) {
  RecordExtras extras;
  extras.bundle = optBytes(record, "bundle");
  extras.identityTag = optBytes(record, "identity_tag");
  if (const json::object* userKey = optObject(record, "user_key"))
    extras.namedUserPub = optBytes(*userKey, "public_key");
  if (const json::object* identity = optObject(record, "identity")) {
    // Only an explicit false counts: a server that does not know the flag says nothing.
    const json::value* tagged = present(*identity, "recovery_tagged");
    extras.recoveryTaggedFalse = tagged != nullptr && tagged->is_bool() && !tagged->get_bool();
  }
  extras.verifiedVersion = optInt(record, "verified_version");
  return extras;
}

}  // namespace

// ---- refresh ----

Task<void> E2EEService::refresh(std::string name, std::string platform) {
  // Refreshes run one at a time, in the order they were called. Each takes the last signal and
  // leaves its own before its first suspension: with calls A, B and C, B waits for A and C waits
  // for B.
  engine::Signal previous = _refreshChain;
  engine::Signal mine;
  _refreshChain = mine;
  co_await previous.wait();
  std::exception_ptr failure;
  try {
    co_await _runRefresh(std::move(name), std::move(platform));
  } catch (...) {
    // Held until the signal is completed. If the error left directly, the next refresh in the
    // chain would wait forever.
    failure = std::current_exception();
  }
  mine.complete();
  if (failure) std::rethrow_exception(failure);
}

// Reads the account record, registers this device if needed, takes a waiting bundle, checks what
// the identity has signed, then sets the status, saves and starts the follow-up work. A throw on
// the way leaves the later steps undone, including the notification.
Task<void> E2EEService::_runRefresh(std::string name, std::string platform) {
  // Registering drops keys and taking a bundle adopts some: both need the stored state merged first.
  co_await _ensureRestored();
  json::value reply = co_await api.get("/api/e2ee/me");
  json::object record = objectOf(reply, "compte de chiffrement");
  _readMe(record);
  // True when an identity is known here and the server shows another or none. With no known
  // identity nothing can have been replaced. It is evaluated again further down because a bundle
  // may set accountIdentity.
  const auto isReplaced = [this] {
    return accountIdentity.has_value() && !(serverIdentity && sameKey(accountIdentity, *serverIdentity));
  };
  replaced = isReplaced();

  // Without an identity on the server the run ends here: no device is registered. If this device
  // knew an identity before, it waits instead of reporting the account as not activated.
  if (optObject(record, "identity") == nullptr) {
    status = replaced ? E2EEStatus::waitingApproval : E2EEStatus::notActivated;
    recoveryUntagged = false;
    recoveryUnsigned = false;
    badDevices.clear();
    _notify();
    co_return;
  }

  const E2EEDevice* current = currentDevice(devices);
  // Being listed as current is not enough: the listed encryption key must be the one held here, or
  // bundles sealed to it could not be opened.
  const bool registered = current != nullptr && deviceKey && current->encPub == publicOf(deviceKey->publicKey());
  // A registered device with neither the identity nor a pairing secret also starts again, since it
  // has no code with which another device could approve it.
  if (!registered || (!identityKey && !pairSecret)) record = co_await _registerDevice(name, platform);

  // Looked up anew because _registerDevice reads a new record, after which the earlier pointer
  // must not be used.
  const E2EEDevice* listed = currentDevice(devices);
  deviceId = listed != nullptr ? std::optional<std::int64_t>(listed->id) : std::nullopt;

  const RecordExtras extras = extrasOf(record);
  const crypto::AgreementKey* named = userKeys.find(userKeyGeneration);
  // The generation number can match while the key differs: stale means that the public key named
  // by the server is not the one held under userKeyGeneration.
  const bool stale = extras.namedUserPub && named != nullptr && publicOf(named->publicKey()) != *extras.namedUserPub;
  // The flag dates from before any registration in this run, so a device that has just registered
  // takes no bundle until a later refresh. A registered one takes it if it lacks the identity,
  // lacks the current generation (holds 1, server names 2) or holds a stale key.
  if (registered && extras.bundle && (!identityKey || _maxGeneration() < userKeyGeneration || stale)) {
    co_await _openBundle(*extras.bundle, extras.identityTag);
    _startBackground(_openRawWraps(), "clés de conversation en attente");
  }

  replaced = isReplaced();
  std::optional<crypto::SigningKey> trusted;
  // The private identity key held here must match the server's identity. Knowing only the public
  // identity is not enough to be ready.
  if (identityKey && !replaced && serverIdentity &&
      crypto::sameTag(ByteView(identityKey->publicKey()), *serverIdentity)) {
    trusted = identityKey;
  }
  recoveryUnsigned = false;
  badDevices.clear();
  if (trusted) {
    const std::optional<Bytes> signedRecovery = co_await _signedRecoveryKey(*trusted);
    recoveryUnsigned = !signedRecovery;
    // The returned list is not needed here; the call is made because it fills badDevices.
    co_await _signedDevices(*trusted);
  }
  recoveryUntagged = trusted && extras.recoveryTaggedFalse;
  status = trusted ? E2EEStatus::ready : E2EEStatus::waitingApproval;
  // Saved before the follow-up work, so that a failure in it does not lose the keys and status
  // reached so far.
  co_await _persist();

  if (status == E2EEStatus::ready) {
    // Awaited, so an error while replaying the wraps ends the refresh before the tasks below and
    // the notification.
    co_await _openRawWraps();
    if (rotationRequested) _startBackground(_rotateUserKey(), "nouvelle clé utilisateur");
    // Marks are synchronised when the versions differ, in either direction, or when local changes
    // have not gone out yet. A server that gives no version starts nothing.
    if (extras.verifiedVersion && (*extras.verifiedVersion != marksVersion || marksDirty)) {
      _startBackground(syncVerified(), "contacts vérifiés");
    }
  }
  _notify();
}

// Makes new device keys and a pairing secret, and posts the public keys with a tag derived from
// that secret. The secret itself is not part of the request; approve needs it as the code.
Task<json::object> E2EEService::_registerDevice(std::string name, std::string platform) {
  const std::int64_t user = requireUser(userId);
  const crypto::AgreementKey enc = crypto::AgreementKey::generate();
  const crypto::SigningKey sign = crypto::SigningKey::generate();
  const Bytes secret = crypto::randomBytes(crypto::kPairCodeBytes);
  const Bytes encPub = publicOf(enc.publicKey());
  const Bytes signPub = publicOf(sign.publicKey());
  const Bytes pairKey = crypto::pairKey(secret, user, encPub, signPub);
  json::object body{{"enc_pub", _e64(encPub)},
                    {"sign_pub", _e64(signPub)},
                    {"name", std::move(name)},
                    {"platform", std::move(platform)},
                    {"pair_tag", _e64(crypto::pairDeviceTag(pairKey, user, encPub, signPub))}};
  json::value reply = co_await api.post("/api/e2ee/devices", json::value(std::move(body)));
  json::object record = objectOf(reply, "compte de chiffrement");
  _readMe(record);
  // Only now that the server holds the new device does this one give up the keys of the old one:
  // a failed registration leaves everything as it was, and the new state is stored at once so that
  // a restart never finds the account keys beside a device that nobody approved.
  identityKey.reset();
  userKeys.clear();
  deviceKey = enc;
  deviceSigningKey = sign;
  pairSecret = secret;
  // Cleared because the old id belongs to the previous keys. _runRefresh sets the new one from the
  // device list.
  deviceId.reset();
  bundleRefused = false;
  co_await _persist();
  co_return record;
}

// ---- key bundles ----

Task<void> E2EEService::_openBundle(Bytes bundle, std::optional<Bytes> tag) {
  // Opens the bundle with the device key, then demands proof that the identity inside belongs to
  // this account before anything is taken. Sealing proves nothing about the sender, since the
  // device's public key is enough to seal.
  const std::int64_t user = requireUser(userId);
  if (!deviceKey || !deviceSigningKey) throw crypto::StateError("appareil sans clés");
  const Bytes encPub = publicOf(deviceKey->publicKey());
  const Bytes plaintext = crypto::hpkeOpen(*deviceKey, crypto::bundleInfo(user, encPub), bundle);
  json::object secrets = objectFromUtf8(plaintext, "clés du compte");
  const Bytes identity = co_await _identityOf(secrets);

  // The identity key held comes first, then the remembered public identity. Without either, only
  // the pairing tag can prove the bundle.
  const std::optional<Bytes> known =
      identityKey ? std::optional<Bytes>(publicOf(identityKey->publicKey())) : accountIdentity;
  bool proven = sameKey(known, identity);
  // Used only by a device without an identity key. The tag must come from someone who knows the
  // pairing secret, and it covers this very identity, so a tag made for another identity does not
  // match.
  if (!proven && !identityKey && pairSecret) {
    const Bytes pairKey = crypto::pairKey(*pairSecret, user, encPub, publicOf(deviceSigningKey->publicKey()));
    const Bytes expected = crypto::pairIdentityTag(pairKey, user, encPub, identity);
    proven = tag.has_value() && crypto::sameTag(ByteView(*tag), expected);
  }
  // Refusal is not an exception: the refresh goes on with the keys it had, and bundleRefused
  // records what happened.
  if (!proven) {
    g_message("paquet de clés sans preuve qu'il est de ce compte : refusé");
    bundleRefused = true;
    co_return;
  }
  co_await _take(std::move(secrets), identity);
}

// Adopts the secrets of a bundle. The caller must have proven the identity first, as _openBundle
// does; nothing is checked here.
Task<void> E2EEService::_take(json::object secrets, Bytes identity) {
  co_await _ensureRestored();
  // User keys of another account never mix with this one's.
  InsertionMap<std::int64_t, crypto::AgreementKey> before = userKeys;
  if (accountIdentity && !sameKey(accountIdentity, identity)) userKeys.clear();
  // Puts the user keys back if the secrets turn out to be malformed, as they may already have been
  // cleared or partly filled.
  try {
    _setSecrets(secrets);
  } catch (...) {
    userKeys = std::move(before);
    throw;
  }
  accountIdentity = std::move(identity);
  // The pairing secret is given up once it has served: from here on a bundle is judged against the
  // known identity.
  pairSecret.reset();
  bundleRefused = false;
  if (userId) {
    // The cached entry for this account may hold keys from before the bundle, so the next lookup
    // has to fetch them anew.
    peerCache.erase(*userId);
    peerFetchedAt.erase(*userId);
  }
}

// Derives the public identity from the seed without storing anything, so that _openBundle can
// judge a bundle before taking it. A seed that is not 32 bytes long throws TypeError.
Task<Bytes> E2EEService::_identityOf(json::object secrets) {
  const Bytes seed = bytesOf(secrets, "identity_seed");
  if (seed.size() != crypto::kKeyBytes) throw TypeError("\"identity_seed\" : graine de 32 octets attendue");
  co_return publicOf(crypto::SigningKey::fromSeed(seed).publicKey());
}

// ---- signatures of the identity ----

Task<std::optional<Bytes>> E2EEService::_signedRecoveryKey(crypto::SigningKey identity) {
  // A missing key, a missing signature and a bad signature all give nullopt, which _runRefresh
  // turns into recoveryUnsigned.
  if (!recoveryPub || !recoverySig || !userId) co_return std::nullopt;
  if (!crypto::verifySignature(identity.publicKey(), crypto::recoverySigInput(*userId, *recoveryPub), *recoverySig)) {
    co_return std::nullopt;
  }
  co_return recoveryPub;
}

Task<std::vector<E2EEDevice>> E2EEService::_signedDevices(crypto::SigningKey identity) {
  const std::int64_t user = requireUser(userId);
  std::vector<E2EEDevice> valid;
  InsertionSet<std::int64_t> bad;
  for (const E2EEDevice& d : devices) {
    // Unsigned and revoked devices land in neither list: the former wait for approval, the latter
    // no longer count. Only a signature that fails makes a device bad.
    if (!d.signed_ || d.revoked) continue;
    if (crypto::verifySignature(identity.publicKey(), crypto::deviceSigInput(user, d.encPub, d.signPub),
                                *d.signature)) {
      valid.push_back(d);
    } else {
      bad.insert(d.id);
    }
  }
  badDevices = std::move(bad);
  co_return valid;
}

// ---- approval and removal ----

std::vector<E2EEDevice> E2EEService::pendingDevices() const {
  std::vector<E2EEDevice> pending;
  for (const E2EEDevice& d : devices) {
    // The current device is left out, as it cannot approve itself.
    if (!d.signed_ && !d.revoked && !d.current) pending.push_back(d);
  }
  return pending;
}

// Checks the typed code against the device's tag, then signs the device and hands it the account's
// secrets. Nothing is sent unless the tag matches.
Task<void> E2EEService::approve(E2EEDevice device, std::string code) {
  if (!identityKey || !userId || status != E2EEStatus::ready) throw crypto::StateError("appareil non autorisé");
  const std::int64_t user = *userId;
  const std::optional<Bytes> secret = crypto::parsePairCode(code);
  // An unreadable code and a device without a tag give the same error as a wrong code.
  if (!secret || !device.pairTag) throw WrongPairCodeException();
  const Bytes pairKey = crypto::pairKey(*secret, user, device.encPub, device.signPub);
  // The tag covers both public keys of the device. If the server had swapped one of them, the tag
  // recomputed from the code would differ and the secrets would not be sealed to it.
  if (!crypto::sameTag(ByteView(*device.pairTag),
                       crypto::pairDeviceTag(pairKey, user, device.encPub, device.signPub))) {
    throw WrongPairCodeException();
  }
  const crypto::SigningKey identity = *identityKey;
  // The new device recomputes this tag in _openBundle from its own secret, which is how it
  // recognises the identity it is given.
  Bytes identityTag = crypto::pairIdentityTag(pairKey, user, device.encPub, publicOf(identity.publicKey()));
  co_await _approve(std::move(device), identity, _secretsBytes(), std::move(identityTag));
}

// Signs and seals without checking any code, so the caller must already have established that the
// device's keys are genuine.
Task<void> E2EEService::_approve(E2EEDevice device, crypto::SigningKey identity, Bytes secrets,
                                 std::optional<Bytes> identityTag) {
  const std::int64_t user = requireUser(userId);
  json::object body;
  body["signature"] = _e64(identity.sign(crypto::deviceSigInput(user, device.encPub, device.signPub)));
  // Sealed to the device's encryption key with the same info that _openBundle rebuilds from its
  // own user id and public key.
  body["bundle"] = _e64(crypto::hpkeSeal(device.encPub, crypto::bundleInfo(user, device.encPub), secrets));
  if (identityTag) body["identity_tag"] = _e64(*identityTag);
  co_await api.post("/api/e2ee/devices/" + std::to_string(device.id) + "/approve", json::value(std::move(body)));
}

// Only asks the server: neither the local device list nor any key changes here.
Task<void> E2EEService::revoke(E2EEDevice device) {
  co_await api.del("/api/e2ee/devices/" + std::to_string(device.id));
}

}  // namespace zunt::e2ee
