/*
 * Derives the tonal palettes of a scheme from one seed colour. The constructor measures the seed's
 * hue and chroma once, and the helpers turn them into palettes, either with fixed chromas or, for
 * fidelity, with chromas scaled from the seed's.
 */
#include "toolkit/color/dynamic_scheme.h"

#include <algorithm>

#include "toolkit/color/temperature.h"

namespace zunt::toolkit {
namespace {

bool fidelity(SchemeVariant variant) { return variant == SchemeVariant::fidelity; }

TonalPalette primaryOf(const Hct& source, SchemeVariant variant) {
  return TonalPalette::fromHueAndChroma(source.hue(), fidelity(variant) ? source.chroma() : 36.0);
}

TonalPalette secondaryOf(const Hct& source, SchemeVariant variant) {
  // The two formulas cross at chroma 64: a seed of 48 gives 24 through the half, one of 80 gives
  // 48 through the subtraction.
  const double chroma = fidelity(variant) ? std::max(source.chroma() - 32.0, source.chroma() * 0.5) : 16.0;
  return TonalPalette::fromHueAndChroma(source.hue(), chroma);
}

TonalPalette tertiaryOf(const Hct& source, SchemeVariant variant) {
  if (fidelity(variant)) return TonalPalette::fromInt(fixIfDisliked(temperatureComplement(source)).toInt());
  // The sum can pass a full turn: hue 330 becomes 390 and wraps to 30.
  return TonalPalette::fromHueAndChroma(sanitizeDegreesDouble(source.hue() + 60.0), 24.0);
}

TonalPalette neutralOf(const Hct& source, SchemeVariant variant) {
  return TonalPalette::fromHueAndChroma(source.hue(), fidelity(variant) ? source.chroma() / 8.0 : 6.0);
}

TonalPalette neutralVariantOf(const Hct& source, SchemeVariant variant) {
  return TonalPalette::fromHueAndChroma(source.hue(), fidelity(variant) ? source.chroma() / 8.0 + 4.0 : 8.0);
}

}  // namespace

// Members are initialised in declaration order, so sourceColorHct must stay declared before the
// palettes that read it. The error palette ignores the seed.
DynamicScheme::DynamicScheme(Argb sourceColorArgb_, SchemeVariant variant_, bool isDark_, double contrastLevel_)
    : sourceColorArgb(sourceColorArgb_),
      sourceColorHct(sourceColorArgb_),
      variant(variant_),
      isDark(isDark_),
      contrastLevel(contrastLevel_),
      primaryPalette(primaryOf(sourceColorHct, variant_)),
      secondaryPalette(secondaryOf(sourceColorHct, variant_)),
      tertiaryPalette(tertiaryOf(sourceColorHct, variant_)),
      neutralPalette(neutralOf(sourceColorHct, variant_)),
      neutralVariantPalette(neutralVariantOf(sourceColorHct, variant_)),
      errorPalette(TonalPalette::fromHueAndChroma(25.0, 84.0)) {}

}  // namespace zunt::toolkit
