// HCT: hue and chroma of CAM16 with the tone (L*) of L*a*b*. Tones fix contrast: two colours
// whose tones differ by 40 contrast 3:1, by 50 contrast 4.5:1, whatever their hues.
#pragma once

#include "toolkit/color/color_utils.h"

namespace zunt::toolkit {

class Hct {
 public:
  // The colour of that hue, chroma and tone; chroma is lowered to the most the gamut allows.
  static Hct from(double hue, double chroma, double tone);
  explicit Hct(Argb argb);

  double hue() const { return hue_; }
  double chroma() const { return chroma_; }
  double tone() const { return tone_; }
  Argb toInt() const { return argb_; }

 private:
  Argb argb_;
  double hue_;
  double chroma_;
  double tone_;
};

}  // namespace zunt::toolkit
