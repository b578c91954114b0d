// The two key-pair types: Ed25519 for signatures, X25519 for key agreement. Both keep the raw
// 32-byte private and public parts next to OpenSSL's key object, which is built once and shared by
// copies (it is immutable). Each copy wipes its private bytes when it is destroyed.
#pragma once

#include "crypto/bytes.h"

#include <array>
#include <cstdint>
#include <memory>

struct evp_pkey_st;

namespace zunt::crypto {

using Key32 = std::array<std::uint8_t, 32>;

class SigningKey {
 public:
  // Throws std::invalid_argument when the seed is not 32 bytes.
  static SigningKey fromSeed(ByteView seed);
  static SigningKey generate();

  SigningKey(const SigningKey&) = default;
  SigningKey(SigningKey&&) noexcept = default;
  SigningKey& operator=(const SigningKey&) = default;
  SigningKey& operator=(SigningKey&&) noexcept = default;
  ~SigningKey();

  const Key32& seed() const { return _seed; }
  const Key32& publicKey() const { return _publicKey; }

  // 64-byte Ed25519 signature.
  Bytes sign(ByteView message) const;

 private:
  SigningKey(const Key32& seed, const Key32& publicKey, std::shared_ptr<evp_pkey_st> pair);

  Key32 _seed;
  Key32 _publicKey;
  std::shared_ptr<evp_pkey_st> _pair;
};

class AgreementKey {
 public:
  // Throws std::invalid_argument when the private key is not 32 bytes. The bytes are kept as given;
  // X25519 clamps them when it uses them.
  static AgreementKey fromPrivate(ByteView privateKey);
  static AgreementKey generate();

  AgreementKey(const AgreementKey&) = default;
  AgreementKey(AgreementKey&&) noexcept = default;
  AgreementKey& operator=(const AgreementKey&) = default;
  AgreementKey& operator=(AgreementKey&&) noexcept = default;
  ~AgreementKey();

  const Key32& privateKey() const { return _privateKey; }
  const Key32& publicKey() const { return _publicKey; }

  // 32-byte X25519 shared secret. Throws std::invalid_argument when the peer key is not 32 bytes
  // and FormatError("clé publique invalide") when it is a point of small order, for which X25519
  // yields the all-zero secret that anybody can compute.
  Bytes dh(ByteView peerPublicKey) const;

 private:
  AgreementKey(const Key32& privateKey, const Key32& publicKey, std::shared_ptr<evp_pkey_st> pair);

  Key32 _privateKey;
  Key32 _publicKey;
  std::shared_ptr<evp_pkey_st> _pair;
};

// Ed25519 verification. False at once, without calling OpenSSL, when the key is not 32 bytes or the
// signature not 64; false for any failure inside OpenSSL. Never throws.
bool verifySignature(ByteView publicKey, ByteView message, ByteView signature) noexcept;

}  // namespace zunt::crypto
