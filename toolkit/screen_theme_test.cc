// The theme on a real screen under Xvfb: what windows draw after a theme is applied, how a change
// glides, and what reduce motion turns off.
#include "toolkit/screen_theme.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "tests/support/loop.h"
#include "toolkit/theme_css.h"

namespace zunt::toolkit {
namespace {

using testing::runLoopUntil;

// Seeds from which whole schemes are derived; the tests compare pixels with the scheme's roles,
// not with these values.
constexpr Argb kBlue = 0xFF1565C0;
constexpr Argb kRed = 0xFFC62828;

Theme themeOf(Argb seed, Brightness brightness, bool reduceMotion = false) {
  Theme theme = Theme::standard(schemeFromSeed(seed, brightness, SchemeVariant::fidelity));
  theme.reduceMotion = reduceMotion;
  return theme;
}

// The colour the X server shows at a point of a window.
Argb pixelAt(GtkWidget* window, int x, int y) {
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gtk_widget_get_window(window), x, y, 1, 1);
  // Zero has no alpha, so it equals no opaque theme colour, and a loop waiting for one simply
  // tries again.
  if (pixbuf == nullptr) return 0;
  const guchar* p = gdk_pixbuf_read_pixels(pixbuf);
  const Argb argb = argbFromRgb(p[0], p[1], p[2]);
  g_object_unref(pixbuf);
  return argb;
}

// Allows each of red, green and blue to be off by one, and ignores alpha: 0xFF101010 is near
// 0xFF111110 but not 0xFF121010.
bool near(Argb a, Argb b) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)) > 1) return false;
  }
  return true;
}

// Reads the setting itself rather than asking ScreenTheme, so the tests see what every widget in
// the process sees.
bool animationsEnabled() {
  gboolean enabled = TRUE;
  g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &enabled, nullptr);
  return enabled != FALSE;
}

class ScreenThemeTest : public ::testing::Test {
 protected:
  // gtk_init_check() returns false without a display, where gtk_init() would end the process;
  // SetUp() can then skip each test.
  static void SetUpTestSuite() { display_ = gtk_init_check(nullptr, nullptr); }

  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no X display";
  }

  void TearDown() override {
    for (GtkWidget* window : windows_) gtk_widget_destroy(window);
    // Lets the events left by the destroyed windows run out before the next test starts.
    testing::drainLoop();
  }

  // A plain window showing nothing but its background, mapped and drawn.
  GtkWidget* showWindow() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 120, 80);
    // Pixels are read back from the shared display: away from the top-left corner, where the
    // other tests' windows open.
    gtk_window_move(GTK_WINDOW(window), 1100, 900);
    gtk_widget_show_all(window);
    windows_.push_back(window);
    // Waits for the mapping only. A test that needs drawn pixels polls pixelAt() afterwards.
    runLoopUntil([&] { return gtk_widget_get_mapped(window); });
    return window;
  }

  static inline bool display_ = false;
  std::vector<GtkWidget*> windows_;
};

TEST_F(ScreenThemeTest, StylesheetIsReadWithoutErrorsAndNamesEveryRole) {
  // Counts from before the theme is loaded, because a stylesheet GTK cannot read shows up as a
  // logged warning.
  testing::ExpectWarnings warnings;
  ScreenTheme screen;
  Theme theme = themeOf(kBlue, Brightness::dark);
  theme.inputBorder = InputBorder::outlined;
  screen.apply(theme, ".tonal-button { background-color: @secondary_container; color: @on_secondary_container; }");
  EXPECT_EQ(warnings.count(), 0) << warnings.last();
  // Walks the role table itself, so a role added there is checked without a change here. The
  // member pointer in each entry picks the colour the stylesheet must carry under that name.
  for (const auto& role : colorRoles()) {
    EXPECT_NE(screen.css().find("@define-color " + std::string(role.name) + " " + cssColor(theme.colors.*role.field) + ";"),
              std::string::npos)
        << role.name;
  }
  for (const auto& style : typeScale()) {
    EXPECT_NE(screen.css().find("." + std::string(style.className) + " {"), std::string::npos) << style.className;
  }
}

TEST_F(ScreenThemeTest, WidgetsTakeTheRolesTypeScaleAndTextFieldBorder) {
  ScreenTheme screen;
  Theme theme = themeOf(kBlue, Brightness::light);
  theme.inputBorder = InputBorder::outlined;
  // A member pointer, so the bar names a role and not a fixed colour. The window is checked
  // against another role, surface, so a bar that merely took the window's colour would fail.
  theme.topBarBackground = &ColorScheme::surfaceContainer;
  screen.apply(theme, "");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(window), 900, 700);  // as showWindow does, with room for its content
  windows_.push_back(window);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "m3-top-bar");
  GtkWidget* title = gtk_label_new("Titre");
  gtk_style_context_add_class(gtk_widget_get_style_context(title), "title-large");
  GtkWidget* entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(bar), title);
  gtk_container_add(GTK_CONTAINER(box), bar);
  gtk_container_add(GTK_CONTAINER(box), entry);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(window);

  // Reads the computed style, not drawn pixels, so no loop has to run first. GTK hands over an
  // allocated colour, which is freed here. Adding 0.5 rounds to the nearest step: a channel stored
  // as 20.9999 / 255 comes back as 21, where plain truncation would give 20.
  const auto rgba = [](GtkWidget* widget, const char* property) {
    GdkRGBA* color = nullptr;
    GtkStyleContext* context = gtk_widget_get_style_context(widget);
    gtk_style_context_get(context, gtk_style_context_get_state(context), property, &color, nullptr);
    const Argb argb = argbFromRgb(static_cast<int>(color->red * 255 + 0.5), static_cast<int>(color->green * 255 + 0.5),
                                  static_cast<int>(color->blue * 255 + 0.5));
    gdk_rgba_free(color);
    return argb;
  };
  EXPECT_EQ(rgba(window, "background-color"), theme.colors.surface);
  EXPECT_EQ(rgba(title, "color"), theme.colors.onSurface);
  EXPECT_EQ(rgba(bar, "background-color"), theme.colors.surfaceContainer);
  EXPECT_EQ(rgba(entry, "border-top-color"), theme.colors.outline);

  // The description is a copy to be freed by the caller. Its size is in Pango units, so dividing
  // by PANGO_SCALE gives points: 22 * 72 / 96 = 16.5.
  PangoFontDescription* font = nullptr;
  GtkStyleContext* titleContext = gtk_widget_get_style_context(title);
  gtk_style_context_get(titleContext, GTK_STATE_FLAG_NORMAL, "font", &font, nullptr);
  EXPECT_STREQ(pango_font_description_get_family(font), "Roboto");
  // 22 pixels; GTK keeps font sizes in points of 1/72 inch over its 96 pixels per inch.
  EXPECT_DOUBLE_EQ(pango_font_description_get_size(font) / static_cast<double>(PANGO_SCALE), 22.0 * 72 / 96);
  pango_font_description_free(font);

  GtkBorder border;
  GtkStyleContext* entryContext = gtk_widget_get_style_context(entry);
  gtk_style_context_get_border(entryContext, gtk_style_context_get_state(entryContext), &border);
  EXPECT_EQ(border.left, 1);
  EXPECT_EQ(border.top, 1);
  int radius = 0;
  gtk_style_context_get(entryContext, gtk_style_context_get_state(entryContext), "border-radius", &radius, nullptr);
  EXPECT_EQ(radius, 4);
}

TEST_F(ScreenThemeTest, ThemeChangeRestylesAnOpenWindowGlidingThroughInBetweenColours) {
  // With animations off, apply() would switch at once and the checks on the glide would fail for
  // the wrong reason.
  ASSERT_TRUE(animationsEnabled());
  ScreenTheme screen;
  const Theme light = themeOf(kBlue, Brightness::light);
  const Theme dark = themeOf(kBlue, Brightness::dark);
  // The first theme has no earlier colours to leave from, so it is on without a glide.
  screen.apply(light, "");
  GtkWidget* window = showWindow();
  ASSERT_TRUE(runLoopUntil([&] { return pixelAt(window, 60, 40) == light.colors.surface; }));

  // Told once, when the last colours are on: not at the start nor on the frames between.
  std::vector<Argb> settledOn;
  screen.onSettled = [&] { settledOn.push_back(screen.shownColors().surface); };
  screen.apply(dark, "");
  EXPECT_TRUE(screen.changing());
  bool sawInBetween = false;
  // Samples the colours on each turn of the loop. Values within one step of either end do not
  // count, so rounding at the start or the end cannot pass for a glide.
  ASSERT_TRUE(runLoopUntil([&] {
    const Argb shown = screen.shownColors().surface;
    if (!near(shown, light.colors.surface) && !near(shown, dark.colors.surface)) sawInBetween = true;
    return !screen.changing();
  }));
  EXPECT_TRUE(sawInBetween);
  EXPECT_EQ(screen.shownColors(), dark.colors);
  // A single entry shows both that the callback ran once and that it already saw the final colour.
  EXPECT_EQ(settledOn, std::vector<Argb>{dark.colors.surface});
  // settledOn is declared after the screen and so is destroyed before it. With the callback
  // cleared, neither the later changes nor one ended by the destructor can write to it.
  screen.onSettled = nullptr;
  EXPECT_TRUE(runLoopUntil([&] { return pixelAt(window, 60, 40) == dark.colors.surface; }));

  // The same theme asked for again on every turn of the loop does not hold the change up.
  screen.apply(light, "");
  EXPECT_TRUE(screen.changing());
  // If each repeated apply() restarted the change, its start time would keep moving and the wait
  // would run out.
  EXPECT_TRUE(runLoopUntil(
      [&] {
        screen.apply(light, "");
        return !screen.changing();
      },
      2000));

  // Another accent while the first change runs starts from the colours on screen.
  const Theme red = themeOf(kRed, Brightness::dark);
  screen.apply(dark, "");
  // The first frame only sets the start time and has t = 0; it takes a later one to move the
  // colours away from light.
  ASSERT_TRUE(runLoopUntil([&] { return screen.shownColors() != light.colors; }));
  const ColorScheme midway = screen.shownColors();
  screen.apply(red, "");
  // Checked before any frame can run: the new change has to begin exactly where the interrupted
  // one stood.
  EXPECT_EQ(screen.shownColors(), midway);
  ASSERT_TRUE(runLoopUntil([&] { return !screen.changing(); }));
  EXPECT_TRUE(runLoopUntil([&] { return pixelAt(window, 60, 40) == red.colors.surface; }));
}

TEST_F(ScreenThemeTest, NoGlideWithoutAShownWindowOrWhenTheDesktopTurnsAnimationsOff) {
  ScreenTheme screen;
  screen.apply(themeOf(kBlue, Brightness::light), "");
  // The colours differ and animations are on, so the missing window is the one thing that prevents
  // a glide.
  screen.apply(themeOf(kBlue, Brightness::dark), "");
  EXPECT_FALSE(screen.changing());

  GtkWidget* window = showWindow();
  // Plays the desktop's part by writing the setting directly. The theme does not ask for reduced
  // motion, so ScreenTheme only reads the value.
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  const Theme red = themeOf(kRed, Brightness::light);
  screen.apply(red, "");
  EXPECT_FALSE(screen.changing());
  EXPECT_TRUE(runLoopUntil([&] { return pixelAt(window, 60, 40) == red.colors.surface; }));
  // The setting is shared by the whole process; left off, it would make the tests that expect a
  // glide fail.
  gtk_settings_reset_property(gtk_settings_get_default(), "gtk-enable-animations");
  EXPECT_TRUE(animationsEnabled());
}

TEST_F(ScreenThemeTest, ReduceMotionMakesThemeChangesAndCssTransitionsInstant) {
  ScreenTheme screen;
  // The transition belongs to the widget's own CSS, not to the theme change, so it shows whether
  // the desktop toolkit's animations are off too.
  const char* componentCss =
      ".probe { background-color: @surface; transition: background-color 2s linear; }"
      ".probe.on { background-color: @primary; }";
  const Theme still = themeOf(kBlue, Brightness::light, true);
  screen.apply(still, componentCss);
  EXPECT_FALSE(animationsEnabled());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(window), 1100, 900);  // as showWindow does
  windows_.push_back(window);
  GtkWidget* probe = gtk_event_box_new();
  // As large as the window in the other tests, so the point (60, 40) that is read back lies inside
  // the probe.
  gtk_widget_set_size_request(probe, 120, 80);
  gtk_style_context_add_class(gtk_widget_get_style_context(probe), "probe");
  gtk_container_add(GTK_CONTAINER(window), probe);
  gtk_widget_show_all(window);
  ASSERT_TRUE(runLoopUntil([&] { return pixelAt(window, 60, 40) == still.colors.surface; }));

  // A two-second transition shows its end at once.
  gtk_style_context_add_class(gtk_widget_get_style_context(probe), "on");
  const gint64 start = g_get_monotonic_time();
  ASSERT_TRUE(runLoopUntil([&] { return pixelAt(window, 60, 40) == still.colors.primary; }));
  // One second in microseconds, half the length of the transition: had it run, the final colour
  // could not be there yet.
  EXPECT_LT(g_get_monotonic_time() - start, 1'000'000);

  // Still under reduce motion, but with other colours and a shown window, so only reduce motion
  // holds the glide back.
  const Theme stillDark = themeOf(kBlue, Brightness::dark, true);
  screen.apply(stillDark, componentCss);
  EXPECT_FALSE(screen.changing());
  EXPECT_EQ(screen.shownColors(), stillDark.colors);
  ASSERT_TRUE(runLoopUntil([&] { return pixelAt(window, 60, 40) == stillDark.colors.primary; }));

  // Motion back: the desktop's setting rules again, and the same transition takes its time.
  screen.apply(themeOf(kBlue, Brightness::dark), componentCss);
  EXPECT_TRUE(animationsEnabled());
  // The theme's own glide has to be over first; otherwise its mixed colours could be taken for the
  // transition's below.
  ASSERT_TRUE(runLoopUntil([&] { return !screen.changing(); }));
  ASSERT_TRUE(runLoopUntil([&] { return pixelAt(window, 60, 40) == stillDark.colors.primary; }));
  gtk_style_context_remove_class(gtk_widget_get_style_context(probe), "on");
  // The probe now returns from primary to surface. A pixel that is neither of the two can only
  // come from a transition under way.
  EXPECT_TRUE(runLoopUntil([&] {
    const Argb shown = pixelAt(window, 60, 40);
    return !near(shown, stillDark.colors.primary) && !near(shown, stillDark.colors.surface);
  }));
}

TEST_F(ScreenThemeTest, LeavingTheScreenTakesTheThemeAndTheMotionOverrideAway) {
  GtkWidget* window = showWindow();
  // Filled only after the theme has gone, from a window that was open all along.
  GdkRGBA before;
  {
    // The end of this scope runs the destructor, the step under test. Reduce motion is on, so
    // there is an override to undo as well as a stylesheet to remove.
    ScreenTheme screen;
    screen.apply(themeOf(kBlue, Brightness::dark, true), "");
    EXPECT_FALSE(animationsEnabled());
  }
  EXPECT_TRUE(animationsEnabled());
  GtkStyleContext* context = gtk_widget_get_style_context(window);
  gtk_style_context_get_color(context, GTK_STATE_FLAG_NORMAL, &before);
  const Argb text = argbFromRgb(static_cast<int>(before.red * 255 + 0.5), static_cast<int>(before.green * 255 + 0.5),
                                static_cast<int>(before.blue * 255 + 0.5));
  EXPECT_NE(text, 0xFFFFFFFFu);  // the dark theme's text colour is gone
}

}  // namespace
}  // namespace zunt::toolkit
