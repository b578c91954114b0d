// Failure of a platform passkey operation. The passkey adapters throw it; its text form
// "passkey_<code>" is what the error shows, and trError turns it into the text "err_passkey_<code>".
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zunt::platform {

class PasskeyException : public std::runtime_error {
 public:
  static constexpr std::string_view kCancelled = "cancelled";
  static constexpr std::string_view kUnavailable = "unavailable";
  static constexpr std::string_view kExists = "exists";
  static constexpr std::string_view kNone = "none";
  static constexpr std::string_view kError = "error";
  static constexpr std::array<std::string_view, 5> kCodes{kCancelled, kUnavailable, kExists, kNone, kError};

  // A code outside the five becomes "error", so the user always gets a text of the table.
  explicit PasskeyException(std::string_view code)
      : std::runtime_error("passkey_" + std::string(known(code))), code(known(code)) {}

  std::string code;

 private:
  static std::string_view known(std::string_view code) {
    for (auto c : kCodes) {
      if (c == code) return c;
    }
    return kError;
  }
};

}  // namespace zunt::platform
