// Hashes, MACs, key derivation, random bytes and constant-time comparison, on OpenSSL.
// All of it is synchronous and safe to call from any thread. Nothing here keeps state between calls.
#pragma once

#include "crypto/bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zunt::crypto {

// n bytes from OpenSSL's CSPRNG. Throws LibraryError if the generator cannot be seeded.
Bytes randomBytes(std::size_t n);

// SHA-256 digest (32 bytes).
Bytes sha256(ByteView data);

// HMAC-SHA256 of data under key (32 bytes).
Bytes _mac(ByteView key, ByteView data);

// HKDF-SHA256 (RFC 5869). An empty salt stands for 32 zero bytes. expand throws
// std::invalid_argument above 255 blocks (8160 bytes).
Bytes hkdfExtract(ByteView salt, ByteView ikm);
Bytes hkdfExpand(ByteView prk, ByteView info, std::size_t length);

// PBKDF2-HMAC-SHA256. Costs time in proportion to iterations and blocks the calling thread: with a
// count that comes from outside (a verifier from the server) callers run it on a worker, never on
// the main loop. Throws std::invalid_argument for a zero count or one beyond what OpenSSL takes.
Bytes pbkdf2Sha256(ByteView password, ByteView salt, std::uint32_t iterations, std::size_t length = 32);

// Constant-time equality of a tag, MAC, key or hash against the expected value: false when first
// is absent or the lengths differ; otherwise every byte pair is compared, with no early exit.
bool sameTag(std::optional<ByteView> first, ByteView second);

}  // namespace zunt::crypto
