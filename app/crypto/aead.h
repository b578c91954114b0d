// AES-256-GCM with a 32-byte key, 12-byte nonce and 16-byte tag, and the sealed form of small
// messages built on it. The functions are safe to call from any thread; an object of the keyed
// classes belongs to one thread at a time.
#pragma once

#include "crypto/bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// OpenSSL's cipher context, kept opaque so that callers do not see OpenSSL's headers.
struct evp_cipher_ctx_st;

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

// aesGcmSealInto for many messages under one key (a file's chunks): the key is set up once rather
// than for every message. Not shared between threads.
class AesGcmSealer {
 public:
  // Throws std::invalid_argument for a key of the wrong size.
  explicit AesGcmSealer(ByteView key);
  ~AesGcmSealer();
  AesGcmSealer(const AesGcmSealer&) = delete;
  AesGcmSealer& operator=(const AesGcmSealer&) = delete;

  // As aesGcmSealInto under this sealer's key.
  void sealInto(ByteView nonce, ByteView aad, ByteView plaintext, std::span<std::uint8_t> out);

 private:
  struct CtxFree {
    void operator()(evp_cipher_ctx_st* ctx) const noexcept;
  };
  std::unique_ptr<evp_cipher_ctx_st, CtxFree> ctx_;
};

// Opens AES-256-GCM messages whose ciphertext arrives in pieces (a download read off the network),
// without first gathering each message in one buffer. Each message is decrypted into a buffer the
// caller provides for its whole plaintext; what lands there is unauthenticated until finish()
// accepts the tag, so the caller must not hand any of it on before then. A refused tag zeroes the
// whole buffer. restart() begins the next message under the same key without setting the key up
// again (a file's chunks). Not shared between threads.
class AesGcmDecryptor {
 public:
  // Begins a message of out.size() bytes. Throws std::invalid_argument for a key or nonce of the
  // wrong size.
  AesGcmDecryptor(ByteView key, ByteView nonce, ByteView aad, std::span<std::uint8_t> out);
  ~AesGcmDecryptor();
  AesGcmDecryptor(const AesGcmDecryptor&) = delete;
  AesGcmDecryptor& operator=(const AesGcmDecryptor&) = delete;

  // Decrypts the next bytes of ciphertext (any number) into the next bytes of out. Throws
  // std::invalid_argument when they go past the end of out or the message was already finished.
  void update(ByteView ciphertext);

  // Checks the 16-byte tag once all of out was fed. Throws AuthenticationError on a refused tag,
  // std::invalid_argument for a tag of another size, ciphertext still missing or a message
  // already finished; out is zeroed in each case but success. Either way the message is over.
  void finish(ByteView tag);

  // Begins the next message under the same key; a message left unfinished is dropped (and what it
  // wrote stays unauthenticated: the caller never hands it on).
  void restart(ByteView nonce, ByteView aad, std::span<std::uint8_t> out);

 private:
  struct CtxFree {
    void operator()(evp_cipher_ctx_st* ctx) const noexcept;
  };
  void begin(ByteView nonce, ByteView aad, std::span<std::uint8_t> out);

  std::unique_ptr<evp_cipher_ctx_st, CtxFree> ctx_;
  std::span<std::uint8_t> out_;
  std::size_t fed_ = 0;
  bool open_ = false;  // a message is begun and not finished
};

// nonce (fresh, random) ‖ ciphertext ‖ tag.
Bytes sealMessage(ByteView key, ByteView aad, ByteView plaintext);

// Throws FormatError("message chiffré trop court") below 28 bytes, AuthenticationError when the key,
// the associated data or the bytes are not the ones sealed.
Bytes openMessage(ByteView key, ByteView aad, ByteView sealed);

}  // namespace zunt::crypto
