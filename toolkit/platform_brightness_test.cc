// The desktop's dark-style preference, read from its settings (an in-memory GSettings backend in
// tests) and GTK's own hints.
#include "toolkit/platform_brightness.h"

#include <gtest/gtest.h>

#include "tests/support/loop.h"

namespace zunt::toolkit {
namespace {

using testing::runLoopUntil;

// Calls the static rule with plain values, so these cases run without a display or installed
// schemas.
TEST(PlatformBrightnessRule, DesktopColorSchemeFirstThenGtkHints) {
  struct Case {
    const char* name;
    const char* colorScheme;
    bool preferDark;
    const char* themeName;
    Brightness expected;
  };
  const Case cases[] = {
      {"dark asked", "prefer-dark", false, "Adwaita", Brightness::dark},
      {"light asked over dark hints", "prefer-light", true, "Adwaita-dark", Brightness::light},
      {"no preference, dark variant asked", "default", true, "Adwaita", Brightness::dark},
      {"no preference, dark theme", "default", false, "Adwaita-dark", Brightness::dark},
      {"no preference, colon form", "default", false, "Yaru:DARK", Brightness::dark},
      {"no preference, light theme", "default", false, "Adwaita", Brightness::light},
      {"no setting at all", nullptr, false, nullptr, Brightness::light},
      {"a name that only contains dark", nullptr, false, "Darkling", Brightness::light},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure message, since all rows share one EXPECT line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlatformBrightness::resolve(c.colorScheme, c.preferDark, c.themeName), c.expected);
  }
}

class PlatformBrightnessTest : public ::testing::Test {
 protected:
  // Runs once, before any test creates a GSettings object: the backend is picked from the
  // environment when GSettings first needs it, so setting the variable later would have no effect.
  static void SetUpTestSuite() {
    // Never the developer's own desktop settings.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    // Unlike gtk_init, this returns false without a display instead of ending the process, which
    // lets SetUp skip.
    display_ = gtk_init_check(nullptr, nullptr);
  }
  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no X display";
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    // g_settings_new aborts the whole test program on a missing schema, so the lookup has to come
    // first and turn that case into a skip.
    if (schema == nullptr) GTEST_SKIP() << "desktop schemas not installed";
    g_settings_schema_unref(schema);
    desktop_ = g_settings_new("org.gnome.desktop.interface");
  }
  void TearDown() override {
    // TearDown also runs after SetUp has skipped, and desktop_ is still null then.
    if (desktop_ != nullptr) {
      // The in-memory backend lives as long as the process, so a value left here would reach the
      // next test. The same goes for the GTK hint reset below.
      g_settings_reset(desktop_, "color-scheme");
      g_object_unref(desktop_);
    }
    gtk_settings_reset_property(gtk_settings_get_default(), "gtk-application-prefer-dark-theme");
    testing::drainLoop();
  }

  static inline bool display_ = false;
  GSettings* desktop_ = nullptr;
};

// Walks one object through dark, light, dark, light. Each step relies on the settings left by the
// one before, so the order matters, and the expected length of `heard` grows by one per real
// change.
TEST_F(PlatformBrightnessTest, FollowsTheDesktopAndSignalsEachChange) {
  PlatformBrightness platform;
  std::vector<Brightness> heard;
  platform.addListener([&](Brightness b) { heard.push_back(b); });
  // Starts from the key's default and no dark hint; a dark desktop theme name would make this
  // fail.
  EXPECT_EQ(platform.current(), Brightness::light);

  g_settings_set_string(desktop_, "color-scheme", "prefer-dark");
  // ASSERT rather than EXPECT: going on without the entry would index past the end of `heard`.
  ASSERT_TRUE(runLoopUntil([&] { return heard.size() == 1; }));
  EXPECT_EQ(heard[0], Brightness::dark);
  EXPECT_EQ(platform.current(), Brightness::dark);

  g_settings_set_string(desktop_, "color-scheme", "default");
  ASSERT_TRUE(runLoopUntil([&] { return heard.size() == 2; }));
  // With "default" the rule falls through to GTK's hints, which are still off here, so the answer
  // returns to light.
  EXPECT_EQ(heard[1], Brightness::light);

  // GTK's hint counts while the desktop states no preference.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  ASSERT_TRUE(runLoopUntil([&] { return heard.size() == 3; }));
  EXPECT_EQ(heard[2], Brightness::dark);

  // An explicit light preference wins over the hint.
  g_settings_set_string(desktop_, "color-scheme", "prefer-light");
  ASSERT_TRUE(runLoopUntil([&] { return heard.size() == 4; }));
  EXPECT_EQ(heard[3], Brightness::light);

  // A change that does not change the answer says nothing.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  // There is no event to wait for when none is expected, so pending work is run and the count
  // checked afterwards. "prefer-light" decides before the hint is looked at, so update finds light
  // again and returns early.
  testing::drainLoop();
  EXPECT_EQ(heard.size(), 4u);
}

}  // namespace
}  // namespace zunt::toolkit
