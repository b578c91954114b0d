// Keys, tags and hashes derived from the labelled encoding. Each is 32 bytes.
#pragma once

#include "crypto/bytes.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace zunt::crypto {

// Key of the sealed verified-contacts list: SHA-256 over "verified-key" of the identity seed.
Bytes verifiedKey(ByteView identitySeed);

// The fixed PRF salt sent to passkeys: SHA-256 over "passkey-prf" with no fields.
Bytes passkeyPrfSalt();

// PBKDF2 (10000 iterations) of the 10 pair-code bytes, salted with the "pair" encoding of the new
// device. A few milliseconds: cheap enough for the main loop.
Bytes pairKey(ByteView pairCode, std::int64_t userId, ByteView encPub, ByteView signPub);

// The tag a new device publishes, proving it knows the pair code.
Bytes pairDeviceTag(ByteView pairKey, std::int64_t userId, ByteView encPub, ByteView signPub);

// The tag proving the approver holds the account identity.
Bytes pairIdentityTag(ByteView pairKey, std::int64_t userId, ByteView encPub, ByteView identityPub);

// Tags that bind the recovery secret or a passkey secret to the account identity.
Bytes recoveryTag(ByteView recoverySecret, std::int64_t userId, ByteView identityPub);
Bytes passkeyTag(ByteView passkeySecret, std::int64_t userId, ByteView credentialId, ByteView identityPub);

// One attachment of migrated legacy content, read from the content map by the caller: "id",
// "key" (base64-decoded, empty when absent), "thumbnail_id" (0 when absent) and "thumbnail_key"
// (base64-decoded, empty when absent).
struct LegacyAttachment {
  std::int64_t id = 0;
  Bytes key;
  std::int64_t thumbnailId = 0;
  Bytes thumbnailKey;
};

// SHA-256 over "legacy" of the content's text (empty when absent) and its attachments in order.
Bytes legacyHash(std::string_view text, std::span<const LegacyAttachment> attachments);

}  // namespace zunt::crypto
