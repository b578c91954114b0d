// Verification marks: the user's statements that a contact's identity key was checked, kept on every
// device of the account through one blob on the server that only the account's identity opens; and
// the check of a contact's keys that the verification pages show.
#include <glib.h>

#include <boost/json/serialize.hpp>
#include <chrono>
#include <string>

#include "crypto/aead.h"
#include "crypto/codes.h"
#include "crypto/derived_keys.h"
#include "crypto/encode_fields.h"
#include "e2ee/e2ee_service.h"
#include "e2ee/json_fields.h"

namespace zunt::e2ee {

namespace json = boost::json;
using namespace fields;

namespace {

// One round reads the server's blob, merges it and, if needed, writes the result. Another round
// follows a version conflict, or a mark that was made while the round was waiting.
constexpr int kSyncAttempts = 4;
constexpr std::size_t kBlobBlock = 1024;

}  // namespace

// The answer is about the key pinned now: a user without a pin is not verified, whatever the marks
// say.
bool E2EEService::isVerified(std::int64_t user) const {
  const std::string* pin = pinned.find(user);
  return pin != nullptr && _verifiedIs(user, *pin);
}

// Changes memory only, so callers must persist and start the sync themselves. Without an identity
// there is no key to name, and neither the marks nor the dirty flag change.
void E2EEService::_mark(std::int64_t user, std::optional<std::string> identity, bool on) {
  if (!identity) return;
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(_clock.now().time_since_epoch()).count();
  const VerifiedMark* previous = marks.find(user);
  // A first mark counts its predecessor as 0 and so takes the clock's time. If the previous t is
  // 5000 and the clock has fallen back to 4990, the new mark gets 5001.
  const std::int64_t before = previous != nullptr ? previous->t : 0;
  // Strictly increasing per user, so that the later of two statements wins on every device.
  const std::int64_t t = before < now ? now : before + 1;
  marks.set(user, VerifiedMark{std::move(*identity), on, t});
  marksDirty = true;
}

// Marking names the currently pinned key and does nothing without one; withdrawing can fall back
// on the key in the existing mark. The result is saved on this device first, and the server is
// updated in the background, so the caller does not wait for that exchange.
Task<void> E2EEService::markVerified(std::int64_t user, bool on) {
  std::optional<std::string> identity;
  if (const std::string* pin = pinned.find(user)) identity = *pin;
  if (on && !identity) co_return;
  // Verifying the pinned key also settles a pending notice that it changed.
  if (on) changed.erase(user);
  if (!identity) {
    // Withdrawing the mark of a user whose keys are gone keeps the key it named.
    if (const VerifiedMark* mark = marks.find(user)) identity = mark->k;
  }
  _mark(user, std::move(identity), on);
  co_await _persist();
  _notify();
  _startBackground(syncVerified(), "contacts vérifiés");
}

Task<void> E2EEService::acknowledgeChange(std::int64_t user) {
  if (!changed.erase(user)) co_return;
  const VerifiedMark* mark = marks.find(user);
  const std::string* pin = pinned.find(user);
  // A mark that already names the pinned key stays on; one for another key, or for a user with no
  // pin left, is withdrawn.
  if (mark != nullptr && mark->on && (pin == nullptr || mark->k != *pin)) {
    // Copied out first, because _mark replaces the entry that `mark` points to.
    std::string named = mark->k;
    _mark(user, std::move(named), false);
  }
  co_await _persist();
  _notify();
  if (marksDirty) _startBackground(syncVerified(), "contacts vérifiés");
}

// ---- the server's copy ----

Task<void> E2EEService::syncVerified() {
  // Each call leaves its own signal at the end of the chain before its first wait, then waits for
  // the signal it found there. Syncs therefore run one after another, in the order they were asked
  // for.
  engine::Signal previous = verifiedChain;
  engine::Signal mine;
  verifiedChain = mine;
  co_await previous.wait();
  // Errors are logged and go no further: the signal below has to be completed on failure too, or
  // every later sync would wait forever.
  try {
    co_await _syncVerified();
  } catch (const std::exception& e) {
    g_message("contacts vérifiés : %s", e.what());
  } catch (...) {
    g_message("contacts vérifiés : erreur inconnue");
  }
  mine.complete();
}

// Pads with spaces, which JSON allows after the document, so the reader needs no length field. For
// 2049 bytes the rest is 1, so 1023 spaces bring it to 3072; an exact multiple of 1024 is left
// alone.
std::string E2EEService::_padBlob(std::string text) {
  const std::size_t rest = text.size() % kBlobBlock;
  if (rest != 0) text.append(kBlobBlock - rest, ' ');
  return text;
}

std::string E2EEService::_marksPlaintext() const {
  return _padBlob(json::serialize(json::object{{"v", 1}, {"contacts", _marksJson()}}));
}

Task<void> E2EEService::_syncVerified() {
  if (!identityKey || !userId || status != E2EEStatus::ready) co_return;
  // A copy, since the service's own key may be replaced or cleared during the waits below.
  // sameIdentity compares against it after the reads, before the reply is merged.
  const crypto::SigningKey identity = *identityKey;
  const Bytes key = crypto::verifiedKey(identity.seed());
  const Bytes data = crypto::verifiedAad(*userId, identity.publicKey());
  // Marks sealed under an identity the account no longer has would be lost to every other device.
  const auto sameIdentity = [this, &identity] {
    return identityKey.has_value() && identityKey->publicKey() == identity.publicKey();
  };

  for (int attempt = 0; attempt < kSyncAttempts; ++attempt) {
    json::value reply = co_await api.get("/api/e2ee/verified");
    if (!sameIdentity()) co_return;
    const json::object& record = objectOf(reply, "contacts vérifiés");
    const std::int64_t version = intOf(record, "version");
    const std::optional<Bytes> blob = optBytes(record, "blob");
    std::optional<Marks> remote;
    if (blob) {
      remote = co_await _openMarks(key, data, *blob);
      if (!sameIdentity()) co_return;
    }
    // A blob that does not open counts as none: the local marks are written again.
    const bool dirty = remote ? _mergeMarks(*remote) : !marks.empty();
    // The flag is recomputed from the comparison with the server, so one left over from an earlier
    // run is cleared when both sides already agree.
    marksDirty = dirty;
    marksVersion = version;

    if (dirty) {
      const std::string plaintext = _marksPlaintext();
      const Bytes sealed = crypto::sealMessage(key, data, crypto::asBytes(plaintext));
      // Cleared before the wait, not after it: a mark made while the request is under way sets it
      // again, and the test at the end of the loop then starts another round.
      marksDirty = false;
      bool conflict = false;
      // Kept for later because a coroutine may not co_await inside a catch handler, and the merged
      // marks are to be saved before the error is reported.
      std::exception_ptr failure;
      try {
        json::value written = co_await api.put("/api/e2ee/verified",
                                               json::value(json::object{{"base", version}, {"blob", _e64(sealed)}}));
        marksVersion = intOf(objectOf(written, "contacts vérifiés"), "version");
      } catch (const ApiException& e) {
        marksDirty = true;
        if (e.error == "verified_conflict") {
          conflict = true;
        } else {
          failure = std::current_exception();
        }
      } catch (...) {
        marksDirty = true;
        failure = std::current_exception();
      }
      // Another device wrote in between: read its blob again and merge before writing.
      if (conflict) continue;
      if (failure) {
        try {
          co_await _persist();
        } catch (...) {
          // Logged by _persist; the failure of the write is the one reported.
        }
        std::rethrow_exception(failure);
      }
    }
    co_await _persist();
    _notify();
    if (!marksDirty) break;
  }
  // The merge may have brought in marks naming a key other than the one pinned here.
  co_await _checkMarks();
}

Task<std::optional<E2EEService::Marks>> E2EEService::_openMarks(Bytes key, Bytes data, Bytes blob) {
  std::optional<Marks> opened;
  try {
    const Bytes plaintext = crypto::openMessage(key, data, blob);
    const json::object document = objectFromUtf8(plaintext, "contacts vérifiés");
    const json::value* contacts = present(document, "contacts");
    if (contacts == nullptr) throw TypeError("\"contacts\" manquant");
    // Filled on the side and handed over only when complete: a single bad entry makes the whole
    // blob count as absent instead of giving half of the marks.
    Marks read;
    for (const auto& [userText, mark] : objectOf(*contacts, "\"contacts\"")) {
      read.set(decimalKey(userText, "\"contacts\""), VerifiedMark::fromJson(mark));
    }
    opened = std::move(read);
  } catch (const std::exception&) {
    // Another identity's blob, or damaged: treated as absent.
  }
  co_return opened;
}

// Takes over the remote marks that win, then tells whether the server needs a write. With user 8
// only here and user 9 only there, 9 is copied in and the missing 8 gives true. Marks found only
// on the server never cause a write, as the first loop has already taken them.
bool E2EEService::_mergeMarks(const Marks& remote) {
  for (const auto& [user, theirs] : remote) {
    const VerifiedMark* mine = marks.find(user);
    // On equal times a withdrawal beats a verification, in whichever direction the merge runs.
    if (mine == nullptr || theirs.t > mine->t || (theirs.t == mine->t && mine->on && !theirs.on)) {
      marks.set(user, theirs);
    }
  }
  for (const auto& [user, mine] : marks) {
    const VerifiedMark* theirs = remote.find(user);
    if (theirs == nullptr || !(*theirs == mine)) return true;
  }
  return false;
}

Task<void> E2EEService::_checkMarks() {
  // Looks both entries up on each call, because pins and marks can change while peers() is
  // awaited. The second use thus drops suspects that the refresh has settled.
  const auto differs = [this](std::int64_t user) {
    const VerifiedMark* mark = marks.find(user);
    const std::string* pin = pinned.find(user);
    return mark != nullptr && mark->on && pin != nullptr && *pin != mark->k;
  };
  std::vector<std::int64_t> suspects;
  for (const auto& [user, mark] : marks) {
    // Users already in `changed` are left out, so they are neither fetched nor announced again.
    if (differs(user) && !changed.contains(user)) suspects.push_back(user);
  }
  if (suspects.empty()) co_return;
  co_await peers(suspects, true);
  bool added = false;
  for (const std::int64_t user : suspects) {
    if (differs(user) && changed.insert(user)) added = true;
  }
  if (added) {
    co_await _persist();
    _notify();
  }
}

// ---- the check shown on the verification pages ----

Task<PeerCheck> E2EEService::checkPeer(std::int64_t user) {
  if (!identityKey || !userId) co_return PeerCheck{PeerCheckResult::noKeys, std::nullopt};
  const InsertionMap<std::int64_t, PeerKeys> found = co_await peers({user}, true);
  const PeerKeys* entry = found.find(user);
  // The identity is tested again because it may have gone during the wait, and the safety number
  // needs it.
  if (entry == nullptr || !identityKey || !userId) co_return PeerCheck{PeerCheckResult::noKeys, std::nullopt};
  PeerCheck check;
  check.safetyNumber = crypto::safetyNumber(*userId, identityKey->publicKey(), user, entry->identityPub);
  // The order decides what is shown when several cases apply: a changed key comes before invalid
  // entries, and those before a first sighting. The safety number is filled in for all four
  // results.
  if (changed.contains(user)) {
    check.result = PeerCheckResult::changed;
  } else if (entry->invalid > 0 || !entry->userPub || entry->deviceKeys.empty()) {
    check.result = PeerCheckResult::invalid;
  } else if (entry->firstSeen) {
    check.result = PeerCheckResult::firstSeen;
  } else {
    check.result = PeerCheckResult::ok;
  }
  co_return check;
}

}  // namespace zunt::e2ee
