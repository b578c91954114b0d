/*
 * Resolves and blends colour schemes by walking one table that ties each ColorScheme field to the
 * rule that computes it. schemeFromSeed builds a DynamicScheme once and asks each rule for its
 * colour in it. mixSchemes goes through colorRoles(), which is derived from the same table, so a
 * role added there reaches all of them.
 */
#include "toolkit/color/color_scheme.h"

#include <cmath>

#include "toolkit/color/material_colors.h"

namespace zunt::toolkit {
namespace {

struct RoleSource {
  Argb ColorScheme::*field;
  const DynamicColor& (*color)();
};

// One token names both the field and the rule, so the two cannot be paired wrongly.
#define ZUNT_ROLE(field) RoleSource{&ColorScheme::field, &material::field}

// Has to hold exactly kColorRoleCount entries: an extra one does not compile, but a missing one
// leaves null pointers at the end, which the loops below would follow.
constexpr std::array<RoleSource, kColorRoleCount> kSources = {
    ZUNT_ROLE(primary),
    ZUNT_ROLE(onPrimary),
    ZUNT_ROLE(primaryContainer),
    ZUNT_ROLE(onPrimaryContainer),
    ZUNT_ROLE(secondary),
    ZUNT_ROLE(onSecondary),
    ZUNT_ROLE(secondaryContainer),
    ZUNT_ROLE(onSecondaryContainer),
    ZUNT_ROLE(tertiary),
    ZUNT_ROLE(onTertiary),
    ZUNT_ROLE(tertiaryContainer),
    ZUNT_ROLE(onTertiaryContainer),
    ZUNT_ROLE(error),
    ZUNT_ROLE(onError),
    ZUNT_ROLE(errorContainer),
    ZUNT_ROLE(onErrorContainer),
    ZUNT_ROLE(surface),
    ZUNT_ROLE(onSurface),
    ZUNT_ROLE(surfaceVariant),
    ZUNT_ROLE(onSurfaceVariant),
    ZUNT_ROLE(surfaceDim),
    ZUNT_ROLE(surfaceBright),
    ZUNT_ROLE(surfaceContainerLowest),
    ZUNT_ROLE(surfaceContainerLow),
    ZUNT_ROLE(surfaceContainer),
    ZUNT_ROLE(surfaceContainerHigh),
    ZUNT_ROLE(surfaceContainerHighest),
    ZUNT_ROLE(outline),
    ZUNT_ROLE(outlineVariant),
    ZUNT_ROLE(inverseSurface),
    ZUNT_ROLE(inverseOnSurface),
    ZUNT_ROLE(inversePrimary),
    ZUNT_ROLE(shadow),
    ZUNT_ROLE(scrim),
    ZUNT_ROLE(surfaceTint),
    ZUNT_ROLE(background),
    ZUNT_ROLE(onBackground),
    ZUNT_ROLE(primaryFixed),
    ZUNT_ROLE(primaryFixedDim),
    ZUNT_ROLE(onPrimaryFixed),
    ZUNT_ROLE(onPrimaryFixedVariant),
    ZUNT_ROLE(secondaryFixed),
    ZUNT_ROLE(secondaryFixedDim),
    ZUNT_ROLE(onSecondaryFixed),
    ZUNT_ROLE(onSecondaryFixedVariant),
    ZUNT_ROLE(tertiaryFixed),
    ZUNT_ROLE(tertiaryFixedDim),
    ZUNT_ROLE(onTertiaryFixed),
    ZUNT_ROLE(onTertiaryFixedVariant),
};

#undef ZUNT_ROLE

}  // namespace

const std::array<ColorRole, kColorRoleCount>& colorRoles() {
  // The names are the roles' own, so the table cannot drift from the algorithm.
  static const auto roles = [] {
    std::array<ColorRole, kColorRoleCount> out{};
    // The name is a view, not a copy, so the text it refers to must outlive this table.
    for (std::size_t i = 0; i < kSources.size(); ++i) out[i] = {kSources[i].color().name, kSources[i].field};
    return out;
  }();
  return roles;
}

ColorScheme schemeFromSeed(Argb seed, Brightness brightness, SchemeVariant variant) {
  const DynamicScheme scheme(seed, variant, brightness == Brightness::dark, 0.0);
  ColorScheme out;
  out.brightness = brightness;
  for (const auto& source : kSources) out.*source.field = source.color().getArgb(scheme);
  return out;
}

Argb mixColors(Argb from, Argb to, double t) {
  const auto channel = [t](Argb a, Argb b, int shift) {
    const double x = static_cast<double>((a >> shift) & 255);
    const double y = static_cast<double>((b >> shift) & 255);
    // From 0x15 (21) to 0xFF at 0.35 gives 102.9, rounded to 103 (0x67). The clamp matters when
    // `t` is outside 0 to 1: without it a channel could spill into its neighbours' bits.
    return static_cast<Argb>(clampDouble(0, 255, std::round(x + (y - x) * t))) << shift;
  };
  return channel(from, to, 24) | channel(from, to, 16) | channel(from, to, 8) | channel(from, to, 0);
}

ColorScheme mixSchemes(const ColorScheme& from, const ColorScheme& to, double t) {
  // Brightness has no halfway value, so it switches at the midpoint, with exactly 0.5 taking `to`.
  // The loop then overwrites the colours copied here.
  ColorScheme out = t < 0.5 ? from : to;
  for (const auto& role : colorRoles()) out.*role.field = mixColors(from.*role.field, to.*role.field, t);
  return out;
}

}  // namespace zunt::toolkit
