// Every size and count the crypto layer checks on bytes it did not make itself, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zunt::crypto {

// AES-256-GCM: key, nonce and tag; the sealed form of a message is nonce ‖ ciphertext ‖ tag.
inline constexpr std::size_t kAeadKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kSealedMinBytes = kNonceBytes + kTagBytes;

// X25519 keys and shared secrets, Ed25519 seeds and public keys.
inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;
inline constexpr std::size_t kHashBytes = 32;

// HPKE wraps: enc ‖ ciphertext ‖ tag.
inline constexpr std::size_t kHpkeEncBytes = kKeyBytes;
inline constexpr std::size_t kHpkeMinBytes = kHpkeEncBytes + kTagBytes;

// One field of the labelled encoding carries its length in 32 bits.
inline constexpr std::uint64_t kMaxFieldBytes = 0xFFFFFFFFu;

// HKDF-SHA256 cannot expand beyond 255 blocks.
inline constexpr std::size_t kHkdfMaxBytes = 255 * kHashBytes;

// Human-readable codes.
inline constexpr std::size_t kPairCodeBytes = 10;
inline constexpr std::size_t kRecoverySecretBytes = 20;
inline constexpr std::uint32_t kPairKeyIterations = 10000;

// Secret code of the chat lock and its verifier. The iteration count of a verifier comes from the
// server: the upper bound caps the time one check can take (about 3 s here) and is checked before
// any derivation starts.
inline constexpr std::size_t kLockCodeMinDigits = 4;
inline constexpr std::size_t kLockCodeMaxDigits = 12;
inline constexpr std::uint32_t kLockCodeIterations = 60000;
inline constexpr std::uint32_t kLockCodeMinIterations = 1;
inline constexpr std::uint32_t kLockCodeMaxIterations = 10'000'000;
inline constexpr std::size_t kLockCodeSaltBytes = 16;

}  // namespace zunt::crypto
