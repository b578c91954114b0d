// Each operation twice: through zunt::crypto ("Ours") and written straight on OpenSSL ("Direct"),
// in the same run, so that the wrappers' cost shows as the difference between the two.
#include "crypto/aead.h"
#include "crypto/hpke.h"
#include "crypto/keys.h"
#include "crypto/primitives.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using zunt::crypto::AgreementKey;
using zunt::crypto::Bytes;
using zunt::crypto::SigningKey;

constexpr std::size_t kSealBytes = 64 * 1024;

// --- AES-256-GCM, 64 KiB ---------------------------------------------------------------------

void AesGcmSeal64KiB_Ours(benchmark::State& state) {
  // Constant key, nonce and plaintext: only the time matters here. Repeating a nonce under one key
  // would break GCM for real data.
  const Bytes key(32, 1), nonce(12, 2), plaintext(kSealBytes, 3);
  for (auto _ : state) {
    Bytes sealed = zunt::crypto::aesGcmSeal(key, nonce, {}, plaintext);
    benchmark::DoNotOptimize(sealed.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSealBytes));
}

// Allocates the output and creates the cipher context inside the loop, so that this setup is part
// of the measured cost of one seal.
void AesGcmSeal64KiB_Direct(benchmark::State& state) {
  const std::vector<unsigned char> key(32, 1), nonce(12, 2), plaintext(kSealBytes, 3);
  for (auto _ : state) {
    // Ciphertext is as long as the plaintext in GCM; the 16 bytes after it take the tag, giving
    // 65,552 in all.
    std::vector<unsigned char> sealed(kSealBytes + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex2(ctx, EVP_aes_256_gcm(), key.data(), nonce.data(), nullptr);
    EVP_EncryptUpdate(ctx, sealed.data(), &n, plaintext.data(), static_cast<int>(plaintext.size()));
    // The update has set n to 65,536, so this points just past the ciphertext. GCM has no padding
    // and the call writes nothing there, but it completes the tag, which can't be read before it.
    EVP_EncryptFinal_ex(ctx, sealed.data() + n, &n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + kSealBytes);
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(sealed.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSealBytes));
}

// --- Ed25519 -----------------------------------------------------------------------------------

const std::array<unsigned char, 32> kSeed = {7};
// The 200-byte message which the signing and verifying benchmarks share, so that their inputs are
// the same in both variants.
const std::vector<unsigned char> kMessage(200, 0x42);

void Ed25519Sign_Ours(benchmark::State& state) {
  // The key is derived from the seed before the loop, so the timing covers signing alone, as in
  // the direct variant.
  const SigningKey key = SigningKey::fromSeed(kSeed);
  for (auto _ : state) {
    Bytes signature = key.sign(kMessage);
    benchmark::DoNotOptimize(signature.data());
  }
}

void Ed25519Sign_Direct(benchmark::State& state) {
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, kSeed.data(), kSeed.size());
  for (auto _ : state) {
    std::vector<unsigned char> signature(64);
    // In and out: the room in the buffer before the call, the signature's length after it. An
    // Ed25519 signature is 64 bytes.
    std::size_t n = signature.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // No digest is named because Ed25519 does its own hashing; OpenSSL requires a null digest here
    // and the one-shot EVP_DigestSign instead of update and final.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, signature.data(), &n, kMessage.data(), kMessage.size());
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(signature.data());
  }
  EVP_PKEY_free(key);
}

void Ed25519Verify_Ours(benchmark::State& state) {
  const SigningKey key = SigningKey::fromSeed(kSeed);
  const Bytes signature = key.sign(kMessage);
  for (auto _ : state) {
    benchmark::DoNotOptimize(zunt::crypto::verifySignature(key.publicKey(), kMessage, signature));
  }
}

// Key and signature come from the wrapper, outside the timing, so both verify variants check the
// same signature: Ed25519 is deterministic, and seed and message are equal.
void Ed25519Verify_Direct(benchmark::State& state) {
  const SigningKey signer = SigningKey::fromSeed(kSeed);
  const Bytes signature = signer.sign(kMessage);
  const auto& pub = signer.publicKey();
  for (auto _ : state) {
    // The public key arrives as raw bytes, as in the system: building the key object is part of it.
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub.data(), pub.size());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key);
    const int ok = EVP_DigestVerify(ctx, signature.data(), signature.size(), kMessage.data(), kMessage.size());
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    benchmark::DoNotOptimize(ok);
  }
}

// --- X25519 ------------------------------------------------------------------------------------

void X25519_Ours(benchmark::State& state) {
  // The seed's 32 bytes serve as the private key here; X25519 takes any 32 bytes and clamps them
  // itself. The peer's key is new in each run.
  const AgreementKey mine = AgreementKey::fromPrivate(kSeed);
  const AgreementKey peer = AgreementKey::generate();
  for (auto _ : state) {
    Bytes shared = mine.dh(peer.publicKey());
    benchmark::DoNotOptimize(shared.data());
  }
}

// The own private key is built once, before the loop, while the peer's key object is rebuilt from
// raw bytes in each iteration, since the wrapper too gets the peer as a raw public key.
void X25519_Direct(benchmark::State& state) {
  EVP_PKEY* mine = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, kSeed.data(), kSeed.size());
  const AgreementKey peerKey = AgreementKey::generate();
  const auto& peerPub = peerKey.publicKey();
  for (auto _ : state) {
    EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPub.data(), peerPub.size());
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, mine, nullptr);
    std::vector<unsigned char> shared(32);
    std::size_t n = shared.size();
    EVP_PKEY_derive_init(ctx);
    // Must come after derive_init, which puts the context in the derive state, and before the
    // derive itself.
    EVP_PKEY_derive_set_peer(ctx, peer);
    EVP_PKEY_derive(ctx, shared.data(), &n);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(peer);
    benchmark::DoNotOptimize(shared.data());
  }
  EVP_PKEY_free(mine);
}

// --- HPKE --------------------------------------------------------------------------------------
// OpenSSL 3.0 has no HPKE, so "Direct" is the same RFC 9180 steps written inline on OpenSSL: the
// ephemeral key, X25519, the labelled HKDF calls (through EVP_KDF) and one AES-256-GCM seal.

std::vector<unsigned char> concat(std::initializer_list<std::pair<const void*, std::size_t>> parts) {
  // Joins the parts in the order given, without separators or lengths; the callers rely on that
  // for the exact byte layout that is hashed.
  std::vector<unsigned char> out;
  for (const auto& [p, n] : parts) {
    const auto* bytes = static_cast<const unsigned char*>(p);
    out.insert(out.end(), bytes, bytes + n);
  }
  return out;
}

// One HKDF step through EVP_KDF. `mode` decides what the third argument means: the salt when
// extracting, the info when expanding. `key` is the input keying material in the first case and
// the pseudorandom key in the second.
std::vector<unsigned char> hkdf(int mode, const std::vector<unsigned char>& key, const std::vector<unsigned char>& saltOrInfo,
                                std::size_t length) {
  // Fetched on the first call and kept for the process, so that the provider lookup isn't paid for
  // on each derivation.
  static EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  char digest[] = "SHA256";
  static const unsigned char kZero[32] = {};
  // An OSSL_PARAM holds pointers, not copies: mode, digest and the caller's vectors must all stay
  // alive until EVP_KDF_derive has returned. The digest's length 0 makes OpenSSL measure the
  // string itself.
  std::vector<OSSL_PARAM> params = {
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(key.empty() ? kZero : key.data()),
                                        key.size()),
  };
  // An absent salt becomes 32 zero bytes, the output length of SHA-256, which is what HKDF defines
  // for that case.
  if (mode == EVP_KDF_HKDF_MODE_EXTRACT_ONLY) {
    params.push_back(OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(saltOrInfo.empty() ? kZero : saltOrInfo.data()),
        saltOrInfo.empty() ? 32 : saltOrInfo.size()));
  } else {
    params.push_back(OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<unsigned char*>(saltOrInfo.data()),
                                                       saltOrInfo.size()));
  }
  params.push_back(OSSL_PARAM_construct_end());
  std::vector<unsigned char> out(length);
  EVP_KDF_derive(ctx, out.data(), out.size(), params.data());
  EVP_KDF_CTX_free(ctx);
  return out;
}

// HPKE's LabeledExtract: the keying material is prefixed with the version, the suite and the
// label, so that equal inputs under different labels give unrelated keys. The result is 32 bytes,
// the SHA-256 length.
std::vector<unsigned char> extract(const std::vector<unsigned char>& suite, const std::vector<unsigned char>& salt,
                                   const char* label, const std::vector<unsigned char>& ikm) {
  return hkdf(EVP_KDF_HKDF_MODE_EXTRACT_ONLY,
              concat({{"HPKE-v1", 7}, {suite.data(), suite.size()}, {label, std::strlen(label)}, {ikm.data(), ikm.size()}}),
              salt, 32);
}

// HPKE's LabeledExpand: the same prefix, but in the info and with the wanted length in front of
// it.
std::vector<unsigned char> expand(const std::vector<unsigned char>& suite, const std::vector<unsigned char>& prk,
                                  const char* label, const std::vector<unsigned char>& info, std::size_t length) {
  // The length as two bytes, high byte first: 32 gives 00 20, 12 gives 00 0C.
  const unsigned char l[2] = {static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
  return hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, prk,
              concat({{l, 2}, {"HPKE-v1", 7}, {suite.data(), suite.size()}, {label, std::strlen(label)},
                      {info.data(), info.size()}}),
              length);
}

struct DirectSchedule {
  std::vector<unsigned char> key, nonce;
};

// Derives the AES key and nonce from the Diffie-Hellman result. Sender and recipient both call it,
// and they agree only if they pass the same enc, recipient key and info, since all three are
// hashed in.
DirectSchedule directSchedule(const std::vector<unsigned char>& dh, const std::vector<unsigned char>& enc,
                              const unsigned char* recipientPub, const std::vector<unsigned char>& info) {
  // The KEM steps have a suite id of their own, with just the KEM's number: 0x0020 is X25519 with
  // HKDF-SHA256. The longer id below adds HKDF-SHA256 (0x0001) and AES-256-GCM (0x0002) and
  // belongs to the key schedule.
  const std::vector<unsigned char> kem = {'K', 'E', 'M', 0x00, 0x20};
  const std::vector<unsigned char> suite = {'H', 'P', 'K', 'E', 0x00, 0x20, 0x00, 0x01, 0x00, 0x02};
  const std::vector<unsigned char> eaePrk = extract(kem, {}, "eae_prk", dh);
  const std::vector<unsigned char> shared =
      expand(kem, eaePrk, "shared_secret", concat({{enc.data(), 32}, {recipientPub, 32}}), 32);
  // Base mode has no pre-shared key, yet its empty id is still hashed, because the context has a
  // fixed place for it.
  const std::vector<unsigned char> pskIdHash = extract(suite, {}, "psk_id_hash", {});
  const std::vector<unsigned char> infoHash = extract(suite, {}, "info_hash", info);
  const unsigned char mode = 0;
  // One mode byte (0 for base mode) and two 32-byte hashes: 65 bytes.
  const std::vector<unsigned char> context = concat({{&mode, 1}, {pskIdHash.data(), 32}, {infoHash.data(), 32}});
  // The KEM's shared secret goes in as the salt, and the absent pre-shared key as empty keying
  // material.
  const std::vector<unsigned char> secret = extract(suite, shared, "secret", {});
  // The base nonce is used unchanged: HPKE XORs it with the message number, which is 0 for the
  // single message sealed here.
  return {expand(suite, secret, "key", context, 32), expand(suite, secret, "base_nonce", context, 12)};
}

// One X25519 agreement. `peerPub` must point to 32 bytes; `mine` stays the caller's to free.
std::vector<unsigned char> directDh(EVP_PKEY* mine, const unsigned char* peerPub) {
  EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPub, 32);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, mine, nullptr);
  std::vector<unsigned char> dh(32);
  std::size_t n = dh.size();
  EVP_PKEY_derive_init(ctx);
  EVP_PKEY_derive_set_peer(ctx, peer);
  EVP_PKEY_derive(ctx, dh.data(), &n);
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(peer);
  return dh;
}

// Returns the 32-byte ephemeral public key, the ciphertext and the 16-byte tag in one buffer. A
// 32-byte chat key thus seals to 32 + 32 + 16 = 80 bytes.
std::vector<unsigned char> directHpkeSeal(const std::array<unsigned char, 32>& recipientPub,
                                          const std::vector<unsigned char>& info,
                                          const std::vector<unsigned char>& plaintext) {
  unsigned char ephemeralPrivate[32];
  // A new ephemeral key for each seal gives a new AES key and nonce each time, so two seals of the
  // same plaintext differ.
  RAND_bytes(ephemeralPrivate, 32);
  EVP_PKEY* ephemeral = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, ephemeralPrivate, 32);
  std::vector<unsigned char> enc(32);
  std::size_t n = 32;
  // The public half travels in front of the ciphertext; the recipient needs it to repeat the
  // agreement.
  EVP_PKEY_get_raw_public_key(ephemeral, enc.data(), &n);
  const std::vector<unsigned char> dh = directDh(ephemeral, recipientPub.data());
  EVP_PKEY_free(ephemeral);

  const auto [key, nonce] = directSchedule(dh, enc, recipientPub.data(), info);

  std::vector<unsigned char> out(32 + plaintext.size() + 16);
  std::memcpy(out.data(), enc.data(), 32);
  EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
  int written = 0;
  EVP_EncryptInit_ex2(cipher, EVP_aes_256_gcm(), key.data(), nonce.data(), nullptr);
  EVP_EncryptUpdate(cipher, out.data() + 32, &written, plaintext.data(), static_cast<int>(plaintext.size()));
  EVP_EncryptFinal_ex(cipher, out.data() + 32 + written, &written);
  EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_GET_TAG, 16, out.data() + 32 + plaintext.size());
  EVP_CIPHER_CTX_free(cipher);
  return out;
}

// The reverse of directHpkeSeal: the recipient's private key and the sender's ephemeral public key
// give the same agreement, hence the same key and nonce.
std::vector<unsigned char> directHpkeOpen(EVP_PKEY* recipient, const unsigned char* recipientPub,
                                          const std::vector<unsigned char>& info, const Bytes& sealed) {
  const std::vector<unsigned char> enc(sealed.begin(), sealed.begin() + 32);
  const auto [key, nonce] = directSchedule(directDh(recipient, enc.data()), enc, recipientPub, info);
  // 48 is the 32-byte public key plus the 16-byte tag, so 80 sealed bytes hold 32 of plaintext.
  // `sealed` must have at least 48 bytes, or the subtraction wraps round.
  const std::size_t n = sealed.size() - 48;
  std::vector<unsigned char> out(n);
  EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
  int written = 0;
  EVP_DecryptInit_ex2(cipher, EVP_aes_256_gcm(), key.data(), nonce.data(), nullptr);
  EVP_DecryptUpdate(cipher, out.data(), &written, sealed.data() + 32, static_cast<int>(n));
  // The expected tag has to be set before the final call, which is the one that compares it. The
  // cast is there because the control call takes a non-const pointer.
  EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(sealed.data() + 32 + n));
  const int ok = EVP_DecryptFinal_ex(cipher, out.data() + written, &written);
  EVP_CIPHER_CTX_free(cipher);
  benchmark::DoNotOptimize(ok);
  return out;
}

const std::vector<unsigned char> kInfo(40, 0x11);
const std::vector<unsigned char> kChatKey(32, 0x22);

void HpkeSeal_Ours(benchmark::State& state) {
  const AgreementKey recipient = AgreementKey::generate();
  for (auto _ : state) {
    Bytes sealed = zunt::crypto::hpkeSeal(recipient.publicKey(), kInfo, kChatKey);
    benchmark::DoNotOptimize(sealed.data());
  }
}

void HpkeSeal_Direct(benchmark::State& state) {
  const AgreementKey recipient = AgreementKey::generate();
  // Checked once before the timing: what the inline code seals must open through zunt::crypto. A
  // difference in any label or length would give another key and show up here.
  if (zunt::crypto::hpkeOpen(recipient, kInfo, directHpkeSeal(recipient.publicKey(), kInfo, kChatKey)) != kChatKey) {
    state.SkipWithError("the inline HPKE disagrees with ours");
    return;
  }
  for (auto _ : state) {
    std::vector<unsigned char> sealed = directHpkeSeal(recipient.publicKey(), kInfo, kChatKey);
    benchmark::DoNotOptimize(sealed.data());
  }
}

void HpkeOpen_Ours(benchmark::State& state) {
  const AgreementKey recipient = AgreementKey::generate();
  const Bytes sealed = zunt::crypto::hpkeSeal(recipient.publicKey(), kInfo, kChatKey);
  for (auto _ : state) {
    Bytes opened = zunt::crypto::hpkeOpen(recipient, kInfo, sealed);
    benchmark::DoNotOptimize(opened.data());
  }
}

// The sealed bytes come from the wrapper, so this direction also tests that the inline code reads
// its format.
void HpkeOpen_Direct(benchmark::State& state) {
  const AgreementKey recipient = AgreementKey::generate();
  const Bytes sealed = zunt::crypto::hpkeSeal(recipient.publicKey(), kInfo, kChatKey);
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, recipient.privateKey().data(), 32);
  if (directHpkeOpen(key, recipient.publicKey().data(), kInfo, sealed) != kChatKey) {
    // No return is needed: once an error is set the loop below runs no iterations, and control
    // still reaches the release of the key.
    state.SkipWithError("the inline HPKE disagrees with ours");
  }
  for (auto _ : state) {
    std::vector<unsigned char> opened = directHpkeOpen(key, recipient.publicKey().data(), kInfo, sealed);
    benchmark::DoNotOptimize(opened.data());
  }
  EVP_PKEY_free(key);
}

// --- PBKDF2, 60000 iterations ------------------------------------------------------------------

const std::vector<unsigned char> kCode = {'4', '8', '2', '9', '1', '6'};
const std::vector<unsigned char> kSalt(16, 0x33);

void Pbkdf2_60000_Ours(benchmark::State& state) {
  for (auto _ : state) {
    Bytes hash = zunt::crypto::pbkdf2Sha256(kCode, kSalt, 60000);
    benchmark::DoNotOptimize(hash.data());
  }
}

void Pbkdf2_60000_Direct(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<unsigned char> hash(32);
    // The same code, salt, rounds and SHA-256 as the wrapper gets, with 32 bytes of output. The
    // code is passed with its length, as it has no terminating zero.
    PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(kCode.data()), static_cast<int>(kCode.size()), kSalt.data(),
                      static_cast<int>(kSalt.size()), 60000, EVP_sha256(), 32, hash.data());
    benchmark::DoNotOptimize(hash.data());
  }
}

}  // namespace

BENCHMARK(AesGcmSeal64KiB_Ours);
BENCHMARK(AesGcmSeal64KiB_Direct);
BENCHMARK(Ed25519Sign_Ours);
BENCHMARK(Ed25519Sign_Direct);
BENCHMARK(Ed25519Verify_Ours);
BENCHMARK(Ed25519Verify_Direct);
BENCHMARK(X25519_Ours);
BENCHMARK(X25519_Direct);
BENCHMARK(HpkeSeal_Ours);
BENCHMARK(HpkeSeal_Direct);
BENCHMARK(HpkeOpen_Ours);
BENCHMARK(HpkeOpen_Direct);
// The 60,000 rounds run one after another by design, so this pair is reported in milliseconds
// instead of the default nanoseconds.
BENCHMARK(Pbkdf2_60000_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Pbkdf2_60000_Direct)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
