/*
 * Seals a plaintext to a public key and opens it again. Both directions follow one path: a
 * Diffie-Hellman result goes through _kemSharedSecret, then _keySchedule turns it and the info
 * into an AES key and nonce. Neither is sent, so the opener must derive the same pair from enc,
 * its own key and the same info. The steps keep no shared state.
 */
#include "crypto/hpke.h"

#include "crypto/aead.h"
#include "crypto/bounds.h"
#include "crypto/errors.h"
#include "crypto/primitives.h"

#include <array>
#include <stdexcept>

namespace zunt::crypto {
namespace {

constexpr std::string_view kVersionLabel = "HPKE-v1";
constexpr std::array<std::uint8_t, 5> kKemSuiteId = {'K', 'E', 'M', 0x00, 0x20};
// After the ASCII name come three big-endian ids: KEM 0x0020, KDF 0x0001 and AEAD 0x0002. The KEM
// steps use the shorter id above, the key schedule this one.
constexpr std::array<std::uint8_t, 10> kSuiteId = {'H', 'P', 'K', 'E', 0x00, 0x20, 0x00, 0x01, 0x00, 0x02};
constexpr std::uint8_t kModeBase = 0x00;

void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

}  // namespace

ByteView hpkeKemSuiteId() { return kKemSuiteId; }
ByteView hpkeSuiteId() { return kSuiteId; }

Bytes _labeledExtract(ByteView suiteId, ByteView salt, std::string_view label, ByteView ikm) {
  Bytes labeled;
  labeled.reserve(kVersionLabel.size() + suiteId.size() + label.size() + ikm.size());
  append(labeled, asBytes(kVersionLabel));
  append(labeled, suiteId);
  append(labeled, asBytes(label));
  append(labeled, ikm);
  return hkdfExtract(salt, labeled);
}

Bytes _labeledExpand(ByteView suiteId, ByteView prk, std::string_view label, ByteView info, std::size_t length) {
  // The length is written into a two-byte prefix below, so a larger value would be cut; 32 becomes
  // 00 20.
  if (length > 0xFFFF) {
    throw std::invalid_argument("HPKE : longueur demandée trop grande");
  }
  Bytes labeled;
  labeled.reserve(2 + kVersionLabel.size() + suiteId.size() + label.size() + info.size());
  labeled.push_back(static_cast<std::uint8_t>(length >> 8));
  labeled.push_back(static_cast<std::uint8_t>(length));
  append(labeled, asBytes(kVersionLabel));
  append(labeled, suiteId);
  append(labeled, asBytes(label));
  append(labeled, info);
  return hkdfExpand(prk, labeled, length);
}

Bytes _kemSharedSecret(ByteView dh, ByteView enc, ByteView recipientPublicKey) {
  const Bytes eaePrk = _labeledExtract(kKemSuiteId, {}, "eae_prk", dh);
  Bytes kemContext;
  // Putting both public keys in the context ties the secret to this exchange, beyond the raw dh
  // value.
  kemContext.reserve(enc.size() + recipientPublicKey.size());
  append(kemContext, enc);
  append(kemContext, recipientPublicKey);
  return _labeledExpand(kKemSuiteId, eaePrk, "shared_secret", kemContext, kKeyBytes);
}

HpkeKeySchedule _keySchedule(ByteView sharedSecret, ByteView info) {
  // Base mode has no pre-shared key, so its id is empty and this hash is the same for each call.
  const Bytes pskIdHash = _labeledExtract(kSuiteId, {}, "psk_id_hash", {});
  const Bytes infoHash = _labeledExtract(kSuiteId, {}, "info_hash", info);
  Bytes context;
  context.reserve(1 + pskIdHash.size() + infoHash.size());
  context.push_back(kModeBase);
  append(context, pskIdHash);
  append(context, infoHash);
  // The shared secret is the salt here, and the empty pre-shared key is the input material;
  // swapping them would give other keys.
  const Bytes secret = _labeledExtract(kSuiteId, sharedSecret, "secret", {});
  return HpkeKeySchedule{
      .key = _labeledExpand(kSuiteId, secret, "key", context, kAeadKeyBytes),
      .baseNonce = _labeledExpand(kSuiteId, secret, "base_nonce", context, kNonceBytes),
  };
}

Bytes _hpkeSealWith(const AgreementKey& ephemeral, ByteView recipientPublicKey, ByteView info, ByteView aad,
                    ByteView plaintext) {
  const Bytes dh = ephemeral.dh(recipientPublicKey);
  const ByteView enc = ephemeral.publicKey();
  const HpkeKeySchedule schedule = _keySchedule(_kemSharedSecret(dh, enc, recipientPublicKey), info);
  Bytes out(kHpkeEncBytes + plaintext.size() + kTagBytes);
  std::copy(enc.begin(), enc.end(), out.begin());
  // The output span is the part after enc and has exactly room for the ciphertext and its tag.
  aesGcmSealInto(schedule.key, schedule.baseNonce, aad, plaintext, std::span(out).subspan(kHpkeEncBytes));
  return out;
}

Bytes _hpkeOpenWith(const AgreementKey& recipient, ByteView info, ByteView aad, ByteView sealed) {
  // Must come before the split below: first() and subspan() require that many bytes to exist.
  if (sealed.size() < kHpkeMinBytes) {
    throw FormatError("HPKE: chiffré trop court");
  }
  const ByteView enc = sealed.first(kHpkeEncBytes);
  Bytes dh;
  try {
    dh = recipient.dh(enc);
  } catch (const FormatError&) {
    // An enc of small order cannot come from an honest sender; the wrap simply does not open for
    // us, exactly as if its tag had been altered.
    throw AuthenticationError();
  }
  // The recipient's own public key must equal the one the sender sealed to, since it enters the
  // context on both sides.
  const HpkeKeySchedule schedule = _keySchedule(_kemSharedSecret(dh, enc, recipient.publicKey()), info);
  return aesGcmOpen(schedule.key, schedule.baseNonce, aad, sealed.subspan(kHpkeEncBytes));
}

Bytes hpkeSeal(ByteView recipientPublicKey, ByteView info, ByteView plaintext) {
  // A new ephemeral key per call gives a new AES key and nonce, which is why using the base nonce
  // directly does not repeat a pair.
  return _hpkeSealWith(AgreementKey::generate(), recipientPublicKey, info, {}, plaintext);
}

Bytes hpkeOpen(const AgreementKey& recipient, ByteView info, ByteView sealed) {
  return _hpkeOpenWith(recipient, info, {}, sealed);
}

AgreementKey deriveKeyPair(ByteView ikm) {
  const Bytes dkpPrk = _labeledExtract(kKemSuiteId, {}, "dkp_prk", ikm);
  Bytes sk = _labeledExpand(kKemSuiteId, dkpPrk, "sk", {}, kKeyBytes);
  // Clears the three low bits and the top bit, then sets bit 254: a last byte of FF becomes 7F,
  // and 00 becomes 40. X25519 applies the same masks itself, so the public key is unaffected.
  sk.front() &= 0xF8;
  sk.back() &= 0x7F;
  sk.back() |= 0x40;
  return AgreementKey::fromPrivate(sk);
}

}  // namespace zunt::crypto
