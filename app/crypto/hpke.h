// Hybrid public-key encryption (RFC 9180), base mode, single shot, one fixed suite:
// DHKEM(X25519, HKDF-SHA256), HKDF-SHA256, AES-256-GCM. The sealed form ("wrap") is
// enc (32) ‖ ciphertext ‖ tag (16) with no framing; the associated data is always empty, and
// everything that binds a wrap to its purpose goes into the info (a labelled encoding).
// Any RFC 9180 implementation set up the same way produces and accepts the same bytes.
#pragma once

#include "crypto/bytes.h"
#include "crypto/keys.h"

#include <cstddef>
#include <string_view>

namespace zunt::crypto {

// Seals to a recipient's X25519 public key under a fresh ephemeral key. Throws
// std::invalid_argument when the key is not 32 bytes, FormatError("clé publique invalide") for a
// point of small order.
Bytes hpkeSeal(ByteView recipientPublicKey, ByteView info, ByteView plaintext);

// Throws FormatError("HPKE: chiffré trop court") below 48 bytes, AuthenticationError when the wrap
// was not sealed to this key with this info (or was altered).
Bytes hpkeOpen(const AgreementKey& recipient, ByteView info, ByteView sealed);

// RFC 9180 DeriveKeyPair: the same input keying material always gives the same pair. The private
// bytes are stored clamped as X25519 uses them; the public key is the one RFC 9180 derives.
AgreementKey deriveKeyPair(ByteView ikm);

// The steps below are the RFC's own; they are public so that tests can hold each of them against
// the published vector.

// "HPKE-v1" ‖ suite id ‖ label ‖ ikm, extracted under salt.
Bytes _labeledExtract(ByteView suiteId, ByteView salt, std::string_view label, ByteView ikm);
// I2OSP(length, 2) ‖ "HPKE-v1" ‖ suite id ‖ label ‖ info, expanded from prk.
Bytes _labeledExpand(ByteView suiteId, ByteView prk, std::string_view label, ByteView info, std::size_t length);
// DHKEM ExtractAndExpand over dh, with enc ‖ recipient public key as context.
Bytes _kemSharedSecret(ByteView dh, ByteView enc, ByteView recipientPublicKey);

struct HpkeKeySchedule {
  Bytes key;        // 32 bytes
  Bytes baseNonce;  // 12 bytes, the nonce of sequence number 0
};
HpkeKeySchedule _keySchedule(ByteView sharedSecret, ByteView info);

// Seal and open with the ephemeral key and the associated data given: the published vector fixes
// both. The system itself only uses hpkeSeal and hpkeOpen above.
Bytes _hpkeSealWith(const AgreementKey& ephemeral, ByteView recipientPublicKey, ByteView info, ByteView aad,
                    ByteView plaintext);
Bytes _hpkeOpenWith(const AgreementKey& recipient, ByteView info, ByteView aad, ByteView sealed);

// The suite identifiers: "KEM" ‖ 00 20 for the KEM, "HPKE" ‖ 00 20 00 01 00 02 for the whole suite.
ByteView hpkeKemSuiteId();
ByteView hpkeSuiteId();

}  // namespace zunt::crypto
