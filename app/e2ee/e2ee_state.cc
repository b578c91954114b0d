// The persisted "e2ee" document: building it, merging it back, and the serialised writes.
#include <glib.h>

#include <stdexcept>

#include "crypto/bounds.h"
#include "crypto/errors.h"
#include "e2ee/e2ee_service.h"
#include "e2ee/json_fields.h"

namespace zunt::e2ee {

namespace json = boost::json;
using namespace fields;

namespace {

// _document writes this as "v" and _runRestore compares it; a stored document with any other value
// is skipped, not converted.
constexpr std::int64_t kDocumentVersion = 1;

// The length is checked before fromPrivate sees the bytes, so a key of the wrong size is reported
// as a TypeError that names its field.
crypto::AgreementKey agreementKeyOf(const json::object& o, std::string_view key) {
  const Bytes raw = bytesOf(o, key);
  if (raw.size() != crypto::kKeyBytes) throw TypeError("\"" + std::string(key) + "\" : clé de 32 octets attendue");
  return crypto::AgreementKey::fromPrivate(raw);
}

crypto::SigningKey signingKeyOf(const json::object& o, std::string_view key) {
  const Bytes raw = bytesOf(o, key);
  if (raw.size() != crypto::kKeyBytes) throw TypeError("\"" + std::string(key) + "\" : graine de 32 octets attendue");
  return crypto::SigningKey::fromSeed(raw);
}

// Boost.JSON keeps integers as int64 or uint64, so both kinds are compared. The text "1" and the
// double 1.0 are neither, and give false.
bool isVersion(const json::value* v, std::int64_t version) {
  if (v == nullptr) return false;
  if (v->is_int64()) return v->get_int64() == version;
  if (v->is_uint64()) return v->get_uint64() == static_cast<std::uint64_t>(version);
  return false;
}

// Runs as a background task that nobody awaits, so a failed write must end here. It holds a plain
// pointer: the service has to outlive the task.
Task<void> persistQuietly(E2EEService* service) {
  try {
    co_await service->_persist();
  } catch (...) {
    // Already logged by _persist; the next write carries the same state.
  }
}

}  // namespace

// ---- the document ----

json::object E2EEService::_secretsJson() const {
  // The member names must match what _setSecrets reads. _newUserKey also starts from this object,
  // then sets the seed from its own copy and appends the fresh key before sealing it.
  json::object secrets;
  secrets["identity_seed"] = identityKey ? _e64(identityKey->seed()) : std::string();
  json::array keys;
  for (const auto& [generation, key] : userKeys) {
    keys.push_back(json::object{{"generation", generation}, {"private", _e64(key.privateKey())}});
  }
  secrets["user_keys"] = std::move(keys);
  return secrets;
}

json::object E2EEService::_marksJson() const {
  json::object out;
  for (const auto& [user, mark] : marks) out[std::to_string(user)] = mark.toJson();
  return out;
}

// Runs without suspending, so the result is one consistent snapshot. Members go in by a fixed
// order and maps in their own order, which makes equal states serialise to equal text.
json::object E2EEService::_document() const {
  json::object doc;
  doc["v"] = kDocumentVersion;
  // Both keys or no "device" at all: _mergeDocument requires "enc" and "sign" once the object
  // exists, and a half pair would make the next restore throw.
  if (deviceKey && deviceSigningKey) {
    json::object device;
    device["enc"] = _e64(deviceKey->privateKey());
    device["sign"] = _e64(deviceSigningKey->seed());
    // An unknown id is written as null, which optInt reads back as absent.
    device["id"] = deviceId ? json::value(*deviceId) : json::value(nullptr);
    if (pairSecret) device["code"] = _e64(*pairSecret);
    doc["device"] = std::move(device);
  }
  if (accountIdentity) doc["account"] = _e64(*accountIdentity);
  if (replaced) doc["replaced"] = true;
  // Left out without an identity, because _setSecrets refuses secrets that lack a 32-byte seed.
  if (identityKey) doc["secrets"] = _secretsJson();
  json::object ck;
  // JSON member names are text, so both ids become decimal strings: epoch 2 of conversation 12
  // ends up at ck["12"]["2"]. decimalKey reverses this on restore.
  for (const auto& [conversation, epochs] : chatKeys) {
    json::object byEpoch;
    for (const auto& [epoch, key] : epochs) byEpoch[std::to_string(epoch)] = _e64(key);
    ck[std::to_string(conversation)] = std::move(byEpoch);
  }
  doc["ck"] = std::move(ck);
  json::array wraps;
  for (const json::object& wrap : pendingWraps) wraps.push_back(wrap);
  doc["wraps"] = std::move(wraps);
  json::object pins;
  for (const auto& [user, identity] : pinned) pins[std::to_string(user)] = identity;
  doc["pinned"] = std::move(pins);
  doc["marks"] = _marksJson();
  doc["marks_version"] = marksVersion;
  doc["marks_dirty"] = marksDirty;
  json::array changedUsers;
  for (const std::int64_t user : changed) changedUsers.push_back(user);
  doc["changed"] = std::move(changedUsers);
  json::object times;
  for (const auto& [user, list] : keyChanges) {
    json::array seen;
    for (const std::int64_t t : list) seen.push_back(t);
    times[std::to_string(user)] = std::move(seen);
  }
  doc["key_changes"] = std::move(times);
  return doc;
}

// The listed generations are added to userKeys, which is not cleared first: a held generation
// missing from the list stays.
void E2EEService::_setSecrets(const json::object& secrets) {
  // Read everything first: malformed secrets must not leave half of them in place of the held keys.
  crypto::SigningKey identity = signingKeyOf(secrets, "identity_seed");
  const json::array* keys = optArray(secrets, "user_keys");
  if (keys == nullptr) throw TypeError("\"user_keys\" manquant");
  std::vector<std::pair<std::int64_t, crypto::AgreementKey>> read;
  for (const json::value& item : *keys) {
    const json::object& entry = objectOf(item, "clé utilisateur");
    const std::int64_t generation = intOf(entry, "generation");
    read.emplace_back(generation, agreementKeyOf(entry, "private"));
  }
  identityKey = std::move(identity);
  for (auto& [generation, key] : read) userKeys.set(generation, std::move(key));
}

// Sections are applied one after the other and a mistyped value throws at once, leaving the
// earlier sections merged and the later ones unread. A missing section mostly leaves the held
// state alone, but the marks version, the dirty flag, the account and the replaced flag are set
// again even when absent.
void E2EEService::_mergeDocument(const json::object& doc) {
  if (const json::object* device = optObject(doc, "device")) {
    // All four fields are parsed into locals before any is assigned, so a bad "code" cannot leave
    // a new encryption key beside an old signing key.
    auto enc = agreementKeyOf(*device, "enc");
    auto sign = signingKeyOf(*device, "sign");
    auto id = optInt(*device, "id");
    auto code = optBytes(*device, "code");
    deviceKey = std::move(enc);
    deviceSigningKey = std::move(sign);
    deviceId = id;
    pairSecret = std::move(code);
  }
  if (const json::object* secrets = optObject(doc, "secrets")) _setSecrets(*secrets);
  if (const json::object* ck = optObject(doc, "ck")) {
    for (const auto& [conversationText, epochs] : *ck) {
      const std::int64_t conversation = decimalKey(conversationText, "\"ck\"");
      for (const auto& [epochText, keyText] : objectOf(epochs, "\"ck\"")) {
        const std::int64_t epoch = decimalKey(epochText, "\"ck\"");
        Bytes key = bytesValue(keyText, "\"ck\"");
        if (key.size() != crypto::kAeadKeyBytes) throw TypeError("\"ck\" : clé de 32 octets attendue");
        chatKeys.at(conversation).set(epoch, std::move(key));
      }
    }
  }
  // Stored wraps are appended, so those received before the restore stay pending too.
  if (const json::array* wraps = optArray(doc, "wraps")) {
    for (const json::value& wrap : *wraps) pendingWraps.push_back(objectOf(wrap, "\"wraps\""));
  }
  if (const json::object* pins = optObject(doc, "pinned")) {
    for (const auto& [userText, identity] : *pins) {
      pinned.set(decimalKey(userText, "\"pinned\""), textValue(identity, "\"pinned\""));
    }
  }
  const json::object* storedMarks = optObject(doc, "marks");
  if (storedMarks != nullptr) {
    for (const auto& [userText, mark] : *storedMarks) {
      marks.set(decimalKey(userText, "\"marks\""), VerifiedMark::fromJson(mark));
    }
  }
  marksVersion = optInt(doc, "marks_version").value_or(0);
  marksDirty = boolOf(doc, "marks_dirty", false);
  // A "marks" member, even an empty one, rules the old list out, so a mark withdrawn since is not
  // brought back. Otherwise {"7": "aWQ3"} becomes a mark for user 7 with that identity, switched
  // on, at time value 1.
  if (storedMarks == nullptr) {
    // Documents from before marks could be withdrawn: every listed identity counts as verified.
    if (const json::object* verified = optObject(doc, "verified")) {
      for (const auto& [userText, identity] : *verified) {
        marks.set(decimalKey(userText, "\"verified\""), VerifiedMark{textValue(identity, "\"verified\""), true, 1});
      }
      // Has to come after the stored flag was read above, which would overwrite it.
      if (!marks.empty()) marksDirty = true;
    }
  }
  if (const json::array* users = optArray(doc, "changed")) {
    for (const json::value& user : *users) changed.insert(intValue(user, "\"changed\""));
  }
  if (const json::object* times = optObject(doc, "key_changes")) {
    for (const auto& [userText, list] : *times) {
      const std::int64_t user = decimalKey(userText, "\"key_changes\"");
      if (!list.is_array()) throw TypeError("\"key_changes\" : liste attendue");
      std::vector<std::int64_t> seen;
      for (const json::value& t : list.get_array()) seen.push_back(intValue(t, "\"key_changes\""));
      keyChanges.set(user, std::move(seen));
    }
  }
  // Without a stored account the identity's own public key stands in, which is why the secrets
  // must be merged before this point.
  if (auto account = optBytes(doc, "account")) {
    accountIdentity = std::move(account);
  } else if (identityKey) {
    accountIdentity = Bytes(identityKey->publicKey().begin(), identityKey->publicKey().end());
  } else {
    accountIdentity.reset();
  }
  replaced = boolOf(doc, "replaced", false);
  // Reached only when every section was read; without an identity the status stays as it was.
  if (identityKey) status = replaced ? E2EEStatus::waitingApproval : E2EEStatus::ready;
}

// ---- restore ----

Task<void> E2EEService::restore() {
  if (_restoring) {
    // One restore at a time: a second caller waits for the running one.
    engine::Signal running = *_restoring;
    // The copied signal outlives the reset of _restoring. A waiter returns normally even if the
    // running restore failed, so it has to check restored() itself.
    co_await running.wait();
    co_return;
  }
  engine::Signal done;
  _restoring = done;
  std::exception_ptr failure;
  try {
    co_await _runRestore();
  } catch (...) {
    // Kept until the signal is completed: rethrowing from here would leave _restoring set and its
    // waiters stuck.
    failure = std::current_exception();
  }
  // Cleared before completing, so a woken waiter that calls restore() again starts a new one.
  _restoring.reset();
  done.complete();
  if (failure) std::rethrow_exception(failure);
}

Task<void> E2EEService::_runRestore() {
  // Taken before load() suspends, so _restoredUser names the account the read began for. If load()
  // throws, nothing below runs and the state stays unrestored.
  const std::optional<std::int64_t> user = userId;
  std::optional<json::value> stored = co_await load();
  std::exception_ptr typeFailure;
  if (stored && stored->is_object() && isVersion(stored->get_object().if_contains("v"), kDocumentVersion)) {
    try {
      _mergeDocument(stored->get_object());
    } catch (const std::invalid_argument& e) {
      // Turned into a TypeError so that _ensureRestored tolerates it like any other malformed
      // value.
      typeFailure = std::make_exception_ptr(TypeError(e.what()));
    } catch (...) {
      typeFailure = std::current_exception();
    }
  }
  // Set even after a failed merge, and before the deferred write: _persist would otherwise just
  // postpone itself again.
  _restored = true;
  _restoredUser = user;
  if (_persistAfterRestore) {
    _persistAfterRestore = false;
    try {
      co_await _persist();
    } catch (...) {
      // Logged by _persist.
    }
  }
  if (typeFailure) std::rethrow_exception(typeFailure);
}

Task<void> E2EEService::_ensureRestored() {
  if (restored()) co_return;
  std::string why;
  try {
    co_await restore();
  } catch (const TypeError&) {
    // A partly merged document still counts: what was read of it is held.
  } catch (const std::exception& e) {
    why = e.what();
  }
  // The outcome is judged by restored(), not by a missing exception, since a caller that waited
  // for another restore learns nothing of its failure.
  if (!restored()) {
    throw crypto::StateError("clés de l'appareil : état enregistré illisible" +
                             (why.empty() ? std::string() : " : " + why));
  }
}

// ---- writes ----

Task<void> E2EEService::_persist() {
  // Writing now would replace the stored keys with a nearly empty document. The request is
  // remembered instead, and _runRestore carries it out after the merge.
  if (!restored()) {
    if (!_persistAfterRestore)
      g_message("clés de l'appareil : écriture remise après la relecture de l'état enregistré");
    _persistAfterRestore = true;
    co_return;
  }
  // Each call takes the current tail and leaves its own signal there without suspending in
  // between, so writes run one at a time in call order.
  engine::Signal previous = saveChain;
  engine::Signal mine;
  saveChain = mine;
  co_await previous.wait();
  std::exception_ptr failure;
  try {
    // Built after the wait, so it includes changes made while earlier writes were running.
    co_await save(_document());
  } catch (const std::exception& e) {
    g_warning("clés de l'appareil : écriture impossible : %s", e.what());
    failure = std::current_exception();
  } catch (...) {
    g_warning("clés de l'appareil : écriture impossible : erreur inconnue");
    failure = std::current_exception();
  }
  // Completed on failure too, or each later write would wait forever.
  mine.complete();
  if (failure) std::rethrow_exception(failure);
}

void E2EEService::_persistSoon() { _startBackground(persistQuietly(this), "clés de l'appareil"); }

}  // namespace zunt::e2ee
