/*
 * Computes hashes, MACs, derived keys, random bytes and tag comparisons on OpenSSL. One small
 * context class serves both the plain MAC and HKDF: extract is a single MAC keyed by the salt, and
 * expand chains MACs keyed by prk. Hashing and PBKDF2 call OpenSSL directly with the shared digest
 * object. Long hash and MAC inputs are fed in pieces, while PBKDF2 sizes are range-checked before
 * they are narrowed to int.
 */
#include "crypto/primitives.h"

#include "crypto/bounds.h"
#include "crypto/openssl_support.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace zunt::crypto {
namespace {

// One HMAC context with its key set; the HKDF loop feeds it several pieces per block.
class HmacSha256 {
 public:
  explicit HmacSha256(ByteView key) : _ctx(EVP_MAC_CTX_new(ossl::hmac())) {
    if (!_ctx) {
      ossl::fail("EVP_MAC_CTX_new");
    }
    // A writable array because the OSSL_PARAM constructor takes a non-const char*. The params only
    // point to it, so it must live until EVP_MAC_init returns; the size 0 below makes OpenSSL
    // measure the string itself.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    // A null key would tell EVP_MAC_init that none is given, so an empty key still needs a real
    // pointer.
    if (EVP_MAC_init(_ctx.get(), ossl::nonNull(key.data()), key.size(), params) != 1) {
      ossl::fail("EVP_MAC_init");
    }
  }

  // Empty data makes no OpenSSL call, which is what the first HKDF round relies on when previous
  // is still empty.
  void update(ByteView data) {
    while (!data.empty()) {
      const std::size_t n = std::min(data.size(), ossl::kMaxUpdateBytes);
      if (EVP_MAC_update(_ctx.get(), data.data(), n) != 1) {
        ossl::fail("EVP_MAC_update");
      }
      data = data.subspan(n);
    }
  }

  Bytes final() {
    Bytes out(kHashBytes);
    std::size_t written = 0;
    if (EVP_MAC_final(_ctx.get(), out.data(), &written, out.size()) != 1 || written != out.size()) {
      ossl::fail("EVP_MAC_final");
    }
    return out;
  }

 private:
  ossl::MacCtx _ctx;
};

}  // namespace

Bytes randomBytes(std::size_t n) {
  Bytes out(n);
  std::size_t done = 0;
  while (done < n) {
    // RAND_bytes takes an int count, so larger requests are filled in several calls.
    const std::size_t chunk = std::min<std::size_t>(n - done, INT_MAX);
    if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
      ossl::fail("RAND_bytes");
    }
    done += chunk;
  }
  return out;
}

Bytes sha256(ByteView data) {
  ossl::MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex2(ctx.get(), ossl::sha256(), nullptr) != 1) {
    ossl::fail("EVP_DigestInit_ex2");
  }
  while (!data.empty()) {
    const std::size_t n = std::min(data.size(), ossl::kMaxUpdateBytes);
    if (EVP_DigestUpdate(ctx.get(), data.data(), n) != 1) {
      ossl::fail("EVP_DigestUpdate");
    }
    data = data.subspan(n);
  }
  Bytes out(kHashBytes);
  unsigned int written = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out.data(), &written) != 1 || written != out.size()) {
    ossl::fail("EVP_DigestFinal_ex");
  }
  return out;
}

Bytes _mac(ByteView key, ByteView data) {
  HmacSha256 mac(key);
  mac.update(data);
  return mac.final();
}

Bytes hkdfExtract(ByteView salt, ByteView ikm) {
  static const std::uint8_t kZeroSalt[kHashBytes] = {};
  return _mac(salt.empty() ? ByteView(kZeroSalt) : salt, ikm);
}

Bytes hkdfExpand(ByteView prk, ByteView info, std::size_t length) {
  if (length > kHkdfMaxBytes) {
    throw std::invalid_argument("HKDF : longueur demandée trop grande");
  }
  Bytes out;
  // The last block may overshoot length by up to 31 bytes; the extra room avoids a reallocation.
  out.reserve(length + kHashBytes);
  Bytes previous;
  // Each block is the MAC of the previous block, info and the counter. For length 40, two rounds
  // give 64 bytes and the resize below cuts them to 40. The length check above stops the loop at
  // block 255, before a wrapped counter could be used.
  for (std::uint8_t counter = 1; out.size() < length; ++counter) {
    HmacSha256 mac(prk);
    mac.update(previous);
    mac.update(info);
    mac.update(ByteView(&counter, 1));
    previous = mac.final();
    out.insert(out.end(), previous.begin(), previous.end());
  }
  out.resize(length);
  return out;
}

Bytes pbkdf2Sha256(ByteView password, ByteView salt, std::uint32_t iterations, std::size_t length) {
  // Checked before the cast to int below, where 0x80000000 would not fit.
  if (iterations == 0 || iterations > static_cast<std::uint32_t>(INT_MAX)) {
    throw std::invalid_argument("PBKDF2 : nombre d'itérations invalide");
  }
  if (password.size() > INT_MAX || salt.size() > INT_MAX || length > INT_MAX) {
    throw std::invalid_argument("PBKDF2 : entrée trop longue");
  }
  Bytes out(length);
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(ossl::nonNull(password.data())),
                        static_cast<int>(password.size()), ossl::nonNull(salt.data()),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), ossl::sha256(),
                        static_cast<int>(length), out.data()) != 1) {
    ossl::fail("PKCS5_PBKDF2_HMAC");
  }
  return out;
}

bool sameTag(std::optional<ByteView> first, ByteView second) {
  if (!first || first->size() != second.size()) {
    return false;
  }
  // Two empty views count as equal without passing their possibly null pointers on.
  return second.empty() || CRYPTO_memcmp(first->data(), second.data(), second.size()) == 0;
}

}  // namespace zunt::crypto
