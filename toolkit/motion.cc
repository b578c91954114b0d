#include "toolkit/motion.h"

#include <gtk/gtk.h>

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

engine::Duration motionDuration(engine::Duration d) { return animationsEnabled() ? d : engine::Duration{0}; }

sigc::signal<void()>& signalMotionChanged() {
  static sigc::signal<void()> signal;
  return signal;
}

}  // namespace zunt::toolkit
