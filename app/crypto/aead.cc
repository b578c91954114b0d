/*
 * Seals and opens AES-256-GCM data through OpenSSL, either in one call or with a keyed object that
 * keeps the expanded key between messages. Each route feeds the associated data first, then the
 * text, and deals with the tag last, because GCM needs that order. Sizes are checked before the
 * matching OpenSSL call, and a refused tag wipes the output before the exception leaves. The
 * message functions at the end put a random nonce in front, so a reader needs only the key and the
 * associated data besides the sealed bytes.
 */
#include "crypto/aead.h"

#include "crypto/bounds.h"
#include "crypto/errors.h"
#include "crypto/openssl_support.h"
#include "crypto/primitives.h"

#include <algorithm>
#include <stdexcept>

namespace zunt::crypto {
namespace {

// OpenSSL takes the key and the nonce as bare pointers without a length, so a view that is too
// short would be read past its end. This check and checkKey must therefore run before any init
// call.
void checkNonce(ByteView nonce) {
  if (nonce.size() != kNonceBytes) {
    throw std::invalid_argument("AES-GCM : le nonce doit faire 12 octets");
  }
}

void checkKey(ByteView key) {
  if (key.size() != kAeadKeyBytes) {
    throw std::invalid_argument("AES-GCM : la clé doit faire 32 octets");
  }
}

void checkKeyAndNonce(ByteView key, ByteView nonce) {
  checkKey(key);
  checkNonce(nonce);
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
  // An empty view makes no call at all, so missing associated data and an empty plaintext need no
  // special case.
  while (!data.empty()) {
    const std::size_t n = std::min(data.size(), ossl::kMaxUpdateBytes);
    int written = 0;
    // GCM works as a stream, so a call must give back as many bytes as it took; otherwise the next
    // piece would land at the wrong offset. Associated data produces no output, so its count is
    // not compared.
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

// Seals with a context whose key and nonce are set.
void sealWith(EVP_CIPHER_CTX* ctx, ByteView aad, ByteView plaintext, std::span<std::uint8_t> out) {
  update(ctx, aad, nullptr);
  update(ctx, plaintext, out.data());
  int written = 0;
  // GCM holds back no partial block: the final call only completes the tag. A nonzero count would
  // mean that bytes were written where the tag goes.
  if (EVP_EncryptFinal_ex(ctx, out.data() + plaintext.size(), &written) != 1 || written != 0) {
    ossl::fail("EVP_EncryptFinal_ex");
  }
  std::uint8_t* tag = out.data() + plaintext.size();
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag) != 1) {
    ossl::fail("EVP_CTRL_GCM_GET_TAG");
  }
}

// The size must match exactly, not just suffice: 10 bytes of plaintext need an output of 26, and
// the tag always ends the buffer.
void checkSealOutput(ByteView plaintext, std::span<std::uint8_t> out) {
  if (out.size() != plaintext.size() + kTagBytes) {
    throw std::invalid_argument("AES-GCM : tampon de sortie de mauvaise taille");
  }
}

}  // namespace

void aesGcmSealInto(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext, std::span<std::uint8_t> out) {
  checkKeyAndNonce(key, nonce);
  checkSealOutput(plaintext, out);
  const ossl::CipherCtx ctx = newContext(key, nonce, true);
  sealWith(ctx.get(), aad, plaintext, out);
}

Bytes aesGcmSeal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) {
  Bytes out(plaintext.size() + kTagBytes);
  aesGcmSealInto(key, nonce, aad, plaintext, out);
  return out;
}

void aesGcmOpenInto(ByteView key, ByteView nonce, ByteView aad, ByteView sealed, std::span<std::uint8_t> out) {
  checkKeyAndNonce(key, nonce);
  // The minimum is tested first because the subtraction is unsigned: 15 sealed bytes minus 16
  // would wrap to a huge size.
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
  // The expected tag has to be in the context before the final call, which is where the comparison
  // takes place.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag) != 1) {
    ossl::fail("EVP_CTRL_GCM_SET_TAG");
  }
  int written = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + ciphertext.size(), &written) != 1) {
    // A refused tag is an expected outcome that callers tell apart by its type, so it does not go
    // through ossl::fail like the other errors.
    ossl::clearErrors();
    // Unauthenticated plaintext must not reach anyone who forgets to look at the exception.
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    throw AuthenticationError();
  }
}

Bytes aesGcmOpen(ByteView key, ByteView nonce, ByteView aad, ByteView sealed) {
  // aesGcmOpenInto makes the same test, but only after the buffer below exists, and its size would
  // already have wrapped.
  if (sealed.size() < kTagBytes) {
    throw std::invalid_argument("AES-GCM : chiffré plus court que l'étiquette");
  }
  Bytes out(sealed.size() - kTagBytes);
  aesGcmOpenInto(key, nonce, aad, sealed, out);
  return out;
}

// Defined here because the header only declares the context type, and freeing it takes OpenSSL's
// own function.
void AesGcmSealer::CtxFree::operator()(evp_cipher_ctx_st* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }

// Sets the cipher and the key but no nonce; the context can seal nothing until sealInto supplies
// one.
AesGcmSealer::AesGcmSealer(ByteView key) {
  checkKey(key);
  ctx_.reset(EVP_CIPHER_CTX_new());
  if (!ctx_ || EVP_EncryptInit_ex2(ctx_.get(), ossl::aes256Gcm(), key.data(), nullptr, nullptr) != 1) {
    ossl::fail("EVP_EncryptInit_ex2");
  }
}

AesGcmSealer::~AesGcmSealer() = default;

// The sealer neither makes nor remembers nonces. The caller must give a different one for each
// message, since GCM's guarantees do not survive a nonce used twice under one key.
void AesGcmSealer::sealInto(ByteView nonce, ByteView aad, ByteView plaintext, std::span<std::uint8_t> out) {
  checkNonce(nonce);
  checkSealOutput(plaintext, out);
  // A new nonce alone resets the message and keeps the expanded key.
  if (EVP_EncryptInit_ex2(ctx_.get(), nullptr, nullptr, nonce.data(), nullptr) != 1) {
    ossl::fail("EVP_EncryptInit_ex2");
  }
  sealWith(ctx_.get(), aad, plaintext, out);
}

void AesGcmDecryptor::CtxFree::operator()(evp_cipher_ctx_st* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }

AesGcmDecryptor::AesGcmDecryptor(ByteView key, ByteView nonce, ByteView aad, std::span<std::uint8_t> out) {
  checkKeyAndNonce(key, nonce);
  ctx_.reset(EVP_CIPHER_CTX_new());
  if (!ctx_) {
    ossl::fail("EVP_CIPHER_CTX_new");
  }
  // The key alone first: later messages only change the nonce and keep the expanded key.
  if (EVP_DecryptInit_ex2(ctx_.get(), ossl::aes256Gcm(), key.data(), nullptr, nullptr) != 1) {
    ossl::fail("EVP_DecryptInit_ex2");
  }
  begin(nonce, aad, out);
}

AesGcmDecryptor::~AesGcmDecryptor() = default;

void AesGcmDecryptor::restart(ByteView nonce, ByteView aad, std::span<std::uint8_t> out) {
  // A nonce of the wrong size throws before begin() touches anything, so a message in progress
  // stays open and can still be fed.
  checkNonce(nonce);
  begin(nonce, aad, out);
}

// Shared by the constructor and restart(), which check the nonce first. The calls to the free
// update() are fully qualified because the member of the same name hides it.
void AesGcmDecryptor::begin(ByteView nonce, ByteView aad, std::span<std::uint8_t> out) {
  // Closed until everything is set: if a step below throws, update() and finish() refuse to run
  // until a later restart succeeds.
  open_ = false;
  if (EVP_DecryptInit_ex2(ctx_.get(), nullptr, nullptr, nonce.data(), nullptr) != 1) {
    ossl::fail("EVP_DecryptInit_ex2");
  }
  ::zunt::crypto::update(ctx_.get(), aad, nullptr);
  out_ = out;
  fed_ = 0;
  open_ = true;
}

void AesGcmDecryptor::update(ByteView ciphertext) {
  // fed_ never exceeds out_.size(), so the subtraction cannot wrap. With 39 of 40 bytes fed, a
  // piece of 2 is refused whole: nothing is decrypted and the message stays open.
  if (!open_ || ciphertext.size() > out_.size() - fed_) {
    throw std::invalid_argument("AES-GCM : chiffré au-delà du message ouvert");
  }
  ::zunt::crypto::update(ctx_.get(), ciphertext, out_.data() + fed_);
  fed_ += ciphertext.size();
}

void AesGcmDecryptor::finish(ByteView tag) {
  if (!open_) {
    throw std::invalid_argument("AES-GCM : aucun message ouvert");
  }
  // Closed before any check, so that a second call cannot try another tag on the same message.
  open_ = false;
  const auto refuse = [this] { std::fill(out_.begin(), out_.end(), std::uint8_t{0}); };
  if (tag.size() != kTagBytes || fed_ != out_.size()) {
    refuse();
    throw std::invalid_argument("AES-GCM : étiquette ou chiffré de mauvaise taille");
  }
  std::uint8_t copy[kTagBytes];
  std::copy(tag.begin(), tag.end(), copy);
  if (EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), copy) != 1) {
    refuse();
    ossl::fail("EVP_CTRL_GCM_SET_TAG");
  }
  int written = 0;
  if (EVP_DecryptFinal_ex(ctx_.get(), out_.data() + out_.size(), &written) != 1) {
    ossl::clearErrors();
    refuse();
    throw AuthenticationError();
  }
}

// An 18-byte plaintext gives 12 + 18 + 16 = 46 bytes. What follows the nonce is exactly the size
// aesGcmSealInto demands.
Bytes sealMessage(ByteView key, ByteView aad, ByteView plaintext) {
  Bytes out(kNonceBytes + plaintext.size() + kTagBytes);
  const Bytes nonce = randomBytes(kNonceBytes);
  std::copy(nonce.begin(), nonce.end(), out.begin());
  aesGcmSealInto(key, nonce, aad, plaintext, std::span(out).subspan(kNonceBytes));
  return out;
}

Bytes openMessage(ByteView key, ByteView aad, ByteView sealed) {
  // Short input is reported as malformed data here, before aesGcmOpen could call it a caller's
  // mistake. At exactly 28 bytes the nonce and the tag fill the message and the plaintext is
  // empty.
  if (sealed.size() < kSealedMinBytes) {
    throw FormatError("message chiffré trop court");
  }
  return aesGcmOpen(key, sealed.first(kNonceBytes), aad, sealed.subspan(kNonceBytes));
}

}  // namespace zunt::crypto
