// The port against reference schemes from the published implementation (tests/data/color:
// its generator names the pinned version). The seeds are the client's accents.
#include "toolkit/color/color_scheme.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "toolkit/color/hct.h"

namespace zunt::toolkit {
namespace {

boost::json::value loadReference() {
  std::ifstream in(std::string(ZUNT_TESTDATA_DIR) + "/schemes.json");
  // Throwing fails the calling test with a clear reason, instead of a parse error on empty text.
  if (!in) throw std::runtime_error("missing reference schemes");
  std::stringstream text;
  text << in.rdbuf();
  return boost::json::parse(text.str());
}

Argb parseHex(std::string_view text) {
  // Skips the leading `#` and adds full alpha: "#1565C0" becomes 0xFF1565C0. An empty string makes
  // substr throw.
  return 0xFF000000u | static_cast<Argb>(std::stoul(std::string(text.substr(1)), nullptr, 16));
}

std::string hex(Argb argb) {
  // Exactly room for `#`, six digits and the terminator. Masking off the alpha keeps it to six
  // digits, and means that comparisons made through this text ignore alpha.
  char out[8];
  std::snprintf(out, sizeof out, "#%06X", argb & 0xFFFFFFu);
  return out;
}

TEST(ColorScheme, SeedsHaveTheReferenceHueChromaAndTone) {
  const auto reference = loadReference();
  for (const auto& seed : reference.at("seeds").as_array()) {
    SCOPED_TRACE(std::string(seed.at("accent").as_string()));
    const Hct hct(parseHex(seed.at("seed").as_string()));
    EXPECT_NEAR(hct.hue(), seed.at("hue").to_number<double>(), 1e-9);
    EXPECT_NEAR(hct.chroma(), seed.at("chroma").to_number<double>(), 1e-9);
    EXPECT_NEAR(hct.tone(), seed.at("tone").to_number<double>(), 1e-9);
  }
}

TEST(ColorScheme, EveryRoleMatchesTheReference) {
  const auto reference = loadReference();
  const auto& schemes = reference.at("schemes").as_array();
  // Guards the loop below, which would pass without checking anything if the list were empty.
  ASSERT_EQ(schemes.size(), 24u);  // six accents, two variants, two brightnesses
  for (const auto& entry : schemes) {
    const auto& e = entry.as_object();
    const std::string label = std::string(e.at("accent").as_string()) + " " + std::string(e.at("variant").as_string()) +
                              " " + std::string(e.at("brightness").as_string());
    SCOPED_TRACE(label);
    // Any variant name other than "fidelity" is read as tonalSpot, so a further variant in the
    // reference data needs its own case here.
    const auto variant = e.at("variant") == "fidelity" ? SchemeVariant::fidelity : SchemeVariant::tonalSpot;
    const auto brightness = e.at("brightness") == "dark" ? Brightness::dark : Brightness::light;
    const ColorScheme scheme = schemeFromSeed(parseHex(e.at("seed").as_string()), brightness, variant);
    const auto& colors = e.at("colors").as_object();
    // Equal counts, together with finding each role by its unique name below, show that the
    // reference has no colour the table lacks.
    ASSERT_EQ(colors.size(), colorRoles().size());
    for (const auto& role : colorRoles()) {
      // if_contains gives null for an absent key, and the assertion stops the test before the
      // pointer is used.
      const auto* expected = colors.if_contains(role.name);
      ASSERT_NE(expected, nullptr) << role.name;
      EXPECT_EQ(hex(scheme.*role.field), std::string(expected->as_string())) << role.name;
    }
  }
}

TEST(ColorScheme, RoleNamesAreUniqueSnakeCase) {
  std::set<std::string_view> names;
  for (const auto& role : colorRoles()) {
    EXPECT_TRUE(names.insert(role.name).second) << role.name;
    EXPECT_EQ(role.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos) << role.name;
  }
}

TEST(ColorScheme, JavaScriptRoundingOfHalves) {
  struct Case { double in, out; };
  // Halves go up, toward positive infinity: −1.5 becomes −1, where std::round gives −2. The value
  // just below 0.5 catches an implementation that adds 0.5 and floors, since that sum rounds to
  // 1.0 in a double.
  const Case cases[] = {{-0.5, 0}, {-1.5, -1}, {-2.5, -2}, {0.5, 1}, {2.5, 3}, {0.49999999999999994, 0}, {-0.51, -1}};
  for (const auto& c : cases) EXPECT_EQ(jsRound(c.in), c.out) << c.in;
}

TEST(ColorScheme, MixingGoesChannelByChannel) {
  // Green goes from 101 to 154.9, so 155 (0x9B); blue from 192 to 214.05, so 214 (0xD6). Alpha is
  // 255 at both ends and stays there.
  EXPECT_EQ(mixColors(0xFF1565C0, 0xFFFFFFFF, 0.35), 0xFF679BD6u);
  EXPECT_EQ(mixColors(0xFF000000, 0xFFFFFFFF, 0.0), 0xFF000000u);
  EXPECT_EQ(mixColors(0xFF000000, 0xFFFFFFFF, 1.0), 0xFFFFFFFFu);
  const ColorScheme light = schemeFromSeed(0xFF1565C0, Brightness::light, SchemeVariant::fidelity);
  const ColorScheme dark = schemeFromSeed(0xFF1565C0, Brightness::dark, SchemeVariant::fidelity);
  // The comparison covers `brightness` as well as the colours, so these two lines also check that
  // each end keeps its own.
  EXPECT_EQ(mixSchemes(light, dark, 0.0), light);
  EXPECT_EQ(mixSchemes(light, dark, 1.0), dark);
}

}  // namespace
}  // namespace zunt::toolkit
