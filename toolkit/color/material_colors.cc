/*
 * Defines the colour roles as data for DynamicColor to resolve: palette, requested tone per
 * scheme, background, contrast curve and, for accents, the partner to keep apart from. Each
 * function owns one function-local static, so a role is built on first use and its address stays
 * valid for the pointers other roles hand out. Roles refer to each other only inside lambdas,
 * which run at resolution, not construction; that lets primary and primaryContainer name each
 * other without recursive initialisation. Tones here are starting points, which getTone may move.
 */
#include "toolkit/color/material_colors.h"

#include <algorithm>
#include <cmath>

#include "toolkit/color/temperature.h"

namespace zunt::toolkit::material {
namespace {

using Scheme = DynamicScheme;

bool isFidelity(const Scheme& s) { return s.variant == SchemeVariant::fidelity; }

const TonalPalette& primaryPalette(const Scheme& s) { return s.primaryPalette; }
const TonalPalette& secondaryPalette(const Scheme& s) { return s.secondaryPalette; }
const TonalPalette& tertiaryPalette(const Scheme& s) { return s.tertiaryPalette; }
const TonalPalette& neutralPalette(const Scheme& s) { return s.neutralPalette; }
const TonalPalette& neutralVariantPalette(const Scheme& s) { return s.neutralVariantPalette; }
const TonalPalette& errorPalette(const Scheme& s) { return s.errorPalette; }

// The surface that text of the scheme must contrast with in the worst case.
const DynamicColor* highestSurface(const Scheme& s) { return s.isDark ? &surfaceBright() : &surfaceDim(); }

// Walks from `tone` towards darker or lighter tones until the colour of the hue reaches the
// chroma, stopping where the chroma peaks.
double findDesiredChromaByTone(double hue, double chroma, double tone, bool byDecreasingTone) {
  double answer = tone;
  Hct closestToChroma = Hct::from(hue, chroma, tone);
  if (closestToChroma.chroma() < chroma) {
    double chromaPeak = closestToChroma.chroma();
    while (closestToChroma.chroma() < chroma) {
      // Moves one whole tone per round, and `answer` is what gets returned; closestToChroma only
      // steers the loop condition.
      answer += byDecreasingTone ? -1.0 : 1.0;
      const Hct potentialSolution = Hct::from(hue, chroma, answer);
      // Chroma has begun to fall, so the requested value is out of reach for this hue. The
      // returned tone is the one just past the peak.
      if (chromaPeak > potentialSolution.chroma()) break;
      if (std::abs(potentialSolution.chroma() - chroma) < 0.4) break;
      const double potentialDelta = std::abs(potentialSolution.chroma() - chroma);
      const double currentDelta = std::abs(closestToChroma.chroma() - chroma);
      if (potentialDelta < currentDelta) closestToChroma = potentialSolution;
      chromaPeak = std::max(chromaPeak, potentialSolution.chroma());
    }
  }
  return answer;
}

// Ratios at contrast levels -1, 0, 0.5 and 1.
constexpr ContrastCurve kText{4.5, 7, 11, 21};
constexpr ContrastCurve kAccent{3, 4.5, 7, 7};
// At standard level the ratio is 1, which any tone meets, so these roles keep their requested tone
// there; from level 0 up the demand climbs to 3 and then 4.5.
constexpr ContrastCurve kContainer{1, 1, 3, 4.5};
constexpr ContrastCurve kOnContainer{3, 4.5, 7, 11};

// The container is always the nearer role, so the accent is the first to give way. In a light
// fidelity scheme at standard contrast, a seed of tone 45 leaves the container at 45 and pushes
// the accent from 40 to 35.
std::optional<ToneDeltaPair> nearerPair(const DynamicColor& container, const DynamicColor& accent) {
  return ToneDeltaPair{&container, &accent, 10, TonePolarity::nearer, false};
}

// Polarity lighter makes `fixed` the nearer role in light schemes and `dim` in dark ones. At
// standard contrast both cases resolve to 90 and 80, which is what keeps the colours equal across
// brightness.
std::optional<ToneDeltaPair> fixedPair(const DynamicColor& fixed, const DynamicColor& dim) {
  return ToneDeltaPair{&fixed, &dim, 10, TonePolarity::lighter, true};
}

}  // namespace

// Has no background of its own, so getTone returns 6 or 98 at every contrast level and the
// recursion ends here.
const DynamicColor& background() {
  static const DynamicColor c{.name = "background",
                              .palette = neutralPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 6.0 : 98.0; },
                              .isBackground = true};
  return c;
}

// Measured against background() rather than highestSurface. Tone 10 on 98 is about 16:1 and 90 on
// 6 about 14:1, both above the 7 asked at level 1, so only reduced contrast moves this role.
const DynamicColor& onBackground() {
  static const DynamicColor c{.name = "on_background",
                              .palette = neutralPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 90.0 : 10.0; },
                              .background = [](const Scheme&) { return &background(); },
                              .contrastCurve = ContrastCurve{3, 3, 4.5, 7}};
  return c;
}

// Same palette and tones as background(), under a separate name.
const DynamicColor& surface() {
  static const DynamicColor c{.name = "surface",
                              .palette = neutralPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 6.0 : 98.0; },
                              .isBackground = true};
  return c;
}

// The darkest light-scheme surface, and thus the one dark text is tested against. It falls from 87
// to 75 as contrast rises; in dark schemes it equals surface().
const DynamicColor& surfaceDim() {
  static const DynamicColor c{
      .name = "surface_dim",
      .palette = neutralPalette,
      .tone = [](const Scheme& s) { return s.isDark ? 6.0 : ContrastCurve{87, 87, 80, 75}.get(s.contrastLevel); },
      .isBackground = true};
  return c;
}

const DynamicColor& surfaceBright() {
  static const DynamicColor c{
      .name = "surface_bright",
      .palette = neutralPalette,
      .tone = [](const Scheme& s) { return s.isDark ? ContrastCurve{24, 24, 29, 34}.get(s.contrastLevel) : 98.0; },
      .isBackground = true};
  return c;
}

// Moves away from the other containers as contrast grows: in dark schemes it sinks from 4 to 0,
// while in light ones it is already white.
const DynamicColor& surfaceContainerLowest() {
  static const DynamicColor c{
      .name = "surface_container_lowest",
      .palette = neutralPalette,
      .tone = [](const Scheme& s) { return s.isDark ? ContrastCurve{4, 4, 2, 0}.get(s.contrastLevel) : 100.0; },
      .isBackground = true};
  return c;
}

// In light schemes the first three knots are equal, so the tone stays at 96 up to level 0.5 and
// only then drifts to 95.
const DynamicColor& surfaceContainerLow() {
  static const DynamicColor c{.name = "surface_container_low",
                              .palette = neutralPalette,
                              .tone =
                                  [](const Scheme& s) {
                                    return s.isDark ? ContrastCurve{10, 10, 11, 12}.get(s.contrastLevel)
                                                    : ContrastCurve{96, 96, 96, 95}.get(s.contrastLevel);
                                  },
                              .isBackground = true};
  return c;
}

// Equal low and normal values mean that reduced contrast leaves the surface alone; only the text
// on it changes.
const DynamicColor& surfaceContainer() {
  static const DynamicColor c{.name = "surface_container",
                              .palette = neutralPalette,
                              .tone =
                                  [](const Scheme& s) {
                                    return s.isDark ? ContrastCurve{12, 12, 16, 20}.get(s.contrastLevel)
                                                    : ContrastCurve{94, 94, 92, 90}.get(s.contrastLevel);
                                  },
                              .isBackground = true};
  return c;
}

// Keeps its place between surfaceContainer and surfaceContainerHighest at each knot, for example
// 16, 21 and 26 in dark schemes at level 0.5.
const DynamicColor& surfaceContainerHigh() {
  static const DynamicColor c{.name = "surface_container_high",
                              .palette = neutralPalette,
                              .tone =
                                  [](const Scheme& s) {
                                    return s.isDark ? ContrastCurve{17, 17, 21, 25}.get(s.contrastLevel)
                                                    : ContrastCurve{92, 92, 88, 85}.get(s.contrastLevel);
                                  },
                              .isBackground = true};
  return c;
}

// Must stay short of highestSurface: 22, 26, 30 against 24, 29, 34 in dark schemes and 90, 84, 80
// against 87, 80, 75 in light ones. A container beyond it would get text whose contrast was
// checked on an easier surface.
const DynamicColor& surfaceContainerHighest() {
  static const DynamicColor c{.name = "surface_container_highest",
                              .palette = neutralPalette,
                              .tone =
                                  [](const Scheme& s) {
                                    return s.isDark ? ContrastCurve{22, 22, 26, 30}.get(s.contrastLevel)
                                                    : ContrastCurve{90, 90, 84, 80}.get(s.contrastLevel);
                                  },
                              .isBackground = true};
  return c;
}

// At level 1 the curve asks for 21:1, which neither surface tone 75 nor 34 can give, so
// foregroundTone falls back to black in light schemes and white in dark ones.
const DynamicColor& onSurface() {
  static const DynamicColor c{.name = "on_surface",
                              .palette = neutralPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 90.0 : 10.0; },
                              .background = highestSurface,
                              .contrastCurve = ContrastCurve{4.5, 7, 11, 21}};
  return c;
}

// Without a background the tone is the same at every contrast level.
const DynamicColor& surfaceVariant() {
  static const DynamicColor c{.name = "surface_variant",
                              .palette = neutralVariantPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 30.0 : 90.0; },
                              .isBackground = true};
  return c;
}

// Starts closer to the surface than onSurface and asks for less contrast. Tone 30 on 87 is about
// 6.7:1, enough for the 4.5 at standard level, but at level 0.5 the tone has to darken to reach 7.
const DynamicColor& onSurfaceVariant() {
  static const DynamicColor c{.name = "on_surface_variant",
                              .palette = neutralVariantPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 80.0 : 30.0; },
                              .background = highestSurface,
                              .contrastCurve = ContrastCurve{3, 4.5, 7, 11}};
  return c;
}

// Its tones are reversed: light in a dark scheme, dark in a light one. Roles placed on it must
// name it as background, since highestSurface has the opposite brightness.
const DynamicColor& inverseSurface() {
  static const DynamicColor c{.name = "inverse_surface",
                              .palette = neutralPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 90.0 : 20.0; }};
  return c;
}

// 20 on 90 is about 10:1, above the 7 of standard contrast but below the 11 of level 0.5, from
// where the tone moves.
const DynamicColor& inverseOnSurface() {
  static const DynamicColor c{.name = "inverse_on_surface",
                              .palette = neutralPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 20.0 : 95.0; },
                              .background = [](const Scheme&) { return &inverseSurface(); },
                              .contrastCurve = kText};
  return c;
}

const DynamicColor& outline() {
  static const DynamicColor c{.name = "outline",
                              .palette = neutralVariantPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 60.0 : 50.0; },
                              .background = highestSurface,
                              .contrastCurve = ContrastCurve{1.5, 3, 4.5, 7}};
  return c;
}

// Uses the container curve, so at standard contrast it may stay faint; a ratio of 3 is enforced
// from level 0.5.
const DynamicColor& outlineVariant() {
  static const DynamicColor c{.name = "outline_variant",
                              .palette = neutralVariantPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 30.0 : 80.0; },
                              .background = highestSurface,
                              .contrastCurve = kContainer};
  return c;
}

// Tone 0 is black whatever hue and chroma the palette has, so the choice of palette does not show.
const DynamicColor& shadow() {
  static const DynamicColor c{.name = "shadow", .palette = neutralPalette, .tone = [](const Scheme&) { return 0.0; }};
  return c;
}

// Black like shadow(), and likewise without a background, so contrast levels do not touch it.
const DynamicColor& scrim() {
  static const DynamicColor c{.name = "scrim", .palette = neutralPalette, .tone = [](const Scheme&) { return 0.0; }};
  return c;
}

// Requests the same tones as primary() but has neither background nor partner. It therefore stays
// at 80 or 40 when contrast or the delta moves primary.
const DynamicColor& surfaceTint() {
  static const DynamicColor c{.name = "surface_tint",
                              .palette = primaryPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 80.0 : 40.0; },
                              .isBackground = true};
  return c;
}

// Because a pair is set, getTone resolves this role together with primaryContainer, and both calls
// reach the same two tones. The pair must be listed in the same order in both roles, or each would
// see a different nearer role.
const DynamicColor& primary() {
  static const DynamicColor c{.name = "primary",
                              .palette = primaryPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 80.0 : 40.0; },
                              .isBackground = true,
                              .background = highestSurface,
                              .contrastCurve = kAccent,
                              .toneDeltaPair = [](const Scheme&) { return nearerPair(primaryContainer(), primary()); }};
  return c;
}

// Contrasts with the resolved primary, so it follows when that tone moves. White on tone 40 is
// about 6.5:1, short of 7, yet it stays at 100 because no lighter tone exists and black would
// reach only about 3.3:1.
const DynamicColor& onPrimary() {
  static const DynamicColor c{.name = "on_primary",
                              .palette = primaryPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 20.0 : 100.0; },
                              .background = [](const Scheme&) { return &primary(); },
                              .contrastCurve = kText};
  return c;
}

// At standard contrast in a light scheme, a fidelity seed of tone 55 does not keep its tone: the
// 50..59 band sends the container to 49, and primary goes from 40 to 39 to keep the gap.
const DynamicColor& primaryContainer() {
  static const DynamicColor c{.name = "primary_container",
                              .palette = primaryPalette,
                              .tone =
                                  [](const Scheme& s) {
                                    if (isFidelity(s)) return s.sourceColorHct.tone();
                                    return s.isDark ? 30.0 : 90.0;
                                  },
                              .isBackground = true,
                              .background = highestSurface,
                              .contrastCurve = kContainer,
                              .toneDeltaPair = [](const Scheme&) { return nearerPair(primaryContainer(), primary()); }};
  return c;
}

const DynamicColor& onPrimaryContainer() {
  static const DynamicColor c{.name = "on_primary_container",
                              .palette = primaryPalette,
                              .tone =
                                  [](const Scheme& s) {
                                    if (isFidelity(s)) {
                                      // Starts from the container's requested tone; getTone later
                                      // checks the result against the resolved one. For a seed of
                                      // tone 55 in a light scheme this gives about 10, but the
                                      // container ends at 49, where dark text falls short, and the
                                      // text becomes about 99.
                                      return DynamicColor::foregroundTone(primaryContainer().tone(s), 4.5);
                                    }
                                    return s.isDark ? 90.0 : 30.0;
                                  },
                              .background = [](const Scheme&) { return &primaryContainer(); },
                              .contrastCurve = kOnContainer};
  return c;
}

// An accent for inverseSurface, so it takes the tone primary has in the opposite brightness. 40 on
// 90 is about 5:1 and 80 on 20 about 7.7:1, both above 4.5.
const DynamicColor& inversePrimary() {
  static const DynamicColor c{.name = "inverse_primary",
                              .palette = primaryPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 40.0 : 80.0; },
                              .background = [](const Scheme&) { return &inverseSurface(); },
                              .contrastCurve = kAccent};
  return c;
}

// Differs from primary in palette and partner only; the accent curve asks for 7 from level 0.5 on
// and no more after that.
const DynamicColor& secondary() {
  static const DynamicColor c{
      .name = "secondary",
      .palette = secondaryPalette,
      .tone = [](const Scheme& s) { return s.isDark ? 80.0 : 40.0; },
      .isBackground = true,
      .background = highestSurface,
      .contrastCurve = kAccent,
      .toneDeltaPair = [](const Scheme&) { return nearerPair(secondaryContainer(), secondary()); }};
  return c;
}

// Names secondary() as background, which pulls in the whole pair calculation whenever this role is
// resolved.
const DynamicColor& onSecondary() {
  static const DynamicColor c{.name = "on_secondary",
                              .palette = secondaryPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 20.0 : 100.0; },
                              .background = [](const Scheme&) { return &secondary(); },
                              .contrastCurve = kText};
  return c;
}

// The container of a fidelity scheme may leave its usual tone to show the palette's chroma, which
// very light or dark tones often cannot hold.
const DynamicColor& secondaryContainer() {
  static const DynamicColor c{
      .name = "secondary_container",
      .palette = secondaryPalette,
      .tone =
          [](const Scheme& s) {
            const double initialTone = s.isDark ? 30.0 : 90.0;
            if (!isFidelity(s)) return initialTone;
            // Searches towards the mid tones, where more chroma fits: down from 90 in light
            // schemes, up from 30 in dark ones.
            return findDesiredChromaByTone(s.secondaryPalette.hue(), s.secondaryPalette.chroma(), initialTone,
                                           !s.isDark);
          },
      .isBackground = true,
      .background = highestSurface,
      .contrastCurve = kContainer,
      .toneDeltaPair = [](const Scheme&) { return nearerPair(secondaryContainer(), secondary()); }};
  return c;
}

// Text tones 30 on 90 or 90 on 30 give about 7.2:1 for tonal spot. With fidelity the container's
// tone is found by search, so a fixed text tone could end up too close to it.
const DynamicColor& onSecondaryContainer() {
  static const DynamicColor c{.name = "on_secondary_container",
                              .palette = secondaryPalette,
                              .tone =
                                  [](const Scheme& s) {
                                    if (!isFidelity(s)) return s.isDark ? 90.0 : 30.0;
                                    return DynamicColor::foregroundTone(secondaryContainer().tone(s), 4.5);
                                  },
                              .background = [](const Scheme&) { return &secondaryContainer(); },
                              .contrastCurve = kOnContainer};
  return c;
}

// Under fidelity its palette comes from the seed's temperature complement, but the requested tones
// stay 80 and 40.
const DynamicColor& tertiary() {
  static const DynamicColor c{.name = "tertiary",
                              .palette = tertiaryPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 80.0 : 40.0; },
                              .isBackground = true,
                              .background = highestSurface,
                              .contrastCurve = kAccent,
                              .toneDeltaPair = [](const Scheme&) { return nearerPair(tertiaryContainer(), tertiary()); }};
  return c;
}

// In dark schemes the accent is light, so the text on it starts at tone 20 instead of white.
const DynamicColor& onTertiary() {
  static const DynamicColor c{.name = "on_tertiary",
                              .palette = tertiaryPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 20.0 : 100.0; },
                              .background = [](const Scheme&) { return &tertiary(); },
                              .contrastCurve = kText};
  return c;
}

// Fidelity uses the seed's tone here as well, so this container and primaryContainer start out at
// the same lightness.
const DynamicColor& tertiaryContainer() {
  static const DynamicColor c{.name = "tertiary_container",
                              .palette = tertiaryPalette,
                              .tone =
                                  [](const Scheme& s) {
                                    if (!isFidelity(s)) return s.isDark ? 30.0 : 90.0;
                                    const Hct proposed = s.tertiaryPalette.getHct(s.sourceColorHct.tone());
                                    // Only the tone of the adjusted colour is kept; hue and chroma
                                    // still come from the tertiary palette when getArgb looks up
                                    // the tone.
                                    return fixIfDisliked(proposed).tone();
                                  },
                              .isBackground = true,
                              .background = highestSurface,
                              .contrastCurve = kContainer,
                              .toneDeltaPair = [](const Scheme&) { return nearerPair(tertiaryContainer(), tertiary()); }};
  return c;
}

// Calls the container's tone function directly, which repeats the fixIfDisliked step, so text and
// container start from the same proposal.
const DynamicColor& onTertiaryContainer() {
  static const DynamicColor c{.name = "on_tertiary_container",
                              .palette = tertiaryPalette,
                              .tone =
                                  [](const Scheme& s) {
                                    if (!isFidelity(s)) return s.isDark ? 90.0 : 30.0;
                                    return DynamicColor::foregroundTone(tertiaryContainer().tone(s), 4.5);
                                  },
                              .background = [](const Scheme&) { return &tertiaryContainer(); },
                              .contrastCurve = kOnContainer};
  return c;
}

// The error palette has a fixed hue and chroma and these tones ignore the variant, so the colour
// depends on brightness and contrast level but not on the seed.
const DynamicColor& error() {
  static const DynamicColor c{.name = "error",
                              .palette = errorPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 80.0 : 40.0; },
                              .isBackground = true,
                              .background = highestSurface,
                              .contrastCurve = kAccent,
                              .toneDeltaPair = [](const Scheme&) { return nearerPair(errorContainer(), error()); }};
  return c;
}

// Follows error() when contrast or the delta moves it, since the ratio is taken against the
// resolved tone.
const DynamicColor& onError() {
  static const DynamicColor c{.name = "on_error",
                              .palette = errorPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 20.0 : 100.0; },
                              .background = [](const Scheme&) { return &error(); },
                              .contrastCurve = kText};
  return c;
}

// Has no fidelity case: the error palette is not derived from the seed, so there is no seed tone
// to preserve.
const DynamicColor& errorContainer() {
  static const DynamicColor c{.name = "error_container",
                              .palette = errorPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 30.0 : 90.0; },
                              .isBackground = true,
                              .background = highestSurface,
                              .contrastCurve = kContainer,
                              .toneDeltaPair = [](const Scheme&) { return nearerPair(errorContainer(), error()); }};
  return c;
}

// With the container requested at 30 or 90 under both variants, plain opposite tones are enough as
// a start.
const DynamicColor& onErrorContainer() {
  static const DynamicColor c{.name = "on_error_container",
                              .palette = errorPalette,
                              .tone = [](const Scheme& s) { return s.isDark ? 90.0 : 30.0; },
                              .background = [](const Scheme&) { return &errorContainer(); },
                              .contrastCurve = kOnContainer};
  return c;
}

// The requested tone ignores brightness, but contrast can still move it. In a light scheme at
// level 0.5 the ratio of 3 against surface tone 80 forces it to about 46, and the delta then puts
// primaryFixedDim at about 36.
const DynamicColor& primaryFixed() {
  static const DynamicColor c{.name = "primary_fixed",
                              .palette = primaryPalette,
                              .tone = [](const Scheme&) { return 90.0; },
                              .isBackground = true,
                              .background = highestSurface,
                              .contrastCurve = kContainer,
                              .toneDeltaPair = [](const Scheme&) { return fixedPair(primaryFixed(), primaryFixedDim()); }};
  return c;
}

// Returns the same pair in the same order as primaryFixed. In dark schemes this is the nearer role
// and is settled first, while in light schemes it is the one pushed away.
const DynamicColor& primaryFixedDim() {
  static const DynamicColor c{.name = "primary_fixed_dim",
                              .palette = primaryPalette,
                              .tone = [](const Scheme&) { return 80.0; },
                              .isBackground = true,
                              .background = highestSurface,
                              .contrastCurve = kContainer,
                              .toneDeltaPair = [](const Scheme&) { return fixedPair(primaryFixed(), primaryFixedDim()); }};
  return c;
}

// Must be readable on both fixed tones. The dim one comes first because it is the harder case for
// dark text: tone 10 gives about 10:1 on 80 and 13:1 on 90, so 7 holds for both.
const DynamicColor& onPrimaryFixed() {
  static const DynamicColor c{.name = "on_primary_fixed",
                              .palette = primaryPalette,
                              .tone = [](const Scheme&) { return 10.0; },
                              .background = [](const Scheme&) { return &primaryFixedDim(); },
                              .secondBackground = [](const Scheme&) { return &primaryFixed(); },
                              .contrastCurve = kText};
  return c;
}

// Softer text for the same two backgrounds: tone 30 gives about 5.5:1 on 80, above the 4.5 needed.
// In a light scheme at level 0.5 those backgrounds darken to about 36 and 46, no tone reaches 7 on
// both, and the text ends at white.
const DynamicColor& onPrimaryFixedVariant() {
  static const DynamicColor c{.name = "on_primary_fixed_variant",
                              .palette = primaryPalette,
                              .tone = [](const Scheme&) { return 30.0; },
                              .background = [](const Scheme&) { return &primaryFixedDim(); },
                              .secondBackground = [](const Scheme&) { return &primaryFixed(); },
                              .contrastCurve = kOnContainer};
  return c;
}

// Unlike secondaryContainer it has no chroma search, so fidelity changes its palette but not its
// requested tone.
const DynamicColor& secondaryFixed() {
  static const DynamicColor c{
      .name = "secondary_fixed",
      .palette = secondaryPalette,
      .tone = [](const Scheme&) { return 90.0; },
      .isBackground = true,
      .background = highestSurface,
      .contrastCurve = kContainer,
      .toneDeltaPair = [](const Scheme&) { return fixedPair(secondaryFixed(), secondaryFixedDim()); }};
  return c;
}

// Both tones of this pair leave the 50..59 band together, so one kind of text can serve the two.
const DynamicColor& secondaryFixedDim() {
  static const DynamicColor c{
      .name = "secondary_fixed_dim",
      .palette = secondaryPalette,
      .tone = [](const Scheme&) { return 80.0; },
      .isBackground = true,
      .background = highestSurface,
      .contrastCurve = kContainer,
      .toneDeltaPair = [](const Scheme&) { return fixedPair(secondaryFixed(), secondaryFixedDim()); }};
  return c;
}

// getTone sorts the two backgrounds by tone before the final check; their order here only decides
// which one the first adjustment uses.
const DynamicColor& onSecondaryFixed() {
  static const DynamicColor c{.name = "on_secondary_fixed",
                              .palette = secondaryPalette,
                              .tone = [](const Scheme&) { return 10.0; },
                              .background = [](const Scheme&) { return &secondaryFixedDim(); },
                              .secondBackground = [](const Scheme&) { return &secondaryFixed(); },
                              .contrastCurve = kText};
  return c;
}

// If the first adjustment suits only secondaryFixedDim, getTone looks for a tone lighter or darker
// than both backgrounds.
const DynamicColor& onSecondaryFixedVariant() {
  static const DynamicColor c{.name = "on_secondary_fixed_variant",
                              .palette = secondaryPalette,
                              .tone = [](const Scheme&) { return 30.0; },
                              .background = [](const Scheme&) { return &secondaryFixedDim(); },
                              .secondBackground = [](const Scheme&) { return &secondaryFixed(); },
                              .contrastCurve = kOnContainer};
  return c;
}

// Requests 90 even under fidelity, where tertiaryContainer takes the seed's tone instead.
const DynamicColor& tertiaryFixed() {
  static const DynamicColor c{
      .name = "tertiary_fixed",
      .palette = tertiaryPalette,
      .tone = [](const Scheme&) { return 90.0; },
      .isBackground = true,
      .background = highestSurface,
      .contrastCurve = kContainer,
      .toneDeltaPair = [](const Scheme&) { return fixedPair(tertiaryFixed(), tertiaryFixedDim()); }};
  return c;
}

// Requests exactly the delta of 10 below tertiaryFixed, so at standard contrast neither tone has
// to move.
const DynamicColor& tertiaryFixedDim() {
  static const DynamicColor c{
      .name = "tertiary_fixed_dim",
      .palette = tertiaryPalette,
      .tone = [](const Scheme&) { return 80.0; },
      .isBackground = true,
      .background = highestSurface,
      .contrastCurve = kContainer,
      .toneDeltaPair = [](const Scheme&) { return fixedPair(tertiaryFixed(), tertiaryFixedDim()); }};
  return c;
}

// Resolving this evaluates the tertiary pair for each of its two backgrounds; the results agree
// because both roles return the same pair.
const DynamicColor& onTertiaryFixed() {
  static const DynamicColor c{.name = "on_tertiary_fixed",
                              .palette = tertiaryPalette,
                              .tone = [](const Scheme&) { return 10.0; },
                              .background = [](const Scheme&) { return &tertiaryFixedDim(); },
                              .secondBackground = [](const Scheme&) { return &tertiaryFixed(); },
                              .contrastCurve = kText};
  return c;
}

// Shares its backgrounds with onTertiaryFixed but starts at 30 with the lower curve, so it stays
// the weaker of the two at standard contrast.
const DynamicColor& onTertiaryFixedVariant() {
  static const DynamicColor c{.name = "on_tertiary_fixed_variant",
                              .palette = tertiaryPalette,
                              .tone = [](const Scheme&) { return 30.0; },
                              .background = [](const Scheme&) { return &tertiaryFixedDim(); },
                              .secondBackground = [](const Scheme&) { return &tertiaryFixed(); },
                              .contrastCurve = kOnContainer};
  return c;
}

}  // namespace zunt::toolkit::material
