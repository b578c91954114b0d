// A tonal palette: one hue and chroma at every tone from 0 (black) to 100 (white).
#pragma once

#include "toolkit/color/hct.h"

namespace zunt::toolkit {

class TonalPalette {
 public:
  // The palette of a colour's own hue and chroma; the colour is its key colour.
  static TonalPalette fromInt(Argb argb);
  // Its key colour is the colour of that hue that reaches the chroma at the tone nearest to 50.
  static TonalPalette fromHueAndChroma(double hue, double chroma);

  Argb tone(double tone) const;
  Hct getHct(double tone) const { return Hct(this->tone(tone)); }
  double hue() const { return hue_; }
  double chroma() const { return chroma_; }
  const Hct& keyColor() const { return keyColor_; }

 private:
  TonalPalette(double hue, double chroma, Hct keyColor) : hue_(hue), chroma_(chroma), keyColor_(keyColor) {}

  double hue_;
  double chroma_;
  Hct keyColor_;
};

}  // namespace zunt::toolkit
