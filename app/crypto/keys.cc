/*
 * Builds Ed25519 and X25519 key objects from raw 32-byte strings, then signs, verifies and derives
 * shared secrets with them. The factories check the length, copy the bytes, build the OpenSSL
 * object and read the public half back from it, so the private constructors receive three parts
 * that match. Signing and derivation use that shared object through a context made for the call,
 * not the stored raw bytes. OpenSSL failures go through ossl::fail, except in dh's derive step and
 * in verifySignature, where a failure is an answer about the input and the error queue is emptied
 * instead.
 */
#include "crypto/keys.h"

#include "crypto/bounds.h"
#include "crypto/errors.h"
#include "crypto/openssl_support.h"
#include "crypto/primitives.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <stdexcept>

namespace zunt::crypto {
namespace {

// The caller must have checked that bytes holds exactly 32: a longer view would write past the
// array, a shorter one would leave its tail uninitialised.
Key32 toKey(ByteView bytes) {
  Key32 key;
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

std::shared_ptr<evp_pkey_st> privateKeyObject(int type, const Key32& privateBytes) {
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(type, nullptr, privateBytes.data(), privateBytes.size());
  if (key == nullptr) {
    ossl::fail("EVP_PKEY_new_raw_private_key");
  }
  // The deleter is given here and is not part of the shared_ptr type, which lets the header get by
  // with a forward declaration of the key struct. The last copy to go frees the key.
  return std::shared_ptr<evp_pkey_st>(key, ossl::PkeyFree{});
}

Key32 rawPublicKey(EVP_PKEY* key) {
  Key32 out;
  // Goes in as the room available and comes back as the length written, so a public half of
  // another size is refused too.
  std::size_t n = out.size();
  if (EVP_PKEY_get_raw_public_key(key, out.data(), &n) != 1 || n != out.size()) {
    ossl::fail("EVP_PKEY_get_raw_public_key");
  }
  return out;
}

}  // namespace

SigningKey::SigningKey(const Key32& seed, const Key32& publicKey, std::shared_ptr<evp_pkey_st> pair)
    : _seed(seed), _publicKey(publicKey), _pair(std::move(pair)) {}

// OPENSSL_cleanse is used because the optimiser may drop a plain fill of memory that is about to
// die.
SigningKey::~SigningKey() { OPENSSL_cleanse(_seed.data(), _seed.size()); }

SigningKey SigningKey::fromSeed(ByteView seed) {
  if (seed.size() != kKeyBytes) {
    throw std::invalid_argument("Ed25519 : la graine doit faire 32 octets");
  }
  const Key32 seedBytes = toKey(seed);
  auto pair = privateKeyObject(EVP_PKEY_ED25519, seedBytes);
  // Must be read before pair is moved into the constructor on the next line.
  const Key32 publicKey = rawPublicKey(pair.get());
  return SigningKey(seedBytes, publicKey, std::move(pair));
}

SigningKey SigningKey::generate() {
  Bytes seed = randomBytes(kKeyBytes);
  SigningKey key = fromSeed(seed);
  // Wiped only after fromSeed, which reads this buffer through a view and keeps its own copy.
  OPENSSL_cleanse(seed.data(), seed.size());
  return key;
}

Bytes SigningKey::sign(ByteView message) const {
  ossl::MdCtx ctx(EVP_MD_CTX_new());
  // Ed25519 hashes internally: the digest must be NULL and the call one-shot.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, _pair.get()) != 1) {
    ossl::fail("EVP_DigestSignInit");
  }
  Bytes signature(kSignatureBytes);
  std::size_t n = signature.size();
  if (EVP_DigestSign(ctx.get(), signature.data(), &n, ossl::nonNull(message.data()), message.size()) != 1 ||
      n != kSignatureBytes) {
    ossl::fail("EVP_DigestSign");
  }
  return signature;
}

AgreementKey::AgreementKey(const Key32& privateKey, const Key32& publicKey, std::shared_ptr<evp_pkey_st> pair)
    : _privateKey(privateKey), _publicKey(publicKey), _pair(std::move(pair)) {}

AgreementKey::~AgreementKey() { OPENSSL_cleanse(_privateKey.data(), _privateKey.size()); }

AgreementKey AgreementKey::fromPrivate(ByteView privateKey) {
  if (privateKey.size() != kKeyBytes) {
    throw std::invalid_argument("X25519 : la clé privée doit faire 32 octets");
  }
  const Key32 privateBytes = toKey(privateKey);
  auto pair = privateKeyObject(EVP_PKEY_X25519, privateBytes);
  const Key32 publicKey = rawPublicKey(pair.get());
  return AgreementKey(privateBytes, publicKey, std::move(pair));
}

AgreementKey AgreementKey::generate() {
  Bytes privateKey = randomBytes(kKeyBytes);
  AgreementKey key = fromPrivate(privateKey);
  OPENSSL_cleanse(privateKey.data(), privateKey.size());
  return key;
}

Bytes AgreementKey::dh(ByteView peerPublicKey) const {
  if (peerPublicKey.size() != kKeyBytes) {
    throw std::invalid_argument("X25519 : la clé publique doit faire 32 octets");
  }
  // OpenSSL accepts an X25519 public key on its length alone, so a small-order point gets through
  // here and shows up only at the derive step.
  const ossl::Pkey peer(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublicKey.data(), peerPublicKey.size()));
  if (!peer) {
    ossl::fail("EVP_PKEY_new_raw_public_key");
  }
  const ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, _pair.get(), nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
    ossl::fail("EVP_PKEY_derive_init");
  }
  Bytes shared(kKeyBytes);
  std::size_t n = shared.size();
  // OpenSSL refuses to derive when the result is all zero (a peer key of small order); that is the
  // only way this call fails on valid key objects.
  if (EVP_PKEY_derive(ctx.get(), shared.data(), &n) != 1 || n != kKeyBytes) {
    // Without this, a later fail() could quote the reason left over from this refusal.
    ossl::clearErrors();
    throw FormatError("clé publique invalide");
  }
  return shared;
}

bool verifySignature(ByteView publicKey, ByteView message, ByteView signature) noexcept {
  if (publicKey.size() != kKeyBytes || signature.size() != kSignatureBytes) {
    return false;
  }
  const ossl::Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
  const ossl::MdCtx ctx(EVP_MD_CTX_new());
  // The chain stops at the first null object or failed step. EVP_DigestVerify can return 0 or a
  // negative value on failure, so the result is compared with 1: a plain truth test would take a
  // negative one for success.
  const bool ok = key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                  EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), ossl::nonNull(message.data()),
                                   message.size()) == 1;
  if (!ok) {
    ossl::clearErrors();
  }
  return ok;
}

}  // namespace zunt::crypto
