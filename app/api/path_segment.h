// Paths built from outside text (codes, tokens, names, anything a person or a peer typed).
#pragma once

#include <string>
#include <string_view>

namespace zunt::api {

// One path segment holding `text`, percent-encoded so that no character of it can end the segment,
// start a query or a fragment, or be read as anything but data. Empty text, "." and ".." are
// refused with ApiException(400, "invalid_path"): encoding cannot protect those, since URL parsers
// on both sides collapse them into another route.
std::string pathSegment(std::string_view text);

// Percent-encodes everything but the unreserved characters (letters, digits, "-", ".", "_", "~").
std::string percentEncode(std::string_view text);

}  // namespace zunt::api
