// AES-256-GCM with a 32-byte key, 12-byte nonce and 16-byte tag, and the sealed form of small
// messages built on it. Safe to call from any thread.
#pragma once

#include "crypto/bytes.h"

#include <cstdint>
#include <span>

namespace zunt::crypto {

// The raw cipher, for callers that frame nonces themselves (the file container). out must hold
// exactly plaintext.size() + 16 bytes (ciphertext ‖ tag) and may not overlap the input.
// Throws std::invalid_argument for a key, nonce or output of the wrong size.
void aesGcmSealInto(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext, std::span<std::uint8_t> out);
Bytes aesGcmSeal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext);

// Opens ciphertext ‖ tag. out must hold exactly sealed.size() - 16 bytes; it is zeroed when the tag
// is refused. Throws AuthenticationError on a refused tag, std::invalid_argument for wrong sizes
// (callers check the minimum length first and report it in their own words).
void aesGcmOpenInto(ByteView key, ByteView nonce, ByteView aad, ByteView sealed, std::span<std::uint8_t> out);
Bytes aesGcmOpen(ByteView key, ByteView nonce, ByteView aad, ByteView sealed);

// nonce (fresh, random) ‖ ciphertext ‖ tag.
Bytes sealMessage(ByteView key, ByteView aad, ByteView plaintext);

// Throws FormatError("message chiffré trop court") below 28 bytes, AuthenticationError when the key,
// the associated data or the bytes are not the ones sealed.
Bytes openMessage(ByteView key, ByteView aad, ByteView sealed);

}  // namespace zunt::crypto
