// Sealing message bodies under the conversation's chat key, and opening them.
#include "e2ee/message_seal.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <string>

#include "crypto/aead.h"
#include "crypto/derived_keys.h"
#include "crypto/encode_fields.h"
#include "crypto/errors.h"
#include "crypto/keys.h"
#include "crypto/primitives.h"
#include "e2ee/json_fields.h"

namespace zunt::e2ee {

namespace json = boost::json;
using namespace fields;

namespace {

// Names an epoch in fetchedEpochs and lostEpochs. The colon keeps pairs apart: conversation 1,
// epoch 23 gives "1:23", while conversation 12, epoch 3 gives "12:3".
std::string epochKey(std::int64_t conversationId, std::int64_t epoch) {
  return std::to_string(conversationId) + ":" + std::to_string(epoch);
}

// The hash a migration recorded of the old content; none when the content is not of the old shape.
std::optional<Bytes> legacyHashOf(const json::object& content) {
  try {
    // Absent optional members become an empty text, id 0 or empty key bytes. A missing attachment
    // id, or a member of the wrong type, throws TypeError and leaves no hash.
    const std::string text = optText(content, "text").value_or("");
    std::vector<crypto::LegacyAttachment> attachments;
    if (const json::array* items = optArray(content, "attachments")) {
      for (const json::value& item : *items) {
        const json::object& a = objectOf(item, "\"attachments\"");
        crypto::LegacyAttachment legacy;
        legacy.id = intOf(a, "id");
        legacy.key = optBytes(a, "key").value_or(Bytes{});
        legacy.thumbnailId = optInt(a, "thumbnail_id").value_or(0);
        legacy.thumbnailKey = optBytes(a, "thumbnail_key").value_or(Bytes{});
        attachments.push_back(std::move(legacy));
      }
    }
    return crypto::legacyHash(text, attachments);
  } catch (const TypeError&) {
    return std::nullopt;
  }
}

}  // namespace

// Returns a copy, which stays valid in a caller that waits while chatKeys changes.
std::optional<Bytes> E2EEService::_chatKey(std::int64_t conversationId, std::int64_t epoch) const {
  const auto* epochs = chatKeys.find(conversationId);
  if (epochs == nullptr) return std::nullopt;
  const Bytes* key = epochs->find(epoch);
  if (key == nullptr) return std::nullopt;
  return *key;
}

Task<json::object> E2EEService::seal(Conversation conversation, json::object content, std::string clientId,
                                     std::string kind, std::int64_t version) {
  const std::int64_t conversationId = conversation.id;
  const std::int64_t epoch = conversation.keyEpoch;
  const std::optional<Bytes> key = _chatKey(conversationId, epoch);
  // Thrown here without asking the server, in the same exception type as a refused request, so
  // callers can handle both alike.
  if (!key || !deviceId || !deviceSigningKey) {
    throw ApiException(409, "key_rotation_needed", "key_rotation_needed");
  }
  if (!userId) throw crypto::StateError("compte inconnu : rien à chiffrer en son nom");
  // Binds the ciphertext to its conversation, epoch, sender, device, client id, kind and version.
  // The opener rebuilds these bytes from the message it received, so a difference in any of them
  // makes the opening fail.
  const Bytes aad = crypto::messageAad(conversationId, epoch, *userId, *deviceId, clientId, kind, version);
  const std::string body = json::serialize(content);
  const Bytes sealed = crypto::sealMessage(*key, aad, crypto::asBytes(body));
  // Signs the bound data together with the ciphertext, so the signature cannot be moved to another
  // message.
  const Bytes signature = deviceSigningKey->sign(crypto::messageSigInput(aad, sealed));
  json::object payload;
  // The client id and the kind are not repeated in the payload; the opener reads them from the
  // message itself.
  payload["epoch"] = epoch;
  payload["device_id"] = *deviceId;
  payload["version"] = version;
  payload["ciphertext"] = _e64(sealed);
  payload["signature"] = _e64(signature);
  co_return payload;
}

Task<std::optional<json::object>> E2EEService::open(Message message) {
  // The turn comes before any work, so a burst of openings is spread over several slices of the
  // loop.
  const LoopBudget::SliceId slice = co_await _openTurn();
  co_return co_await _openInTurn(message, slice);
}

// Gives the content, or nothing while the key may still arrive; a lost key or an unacceptable
// message is reported by an exception. The message is held by reference, so the caller's frame
// must keep it until this ends.
Task<std::optional<json::object>> E2EEService::_openInTurn(const Message& message, LoopBudget::SliceId slice) {
  if (!message.e2ee) throw std::invalid_argument("message sans contenu chiffré");
  const zunt::api::E2EEPayload& payload = *message.e2ee;
  const std::int64_t conversationId = message.conversationId;
  const std::int64_t epoch = payload.epoch;
  const std::string key = epochKey(conversationId, epoch);

  std::optional<Bytes> chatKey = _chatKey(conversationId, epoch);
  if (!chatKey && identityKey && !fetchedEpochs.contains(key)) {
    // Noted before the request, so that other openings for the same epoch do not send it again
    // while this one waits. They find no key yet and stay pending.
    fetchedEpochs.insert(key);
    std::exception_ptr failure;
    try {
      json::value reply = co_await api.get("/api/conversations/" + std::to_string(conversationId) + "/keys",
                                           zunt::api::Query{{"epoch", std::to_string(epoch)}});
      if (!reply.is_array()) throw TypeError("clés de conversation : liste attendue");
      const json::array wraps = reply.get_array();
      WrapChecks checks;
      co_await _addWraps(wraps, checks);
      chatKey = _chatKey(conversationId, epoch);
      if (!chatKey) {
        // A wrap whose checks found no answer proves nothing yet: the fetch does not count.
        if (checks.interruption) std::rethrow_exception(checks.interruption);
        // With no usable key, the wraps are searched for a reason that waiting will not cure: they
        // were made for older user keys, or by a device that is no longer accepted. If neither
        // holds, the epoch is not recorded as lost.
        if (_onlyForReplacedKeys(wraps)) {
          lostEpochs.set(key, std::nullopt);
        } else {
          const std::optional<std::int64_t> formerBy = co_await _signedByFormerDevice(wraps);
          if (formerBy) lostEpochs.set(key, formerBy);
        }
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // Only an answer that was fully taken in counts as fetched: after a network failure, in the
      // fetch or in the checks of its wraps, the next attempt asks again instead of leaving the
      // epoch's messages pending until the next run.
      fetchedEpochs.erase(key);
      std::rethrow_exception(failure);
    }
  }
  if (!chatKey) {
    if (const auto* lost = lostEpochs.find(key)) throw KeysReplacedException(*lost);
    co_return std::nullopt;
  }

  const std::optional<std::int64_t> migratedBy = payload.migratedBy;
  if (!migratedBy && !message.senderId) throw crypto::FormatError("message chiffré sans expéditeur");
  // A migrated message may have lost its sender, and 0 then stands for it in the bound data. The
  // signature is checked against whoever migrated the message, not against the sender.
  const std::int64_t sender = message.senderId.value_or(0);
  const std::int64_t signer = migratedBy.value_or(sender);
  if (migratedBy) {
    // Re-sealing rewrites who vouches for an old message: only someone of the conversation may.
    const Membership membership = co_await _membership(conversationId, *migratedBy, nullptr);
    if (membership == Membership::unknown) {
      throw crypto::StateError("conversation injoignable : rechiffrement pas encore vérifiable");
    }
    if (membership == Membership::notMember) throw crypto::FormatError("rechiffrement non autorisé");
  }

  const std::optional<Bytes> signPub = co_await _deviceSignPub(signer, payload.deviceId);
  if (!signPub) {
    // A rejected device means its owner's keys were replaced, which is reported as a loss caused
    // by that signer; a device that was simply not found makes the message invalid.
    const PeerKeys* entry = peerCache.find(signer);
    if (entry != nullptr && entry->rejected.contains(payload.deviceId)) throw KeysReplacedException(signer);
    throw crypto::FormatError("appareil inconnu");
  }

  // The two forms bind different things: a migrated message its server id and the migrating user,
  // an ordinary one its client id and version. They must match what was signed, field by field.
  const Bytes aad = migratedBy ? crypto::migratedAad(conversationId, epoch, message.id, sender, *migratedBy,
                                                     payload.deviceId, message.kind)
                               : crypto::messageAad(conversationId, epoch, sender, payload.deviceId,
                                                    message.clientId.value_or(""), message.kind, payload.version);
  // After a wait for the server (wraps, a device key, a membership) the slice may be over.
  if (!_budget.inSlice(slice)) co_await _budget.turn();
  // Checked before decryption, so content without a valid signature from the expected device is
  // never decrypted or parsed.
  if (!crypto::verifySignature(*signPub, crypto::messageSigInput(aad, payload.ciphertext), payload.signature)) {
    throw crypto::FormatError("signature invalide");
  }
  const Bytes plain = crypto::openMessage(*chatKey, aad, payload.ciphertext);
  std::error_code ec;
  // This overload reports bad JSON through ec instead of throwing, so both bad cases end in the
  // same FormatError.
  json::value content = json::parse(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()), ec);
  // Signed and authenticated, yet not a content object: no later attempt can make it readable.
  if (ec || !content.is_object()) throw crypto::FormatError("contenu chiffré illisible");
  if (migratedBy) {
    const std::optional<Bytes> hash = legacyHashOf(content.get_object());
    // A migrated message must carry the recorded hash, and the hash recomputed from the opened
    // content must equal it. Content that is not of the old shape has no hash and is refused as
    // well.
    if (!payload.legacyHash || !hash || !crypto::sameTag(*payload.legacyHash, *hash)) {
      throw crypto::FormatError("ancien message modifié pendant la migration");
    }
  }
  co_return std::move(content.get_object());
}

// True when every wrap was made for a generation older than all the user keys held. With
// generations 3 and 4 held, wraps for 1 and 2 give true, while a wrap for 3 gives false. An empty
// list on either side, or a generation that is not an integer, proves nothing and gives false.
bool E2EEService::_onlyForReplacedKeys(const json::array& wraps) const {
  if (userKeys.empty() || wraps.empty()) return false;
  std::int64_t oldest = userKeys.begin()->first;
  for (const auto& [generation, key] : userKeys) oldest = std::min(oldest, generation);
  for (const json::value& item : wraps) {
    if (!item.is_object()) return false;
    const json::value* generation = item.get_object().if_contains("generation");
    if (generation == nullptr || !generation->is_int64() || generation->get_int64() >= oldest) return false;
  }
  return true;
}

// Looks for a wrap made for a user key held here whose creating device has been rejected, and
// returns that creator. The array is taken by value so that the loop's references last through the
// waits.
Task<std::optional<std::int64_t>> E2EEService::_signedByFormerDevice(json::array wraps) {
  for (const json::value& item : wraps) {
    if (!item.is_object()) continue;
    const json::object& wrap = item.get_object();
    const json::value* generation = wrap.if_contains("generation");
    if (generation == nullptr || !generation->is_int64() || !userKeys.contains(generation->get_int64())) continue;
    const std::int64_t creator = intOf(wrap, "creator_user_id");
    const std::int64_t device = intOf(wrap, "creator_device_id");
    // The lookup comes before the cache is read: a key means the device is still accepted, and
    // without one the cache entry tells a rejected device from an unknown one.
    const std::optional<Bytes> key = co_await _deviceSignPub(creator, device);
    if (key) continue;
    const PeerKeys* entry = peerCache.find(creator);
    if (entry != nullptr && entry->rejected.contains(device)) co_return creator;
  }
  co_return std::nullopt;
}

Task<OpenOutcome> openOutcome(E2EEService& service, Message message) {
  // The turn first: an opening waiting for its turn holds no more than this frame.
  const LoopBudget::SliceId slice = co_await service._openTurn();
  OpenOutcome outcome;
  // The handlers run from the specific to the general, as the first match wins. Replaced keys give
  // lost and a FormatError gives failed, both final verdicts; other errors, such as a network
  // failure or a membership that could not be checked, leave the message pending.
  try {
    outcome.content = co_await service._openInTurn(message, slice);
    outcome.state = outcome.content ? zunt::api::E2EEState::open : zunt::api::E2EEState::pending;
  } catch (const KeysReplacedException& e) {
    outcome.state = zunt::api::E2EEState::lost;
    outcome.lostBy = e.userId;
  } catch (const crypto::FormatError& e) {
    outcome.state = zunt::api::E2EEState::failed;
    outcome.error = e.what();
  } catch (const std::exception& e) {
    outcome.state = zunt::api::E2EEState::pending;
    outcome.error = e.what();
  }
  co_return outcome;
}

}  // namespace zunt::e2ee
