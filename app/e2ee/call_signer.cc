// Signing and checking call descriptions with the devices' signing keys.
#include "e2ee/call_signer.h"

#include <string>

#include "crypto/base64.h"
#include "crypto/encode_fields.h"
#include "crypto/keys.h"
#include "e2ee/json_fields.h"

namespace zunt::e2ee {

namespace json = boost::json;
using namespace fields;

namespace {

// "sdp" as signed: its text, "" when absent; none when it is there but not a text.
std::optional<std::string> sdpOf(const json::object& payload) {
  const json::value* sdp = present(payload, "sdp");
  if (sdp == nullptr) return std::string();
  if (!sdp->is_string()) return std::nullopt;
  return std::string(sdp->get_string());
}

// Takes the payload by value and returns it with "sig" set, replacing one already there. _e64
// turns the signature bytes into the value stored.
json::object withSignature(json::object payload, std::int64_t deviceId, const Bytes& signature) {
  payload["sig"] = json::object{{"device_id", deviceId}, {"signature", _e64(signature)}};
  return payload;
}

// Checks `input` against the signature of `payload` by one of `signer`'s devices. A payload without
// a signature passes only when the signer has no published keys and never had any known here.
Task<bool> checkDescription(E2EEService* service, std::int64_t signer, json::object payload, Bytes input) {
  const json::value* sig = present(payload, "sig");
  if (sig == nullptr) {
    const InsertionMap<std::int64_t, PeerKeys> found = co_await service->peers({signer}, true);
    // The second test covers a signer whose keys were known here but are absent from the lookup:
    // missing keys alone do not let an unsigned description through.
    co_return !found.contains(signer) && !service->pinned.contains(signer);
  }
  if (!sig->is_object()) co_return false;
  const json::value* device = sig->get_object().if_contains("device_id");
  const json::value* signature = sig->get_object().if_contains("signature");
  // Checked before the getters, since the payload comes from the other side. Boost.JSON parses an
  // integer above the int64 range as uint64, so such a device id is refused here.
  if (device == nullptr || !device->is_int64() || signature == nullptr || !signature->is_string()) co_return false;
  const std::optional<Bytes> decoded = crypto::base64Decode(signature->get_string());
  if (!decoded) co_return false;
  // Looked up by signer and device id together; no key for that pair means the description is
  // refused.
  const std::optional<Bytes> key = co_await service->_deviceSignPub(signer, device->get_int64());
  if (!key) co_return false;
  // The decoded signature may have any size here, because verifySignature checks the lengths
  // itself.
  co_return crypto::verifySignature(*key, input, *decoded);
}

}  // namespace

Task<json::object> E2EEService::_signCall(std::string callId, std::string signal, json::object payload) {
  // Until the service is ready with a signing key and a device id, the payload goes back unchanged
  // and unsigned, and its "sdp" is not checked.
  if (status != E2EEStatus::ready || !deviceSigningKey || !deviceId) co_return payload;
  const std::optional<std::string> sdp = sdpOf(payload);
  // A malformed "sdp" throws when signing, as the payload comes from this side; the verifying
  // methods answer false for it.
  if (!sdp) throw TypeError("\"sdp\" : texte attendu");
  const Bytes signature = deviceSigningKey->sign(crypto::callSigInput(callId, signal, *sdp));
  co_return withSignature(std::move(payload), *deviceId, signature);
}

Task<json::object> E2EEService::_signGroupCall(std::string callId, std::int64_t recipient, std::string signal,
                                               json::object payload) {
  if (status != E2EEStatus::ready || !deviceSigningKey || !deviceId || !userId) co_return payload;
  const std::optional<std::string> sdp = sdpOf(payload);
  if (!sdp) throw TypeError("\"sdp\" : texte attendu");
  // The sender's id comes before the recipient's, and _verifyGroupCall must use the same order. If
  // user 7 signs for user 9, both sides build the input with 7 then 9: here userId is 7, there it
  // is 9 and sender is 7.
  const Bytes signature = deviceSigningKey->sign(crypto::groupCallSigInput(callId, *userId, recipient, signal, *sdp));
  co_return withSignature(std::move(payload), *deviceId, signature);
}

Task<bool> E2EEService::_verifyCall(std::int64_t peer, std::string callId, std::string signal, json::object payload) {
  const std::optional<std::string> sdp = sdpOf(payload);
  if (!sdp) co_return false;
  // Built before payload is moved into checkDescription; sdp is a separate copy of the text.
  Bytes input = crypto::callSigInput(callId, signal, *sdp);
  const bool valid = co_await checkDescription(this, peer, std::move(payload), std::move(input));
  co_return valid;
}

Task<bool> E2EEService::_verifyGroupCall(std::int64_t sender, std::string callId, std::string signal,
                                         json::object payload) {
  // The recipient's id is part of the signed input, so without our own id nothing can be checked.
  if (!userId) co_return false;
  const std::optional<std::string> sdp = sdpOf(payload);
  if (!sdp) co_return false;
  Bytes input = crypto::groupCallSigInput(callId, sender, *userId, signal, *sdp);
  const bool valid = co_await checkDescription(this, sender, std::move(payload), std::move(input));
  co_return valid;
}

}  // namespace zunt::e2ee
