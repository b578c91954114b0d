/*
 * Rates how warm a colour looks and uses that rating to find a complement and to correct
 * unpleasant dark yellow-greens. The complement search builds a ring of colours at the input's
 * chroma and tone, rates each, then walks the arc between the extremes that lies opposite the
 * input. The dislike test and its correction work on a single colour and do not use the ratings.
 */
#include "toolkit/color/temperature.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

namespace zunt::toolkit {
namespace {

// Tests an arc that may pass through 0 degrees. From 350 to 20, an angle of 355 passes the first
// comparison and 10 the second, while 180 fails both.
bool isBetween(double angle, double a, double b) {
  if (a < b) return a <= angle && angle <= b;
  return a <= angle || angle <= b;
}

}  // namespace

double rawTemperature(const Hct& color) {
  const auto lab = labFromArgb(color.toInt());
  const double hue = sanitizeDegreesDouble(std::atan2(lab[2], lab[1]) * 180.0 / std::numbers::pi);
  const double chroma = std::sqrt((lab[1] * lab[1]) + (lab[2] * lab[2]));
  // The cosine peaks at a Lab hue of 50 degrees, so chroma adds most warmth there and takes most
  // away at 230. A grey with chroma 0 gives -0.5; chroma 100 at hue 50 gives about 2.26.
  return -0.5 + 0.02 * std::pow(chroma, 1.07) * std::cos(sanitizeDegreesDouble(hue - 50.0) * std::numbers::pi / 180.0);
}

Hct temperatureComplement(const Hct& input) {
  // Entries 0..360 are the colour at each whole hue; entry 361 is the input itself.
  constexpr std::size_t kInput = 361;
  std::vector<Hct> hcts;
  hcts.reserve(kInput + 1);
  for (double hue = 0.0; hue <= 360.0; hue += 1.0) hcts.push_back(Hct::from(hue, input.chroma(), input.tone()));
  hcts.push_back(input);
  std::vector<double> temps;
  temps.reserve(hcts.size());
  for (const Hct& hct : hcts) temps.push_back(rawTemperature(hct));

  // Ordered as the reference's stable sort: among equal temperatures the earlier entry comes first.
  std::vector<std::size_t> byTemp(hcts.size());
  std::iota(byTemp.begin(), byTemp.end(), 0);
  std::sort(byTemp.begin(), byTemp.end(), [&](std::size_t a, std::size_t b) {
    return temps[a] < temps[b] || (temps[a] == temps[b] && a < b);
  });
  const std::size_t coldest = byTemp.front();
  const std::size_t warmest = byTemp.back();
  const double coldestTemp = temps[coldest];
  const double warmestTemp = temps[warmest];
  const double range = warmestTemp - coldestTemp;
  const double inputRelativeTemp = range == 0.0 ? 0.5 : (temps[kInput] - coldestTemp) / range;

  const double coldestHue = hcts[coldest].hue();
  const double warmestHue = hcts[warmest].hue();
  // The search takes the arc that does not hold the input. With the coldest hue at 230, the
  // warmest at 50 and the input at 300, it runs from 50 up to 230.
  const bool startHueIsColdestToWarmest = isBetween(input.hue(), coldestHue, warmestHue);
  const double startHue = startHueIsColdestToWarmest ? warmestHue : coldestHue;
  const double endHue = startHueIsColdestToWarmest ? coldestHue : warmestHue;
  double smallestError = 1000.0;
  std::size_t answer = static_cast<std::size_t>(jsRound(input.hue()));
  // An input at 0.8 of the way from coldest to warmest looks for a colour at 0.2.
  const double complementRelativeTemp = 1.0 - inputRelativeTemp;
  for (double hueAddend = 0.0; hueAddend <= 360.0; hueAddend += 1.0) {
    const double hue = sanitizeDegreesDouble(startHue + hueAddend);
    if (!isBetween(hue, startHue, endHue)) continue;
    const auto possibleAnswer = static_cast<std::size_t>(jsRound(hue));
    const double relativeTemp = (temps[possibleAnswer] - coldestTemp) / range;
    const double error = std::abs(complementRelativeTemp - relativeTemp);
    if (error < smallestError) {
      smallestError = error;
      answer = possibleAnswer;
    }
  }
  return hcts[answer];
}

bool isDisliked(const Hct& color) {
  // Values are rounded before the comparison: hue 89.6 counts as 90, while tone 64.6 becomes 65
  // and is not disliked.
  const bool huePasses = jsRound(color.hue()) >= 90.0 && jsRound(color.hue()) <= 111.0;
  const bool chromaPasses = jsRound(color.chroma()) > 16.0;
  const bool tonePasses = jsRound(color.tone()) < 65.0;
  return huePasses && chromaPasses && tonePasses;
}

Hct fixIfDisliked(const Hct& color) {
  if (isDisliked(color)) return Hct::from(color.hue(), color.chroma(), 70.0);
  return color;
}

}  // namespace zunt::toolkit
