#include "crypto/aead.h"

#include "crypto/bounds.h"
#include "crypto/errors.h"
#include "crypto/openssl_support.h"
#include "crypto/primitives.h"

#include <algorithm>
#include <stdexcept>

namespace zunt::crypto {
namespace {

void checkKeyAndNonce(ByteView key, ByteView nonce) {
  if (key.size() != kAeadKeyBytes) {
    throw std::invalid_argument("AES-GCM : la clé doit faire 32 octets");
  }
  if (nonce.size() != kNonceBytes) {
    throw std::invalid_argument("AES-GCM : le nonce doit faire 12 octets");
  }
}

ossl::CipherCtx newContext(ByteView key, ByteView nonce, bool encrypt) {
  ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) {
    ossl::fail("EVP_CIPHER_CTX_new");
  }
  // The default IV length of AES-GCM in OpenSSL is the 12 bytes we use, so no IVLEN control.
  const int ok = encrypt ? EVP_EncryptInit_ex2(ctx.get(), ossl::aes256Gcm(), key.data(), nonce.data(), nullptr)
                         : EVP_DecryptInit_ex2(ctx.get(), ossl::aes256Gcm(), key.data(), nonce.data(), nullptr);
  if (ok != 1) {
    ossl::fail("EVP_CipherInit_ex2");
  }
  return ctx;
}

// Feeds data in pieces OpenSSL's int lengths can carry; out == nullptr feeds associated data.
void update(EVP_CIPHER_CTX* ctx, ByteView data, std::uint8_t* out) {
  while (!data.empty()) {
    const std::size_t n = std::min(data.size(), ossl::kMaxUpdateBytes);
    int written = 0;
    if (EVP_CipherUpdate(ctx, out, &written, data.data(), static_cast<int>(n)) != 1 ||
        (out != nullptr && static_cast<std::size_t>(written) != n)) {
      ossl::fail("EVP_CipherUpdate");
    }
    data = data.subspan(n);
    if (out != nullptr) {
      out += n;
    }
  }
}

}  // namespace

void aesGcmSealInto(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext, std::span<std::uint8_t> out) {
  checkKeyAndNonce(key, nonce);
  if (out.size() != plaintext.size() + kTagBytes) {
    throw std::invalid_argument("AES-GCM : tampon de sortie de mauvaise taille");
  }
  const ossl::CipherCtx ctx = newContext(key, nonce, true);
  update(ctx.get(), aad, nullptr);
  update(ctx.get(), plaintext, out.data());
  int written = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + plaintext.size(), &written) != 1 || written != 0) {
    ossl::fail("EVP_EncryptFinal_ex");
  }
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          out.data() + plaintext.size()) != 1) {
    ossl::fail("EVP_CTRL_GCM_GET_TAG");
  }
}

Bytes aesGcmSeal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) {
  Bytes out(plaintext.size() + kTagBytes);
  aesGcmSealInto(key, nonce, aad, plaintext, out);
  return out;
}

void aesGcmOpenInto(ByteView key, ByteView nonce, ByteView aad, ByteView sealed, std::span<std::uint8_t> out) {
  checkKeyAndNonce(key, nonce);
  if (sealed.size() < kTagBytes || out.size() != sealed.size() - kTagBytes) {
    throw std::invalid_argument("AES-GCM : chiffré ou tampon de sortie de mauvaise taille");
  }
  const ByteView ciphertext = sealed.first(sealed.size() - kTagBytes);
  // OpenSSL wants the tag through a non-const pointer; it only reads it.
  std::uint8_t tag[kTagBytes];
  std::copy(sealed.end() - kTagBytes, sealed.end(), tag);
  const ossl::CipherCtx ctx = newContext(key, nonce, false);
  update(ctx.get(), aad, nullptr);
  update(ctx.get(), ciphertext, out.data());
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag) != 1) {
    ossl::fail("EVP_CTRL_GCM_SET_TAG");
  }
  int written = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + ciphertext.size(), &written) != 1) {
    ossl::clearErrors();
    // Unauthenticated plaintext must not reach anyone who forgets to look at the exception.
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    throw AuthenticationError();
  }
}

Bytes aesGcmOpen(ByteView key, ByteView nonce, ByteView aad, ByteView sealed) {
  if (sealed.size() < kTagBytes) {
    throw std::invalid_argument("AES-GCM : chiffré plus court que l'étiquette");
  }
  Bytes out(sealed.size() - kTagBytes);
  aesGcmOpenInto(key, nonce, aad, sealed, out);
  return out;
}

Bytes sealMessage(ByteView key, ByteView aad, ByteView plaintext) {
  Bytes out(kNonceBytes + plaintext.size() + kTagBytes);
  const Bytes nonce = randomBytes(kNonceBytes);
  std::copy(nonce.begin(), nonce.end(), out.begin());
  aesGcmSealInto(key, nonce, aad, plaintext, std::span(out).subspan(kNonceBytes));
  return out;
}

Bytes openMessage(ByteView key, ByteView aad, ByteView sealed) {
  if (sealed.size() < kSealedMinBytes) {
    throw FormatError("message chiffré trop court");
  }
  return aesGcmOpen(key, sealed.first(kNonceBytes), aad, sealed.subspan(kNonceBytes));
}

}  // namespace zunt::crypto
