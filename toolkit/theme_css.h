// A theme as one GTK stylesheet: a named colour for every colour role ("@primary",
// "@on_surface_variant", ...: the role names of color_scheme.h), the classes of the type scale
// (".display-large" ... ".label-small"), the base look of windows, top bars and text fields, then
// the components' stylesheet, which refers to the roles by those names.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/theme.h"

namespace zunt::toolkit {

// One step of the type scale: a class name and its face settings (sizes in pixels).
struct TypeStyle {
  std::string_view className;
  double size;
  int weight;
  double letterSpacing;
};
const std::array<TypeStyle, 15>& typeScale();

// "#RRGGBB" for an opaque colour, "rgba(r,g,b,a)" otherwise.
std::string cssColor(Argb argb);

// Only the named colours of a scheme; enough to restyle every role while the rest stays.
std::string colorDefinitions(const ColorScheme& colors);

std::string buildCss(const Theme& theme, std::string_view componentCss);

}  // namespace zunt::toolkit
