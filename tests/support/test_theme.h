// A stand-in theme for widget tests: fixed light and dark palettes (Material's baseline purple)
// under the colour names the real theme defines, the type scale in Roboto, and the toolkit's
// component style sheet, applied to the default screen as one provider.
#pragma once

#include <string>

namespace zunt::testing {

enum class Brightness { light, dark };

// The @define-color lines and type-scale classes of the palette.
std::string testThemeCss(Brightness brightness);

// Applies palette, type scale and components to the default screen, replacing what an earlier call
// applied. GTK must be initialised.
void applyTestTheme(Brightness brightness);

// The palette's colour of a role ("primary", "on_surface"...) as "#rrggbb"; throws on an unknown role.
std::string testColor(Brightness brightness, const std::string& role);

}  // namespace zunt::testing
