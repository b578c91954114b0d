/*
 * Resolves a colour role to a tone and then to a colour of its palette. getTone first resolves the
 * background role recursively, then adjusts the role's requested tone until the contrast curve's
 * ratio holds, so background links must not form a cycle. Roles in a tone delta pair take a
 * separate path that works out both tones at once. foregroundTone does the contrast search for
 * both paths.
 */
#include "toolkit/color/dynamic_color.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "toolkit/color/contrast.h"

namespace zunt::toolkit {

// Interpolates between knots at -1, 0, 0.5 and 1 and stays flat outside them. With {4.5, 7, 11,
// 21}, level 0.25 lies halfway between normal and medium and gives 9.
double ContrastCurve::get(double contrastLevel) const {
  if (contrastLevel <= -1.0) return low;
  if (contrastLevel < 0.0) return lerp(low, normal, (contrastLevel - (-1)) / 1);
  if (contrastLevel < 0.5) return lerp(normal, medium, (contrastLevel - 0) / 0.5);
  if (contrastLevel < 1.0) return lerp(medium, high, (contrastLevel - 0.5) / 0.5);
  return high;
}

Argb DynamicColor::getArgb(const DynamicScheme& scheme) const { return palette(scheme).tone(getTone(scheme)); }

double DynamicColor::getTone(const DynamicScheme& scheme) const {
  const bool decreasingContrast = scheme.contrastLevel < 0;
  if (toneDeltaPair != nullptr) {
    // The pair function must return a value, both its roles need a contrast curve, and this role
    // needs a background; all are dereferenced unchecked.
    const ToneDeltaPair pair = *toneDeltaPair(scheme);
    const double bgTone = background(scheme)->getTone(scheme);
    // Nearer means nearer to the background's tone. With polarity lighter, roleA is nearer in a
    // light scheme and roleB in a dark one.
    const bool aIsNearer = pair.polarity == TonePolarity::nearer ||
                           (pair.polarity == TonePolarity::lighter && !scheme.isDark) ||
                           (pair.polarity == TonePolarity::darker && scheme.isDark);
    const DynamicColor& nearer = aIsNearer ? *pair.roleA : *pair.roleB;
    const DynamicColor& farther = aIsNearer ? *pair.roleB : *pair.roleA;
    // Roles are told apart by name, so the two names in a pair must differ.
    const bool amNearer = std::strcmp(name, nearer.name) == 0;
    // Farther tones rise in dark schemes and fall in light ones; multiplying by this sign makes
    // one comparison serve both.
    const double expansionDir = scheme.isDark ? 1 : -1;
    const double delta = pair.delta;
    const double nContrast = nearer.contrastCurve->get(scheme.contrastLevel);
    const double fContrast = farther.contrastCurve->get(scheme.contrastLevel);

    // Each role first reaches its own contrast with the background.
    const double nInitialTone = nearer.tone(scheme);
    double nTone = contrast::ratioOfTones(bgTone, nInitialTone) >= nContrast ? nInitialTone
                                                                             : foregroundTone(bgTone, nContrast);
    const double fInitialTone = farther.tone(scheme);
    double fTone = contrast::ratioOfTones(bgTone, fInitialTone) >= fContrast ? fInitialTone
                                                                             : foregroundTone(bgTone, fContrast);
    if (decreasingContrast) {
      nTone = foregroundTone(bgTone, nContrast);
      fTone = foregroundTone(bgTone, fContrast);
    }

    // Then the pair is pushed apart until the delta holds, the farther one first.
    if ((fTone - nTone) * expansionDir < delta) {
      fTone = clampDouble(0, 100, nTone + delta * expansionDir);
      // Runs when clamping ate part of the gap. In a dark scheme nTone 95 with delta 10 puts fTone
      // at 100, so nTone moves back to 90.
      if ((fTone - nTone) * expansionDir < delta) nTone = clampDouble(0, 100, fTone - delta * expansionDir);
    }

    // Tones 50..59 contrast too little with both black and white: step out of that band.
    if (50 <= nTone && nTone < 60) {
      if (expansionDir > 0) {
        nTone = 60;
        fTone = std::max(fTone, nTone + delta * expansionDir);
      } else {
        nTone = 49;
        fTone = std::min(fTone, nTone + delta * expansionDir);
      }
    } else if (50 <= fTone && fTone < 60) {
      // A pair that stays together moves both tones to the same side of the band; otherwise only
      // the farther one moves, in its own direction, which widens the gap.
      if (pair.stayTogether) {
        if (expansionDir > 0) {
          nTone = 60;
          fTone = std::max(fTone, nTone + delta * expansionDir);
        } else {
          nTone = 49;
          fTone = std::min(fTone, nTone + delta * expansionDir);
        }
      } else {
        fTone = expansionDir > 0 ? 60 : 49;
      }
    }
    return amNearer ? nTone : fTone;
  }

  double answer = tone(scheme);
  // Without a background there is nothing to contrast with, so the curve and the isBackground step
  // are never reached.
  if (background == nullptr) return answer;
  const double bgTone = background(scheme)->getTone(scheme);
  const double desiredRatio = contrastCurve->get(scheme.contrastLevel);
  if (contrast::ratioOfTones(bgTone, answer) < desiredRatio) answer = foregroundTone(bgTone, desiredRatio);
  // Below level 0 the tone is solved again even if it already contrasts enough; keeping it would
  // leave the contrast higher than the reduced level asks for.
  if (decreasingContrast) answer = foregroundTone(bgTone, desiredRatio);
  if (isBackground && 50 <= answer && answer < 60) {
    // 49 is tried first; 60 is taken when 49 would lose the ratio to the background.
    answer = contrast::ratioOfTones(49, bgTone) >= desiredRatio ? 49 : 60;
  }

  if (secondBackground != nullptr) {
    const double bgTone1 = background(scheme)->getTone(scheme);
    const double bgTone2 = secondBackground(scheme)->getTone(scheme);
    const double upper = std::max(bgTone1, bgTone2);
    const double lower = std::min(bgTone1, bgTone2);
    if (contrast::ratioOfTones(upper, answer) >= desiredRatio && contrast::ratioOfTones(lower, answer) >= desiredRatio) {
      return answer;
    }
    // No tone between the two backgrounds works: go outside both.
    const double lightOption = contrast::lighter(upper, desiredRatio);
    const double darkOption = contrast::darker(lower, desiredRatio);
    int availables = 0;
    double onlyOption = 0;
    if (lightOption != -1) {
      ++availables;
      onlyOption = lightOption;
    }
    if (darkOption != -1) {
      ++availables;
      onlyOption = darkOption;
    }
    // One background that favours light text decides for both, and white stands in when no lighter
    // tone reaches the ratio.
    if (tonePrefersLightForeground(bgTone1) || tonePrefersLightForeground(bgTone2)) {
      return lightOption < 0 ? 100 : lightOption;
    }
    if (availables == 1) return onlyOption;
    return darkOption < 0 ? 0 : darkOption;
  }
  return answer;
}

// Tries both directions with the Unsafe variants, so there are always two candidates, even if
// neither reaches the ratio. For bgTone 90 and ratio 4.5 the dark candidate, about 42.5, is enough
// and wins.
double DynamicColor::foregroundTone(double bgTone, double ratio) {
  const double lighterTone = contrast::lighterUnsafe(bgTone, ratio);
  const double darkerTone = contrast::darkerUnsafe(bgTone, ratio);
  const double lighterRatio = contrast::ratioOfTones(lighterTone, bgTone);
  const double darkerRatio = contrast::ratioOfTones(darkerTone, bgTone);
  if (tonePrefersLightForeground(bgTone)) {
    // Light text on a mid tone is preferred even when dark text would contrast slightly more.
    const bool negligibleDifference =
        std::abs(lighterRatio - darkerRatio) < 0.1 && lighterRatio < ratio && darkerRatio < ratio;
    return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligibleDifference ? lighterTone : darkerTone;
  }
  return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darkerTone : lighterTone;
}

// Rounding comes first, so 59.4 still prefers light text and 59.5 no longer does.
bool DynamicColor::tonePrefersLightForeground(double tone) { return jsRound(tone) < 60.0; }

}  // namespace zunt::toolkit
