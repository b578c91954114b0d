// The small records and errors of the encryption service: the status of this device, the account's
// devices and passkeys as the server lists them, verification marks, the tested keys of a peer.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "e2ee/ordered.h"

namespace zunt::e2ee {

using crypto::Bytes;
using crypto::ByteView;

// A value of the wrong type or a missing required member in the persisted document or in a key
// record of the server. Not a format error of a message: an opening that meets it stays pending.
class TypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A message sealed only for keys that were replaced since. `userId` names the user whose replaced
// keys make it unreadable; none when the account's own user keys were replaced.
class KeysReplacedException : public std::runtime_error {
 public:
  explicit KeysReplacedException(std::optional<std::int64_t> user)
      : std::runtime_error("clés remplacées"), userId(user) {}
  std::optional<std::int64_t> userId;
};

// The pair code typed on the approving device does not belong to the device being approved.
class WrongPairCodeException : public std::runtime_error {
 public:
  WrongPairCodeException() : std::runtime_error("code d'appairage incorrect") {}
};

// The keys of a backup are not proven to be this account's: they are refused.
class UnprovenKeysException : public std::runtime_error {
 public:
  UnprovenKeysException() : std::runtime_error("clés sans preuve qu'elles sont de ce compte") {}
};

enum class E2EEStatus { unknown, notActivated, waitingApproval, ready };

std::string_view e2eeStatusName(E2EEStatus status);

// One device of the account as the server lists it.
struct E2EEDevice {
  std::int64_t id = 0;
  Bytes encPub;
  Bytes signPub;
  std::string name;
  std::string platform;
  std::optional<Bytes> signature;
  std::optional<Bytes> pairTag;
  // "signed" itself is a C++ keyword.
  bool signed_ = false;
  bool revoked = false;
  bool current = false;

  // Throws TypeError for a missing or mistyped required member, keys that are not 32 bytes, or a
  // "created_at" that is not ISO-8601 text.
  static E2EEDevice fromJson(const boost::json::value& value);
};

// A passkey that can unlock the account keys.
struct PasskeyWrap {
  std::int64_t id = 0;
  Bytes credentialId;
  Bytes wrapPub;
  Bytes wrapSig;

  static PasskeyWrap fromJson(const boost::json::value& value);
};

// The user's statement that a contact's identity key was verified (`on`) or withdrawn.
struct VerifiedMark {
  std::string k;  // base64 of the identity public key
  bool on = false;
  std::int64_t t = 0;  // logical time, milliseconds

  boost::json::object toJson() const;
  static VerifiedMark fromJson(const boost::json::value& value);
  bool operator==(const VerifiedMark&) const = default;
};

// Another user's keys (or the account's own) after their signatures were tested.
struct PeerKeys {
  std::int64_t userId = 0;
  Bytes identityPub;
  std::optional<std::int64_t> generation;
  std::optional<Bytes> userPub;
  InsertionMap<std::int64_t, Bytes> deviceKeys;
  InsertionSet<std::int64_t> rejected;
  int invalid = 0;
  bool firstSeen = false;
};

// What the verification pages show of a contact's keys, in order of the members.
enum class PeerCheckResult { ok, firstSeen, changed, invalid, noKeys };

struct PeerCheck {
  PeerCheckResult result = PeerCheckResult::noKeys;
  std::optional<std::string> safetyNumber;
};

// Byte strings of the same length and bytes; a plain comparison (tags use crypto::sameTag).
bool _same(const std::optional<Bytes>& a, const std::optional<Bytes>& b);
// None for none (or JSON null), else the base64 decoding of a text; another type, or text that is
// not base64, is a TypeError.
std::optional<Bytes> _b64(const boost::json::value* value);
std::string _e64(ByteView bytes);

}  // namespace zunt::e2ee
