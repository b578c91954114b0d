/*
 * Fetches the shared algorithm objects on first use and turns OpenSSL failures into LibraryError.
 * The accessors rely on function-local statics, which the language initialises once even with
 * several threads; if a fetch throws, the static stays unset and the next call tries again.
 */
#include "crypto/openssl_support.h"

#include "crypto/errors.h"

#include <openssl/err.h>

#include <string>

namespace zunt::crypto::ossl {
namespace {

template <typename T>
T* fetched(T* object, std::string_view name) {
  if (object == nullptr) {
    fail(std::string("fetch ") + std::string(name));
  }
  return object;
}

}  // namespace

EVP_CIPHER* aes256Gcm() {
  static EVP_CIPHER* const cipher = fetched(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr), "AES-256-GCM");
  return cipher;
}

EVP_MD* sha256() {
  static EVP_MD* const md = fetched(EVP_MD_fetch(nullptr, "SHA256", nullptr), "SHA256");
  return md;
}

EVP_MAC* hmac() {
  static EVP_MAC* const mac = fetched(EVP_MAC_fetch(nullptr, "HMAC", nullptr), "HMAC");
  return mac;
}

void fail(std::string_view call) {
  std::string text = "OpenSSL : échec de ";
  text += call;
  // Read before the queue is emptied below; with an empty queue the message names just the call.
  if (const unsigned long code = ERR_peek_last_error(); code != 0) {
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    text += " (";
    text += reason;
    text += ")";
  }
  ERR_clear_error();
  throw LibraryError(text);
}

void clearErrors() { ERR_clear_error(); }

}  // namespace zunt::crypto::ossl
