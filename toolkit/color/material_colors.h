// The Material colour roles under the 2021 scheme rules, each a DynamicColor.
#pragma once

#include "toolkit/color/dynamic_color.h"

namespace zunt::toolkit::material {

// Each role is a function without arguments that returns a const reference, so a caller reads the
// role's DynamicColor and neither owns nor changes it. A role whose name starts with "on" is the
// colour for text and icons drawn over the role it names, so the two are chosen as a pair.
const DynamicColor& background();
const DynamicColor& onBackground();
const DynamicColor& surface();
const DynamicColor& surfaceDim();
const DynamicColor& surfaceBright();
const DynamicColor& surfaceContainerLowest();
const DynamicColor& surfaceContainerLow();
const DynamicColor& surfaceContainer();
const DynamicColor& surfaceContainerHigh();
const DynamicColor& surfaceContainerHighest();
const DynamicColor& onSurface();
const DynamicColor& surfaceVariant();
const DynamicColor& onSurfaceVariant();
// The inverse roles are for an element that stands out by reversing the surface colours around it,
// with inverseOnSurface as the content colour on inverseSurface.
const DynamicColor& inverseSurface();
const DynamicColor& inverseOnSurface();
const DynamicColor& outline();
const DynamicColor& outlineVariant();
const DynamicColor& shadow();
const DynamicColor& scrim();
const DynamicColor& surfaceTint();
const DynamicColor& primary();
const DynamicColor& onPrimary();
const DynamicColor& primaryContainer();
const DynamicColor& onPrimaryContainer();
const DynamicColor& inversePrimary();
const DynamicColor& secondary();
const DynamicColor& onSecondary();
const DynamicColor& secondaryContainer();
const DynamicColor& onSecondaryContainer();
const DynamicColor& tertiary();
const DynamicColor& onTertiary();
const DynamicColor& tertiaryContainer();
const DynamicColor& onTertiaryContainer();
const DynamicColor& error();
const DynamicColor& onError();
const DynamicColor& errorContainer();
const DynamicColor& onErrorContainer();
// Fixed roles keep their tone in light and dark themes, where the container roles change theirs.
// The error group has none.
const DynamicColor& primaryFixed();
const DynamicColor& primaryFixedDim();
const DynamicColor& onPrimaryFixed();
const DynamicColor& onPrimaryFixedVariant();
const DynamicColor& secondaryFixed();
const DynamicColor& secondaryFixedDim();
const DynamicColor& onSecondaryFixed();
const DynamicColor& onSecondaryFixedVariant();
const DynamicColor& tertiaryFixed();
const DynamicColor& tertiaryFixedDim();
const DynamicColor& onTertiaryFixed();
const DynamicColor& onTertiaryFixedVariant();

}  // namespace zunt::toolkit::material
