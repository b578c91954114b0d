/*
 * Frames secrets, ids and public keys with encodeFields, then hashes, MACs or stretches the framed
 * bytes. The label names the use, so equal fields give different results for different uses.
 * Pairing has an order: the output of pairKey is the MAC key for pairDeviceTag and
 * pairIdentityTag.
 */
#include "crypto/derived_keys.h"

#include "crypto/bounds.h"
#include "crypto/encode_fields.h"
#include "crypto/primitives.h"

#include <vector>

namespace zunt::crypto {
namespace {

// Shared by recoveryTag and passkeyTag: one secret gives both the same MAC key, and only their
// labels and fields keep the tags apart.
Bytes identityAuthKey(ByteView secret) { return sha256(encodeFields("identity-auth", {secret})); }

}  // namespace

Bytes verifiedKey(ByteView identitySeed) { return sha256(encodeFields("verified-key", {identitySeed})); }

Bytes passkeyPrfSalt() { return sha256(encodeFields("passkey-prf", {})); }

Bytes pairKey(ByteView pairCode, std::int64_t userId, ByteView encPub, ByteView signPub) {
  // The salt carries the user id and both public keys, so the same code yields another key for
  // another device.
  return pbkdf2Sha256(pairCode, encodeFields("pair", {fInt(userId), encPub, signPub}), kPairKeyIterations);
}

Bytes pairDeviceTag(ByteView pairKey, std::int64_t userId, ByteView encPub, ByteView signPub) {
  return _mac(pairKey, encodeFields("pair-device", {fInt(userId), encPub, signPub}));
}

Bytes pairIdentityTag(ByteView pairKey, std::int64_t userId, ByteView encPub, ByteView identityPub) {
  return _mac(pairKey, encodeFields("pair-identity", {fInt(userId), encPub, identityPub}));
}

Bytes recoveryTag(ByteView recoverySecret, std::int64_t userId, ByteView identityPub) {
  return _mac(identityAuthKey(recoverySecret), encodeFields("recovery-identity", {fInt(userId), identityPub}));
}

Bytes passkeyTag(ByteView passkeySecret, std::int64_t userId, ByteView credentialId, ByteView identityPub) {
  return _mac(identityAuthKey(passkeySecret),
              encodeFields("passkey-identity", {fInt(userId), credentialId, identityPub}));
}

Bytes legacyHash(std::string_view text, std::span<const LegacyAttachment> attachments) {
  // The integer fields are rendered first so that the views below point at live bytes.
  std::vector<Bytes> numbers;
  numbers.reserve(attachments.size() * 2);
  for (const LegacyAttachment& a : attachments) {
    numbers.push_back(fInt(a.id));
    numbers.push_back(fInt(a.thumbnailId));
  }
  std::vector<ByteView> fields;
  fields.reserve(1 + attachments.size() * 4);
  fields.push_back(asBytes(text));
  for (std::size_t i = 0; i < attachments.size(); ++i) {
    // numbers holds two entries per attachment: for i = 1, the id is at 2 and the thumbnail id at
    // 3. Absent keys still add an empty field, which keeps four fields per attachment.
    fields.push_back(numbers[2 * i]);
    fields.push_back(attachments[i].key);
    fields.push_back(numbers[2 * i + 1]);
    fields.push_back(attachments[i].thumbnailKey);
  }
  return sha256(encodeFields("legacy", fields));
}

}  // namespace zunt::crypto
