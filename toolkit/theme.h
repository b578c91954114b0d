// A theme: everything that decides the look of the screens for one brightness. The application
// builds it (colours from its accent, its own overrides) and the toolkit turns it into one
// stylesheet (theme_css.h) applied to the screen (screen_theme.h).
#pragma once

#include <chrono>
#include <string>

#include "toolkit/color/color_scheme.h"

namespace zunt::toolkit {

enum class PageTransition {
  // The toolkit's standard page change.
  standard,
  // The new page is shown at once.
  none,
};

enum class InputBorder { outlined, underlined };

enum class VisualDensity { standard, comfortable, compact };

struct Theme {
  static constexpr std::chrono::milliseconds kStandardPageTransition{300};

  // The colour roles; their brightness is the theme's.
  ColorScheme colors;

  // Motion reduced: no page transitions and no animations of the toolkit or the desktop toolkit.
  bool reduceMotion = false;
  PageTransition pageTransition = PageTransition::standard;

  // Top bars: the role of their background, and whether they take a tinted, raised look while
  // content scrolls under them (the top bar marks itself "scrolled-under" then).
  Argb ColorScheme::*topBarBackground = &ColorScheme::surface;
  bool topBarRaisedUnderScroll = true;

  // Text fields: the border they have when nothing else is asked.
  InputBorder inputBorder = InputBorder::underlined;
  int inputBorderWidth = 1;
  int inputBorderRadius = 4;

  VisualDensity density = VisualDensity::standard;

  // The interface face; the runner's font configuration provides it.
  std::string fontFamily = "Roboto";

  // The toolkit's own defaults around a colour scheme.
  static Theme standard(const ColorScheme& colors) {
    Theme theme;
    theme.colors = colors;
    return theme;
  }

  Brightness brightness() const { return colors.brightness; }
  std::chrono::milliseconds pageTransitionDuration() const {
    return pageTransition == PageTransition::none ? std::chrono::milliseconds{0} : kStandardPageTransition;
  }
};

}  // namespace zunt::toolkit
