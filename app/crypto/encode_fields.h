// The labelled, length-framed encoding of every input that is signed, hashed, used as associated
// data or as a key-derivation salt or info. It is shared with the server and with every other
// client of the account: one differing byte breaks every signature, wrap and message, so the layout
// below must never change.
//
//   "talvo/v1/" ‖ label ‖ for each field: u32 big-endian length ‖ field bytes
//
// No field count, no terminator. A label that begins with another ("pair" and "pair-device") cannot
// collide with it: after the shorter label comes a length word whose first byte is zero for any
// field under 16 MiB, where the longer one continues with "-".
#pragma once

#include "crypto/bytes.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace zunt::crypto {

inline constexpr std::string_view kLabelPrefix = "talvo/v1/";

// Integers as ASCII decimal ("0" for zero, "-" only for negatives, no leading zeros).
Bytes fInt(std::int64_t value);
// Text as its UTF-8 bytes; the length word counts bytes, not characters.
Bytes fStr(std::string_view text);

// Throws std::length_error for a field of 4 GiB or more, which the 32-bit length cannot carry.
Bytes encodeFields(std::string_view label, std::span<const ByteView> fields);
Bytes encodeFields(std::string_view label, std::initializer_list<ByteView> fields);

// The inputs of the system, one per label, fields in the order of the wire contract.
// Ids, epochs, generations and versions are the account's non-negative 64-bit numbers.

// "msg": associated data of a message ciphertext. clientId is empty when the message has none.
Bytes messageAad(std::int64_t conversationId, std::int64_t epoch, std::int64_t senderUserId,
                 std::int64_t senderDeviceId, std::string_view clientId, std::string_view kind,
                 std::int64_t payloadVersion);
// "msg-migrated": associated data of a message re-sealed by a migration (senderUserId 0 when none).
Bytes migratedAad(std::int64_t conversationId, std::int64_t epoch, std::int64_t messageId,
                  std::int64_t senderUserId, std::int64_t migratingUserId, std::int64_t deviceId,
                  std::string_view kind);
// "msg-sig": what the sending device signs: the whole "msg" or "msg-migrated" encoding and the
// sealed body (nonce ‖ ciphertext ‖ tag).
Bytes messageSigInput(ByteView aad, ByteView sealed);
// "ck": HPKE info of a chat-key wrap.
Bytes ckInfo(std::int64_t conversationId, std::int64_t epoch, std::int64_t recipientUserId,
             std::int64_t generation);
// "ck-wrap": what the creating device signs over a chat-key wrap.
Bytes wrapSigInput(std::int64_t conversationId, std::int64_t epoch, std::int64_t recipientUserId,
                   std::int64_t generation, ByteView wrapped);
// "call": a one-to-one call description (sdp empty when none).
Bytes callSigInput(std::string_view callId, std::string_view kind, std::string_view sdp);
// "group-call": a group call description from one user to another.
Bytes groupCallSigInput(std::string_view callId, std::int64_t fromUserId, std::int64_t toUserId,
                        std::string_view kind, std::string_view sdp);
// "device": the identity key vouches for a device's two public keys.
Bytes deviceSigInput(std::int64_t userId, ByteView encPub, ByteView signPub);
// "user-key": the identity key vouches for a user key of a generation.
Bytes userKeySigInput(std::int64_t userId, std::int64_t generation, ByteView userPub);
// "bundle": HPKE info of the account's key bundle for a device.
Bytes bundleInfo(std::int64_t userId, ByteView deviceEncPub);
// "backup": HPKE info of the account backup under the recovery key.
Bytes backupInfo(std::int64_t userId);
// "recovery": the identity key vouches for the recovery public key.
Bytes recoverySigInput(std::int64_t userId, ByteView recoveryPub);
// "passkey": the identity key vouches for a passkey's wrap key.
Bytes passkeySigInput(std::int64_t userId, ByteView credentialId, ByteView wrapPub);
// "passkey-backup": HPKE info of the account backup under a passkey.
Bytes passkeyBackupInfo(std::int64_t userId, ByteView credentialId);
// "verified": associated data of the sealed list of verified contacts.
Bytes verifiedAad(std::int64_t userId, ByteView identityPub);
// "2fa-recovery": HPKE info of the sealed two-factor recovery challenge.
Bytes totpRecoveryInfo(std::int64_t userId, std::string_view challengeId);

}  // namespace zunt::crypto
