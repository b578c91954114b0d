#include "toolkit/style_sheet.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace zunt::toolkit {
namespace {

// The sheet is completed by the theme's provider: it may use only the colour roles that provider
// defines, and leave faces and sizes of text to its type-scale classes.
TEST(ComponentStyleSheet, UsesOnlyTheThemesNamedColours) {
  const std::set<std::string> roles = {
      "primary", "on_primary", "primary_container", "on_primary_container",
      "secondary", "on_secondary", "secondary_container", "on_secondary_container",
      "tertiary", "on_tertiary", "tertiary_container", "on_tertiary_container",
      "error", "on_error", "error_container", "on_error_container",
      "surface", "on_surface", "surface_variant", "on_surface_variant",
      "surface_container_lowest", "surface_container_low", "surface_container", "surface_container_high",
      "surface_container_highest", "outline", "outline_variant", "inverse_surface", "inverse_on_surface",
      "inverse_primary", "shadow", "scrim",
  };
  const std::string& css = componentStyleSheet();
  const std::regex named("@([A-Za-z0-9_-]+)");
  int uses = 0;
  for (auto it = std::sregex_iterator(css.begin(), css.end(), named); it != std::sregex_iterator(); ++it, ++uses)
    EXPECT_TRUE(roles.count((*it)[1].str()) == 1) << "@" << (*it)[1].str() << " is not a colour the theme defines";
  EXPECT_GT(uses, 50);
  EXPECT_EQ(css.find("@define-color"), std::string::npos);
  // No literal colours and no text faces or sizes of its own.
  for (const char* banned : {"#", "rgb(", "rgba(", "font-family", "font-size", "font:"})
    EXPECT_EQ(css.find(banned), std::string::npos) << banned;
}

}  // namespace
}  // namespace zunt::toolkit
