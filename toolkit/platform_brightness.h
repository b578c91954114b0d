// Which brightness the theme mode "system" means: the desktop's dark-style preference.
//
// The desktop's colour-scheme setting ("org.gnome.desktop.interface" "color-scheme":
// "prefer-dark" or "prefer-light") decides when it says something; with "default", or where that
// setting does not exist, GTK's own hints do (a dark variant asked for through
// "gtk-application-prefer-dark-theme", or a desktop theme named "...-dark"). The application must
// not set that hint itself, or it would hear its own choice back as the desktop's.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "toolkit/color/color_scheme.h"

namespace zunt::toolkit {

class PlatformBrightness {
 public:
  // Needs an initialised GTK; the default screen when none is given.
  explicit PlatformBrightness(GdkScreen* screen = nullptr);
  ~PlatformBrightness();
  PlatformBrightness(const PlatformBrightness&) = delete;
  PlatformBrightness& operator=(const PlatformBrightness&) = delete;

  Brightness current() const { return current_; }

  // Runs after each change of the preference, with the new brightness.
  using Listener = std::function<void(Brightness)>;
  void addListener(Listener listener) { listeners_.push_back(std::move(listener)); }

  // What the desktop's settings say; exposed for tests of the rule.
  static Brightness resolve(const char* colorScheme, bool preferDarkTheme, const char* themeName);

 private:
  static void onChanged(gpointer self);
  Brightness read() const;
  void update();

  GtkSettings* gtkSettings_;
  GSettings* interface_ = nullptr;  // null where the desktop's schema is not installed
  std::vector<gulong> handlers_;
  gulong interfaceHandler_ = 0;
  Brightness current_ = Brightness::light;
  std::vector<Listener> listeners_;
};

}  // namespace zunt::toolkit
