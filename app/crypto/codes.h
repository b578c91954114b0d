// The text forms of values that pass through people: the pair code a new device shows, the
// recovery key written down once, and the safety number two contacts compare. Base32 uses
// Crockford's alphabet, most significant bit first, grouped by four characters with "-".
// Parsers forgive what people type (case, spaces, dashes, O for 0, I and L for 1) and never throw:
// anything else gives no result.
#pragma once

#include "crypto/bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zunt::crypto {

inline constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::string_view kPairQrPrefix = "talvo-pair:1:";
inline constexpr std::string_view kSafetyQrPrefix = "talvo-safety:1:";
inline constexpr std::string_view kRecoveryTagGroup = "ZNT2";

// Groups of four joined by "-". Trailing bits that do not fill a character are dropped: only
// multiples of 5 bytes (10 and 20 here) format without loss.
std::string _formatBase32(ByteView bytes);

// Exactly expectedBytes bytes with no bits left over, or no result.
std::optional<Bytes> _parseBase32(std::string_view text, std::size_t expectedBytes);

// A typed code or a scanned QR text ("talvo-pair:1:" ‖ code), surrounding white space allowed.
std::optional<Bytes> parsePairCode(std::string_view text);
std::string pairQr(std::string_view pairCodeText);

// 20 bytes whose text form starts with the group "ZNT2"; the other 140 bits are random.
Bytes newRecoverySecret();
std::optional<Bytes> parseRecoveryKey(std::string_view text);
// Whether the secret's text form starts with "ZNT2", which marks secrets made by newRecoverySecret.
bool recoveryHasTag(ByteView secret);

// 60 digits in 12 groups of 5 joined by single spaces (71 characters). The half of the smaller user
// id comes first (the peer's on equal ids), so both contacts compute the same text.
std::string safetyNumber(std::int64_t myUserId, ByteView myIdentityPub, std::int64_t peerUserId,
                         ByteView peerIdentityPub);
// 30 digits from SHA-256 over "safety" of the user id and identity key.
std::string _safetyHalf(std::int64_t userId, ByteView identityPub);

}  // namespace zunt::crypto
