// The CSS of the toolkit's components: classes, sizes, paddings, radii and state layers in the
// Material 3 look. It names colours only by the theme's roles (@primary, @on_surface,
// @surface_container_high...) and sets type only through the type-scale classes (.label-large...),
// so the theme's provider, which defines both, completes it.
#pragma once

#include <string>

namespace zunt::toolkit {

const std::string& componentStyleSheet();

}  // namespace zunt::toolkit
