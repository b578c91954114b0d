/*
 * Builds the CSS that widget tests draw with and puts it on the default screen. Colour definitions
 * and type classes are generated from constant tables, the toolkit's component sheet is appended,
 * and the whole is loaded as one provider. A static keeps that provider between calls, so a test
 * can switch from light to dark and the old rules leave first. Colour lookups read the same
 * palettes, so an expected colour and the defined one come from one value.
 */
#include "tests/support/test_theme.h"

#include <gdkmm/screen.h>
#include <gtkmm/cssprovider.h>
#include <gtest/gtest.h>
#include <gtkmm/stylecontext.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "toolkit/style_sheet.h"

namespace zunt::testing {

namespace {

using Palette = std::vector<std::pair<const char*, const char*>>;

// Material's baseline scheme (seed #6750A4), 2021 roles.
const Palette& palette(Brightness brightness) {
  // Both tables hold the same role names, so a colour name that resolves in light also resolves in
  // dark; a role added to one belongs in the other too. The references handed out stay valid, as
  // the tables are static.
  static const Palette light = {
      {"primary", "#6750a4"}, {"on_primary", "#ffffff"}, {"primary_container", "#eaddff"},
      {"on_primary_container", "#21005d"}, {"secondary", "#625b71"}, {"on_secondary", "#ffffff"},
      {"secondary_container", "#e8def8"}, {"on_secondary_container", "#1d192b"}, {"tertiary", "#7d5260"},
      {"on_tertiary", "#ffffff"}, {"tertiary_container", "#ffd8e4"}, {"on_tertiary_container", "#31111d"},
      {"error", "#b3261e"}, {"on_error", "#ffffff"}, {"error_container", "#f9dedc"},
      {"on_error_container", "#410e0b"}, {"surface", "#fef7ff"}, {"on_surface", "#1d1b20"},
      {"surface_variant", "#e7e0ec"}, {"on_surface_variant", "#49454f"}, {"surface_container_lowest", "#ffffff"},
      {"surface_container_low", "#f7f2fa"}, {"surface_container", "#f3edf7"}, {"surface_container_high", "#ece6f0"},
      {"surface_container_highest", "#e6e0e9"}, {"outline", "#79747e"}, {"outline_variant", "#cac4d0"},
      {"inverse_surface", "#322f35"}, {"inverse_on_surface", "#f5eff7"}, {"inverse_primary", "#d0bcff"},
      {"shadow", "#000000"}, {"scrim", "#000000"},
  };
  static const Palette dark = {
      {"primary", "#d0bcff"}, {"on_primary", "#381e72"}, {"primary_container", "#4f378b"},
      {"on_primary_container", "#eaddff"}, {"secondary", "#ccc2dc"}, {"on_secondary", "#332d41"},
      {"secondary_container", "#4a4458"}, {"on_secondary_container", "#e8def8"}, {"tertiary", "#efb8c8"},
      {"on_tertiary", "#492532"}, {"tertiary_container", "#633b48"}, {"on_tertiary_container", "#ffd8e4"},
      {"error", "#f2b8b5"}, {"on_error", "#601410"}, {"error_container", "#8c1d18"},
      {"on_error_container", "#f9dedc"}, {"surface", "#141218"}, {"on_surface", "#e6e0e9"},
      {"surface_variant", "#49454f"}, {"on_surface_variant", "#cac4d0"}, {"surface_container_lowest", "#0f0d13"},
      {"surface_container_low", "#1d1b20"}, {"surface_container", "#211f26"}, {"surface_container_high", "#2b2930"},
      {"surface_container_highest", "#36343b"}, {"outline", "#938f99"}, {"outline_variant", "#49454f"},
      {"inverse_surface", "#e6e0e9"}, {"inverse_on_surface", "#322f35"}, {"inverse_primary", "#6750a4"},
      {"shadow", "#000000"}, {"scrim", "#000000"},
  };
  return brightness == Brightness::light ? light : dark;
}

// Material's type scale: class, size (px), weight, letter spacing (px).
struct TypeStyle {
  const char* name;
  int size;
  int weight;
  double tracking;
};
// The names become CSS class names as they stand, so a widget picks a style by adding, say,
// "title-small".
constexpr TypeStyle kTypeScale[] = {
    {"display-large", 57, 400, -0.25}, {"display-medium", 45, 400, 0},   {"display-small", 36, 400, 0},
    {"headline-large", 32, 400, 0},    {"headline-medium", 28, 400, 0},  {"headline-small", 24, 400, 0},
    {"title-large", 22, 400, 0},       {"title-medium", 16, 500, 0.15},  {"title-small", 14, 500, 0.1},
    {"body-large", 16, 400, 0.5},      {"body-medium", 14, 400, 0.25},   {"body-small", 12, 400, 0.4},
    {"label-large", 14, 500, 0.1},     {"label-medium", 12, 500, 0.5},   {"label-small", 11, 500, 0.5},
};

// Empty until the first theme is applied; returned by reference so that the caller can replace it.
Glib::RefPtr<Gtk::CssProvider>& applied() {
  static Glib::RefPtr<Gtk::CssProvider> provider;
  return provider;
}

}  // namespace

std::string testThemeCss(Brightness brightness) {
  std::string css;
  for (const auto& [name, value] : palette(brightness)) css += std::string("@define-color ") + name + " " + value + ";\n";
  for (const auto& t : kTypeScale) {
    // For "body-medium" this gives 14px, weight 400 and a letter spacing of 0.250000px, since
    // to_string writes six decimals.
    css += std::string(".") + t.name + " { font-family: Roboto; font-size: " + std::to_string(t.size) +
           "px; font-weight: " + std::to_string(t.weight) + "; letter-spacing: " + std::to_string(t.tracking) + "px; }\n";
  }
  return css;
}

void applyTestTheme(Brightness brightness) {
  auto screen = Gdk::Screen::get_default();
  // Without this removal the providers of successive calls would pile up on the screen at equal
  // priority.
  if (applied()) Gtk::StyleContext::remove_provider_for_screen(screen, applied());
  // The error handler has to be connected before the load, which is when parsing errors are
  // emitted.
  auto provider = Gtk::CssProvider::create();
  // A rule GTK cannot read is a broken look: fail the test that applied it.
  provider->signal_parsing_error().connect([](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
    // GTK counts lines from zero. The number refers to the joined text, palette and type classes
    // first, not to the component sheet alone.
    ADD_FAILURE() << "CSS line " << section->get_start_line() + 1 << ": " << error.what();
  });
  provider->load_from_data(testThemeCss(brightness) + toolkit::componentStyleSheet());
  Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  applied() = provider;
}

std::string testColor(Brightness brightness, const std::string& role) {
  // In light, "primary" gives #6750a4, in dark #d0bcff.
  for (const auto& [name, value] : palette(brightness))
    if (role == name) return value;
  throw std::invalid_argument("no colour role " + role);
}

}  // namespace zunt::testing
