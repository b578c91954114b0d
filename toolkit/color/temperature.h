// Warm and cool colours, after the colour-harmony literature (Ou; Albers), and the two helpers the
// fidelity scheme builds its tertiary colour with.
#pragma once

#include "toolkit/color/hct.h"

namespace zunt::toolkit {

// Warm above 0, cool below; from about -0.5 to 3.
double rawTemperature(const Hct& color);

// The colour of the same chroma and tone whose temperature mirrors this one's between the
// coldest and the warmest colour of that chroma and tone.
Hct temperatureComplement(const Hct& input);

// Dark yellow-greens read as bile: such a colour is lightened to tone 70, others pass unchanged.
bool isDisliked(const Hct& color);
Hct fixIfDisliked(const Hct& color);

}  // namespace zunt::toolkit
