/*
 * Keeps the process-wide switches for reduced motion and high contrast, plus a tick counter. Each
 * switch ignores an unchanged value and otherwise stores the new one before emitting its signal,
 * so handlers that query it see the new state. Animation queries combine the flag with GTK's
 * setting at the time of the call. Desktop contrast reaches the flag through
 * readDesktopContrast(), run once at the start and again on changes.
 */
#include "toolkit/motion.h"

#include <gtk/gtk.h>

#include <cstring>

namespace zunt::toolkit {

namespace {

bool gReduceMotion = false;

// GTK's switch for its own animations and for CSS transitions. Setting it from the program takes
// precedence over the desktop's value until it is reset, which hands control back to the desktop.
void applyToGtk(bool reduce) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;  // no display yet: nothing animates anyway
  if (reduce)
    g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
  else
    gtk_settings_reset_property(settings, "gtk-enable-animations");
}

}  // namespace

void setReduceMotion(bool on) {
  if (on == gReduceMotion) return;
  gReduceMotion = on;
  // GTK's setting changes before the signal goes out, so handlers calling animationsEnabled() find
  // both in step.
  applyToGtk(on);
  signalMotionChanged().emit();
}

bool reduceMotion() { return gReduceMotion; }

bool animationsEnabled() {
  if (gReduceMotion) return false;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return true;
  gboolean enabled = TRUE;
  g_object_get(settings, "gtk-enable-animations", &enabled, nullptr);
  return enabled != FALSE;
}

// Decided at the call: 250 stays 250 or becomes 0, and a duration already handed out does not
// follow later changes.
engine::Duration motionDuration(engine::Duration d) { return animationsEnabled() ? d : engine::Duration{0}; }

sigc::signal<void()>& signalMotionChanged() {
  static sigc::signal<void()> signal;
  return signal;
}

namespace {

bool gHighContrast = false;
int gHapticTicks = 0;
GSettings* gA11y = nullptr;  // lives for the process once the desktop is followed

constexpr const char* kA11ySchema = "org.gnome.desktop.a11y.interface";
constexpr const char* kContrastKey = "high-contrast";

// Weighs both sources again whichever one changed, so switching the accessibility setting off
// keeps contrast on under a high-contrast theme. The result replaces a value the program set
// itself. Without the schema or key gA11y stays null and the theme alone decides.
void readDesktopContrast() {
  const bool setting = gA11y != nullptr && g_settings_get_boolean(gA11y, kContrastKey) != FALSE;
  gchar* theme = nullptr;
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-theme-name", &theme, nullptr);
  setHighContrast(desktopWantsContrast(setting, theme));
  g_free(theme);
}

}  // namespace

void setHighContrast(bool on) {
  if (on == gHighContrast) return;
  gHighContrast = on;
  signalContrastChanged().emit();
}

bool highContrast() { return gHighContrast; }

bool desktopWantsContrast(bool a11ySetting, const char* themeName) {
  if (a11ySetting) return true;
  if (themeName == nullptr) return false;
  gchar* lower = g_ascii_strdown(themeName, -1);
  // Matches anywhere in the name and in any ASCII case: "HighContrastInverse" counts,
  // "High-Contrast" does not because of its hyphen.
  const bool contrast = std::strstr(lower, "highcontrast") != nullptr;
  g_free(lower);
  return contrast;
}

void followDesktopContrast() {
  static bool following = false;
  if (following) return;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  // Set once the settings exist, so a call made too early can be repeated, while later calls do
  // not connect the handlers twice.
  following = true;
  // GSettings aborts on a schema that is not installed, so look it up first.
  if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
    if (GSettingsSchema* schema = g_settings_schema_source_lookup(source, kA11ySchema, TRUE)) {
      // Reading a key the schema lacks would abort as well.
      if (g_settings_schema_has_key(schema, kContrastKey)) {
        gA11y = g_settings_new_full(schema, nullptr, nullptr);
        g_signal_connect(gA11y, "changed::high-contrast", G_CALLBACK(+[](GSettings*, gchar*, gpointer) {
                           readDesktopContrast();
                         }),
                         nullptr);
      }
      g_settings_schema_unref(schema);
    }
  }
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) {
                     readDesktopContrast();
                   }),
                   nullptr);
  // Has to come after the connections: GSettings promises "changed" for a key just when it has
  // been read with a handler already connected. It also picks up the present state, which no
  // signal reports.
  readDesktopContrast();
}

sigc::signal<void()>& signalContrastChanged() {
  static sigc::signal<void()> signal;
  return signal;
}

void hapticTick() { ++gHapticTicks; }
int hapticTicks() { return gHapticTicks; }

}  // namespace zunt::toolkit
