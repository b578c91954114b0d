/*
 * Supplies the secrets and checks behind sign-in: random values, salted password hashes,
 * time-based one-time codes and base32 text, along with lookups of sent mail and session records.
 * The random helpers all draw on randomBytes, which also makes the password salts. Checking a
 * password or a code means deriving it again from the stored salt or secret and comparing. A
 * failing random source or key derivation throws instead of returning a weak value.
 */
#include "testserver/auth_store.h"

#include <glib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <ctime>
#include <stdexcept>

namespace zunt::testserver {
namespace {

// Gives 32 raw bytes, not text. Hashing and checking both go through here, so a change to the
// iterations, digest or length makes existing hashes stop matching.
std::string pbkdf2(std::string_view password, std::string_view salt) {
  std::string out(32, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        PasswordHash::kIterations, EVP_sha256(), static_cast<int>(out.size()),
                        reinterpret_cast<unsigned char*>(out.data())) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return out;
}

}  // namespace

std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return out;
}

std::string randomDigits(std::size_t n) {
  std::string out;
  // Takes the remainder of each byte, so 137 gives "7".
  for (unsigned char c : randomBytes(n)) out.push_back(static_cast<char>('0' + c % 10));
  return out;
}

// Writes 16 random bytes as 32 hex digits, high half first: byte 0xA7 becomes "a7".
std::string randomId() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : randomBytes(16)) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// The time is in UTC with whole seconds, the milliseconds being a fixed ".000". A negative
// argument gives a time in the past.
std::string nowIso(std::int64_t plusSeconds) {
  GDateTime* now = g_date_time_new_now_utc();
  GDateTime* then = g_date_time_add_seconds(now, static_cast<gdouble>(plusSeconds));
  gchar* text = g_date_time_format(then, "%Y-%m-%dT%H:%M:%S.000Z");
  std::string out(text);
  g_free(text);
  g_date_time_unref(then);
  g_date_time_unref(now);
  return out;
}

PasswordHash PasswordHash::of(std::string_view password) {
  PasswordHash h;
  h.salt = randomBytes(16);
  h.hash = pbkdf2(password, h.salt);
  return h;
}

bool PasswordHash::matches(std::string_view password) const {
  // With no hash set, no password matches, not even an empty one.
  if (hash.empty()) return false;
  const std::string derived = pbkdf2(password, salt);
  // Takes the same time wherever the bytes differ, so timing does not tell how much of the hash
  // matched.
  return CRYPTO_memcmp(derived.data(), hash.data(), hash.size()) == 0;
}

std::string totpCode(std::string_view secret, std::int64_t unixTime) {
  const std::uint64_t counter = static_cast<std::uint64_t>(unixTime / 30);
  unsigned char message[8];
  // The counter goes in with its highest byte first. At time 59 it is 59 / 30 = 1, so the message
  // is seven zero bytes and then 1.
  for (int i = 0; i < 8; ++i) message[i] = static_cast<unsigned char>(counter >> (56 - 8 * i));
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), message, sizeof message, mac, &macLength);
  // SHA-1 gives 20 bytes and the offset is at most 15, so the four bytes read below end at index
  // 18 at the latest.
  const int offset = mac[macLength - 1] & 0x0F;
  const std::uint32_t binary = (std::uint32_t{mac[offset]} & 0x7F) << 24 | std::uint32_t{mac[offset + 1]} << 16 |
                               std::uint32_t{mac[offset + 2]} << 8 | mac[offset + 3];
  std::string code = std::to_string(binary % 1000000);
  // Restores leading zeros: 5924 becomes "005924".
  return std::string(6 - code.size(), '0') + code;
}

bool totpMatchesNow(std::string_view secret, std::string_view code) {
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  // Accepts the previous and next 30-second step too, to allow for clocks that differ and codes
  // typed late.
  for (std::int64_t step : {-30, 0, 30}) {
    if (totpCode(secret, now + step) == code) return true;
  }
  return false;
}

std::string base32(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buffer = buffer << 8 | c;
    bits += 8;
    while (bits >= 5) {
      out.push_back(kAlphabet[(buffer >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  // Fills the last group with zero bits and adds no "=" padding. The byte 0x66 gives 01100, "M",
  // then the remaining 110 becomes 11000, "Y".
  if (bits > 0) out.push_back(kAlphabet[(buffer << (5 - bits)) & 31]);
  return out;
}

boost::json::object AccountPasskey::toJson() const {
  boost::json::object out{{"id", id},           {"name", name},           {"synced", false},
                          {"unlocks", unlocks}, {"created_at", createdAt}};
  if (lastUsedAt) out["last_used_at"] = *lastUsedAt;
  return out;
}

const Mail* AuthStore::lastMail(std::string_view to, std::string_view kind) const {
  // Searches from the end, so the match nearest the end of the mailbox wins.
  for (auto it = mailbox.rbegin(); it != mailbox.rend(); ++it) {
    if (it->to == to && it->kind == kind) return &*it;
  }
  return nullptr;
}

SessionRecord& AuthStore::session(const std::string& token) {
  // Creates a record for an unknown token, so calling this does not test whether a session exists.
  // The id and creation time are set only then, and later calls leave them alone.
  auto [it, added] = sessions.try_emplace(token);
  if (added) {
    it->second.id = nextSessionId++;
    it->second.createdAt = nowIso();
  }
  return it->second;
}

}  // namespace zunt::testserver
