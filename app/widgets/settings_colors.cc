/*
 * Softens a scheme colour for the settings pages by going from ARGB to HSL and back with the
 * saturation scaled. The two public colour functions choose a role by brightness and pass it to
 * scaleSaturation, which carries the alpha byte past the conversion. No state is kept, so the
 * calls need no order.
 */
#include "widgets/settings_colors.h"

#include <algorithm>
#include <cmath>

namespace zunt::widgets {

namespace {

struct Hsl {
  double h, s, l;  // h in degrees, s and l in 0..1
};

Hsl toHsl(double r, double g, double b) {
  const double hi = std::max({r, g, b});
  const double lo = std::min({r, g, b});
  const double l = (hi + lo) / 2;
  const double delta = hi - lo;
  // A grey has no hue, and leaving here also keeps black and white from the division below, whose
  // divisor is 0 at l = 0 and l = 1.
  if (delta == 0) return {0, 0, l};
  const double s = delta / (1 - std::abs(2 * l - 1));
  double h;
  if (hi == r) {
    h = 60 * std::fmod((g - b) / delta, 6);
  } else if (hi == g) {
    h = 60 * ((b - r) / delta + 2);
  } else {
    h = 60 * ((r - g) / delta + 4);
  }
  // Red highest with blue above green gives a negative angle: r = 1, g = 0, b = 0.5 yields -30,
  // which becomes 330.
  if (h < 0) h += 360;
  return {h, std::min(s, 1.0), l};
}

toolkit::Argb fromHsl(std::uint32_t alpha, Hsl c) {
  const double chroma = (1 - std::abs(2 * c.l - 1)) * c.s;
  const double hp = c.h / 60;
  const double x = chroma * (1 - std::abs(std::fmod(hp, 2) - 1));
  double r = 0, g = 0, b = 0;
  if (hp < 1) {
    r = chroma, g = x;
  } else if (hp < 2) {
    r = x, g = chroma;
  } else if (hp < 3) {
    g = chroma, b = x;
  } else if (hp < 4) {
    g = x, b = chroma;
  } else if (hp < 5) {
    r = x, b = chroma;
  } else {
    r = chroma, b = x;
  }
  const double m = c.l - chroma / 2;
  const auto channel = [m](double v) {
    return static_cast<std::uint32_t>(std::clamp(std::lround((v + m) * 255), 0L, 255L));
  };
  return (alpha << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

}  // namespace

toolkit::Argb scaleSaturation(toolkit::Argb color, double factor) {
  const double r = ((color >> 16) & 0xFF) / 255.0;
  const double g = ((color >> 8) & 0xFF) / 255.0;
  const double b = (color & 0xFF) / 255.0;
  Hsl hsl = toHsl(r, g, b);
  hsl.s = std::clamp(hsl.s * factor, 0.0, 1.0);
  return fromHsl(color >> 24, hsl);
}

toolkit::Argb settingsBackground(const toolkit::ColorScheme& scheme) {
  const bool dark = scheme.brightness == toolkit::Brightness::dark;
  return scaleSaturation(dark ? scheme.surface : scheme.surfaceContainer, 0.2);
}

toolkit::Argb settingsCardColor(const toolkit::ColorScheme& scheme) {
  const bool dark = scheme.brightness == toolkit::Brightness::dark;
  return scaleSaturation(dark ? scheme.surfaceContainer : scheme.surfaceContainerLowest, 0.4);
}

}  // namespace zunt::widgets
