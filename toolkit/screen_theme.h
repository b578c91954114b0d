// The theme on a screen: one CSS provider built from the theme and the components' stylesheet,
// at the application's priority, restyling every window of the screen.
//
// A new theme (light to dark, another accent) glides over 200 ms, linearly, from the colours on
// screen to the new ones: while it lasts a second provider above the first redefines the colour
// roles each frame, then goes. There is no glide under reduce motion, when the desktop turned
// animations off, or when no window is shown to time it. Reduce motion also turns the desktop
// toolkit's own animations off for this process (its "gtk-enable-animations" setting), which
// makes every CSS transition and animation of the widgets instant.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/theme.h"

#include "toolkit/theme_css.h"

namespace zunt::toolkit {

class ScreenTheme {
 public:
  static constexpr std::chrono::milliseconds kChangeDuration{200};
  static constexpr guint kPriority = GTK_STYLE_PROVIDER_PRIORITY_APPLICATION;

  // The default screen when none is given. Needs an initialised GTK.
  explicit ScreenTheme(GdkScreen* screen = nullptr);
  ~ScreenTheme();
  ScreenTheme(const ScreenTheme&) = delete;
  ScreenTheme& operator=(const ScreenTheme&) = delete;

  // Restyles every window of the screen. A stylesheet GTK cannot fully read is logged and what it
  // could read stays in force.
  void apply(const Theme& theme, std::string_view componentCss);

  // True while colours glide from one theme to the next.
  bool changing() const { return tick_ != 0; }
  // Called once a change has reached its last colours: what read the colours while they glided
  // (inks baked into markup or Cairo) reads them again.
  std::function<void()> onSettled;
  // The colours now on screen (between two schemes while changing).
  const ColorScheme& shownColors() const { return shown_; }
  const std::string& css() const { return css_; }
  GtkCssProvider* provider() const { return provider_; }

 private:
  static gboolean onTick(GtkWidget* widget, GdkFrameClock* clock, gpointer self);
  static void onHostUnmap(GtkWidget* widget, gpointer self);

  void setReduceMotion(bool reduce);
  bool animationsEnabled() const;
  GtkWidget* findShownWindow() const;
  void startChange(GtkWidget* host, const ColorScheme& from, const ColorScheme& to);
  void showColors(const ColorScheme& colors);
  // Ends a change at its last colours; `fromTick` when the tick callback removes itself.
  void finishChange(bool fromTick);

  GdkScreen* screen_;
  GtkCssProvider* provider_;
  GtkCssProvider* changeProvider_;
  bool changeProviderAdded_ = false;
  bool overridesAnimations_ = false;
  bool applied_ = false;
  std::string css_;
  ColorScheme shown_;
  ColorScheme from_;
  ColorScheme to_;
  GtkWidget* host_ = nullptr;
  guint tick_ = 0;
  gulong unmapHandler_ = 0;
  gint64 startTime_ = -1;
};

}  // namespace zunt::toolkit
