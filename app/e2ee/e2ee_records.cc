/*
 * Turns JSON records into the typed values of the encryption service and throws TypeError when a
 * required member is missing or mistyped. Each fromJson fills a local value and returns it only
 * once its last check has passed, so callers never receive a half-read record. Signatures are
 * decoded here, not verified.
 */
#include "e2ee/e2ee_records.h"

#include "api/models/json_read.h"
#include "crypto/base64.h"
#include "crypto/bounds.h"
#include "e2ee/json_fields.h"

namespace zunt::e2ee {

namespace json = boost::json;
using namespace fields;

namespace {

// The length is checked after base64 decoding, so later code can count on exact sizes: with a size
// of 32, a key that decodes to 31 bytes throws, and the message names the member.
Bytes keyOf(const json::object& o, std::string_view key, std::size_t size) {
  Bytes bytes = bytesOf(o, key);
  if (bytes.size() != size) {
    throw TypeError("\"" + std::string(key) + "\" : " + std::to_string(size) + " octets attendus");
  }
  return bytes;
}

}  // namespace

std::string_view e2eeStatusName(E2EEStatus status) {
  switch (status) {
    case E2EEStatus::unknown:
      return "unknown";
    case E2EEStatus::notActivated:
      return "notActivated";
    case E2EEStatus::waitingApproval:
      return "waitingApproval";
    case E2EEStatus::ready:
      return "ready";
  }
  // Reached only by a value outside the four enumerators; without a default case, compilers can
  // warn when a new status is not handled.
  return "unknown";
}

E2EEDevice E2EEDevice::fromJson(const json::value& value) {
  const json::object& o = objectOf(value, "appareil");
  E2EEDevice d;
  d.id = intOf(o, "id");
  d.encPub = keyOf(o, "enc_pub", crypto::kKeyBytes);
  d.signPub = keyOf(o, "sign_pub", crypto::kKeyBytes);
  d.name = optText(o, "name").value_or("");
  d.platform = optText(o, "platform").value_or("");
  d.signature = optBytes(o, "signature");
  d.pairTag = optBytes(o, "pair_tag");
  // Says only that a signature came with the record; `_signedDevices` is where it gets verified.
  d.signed_ = d.signature.has_value();
  // The presence of the member decides; its date is not parsed.
  d.revoked = present(o, "revoked_at") != nullptr;
  d.current = boolOf(o, "current", false);
  // Checked but not stored: a malformed date rejects the whole record.
  const std::string created = textOf(o, "created_at");
  if (!api::parseIsoTime(created)) throw TypeError("\"created_at\" : date ISO-8601 attendue");
  return d;
}

PasskeyWrap PasskeyWrap::fromJson(const json::value& value) {
  const json::object& o = objectOf(value, "clé d'accès");
  PasskeyWrap p;
  p.id = intOf(o, "id");
  p.credentialId = bytesOf(o, "credential_id");
  p.wrapPub = keyOf(o, "wrap_pub", crypto::kKeyBytes);
  p.wrapSig = keyOf(o, "wrap_sig", crypto::kSignatureBytes);
  return p;
}

json::object VerifiedMark::toJson() const { return {{"k", k}, {"on", on}, {"t", t}}; }

VerifiedMark VerifiedMark::fromJson(const json::value& value) {
  const json::object& o = objectOf(value, "marque");
  VerifiedMark m;
  m.k = textOf(o, "k");
  // Required, with no default: a missing flag taken as false would read as a withdrawn
  // verification.
  const json::value* on = present(o, "on");
  if (on == nullptr || !on->is_bool()) throw TypeError("\"on\" : booléen attendu");
  m.on = on->get_bool();
  m.t = intOf(o, "t");
  return m;
}

// Two absent values do not match, so a missing key never passes for an equal one.
bool _same(const std::optional<Bytes>& a, const std::optional<Bytes>& b) {
  return a.has_value() && b.has_value() && *a == *b;
}

std::optional<Bytes> _b64(const json::value* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  return bytesValue(*value, "valeur base64");
}

std::string _e64(ByteView bytes) { return crypto::base64Encode(bytes); }

}  // namespace zunt::e2ee
