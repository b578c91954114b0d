// A dynamic scheme: the five tonal palettes a seed colour gives under one scheme variant, with the
// brightness and contrast level its colour roles are resolved for.
#pragma once

#include "toolkit/color/hct.h"
#include "toolkit/color/tonal_palette.h"

namespace zunt::toolkit {

enum class SchemeVariant {
  // Calm: primary at chroma 36, tertiary 60 degrees away.
  tonalSpot,
  // Faithful to the seed: primary keeps its chroma, primary container is the seed's own tone,
  // tertiary is its temperature complement.
  fidelity,
};

struct DynamicScheme {
  DynamicScheme(Argb sourceColorArgb, SchemeVariant variant, bool isDark, double contrastLevel);

  Argb sourceColorArgb;
  Hct sourceColorHct;
  SchemeVariant variant;
  bool isDark;
  // -1 (reduced) .. 0 (standard) .. 1 (high).
  double contrastLevel;
  TonalPalette primaryPalette;
  TonalPalette secondaryPalette;
  TonalPalette tertiaryPalette;
  TonalPalette neutralPalette;
  TonalPalette neutralVariantPalette;
  TonalPalette errorPalette;
};

}  // namespace zunt::toolkit
