/*
 * Holds the service's construction, its reading of the account record, the creation of device keys
 * and the sign-out reset. Server data enters through `_readMe`, while keys made on this device
 * come from `_ensureDeviceKeys`, which restores the stored state before it creates anything. Work
 * nobody waits for goes through `_startBackground`, which counts it and keeps its failures in the
 * debug log.
 */
#include "e2ee/e2ee_service.h"

#include <glib.h>

#include <boost/json/serialize.hpp>

#include "crypto/bounds.h"
#include "crypto/codes.h"
#include "crypto/primitives.h"
#include "e2ee/json_fields.h"

namespace zunt::e2ee {

namespace json = boost::json;
using namespace fields;

E2EEService::E2EEService(ApiClient& client, Loader loader, Saver saver, engine::Clock& clock)
    : api(client), load(std::move(loader)), save(std::move(saver)), _clock(clock) {
  // The chains start completed because no earlier operation exists: the first one to wait on a
  // chain would otherwise never go on.
  saveChain.complete();
  verifiedChain.complete();
  _refreshChain.complete();
}

void E2EEService::_notify() {
  // The callback is optional, and calling an empty std::function would throw.
  if (onChanged) onChanged();
}

namespace {

Task<void> runQuietly(Task<void> task, std::shared_ptr<int> running, std::string name) {
  try {
    co_await task;
  } catch (const std::exception& e) {
    g_debug("%s : %s", name.c_str(), e.what());
  } catch (...) {
    g_debug("%s : échec", name.c_str());
  }
  // Both handlers swallow the failure, so this runs after success and failure alike. The counter
  // is shared, so the coroutine's own reference keeps it alive.
  --*running;
}

}  // namespace

void E2EEService::_startBackground(Task<void> task, std::string name) {
  ++*_background;
  _tasks.spawn(runQuietly(std::move(task), _background, name), std::move(name));
}

Bytes E2EEService::_secretsBytes() const {
  const std::string text = json::serialize(_secretsJson());
  return Bytes(text.begin(), text.end());
}

// Parses into locals first, so one malformed device or passkey throws with the members still as
// they were. A record without an identity clears the identity and recovery fields and the rotation
// request; one without a user key sets the generation to 0.
void E2EEService::_readMe(const json::object& record) {
  std::vector<E2EEDevice> listed;
  if (const json::array* items = optArray(record, "devices")) {
    for (const json::value& item : *items) listed.push_back(E2EEDevice::fromJson(item));
  }
  std::vector<PasskeyWrap> passkeys;
  if (const json::array* items = optArray(record, "passkeys")) {
    for (const json::value& item : *items) passkeys.push_back(PasskeyWrap::fromJson(item));
  }
  const json::object* identity = optObject(record, "identity");
  std::optional<Bytes> identityPub;
  bool rotate = false;
  std::optional<Bytes> recovery;
  std::optional<Bytes> recoverySignature;
  if (identity != nullptr) {
    identityPub = _b64(present(*identity, "identity_pub"));
    rotate = boolOf(*identity, "rotate_user_key", false);
    recovery = _b64(present(*identity, "recovery_pub"));
    recoverySignature = _b64(present(*identity, "recovery_sig"));
  }
  std::int64_t generation = 0;
  if (const json::object* userKey = optObject(record, "user_key")) {
    generation = optInt(*userKey, "generation").value_or(0);
  }
  // Everything was read: only now does the record replace what the service held.
  devices = std::move(listed);
  serverIdentity = std::move(identityPub);
  rotationRequested = rotate;
  recoveryPub = std::move(recovery);
  recoverySig = std::move(recoverySignature);
  passkeyWraps = std::move(passkeys);
  userKeyGeneration = generation;
}

Task<void> E2EEService::_ensureDeviceKeys() {
  // Must come first: keys stored for this device would otherwise look absent and new ones would be
  // generated over them.
  co_await _ensureRestored();
  if (deviceKey) co_return;
  deviceKey = crypto::AgreementKey::generate();
  deviceSigningKey = crypto::SigningKey::generate();
  pairSecret = crypto::randomBytes(crypto::kPairCodeBytes);
  // An id held until now belonged to other keys, so it must not be saved beside the new ones.
  deviceId.reset();
  co_await _persist();
}

// Leaves `userId` and the operation chains alone. Clearing `_restored` makes `restored()` false
// even if the same user signs in again.
void E2EEService::reset() {
  status = E2EEStatus::unknown;
  devices.clear();
  passkeyWraps.clear();
  recoveryPub.reset();
  recoverySig.reset();
  pairSecret.reset();
  serverIdentity.reset();
  accountIdentity.reset();
  deviceKey.reset();
  deviceSigningKey.reset();
  deviceId.reset();
  identityKey.reset();
  recoveryUnsigned = false;
  recoveryUntagged = false;
  bundleRefused = false;
  replaced = false;
  marksDirty = false;
  badDevices.clear();
  userKeys.clear();
  chatKeys.clear();
  pendingWraps.clear();
  pinned.clear();
  changed.clear();
  keyChanges.clear();
  marks.clear();
  fetchedEpochs.clear();
  lostEpochs.clear();
  peerCache.clear();
  peerFetchedAt.clear();
  marksVersion = 0;
  // The next session restores its own state before anything is written.
  _restored = false;
  _restoredUser.reset();
  _persistAfterRestore = false;
}

// Derived from the secret on each call, so the code stays the same until `pairSecret` changes.
std::optional<std::string> E2EEService::pairCode() const {
  if (!pairSecret) return std::nullopt;
  return crypto::_formatBase32(*pairSecret);
}

}  // namespace zunt::e2ee
