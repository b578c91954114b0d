// The accent colours the user chooses from, in the order they are offered. The state keeps the
// choice and stores it by name ("blue", ...); the theme makes a colour scheme of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zunt::state {

enum class AccentColor { blue, red, fuchsia, salmon, green, pine };

struct AccentColorInfo {
  AccentColor accent;
  // Its stored form.
  std::string_view name;
  // Opaque sRGB as 0xAARRGGBB.
  std::uint32_t color;
  // The text key of its label.
  std::string_view labelKey;
};

inline constexpr std::array<AccentColorInfo, 6> kAccentColors = {{
    {AccentColor::blue, "blue", 0xFF1565C0, "accent_blue"},
    {AccentColor::red, "red", 0xFFC62828, "accent_red"},
    {AccentColor::fuchsia, "fuchsia", 0xFFC71585, "accent_fuchsia"},
    {AccentColor::salmon, "salmon", 0xFF9B1B30, "accent_salmon"},
    {AccentColor::green, "green", 0xFF2E7D32, "accent_green"},
    {AccentColor::pine, "pine", 0xFF14532D, "accent_pine"},
}};

constexpr const AccentColorInfo& accentInfo(AccentColor accent) {
  return kAccentColors[static_cast<std::size_t>(accent)];
}
constexpr std::string_view accentName(AccentColor accent) { return accentInfo(accent).name; }
constexpr std::uint32_t accentColorValue(AccentColor accent) { return accentInfo(accent).color; }
constexpr std::string_view accentLabelKey(AccentColor accent) { return accentInfo(accent).labelKey; }

// The accent of a stored name; none for a name this version does not know (the caller keeps its
// default then).
constexpr std::optional<AccentColor> accentFromName(std::string_view name) {
  for (const auto& info : kAccentColors) {
    if (info.name == name) return info.accent;
  }
  return std::nullopt;
}

}  // namespace zunt::state
