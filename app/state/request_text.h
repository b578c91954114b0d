// Helpers of the request bodies the state builds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/api_exception.h"
#include "crypto/codes.h"

namespace zunt::state {

// Leading and trailing white space removed.
inline std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The 20 bytes of a typed recovery key; 400 "invalid_recovery_key" before any request otherwise.
inline std::vector<std::uint8_t> recoverySecretOf(std::string_view text) {
  auto secret = crypto::parseRecoveryKey(text);
  if (!secret) throw api::ApiException(400, "invalid_recovery_key", "");
  return std::move(*secret);
}

inline constexpr const char* kDeviceName = "linux";
inline constexpr const char* kPlatform = "linux";

}  // namespace zunt::state
