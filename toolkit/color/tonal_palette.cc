/*
 * Builds tonal palettes and finds the key colour that represents each. A palette made from a
 * colour keeps that colour as its key, while one made from hue and chroma runs a search over whole
 * tones first. Individual tones are worked out on request from the stored hue and chroma.
 */
#include "toolkit/color/tonal_palette.h"

#include <cmath>
#include <map>

namespace zunt::toolkit {
namespace {

// Binary search over tones for the key colour: the tone nearest to 50 whose most chromatic colour
// of the hue reaches the requested chroma.
class KeyColor {
 public:
  KeyColor(double hue, double requestedChroma) : hue_(hue), requestedChroma_(requestedChroma) {}

  Hct create() {
    const int pivotTone = 50;
    const int toneStepSize = 1;
    const double epsilon = 0.01;
    int lowerTone = 0;
    int upperTone = 100;
    while (lowerTone < upperTone) {
      const int midTone = (lowerTone + upperTone) / 2;
      const bool isAscending = maxChroma(midTone) < maxChroma(midTone + toneStepSize);
      const bool sufficientChroma = maxChroma(midTone) >= requestedChroma_ - epsilon;
      if (sufficientChroma) {
        // When the middle tone suffices, the search keeps the half whose outer end is nearer to
        // 50. From 0 and 100 the tie moves the lower end to 50; from 50 and 100 the upper end
        // comes down.
        if (std::abs(lowerTone - pivotTone) < std::abs(upperTone - pivotTone)) {
          upperTone = midTone;
        } else {
          // With neighbouring bounds the middle equals the lower one, so assigning it again would
          // loop forever.
          if (lowerTone == midTone) return Hct::from(hue_, requestedChroma_, lowerTone);
          lowerTone = midTone;
        }
      } else if (isAscending) {
        lowerTone = midTone + toneStepSize;
      } else {
        upperTone = midTone;
      }
    }
    return Hct::from(hue_, requestedChroma_, lowerTone);
  }

 private:
  static constexpr double kMaxChromaValue = 200.0;

  double maxChroma(int tone) {
    auto found = chromaCache_.find(tone);
    if (found != chromaCache_.end()) return found->second;
    // A chroma of 200 is beyond reach, so the result holds the highest chroma available at this
    // tone.
    const double chroma = Hct::from(hue_, kMaxChromaValue, tone).chroma();
    chromaCache_.emplace(tone, chroma);
    return chroma;
  }

  double hue_;
  double requestedChroma_;
  std::map<int, double> chromaCache_;
};

}  // namespace

TonalPalette TonalPalette::fromInt(Argb argb) {
  const Hct hct(argb);
  return TonalPalette(hct.hue(), hct.chroma(), hct);
}

TonalPalette TonalPalette::fromHueAndChroma(double hue, double chroma) {
  return TonalPalette(hue, chroma, KeyColor(hue, chroma).create());
}

Argb TonalPalette::tone(double tone) const { return Hct::from(hue_, chroma_, tone).toInt(); }

}  // namespace zunt::toolkit
