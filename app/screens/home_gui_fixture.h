// The chat list's widget tests: a state signed in as user 1 in French, the application's theme in
// either brightness, and a window to show a widget in.
#pragma once

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "api/models/app_language.h"
#include "tests/state/store_fixture.h"
#include "tests/support/gui.h"
#include "toolkit/icon.h"
#include "toolkit/screen_theme.h"
#include "widgets/theme.h"

namespace zunt::screens::testing {

class HomeGuiTest : public state::testing::StoreTest {
 protected:
  // False when there is no display (the test is skipped).
  bool start() {
    if (!zunt::testing::initGtk()) return false;
    toolkit::setIconThemeDirectory(ZUNT_BUNDLE_ASSETS "/icons");
    theme = std::make_unique<toolkit::ScreenTheme>();
    api::setAppLanguage("fr");
    signedInState(1);
    return true;
  }
  void TearDown() override {
    if (window) window->remove();
    window.reset();
    theme.reset();
  }
  void useTheme(toolkit::Brightness brightness) {
    widgets::applyTheme(*theme, widgets::buildTheme(brightness, state::AccentColor::blue, false));
    shade = brightness == toolkit::Brightness::dark ? "dark" : "light";
  }
  void showWidget(Gtk::Widget& child, int width, int height) {
    window = std::make_unique<Gtk::Window>();
    zunt::testing::showInWindow(*window, child, width, height);
  }

  std::unique_ptr<toolkit::ScreenTheme> theme;
  std::unique_ptr<Gtk::Window> window;
  std::string shade = "light";
};

}  // namespace zunt::screens::testing
