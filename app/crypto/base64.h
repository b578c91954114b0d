// Base64 (RFC 4648): the standard alphabet for the server's byte fields, the URL-safe one without
// "=" for verifiers and passkeys. Decoders give no result for malformed text and never throw.
#pragma once

#include "crypto/bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace zunt::crypto {

// Standard alphabet with "=" padding.
std::string base64Encode(ByteView bytes);
// Standard alphabet; the padding may be present or left out.
std::optional<Bytes> base64Decode(std::string_view text);

// URL-safe alphabet ("-" and "_"), no "=" written.
std::string base64UrlEncode(ByteView bytes);
// URL-safe alphabet; "=" is appended until the length is a multiple of 4, so text with or without
// its padding decodes alike.
std::optional<Bytes> base64UrlDecode(std::string_view text);

}  // namespace zunt::crypto
