/*
 * Builds the exact byte strings that get signed, hashed or authenticated. The named builders turn
 * integers into decimal text with fInt, pass text and binary through as views, and hand the fields
 * to encodeFields under their own label. Field order is part of the output, so both sides of a
 * signature or wrap must go through the same builder with the same values.
 */
#include "crypto/encode_fields.h"

#include "crypto/bounds.h"

#include <charconv>
#include <stdexcept>

namespace zunt::crypto {

// The longest value, -9223372036854775808, takes 20 characters, so the buffer is large enough and
// the conversion cannot fail. to_chars writes no terminator; result.ptr marks the end.
Bytes fInt(std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
  return Bytes(digits, result.ptr);
}

Bytes fStr(std::string_view text) { return toBytes(asBytes(text)); }

Bytes encodeFields(std::string_view label, std::span<const ByteView> fields) {
  // The first pass checks the field sizes and adds up the exact output size, so an oversized field
  // throws before anything is written and the second pass needs no reallocation.
  std::size_t total = kLabelPrefix.size() + label.size();
  for (const ByteView field : fields) {
    if (field.size() > kMaxFieldBytes) {
      throw std::length_error("champ trop long pour l'encodage");
    }
    total += 4 + field.size();
  }
  Bytes out;
  out.reserve(total);
  const ByteView prefix = asBytes(kLabelPrefix);
  const ByteView labelBytes = asBytes(label);
  out.insert(out.end(), prefix.begin(), prefix.end());
  out.insert(out.end(), labelBytes.begin(), labelBytes.end());
  for (const ByteView field : fields) {
    // The size check above keeps this narrowing from dropping high bits.
    const auto n = static_cast<std::uint32_t>(field.size());
    // Most significant byte first: a 300-byte field gets the length word 00 00 01 2C.
    out.push_back(static_cast<std::uint8_t>(n >> 24));
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), field.begin(), field.end());
  }
  return out;
}

Bytes encodeFields(std::string_view label, std::initializer_list<ByteView> fields) {
  // The span borrows the list's backing array, and the views in it may point at temporaries such
  // as fInt results. Both live until the caller's full expression ends, and the returned bytes are
  // a copy, so nothing dangles.
  return encodeFields(label, std::span<const ByteView>(fields.begin(), fields.size()));
}

Bytes messageAad(std::int64_t conversationId, std::int64_t epoch, std::int64_t senderUserId,
                 std::int64_t senderDeviceId, std::string_view clientId, std::string_view kind,
                 std::int64_t payloadVersion) {
  return encodeFields("msg", {fInt(conversationId), fInt(epoch), fInt(senderUserId), fInt(senderDeviceId),
                              asBytes(clientId), asBytes(kind), fInt(payloadVersion)});
}

Bytes migratedAad(std::int64_t conversationId, std::int64_t epoch, std::int64_t messageId,
                  std::int64_t senderUserId, std::int64_t migratingUserId, std::int64_t deviceId,
                  std::string_view kind) {
  // Unlike "msg", this carries the message id and the migrating user, and neither a client id nor
  // a payload version.
  return encodeFields("msg-migrated", {fInt(conversationId), fInt(epoch), fInt(messageId), fInt(senderUserId),
                                       fInt(migratingUserId), fInt(deviceId), asBytes(kind)});
}

// The associated data goes in whole as one field, its own prefix and label included, so a
// signature over a "msg" encoding cannot pass for one over "msg-migrated".
Bytes messageSigInput(ByteView aad, ByteView sealed) { return encodeFields("msg-sig", {aad, sealed}); }

Bytes ckInfo(std::int64_t conversationId, std::int64_t epoch, std::int64_t recipientUserId,
             std::int64_t generation) {
  return encodeFields("ck", {fInt(conversationId), fInt(epoch), fInt(recipientUserId), fInt(generation)});
}

Bytes wrapSigInput(std::int64_t conversationId, std::int64_t epoch, std::int64_t recipientUserId,
                   std::int64_t generation, ByteView wrapped) {
  // The first four fields match ckInfo; the wrap itself follows, so the signature covers both the
  // context and the sealed bytes.
  return encodeFields("ck-wrap",
                      {fInt(conversationId), fInt(epoch), fInt(recipientUserId), fInt(generation), wrapped});
}

Bytes callSigInput(std::string_view callId, std::string_view kind, std::string_view sdp) {
  return encodeFields("call", {asBytes(callId), asBytes(kind), asBytes(sdp)});
}

Bytes groupCallSigInput(std::string_view callId, std::int64_t fromUserId, std::int64_t toUserId,
                        std::string_view kind, std::string_view sdp) {
  // The sender comes before the receiver, so swapping the two users changes the bytes.
  return encodeFields("group-call",
                      {asBytes(callId), fInt(fromUserId), fInt(toUserId), asBytes(kind), asBytes(sdp)});
}

Bytes deviceSigInput(std::int64_t userId, ByteView encPub, ByteView signPub) {
  return encodeFields("device", {fInt(userId), encPub, signPub});
}

Bytes userKeySigInput(std::int64_t userId, std::int64_t generation, ByteView userPub) {
  return encodeFields("user-key", {fInt(userId), fInt(generation), userPub});
}

Bytes bundleInfo(std::int64_t userId, ByteView deviceEncPub) {
  return encodeFields("bundle", {fInt(userId), deviceEncPub});
}

Bytes backupInfo(std::int64_t userId) { return encodeFields("backup", {fInt(userId)}); }

Bytes recoverySigInput(std::int64_t userId, ByteView recoveryPub) {
  return encodeFields("recovery", {fInt(userId), recoveryPub});
}

Bytes passkeySigInput(std::int64_t userId, ByteView credentialId, ByteView wrapPub) {
  return encodeFields("passkey", {fInt(userId), credentialId, wrapPub});
}

Bytes passkeyBackupInfo(std::int64_t userId, ByteView credentialId) {
  return encodeFields("passkey-backup", {fInt(userId), credentialId});
}

Bytes verifiedAad(std::int64_t userId, ByteView identityPub) {
  return encodeFields("verified", {fInt(userId), identityPub});
}

Bytes totpRecoveryInfo(std::int64_t userId, std::string_view challengeId) {
  return encodeFields("2fa-recovery", {fInt(userId), asBytes(challengeId)});
}

}  // namespace zunt::crypto
