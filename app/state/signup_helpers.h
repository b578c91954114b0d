// The rules applied to what a user types while signing up, resetting a password or changing an
// address: the password's strength, names reserved for the team, the user name suggested from a
// display name, and the e-mail syntax. Pure functions on ICU's Unicode tables; nothing is cached.
#pragma once

#include <string>
#include <string_view>

namespace zunt::state {

// 0 (under 10 code points) to 4, from the estimated bits of the password.
int passwordStrength(std::string_view password);
// Whether a display name or user name imitates the product, its maker or the staff.
bool isReservedName(std::string_view name);
// The user name derived from a display name: lower-case ASCII words joined by ".", 3 to 32
// characters; empty when nothing usable remains.
std::string suggestUsername(std::string_view displayName);
// One "@", no blanks, a dotted domain ending in two ASCII letters or more; at most 254 UTF-16 units
// once trimmed.
bool isValidEmail(std::string_view text);
// Whether `name` is 3 to 32 ASCII letters, digits, "_" or ".".
bool usernameOk(std::string_view name);

}  // namespace zunt::state
