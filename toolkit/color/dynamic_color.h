// A colour role of a dynamic scheme (primary, on-surface, ...): which palette it takes its colour
// from, the tone it asks for, and the contrast it must keep with the role behind it. Resolving a
// role for a scheme moves its tone until that contrast holds.
#pragma once

#include <optional>

#include "toolkit/color/dynamic_scheme.h"

namespace zunt::toolkit {

// The contrast ratio a role needs at each contrast level.
struct ContrastCurve {
  double low, normal, medium, high;
  double get(double contrastLevel) const;
};

enum class TonePolarity { darker, lighter, nearer, farther };

struct DynamicColor;

// Two roles whose tones must stay `delta` apart, e.g. a container and the colour on its edge.
struct ToneDeltaPair {
  const DynamicColor* roleA;
  const DynamicColor* roleB;
  double delta;
  TonePolarity polarity;
  bool stayTogether;
};

struct DynamicColor {
  const char* name;
  const TonalPalette& (*palette)(const DynamicScheme&);
  double (*tone)(const DynamicScheme&);
  bool isBackground = false;
  const DynamicColor* (*background)(const DynamicScheme&) = nullptr;
  const DynamicColor* (*secondBackground)(const DynamicScheme&) = nullptr;
  std::optional<ContrastCurve> contrastCurve;
  std::optional<ToneDeltaPair> (*toneDeltaPair)(const DynamicScheme&) = nullptr;

  Argb getArgb(const DynamicScheme& scheme) const;
  double getTone(const DynamicScheme& scheme) const;

  // The tone with `ratio` against bgTone, preferring a light foreground on dark backgrounds.
  static double foregroundTone(double bgTone, double ratio);
  static bool tonePrefersLightForeground(double tone);
};

}  // namespace zunt::toolkit
