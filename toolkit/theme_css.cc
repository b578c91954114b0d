/*
 * Builds the stylesheet by appending text to one string, with no state kept between calls.
 * buildCss puts the colour definitions first, and the base rules after them name colours only as
 * @role, so the same rules serve each scheme. The component CSS goes last, where it wins over base
 * rules of equal specificity. Each rule takes its sizes and widths straight from the type table or
 * the theme.
 */
#include "toolkit/theme_css.h"

#include <cstdio>

namespace zunt::toolkit {
namespace {

// Sizes in GTK's logical pixels, which are the design's density-independent pixels at scale 1.
constexpr std::array<TypeStyle, 15> kTypeScale = {{
    {"display-large", 57, 400, -0.25},
    {"display-medium", 45, 400, 0},
    {"display-small", 36, 400, 0},
    {"headline-large", 32, 400, 0},
    {"headline-medium", 28, 400, 0},
    {"headline-small", 24, 400, 0},
    {"title-large", 22, 400, 0},
    {"title-medium", 16, 500, 0.15},
    {"title-small", 14, 500, 0.1},
    {"body-large", 16, 400, 0.5},
    {"body-medium", 14, 400, 0.25},
    {"body-small", 12, 400, 0.4},
    {"label-large", 14, 500, 0.1},
    {"label-medium", 12, 500, 0.5},
    {"label-small", 11, 500, 0.5},
}};

// "%g" drops trailing zeros, so 57 becomes "57" and -0.25 stays "-0.25"; longer fractions are cut
// to six significant digits.
std::string number(double value) {
  char out[32];
  std::snprintf(out, sizeof out, "%g", value);
  return out;
}

// Finds the role by comparing member pointers, so the theme can hold a role and the CSS can still
// refer to it by name.
std::string_view roleName(Argb ColorScheme::*field) {
  for (const auto& role : colorRoles()) {
    if (role.field == field) return role.name;
  }
  // A field that is not in the role table falls back to a name the rules already use.
  return "surface";
}

void appendTypeScale(std::string& css, const std::string& family) {
  for (const auto& style : kTypeScale) {
    css += ".";
    css += style.className;
    css += " { font-family: \"" + family + "\"; font-size: " + number(style.size) +
           "px; font-weight: " + std::to_string(style.weight) + "; letter-spacing: " + number(style.letterSpacing) +
           "px; }\n";
  }
}

void appendBase(std::string& css, const Theme& theme) {
  // Index 10 is body-medium (14 px, spacing 0.25); reordering the table would change the text of
  // all windows.
  const auto& body = kTypeScale[10];
  // Windows carry the surface and the body text every label inherits.
  css += "window, window.background { background-color: @surface; color: @on_surface; font-family: \"" +
         theme.fontFamily + "\"; font-size: " + number(body.size) + "px; letter-spacing: " +
         number(body.letterSpacing) + "px; }\n";

  const std::string topBar = "@" + std::string(roleName(theme.topBarBackground));
  css += ".m3-top-bar { background-color: " + topBar + "; box-shadow: none; }\n";
  // Two classes outrank the plain bar rule while "scrolled-under" is set; mix() then moves the
  // background 11% of the way to the tint.
  if (theme.topBarRaisedUnderScroll) {
    css += ".m3-top-bar.scrolled-under { background-color: mix(" + topBar +
           ", @surface_tint, 0.11); box-shadow: 0 1px 3px alpha(@shadow, 0.3); }\n";
  }

  const std::string width = std::to_string(theme.inputBorderWidth) + "px";
  if (theme.inputBorder == InputBorder::outlined) {
    // A thicker focused line is drawn inside, so focusing moves no text.
    css += "entry { background-color: transparent; background-image: none; box-shadow: none; border: " + width +
           " solid @outline; border-radius: " + std::to_string(theme.inputBorderRadius) + "px; color: @on_surface; }\n";
    css += "entry:hover { border-color: @on_surface; }\n";
    // Hover, focus and error rules have equal specificity, so their order decides: focus beats
    // hover, and error beats both.
    css += "entry:focus { border-color: @primary; box-shadow: inset 0 0 0 " + width + " @primary; }\n";
    css += "entry.error { border-color: @error; }\n";
    // Only the inner line needs restating here, since entry.error already overrides the focused
    // border colour.
    css += "entry.error:focus { box-shadow: inset 0 0 0 " + width + " @error; }\n";
    css += "entry:disabled { border-color: alpha(@on_surface, 0.12); color: alpha(@on_surface, 0.38); }\n";
  } else {
    // The bottom border must follow "border: none", which would otherwise reset it. The radius
    // rounds just the top corners.
    css += "entry { background-color: @surface_container_highest; background-image: none; box-shadow: none; border: none; "
           "border-bottom: " + width + " solid @on_surface_variant; border-radius: " +
           std::to_string(theme.inputBorderRadius) + "px " + std::to_string(theme.inputBorderRadius) +
           "px 0 0; color: @on_surface; }\n";
    css += "entry:focus { border-bottom-color: @primary; }\n";
    css += "entry.error { border-bottom-color: @error; }\n";
  }
}

}  // namespace

const std::array<TypeStyle, 15>& typeScale() { return kTypeScale; }

std::string cssColor(Argb argb) {
  char out[40];
  // The top byte is alpha: 0xFF336699 gives "#336699", while 0x80336699 has alpha 128 and gives
  // "rgba(51,102,153,0.501961)".
  const unsigned alpha = argb >> 24;
  if (alpha == 255) {
    std::snprintf(out, sizeof out, "#%06X", argb & 0xFFFFFFu);
  } else {
    std::snprintf(out, sizeof out, "rgba(%u,%u,%u,%s)", (argb >> 16) & 255, (argb >> 8) & 255, argb & 255,
                  number(alpha / 255.0).c_str());
  }
  return out;
}

std::string colorDefinitions(const ColorScheme& colors) {
  std::string css;
  // 48 bytes per role is an estimate that saves reallocations; longer lines still fit, as the
  // string grows.
  css.reserve(colorRoles().size() * 48);
  for (const auto& role : colorRoles()) {
    css += "@define-color ";
    css += role.name;
    css += " ";
    css += cssColor(colors.*role.field);
    css += ";\n";
  }
  return css;
}

std::string buildCss(const Theme& theme, std::string_view componentCss) {
  std::string css = colorDefinitions(theme.colors);
  appendTypeScale(css, theme.fontFamily);
  appendBase(css, theme);
  css += componentCss;
  return css;
}

}  // namespace zunt::toolkit
