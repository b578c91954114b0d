// The secret code that opens locked chats (4 to 12 digits) and its verifier, the only form in
// which the code leaves the device that types it:
//
//   "pbkdf2-sha256" $ iterations $ base64url(16-byte salt) $ base64url(32-byte PBKDF2-HMAC-SHA256)
//
// verifier() and check() run PBKDF2 with the full count and block the calling thread for tens of
// milliseconds, up to seconds for a count near the upper bound that a verifier from the server may
// carry. The crypto layer has no event loop: code on the main loop awaits the task entries in
// state/chat_lock_code_tasks.h, which run these on a worker.
#pragma once

#include "crypto/bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zunt::crypto {

class ChatLockCode {
 public:
  ChatLockCode() = delete;

  static constexpr std::string_view kScheme = "pbkdf2-sha256";

  // 4 to 12 ASCII digits and nothing else.
  static bool valid(std::string_view code);

  // One digit repeated, a run rising or falling by one (without wrapping past 9 or 0), or a group
  // of one to three digits repeated. Meant for codes that passed valid().
  static bool tooSimple(std::string_view code);

  // A new verifier with a fresh salt and 60000 iterations.
  static std::string verifier(std::string_view code);

  // Whether the code matches the verifier. False for every malformed verifier, without saying why:
  // wrong field count or scheme, a count outside 1..10000000 (refused before deriving anything),
  // or a salt or hash that is not base64url.
  static bool check(std::string_view code, std::string_view verifier);

  // PBKDF2-HMAC-SHA256 of the code's UTF-8 bytes, 32 bytes. Throws std::invalid_argument for a
  // count outside 1..10000000.
  static Bytes _derive(std::string_view code, ByteView salt, std::uint32_t iterations);

  // Base64url without "=", also the encoding of the byte fields exchanged with passkeys.
  static std::string _b64(ByteView bytes);
  static std::optional<Bytes> _unb64(std::string_view text);
};

}  // namespace zunt::crypto
