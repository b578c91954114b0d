// What an avatar shows, decided without a display: its initials, its colour and the size of its
// badges.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zunt::widgets {

// The initials' backgrounds (ARGB).
inline constexpr std::array<std::uint32_t, 8> kAvatarPalette{
    0xFF9B1B30, 0xFF1B5E9B, 0xFF2E7D32, 0xFF6A1B9A, 0xFFC75B12, 0xFF00796B, 0xFF5D4037, 0xFF455A64,
};

// "?" for a blank name; else the first grapheme cluster of the first word, followed by that of the
// second word when there is one, in upper case. An emoji of several code points stays whole.
std::string avatarInitials(std::string_view name);

// The string hash of the trimmed name (one-at-a-time over its UTF-16 units, low 30 bits, never 0).
std::uint32_t avatarNameHash(std::string_view name);
// The palette index of a name: the same for the same trimmed name.
int avatarPaletteIndex(std::string_view name);
std::uint32_t avatarColor(std::string_view name);

// The diameter of an avatar's badges: 0.8 × radius held within 14 ... 26.
double avatarBadgeDiameter(double radius);

// The name without the white space around it (Unicode white space).
std::string trimName(std::string_view name);

}  // namespace zunt::widgets
