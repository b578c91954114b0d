// Private to the crypto layer: the shared OpenSSL algorithm objects and the error plumbing.
// Nothing outside app/crypto includes this header.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string_view>

namespace zunt::crypto::ossl {

// Fetched once per process and never freed: algorithm objects are immutable and safe to share
// between the main loop and workers; only the contexts built from them are per call.
EVP_CIPHER* aes256Gcm();
EVP_MD* sha256();
EVP_MAC* hmac();

// Throws LibraryError naming the call and OpenSSL's reason, and empties the thread's error queue.
[[noreturn]] void fail(std::string_view call);

// Empties the thread's error queue after a failure that is an answer (a bad tag, a bad signature),
// so that it does not surface in an unrelated later call.
void clearErrors();

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using MacCtx = std::unique_ptr<EVP_MAC_CTX, MacCtxFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// OpenSSL takes buffer lengths as int; larger inputs are fed in pieces of this size.
inline constexpr std::size_t kMaxUpdateBytes = std::size_t{1} << 30;

// A non-null pointer for an empty span: some OpenSSL calls refuse (NULL, 0).
inline const unsigned char* nonNull(const unsigned char* p) {
  static const unsigned char kEmpty = 0;
  return p != nullptr ? p : &kEmpty;
}

}  // namespace zunt::crypto::ossl
