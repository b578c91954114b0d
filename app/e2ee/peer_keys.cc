// The peer key directory: other users' published keys, tested against their identity keys, with the
// identity first seen for each user pinned and every later change recorded.
#include <chrono>
#include <string>

#include "crypto/bounds.h"
#include "crypto/encode_fields.h"
#include "crypto/keys.h"
#include "e2ee/e2ee_service.h"
#include "e2ee/json_fields.h"

namespace zunt::e2ee {

namespace json = boost::json;
using namespace fields;

namespace {

constexpr std::size_t kIdsPerRequest = 100;
constexpr std::int64_t kFreshMinutes = 10;
constexpr std::size_t kKeyChangesKept = 20;

}  // namespace

// Returns the keys in the order the ids were first given, duplicates merged. Ids with no usable
// keys are simply absent, so callers must look each one up. With `fresh` the cache is bypassed for
// reading but still updated.
Task<InsertionMap<std::int64_t, PeerKeys>> E2EEService::peers(std::vector<std::int64_t> ids, bool fresh) {
  const engine::WallTime now = _clock.now();
  InsertionSet<std::int64_t> requested;
  for (const std::int64_t id : ids) requested.insert(id);

  std::vector<std::int64_t> toFetch;
  for (const std::int64_t id : requested) {
    if (!fresh && peerCache.contains(id)) {
      const engine::WallTime* fetchedAt = peerFetchedAt.find(id);
      if (fetchedAt != nullptr) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - *fetchedAt).count();
        // Whole minutes are compared: 9 min 59 s counts as 9 and is still fresh, 10 min is fetched
        // again. A cached entry without a fetch time is fetched too.
        if (elapsed / 60'000'000 < kFreshMinutes) continue;
      }
    }
    toFetch.push_back(id);
  }

  // 250 ids make requests of 100, 100 and 50. If a later one throws, what earlier ones stored
  // stays in the cache.
  for (std::size_t start = 0; start < toFetch.size(); start += kIdsPerRequest) {
    const std::size_t end = std::min(toFetch.size(), start + kIdsPerRequest);
    std::string joined;
    for (std::size_t i = start; i < end; ++i) {
      if (i > start) joined += ',';
      joined += std::to_string(toFetch[i]);
    }
    json::value reply = co_await api.get("/api/e2ee/users", zunt::api::Query{{"ids", joined}});
    if (!reply.is_array()) throw TypeError("clés publiées : liste attendue");
    InsertionSet<std::int64_t> answered;
    for (const json::value& item : reply.get_array()) {
      const json::object& record = objectOf(item, "clés publiées");
      const std::int64_t user = intOf(record, "user_id");
      answered.insert(user);
      // A malformed record throws out of the whole call. An empty result means the record shows
      // another identity for this device's own account, and the cached entry is then dropped.
      std::optional<PeerKeys> keys = co_await _checkPeer(record);
      if (keys) {
        peerCache.set(user, std::move(*keys));
        peerFetchedAt.set(user, now);
      } else {
        peerCache.erase(user);
        peerFetchedAt.erase(user);
      }
    }
    // Users the server left out of its reply lose their cached keys, so old ones are not returned
    // below as if still published.
    for (std::size_t i = start; i < end; ++i) {
      if (answered.contains(toFetch[i])) continue;
      peerCache.erase(toFetch[i]);
      peerFetchedAt.erase(toFetch[i]);
    }
  }

  InsertionMap<std::int64_t, PeerKeys> found;
  for (const std::int64_t id : requested) {
    if (const PeerKeys* keys = peerCache.find(id)) found.set(id, *keys);
  }
  co_return found;
}

// Works in three steps: read the whole record, compare the identity with the pin, then check
// signatures made by that identity. A changed identity does not reject the record; it is recorded
// in changed and keyChanges, and the new one is pinned.
Task<std::optional<PeerKeys>> E2EEService::_checkPeer(json::object record) {
  PeerKeys keys;
  keys.userId = intOf(record, "user_id");
  keys.identityPub = bytesOf(record, "identity_pub");
  if (keys.identityPub.size() != crypto::kKeyBytes) throw TypeError("\"identity_pub\" : clé de 32 octets attendue");
  const std::int64_t user = keys.userId;

  // Read every member before anything changes: a malformed record fails as a whole.
  struct Device {
    std::int64_t id;
    Bytes encPub;
    Bytes signPub;
    std::optional<Bytes> signature;
  };
  std::optional<std::int64_t> generation;
  Bytes userPub;
  Bytes userSig;
  if (const json::object* userKey = optObject(record, "user_key")) {
    generation = intOf(*userKey, "generation");
    userPub = bytesOf(*userKey, "public_key");
    userSig = bytesOf(*userKey, "signature");
  }
  std::vector<Device> listed;
  if (const json::array* items = optArray(record, "devices")) {
    for (const json::value& item : *items) {
      const json::object& device = objectOf(item, "appareil publié");
      listed.push_back(Device{intOf(device, "id"), bytesOf(device, "enc_pub"), bytesOf(device, "sign_pub"),
                              optBytes(device, "signature")});
    }
  }

  // An identity that this device does not know for its own account is never used.
  if (userId && user == *userId && accountIdentity && *accountIdentity != keys.identityPub) co_return std::nullopt;

  const std::string text = _e64(keys.identityPub);
  const std::string* pin = pinned.find(user);
  // Copied to a bool because pinned.set below overwrites or moves what `pin` points to.
  const bool hadPin = pin != nullptr;
  keys.firstSeen = !hadPin;
  if (!hadPin || *pin != text) {
    bool notify = false;
    if (hadPin) {
      // A new identity that the user has already verified is not flagged as changed, though it is
      // still logged and announced.
      if (!_verifiedIs(user, text)) changed.insert(user);
      const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(_clock.now().time_since_epoch()).count();
      std::vector<std::int64_t>& times = keyChanges.at(user);
      times.push_back(nowMs);
      // Drops the oldest times: with 21 entries the first goes and 20 remain.
      if (times.size() > kKeyChangesKept) times.erase(times.begin(), times.end() - kKeyChangesKept);
      notify = true;
    } else if (const VerifiedMark* mark = marks.find(user); mark != nullptr && mark->on && mark->k != text) {
      changed.insert(user);
      notify = true;
    }
    pinned.set(user, text);
    if (notify) _notify();
    _persistSoon();
  }

  // The pin is settled before this wait, so another check of the same user that runs meanwhile
  // compares with the new identity.
  co_await _budget.turn();
  if (generation) {
    // A key of the wrong size could not receive a chat key: it counts as a failed signature.
    const bool valid =
        userPub.size() == crypto::kKeyBytes &&
        crypto::verifySignature(keys.identityPub, crypto::userKeySigInput(user, *generation, userPub), userSig);
    if (valid) {
      keys.generation = generation;
      keys.userPub = std::move(userPub);
    } else {
      keys.invalid = 1;
    }
  }
  for (Device& device : listed) {
    // A device without a signature is neither accepted nor counted as invalid. A bad user key and
    // two bad device signatures would give invalid = 3.
    if (!device.signature) continue;
    if (crypto::verifySignature(keys.identityPub, crypto::deviceSigInput(user, device.encPub, device.signPub),
                                *device.signature)) {
      keys.deviceKeys.set(device.id, std::move(device.signPub));
    } else {
      keys.rejected.insert(device.id);
      ++keys.invalid;
    }
  }
  co_return keys;
}

bool E2EEService::_verifiedIs(std::int64_t user, std::string_view identityText) const {
  const VerifiedMark* mark = marks.find(user);
  return mark != nullptr && mark->on && mark->k == identityText;
}

// A cached entry that lists the device answers whatever its age. An unknown device, perhaps added
// since, forces one fresh request; if it is still missing or was rejected, the result is empty.
Task<std::optional<Bytes>> E2EEService::_deviceSignPub(std::int64_t user, std::int64_t device) {
  const PeerKeys* entry = peerCache.find(user);
  if (entry == nullptr || !entry->deviceKeys.contains(device)) {
    co_await peers({user}, true);
    // Looked up again because peers() may have replaced, moved or erased the entry.
    entry = peerCache.find(user);
  }
  if (entry != nullptr) {
    if (const Bytes* key = entry->deviceKeys.find(device)) co_return *key;
  }
  co_return std::nullopt;
}

}  // namespace zunt::e2ee
