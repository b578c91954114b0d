// A colour scheme: the Material colour roles resolved to colours, from a seed colour, a scheme
// variant and a brightness (the 2021 scheme rules at standard contrast).
#pragma once

#include <array>
#include <string_view>

#include "toolkit/color/color_utils.h"
#include "toolkit/color/dynamic_scheme.h"

namespace zunt::toolkit {

enum class Brightness { light, dark };

struct ColorScheme {
  Brightness brightness = Brightness::light;
  Argb primary = 0, onPrimary = 0, primaryContainer = 0, onPrimaryContainer = 0;
  Argb secondary = 0, onSecondary = 0, secondaryContainer = 0, onSecondaryContainer = 0;
  Argb tertiary = 0, onTertiary = 0, tertiaryContainer = 0, onTertiaryContainer = 0;
  Argb error = 0, onError = 0, errorContainer = 0, onErrorContainer = 0;
  Argb surface = 0, onSurface = 0, surfaceVariant = 0, onSurfaceVariant = 0;
  Argb surfaceDim = 0, surfaceBright = 0;
  Argb surfaceContainerLowest = 0, surfaceContainerLow = 0, surfaceContainer = 0, surfaceContainerHigh = 0,
       surfaceContainerHighest = 0;
  Argb outline = 0, outlineVariant = 0;
  Argb inverseSurface = 0, inverseOnSurface = 0, inversePrimary = 0;
  Argb shadow = 0, scrim = 0, surfaceTint = 0;
  Argb background = 0, onBackground = 0;
  Argb primaryFixed = 0, primaryFixedDim = 0, onPrimaryFixed = 0, onPrimaryFixedVariant = 0;
  Argb secondaryFixed = 0, secondaryFixedDim = 0, onSecondaryFixed = 0, onSecondaryFixedVariant = 0;
  Argb tertiaryFixed = 0, tertiaryFixedDim = 0, onTertiaryFixed = 0, onTertiaryFixedVariant = 0;

  bool operator==(const ColorScheme&) const = default;
};

// Every role with its snake_case name (the name stylesheets know it by), in a fixed order.
struct ColorRole {
  std::string_view name;
  Argb ColorScheme::*field;
};
inline constexpr std::size_t kColorRoleCount = 49;
const std::array<ColorRole, kColorRoleCount>& colorRoles();

ColorScheme schemeFromSeed(Argb seed, Brightness brightness, SchemeVariant variant);

// Each colour channel a `t` of the way from `from` to `to` (sRGB, rounded to the nearest value).
Argb mixColors(Argb from, Argb to, double t);
ColorScheme mixSchemes(const ColorScheme& from, const ColorScheme& to, double t);

}  // namespace zunt::toolkit
