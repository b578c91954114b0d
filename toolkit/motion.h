// Whether the toolkit animates: the application's reduce-motion flag and the desktop's own
// animation setting, in one place that every tween, overlay and CSS transition follows.
#pragma once

#include <sigc++/signal.h>

#include "engine/clock.h"

namespace zunt::toolkit {

// The application's reduce-motion flag (a device setting). While it is on, every tween and overlay
// transition takes no time and GTK's own animations and CSS transitions are off.
void setReduceMotion(bool on);
bool reduceMotion();

// True when animations run: reduce motion is off and the desktop has not turned animations off.
bool animationsEnabled();

// `d`, or zero when animations do not run.
engine::Duration motionDuration(engine::Duration d);

// Emitted after the reduce-motion flag changed.
sigc::signal<void()>& signalMotionChanged();

// High contrast: glass surfaces drop their blur and their clip and show their fill and rim alone.
// The flag follows the desktop once followDesktopContrast() ran (the accessibility setting
// "org.gnome.desktop.a11y.interface" "high-contrast", or a GTK theme named "HighContrast..."); the
// program and tests may set it at any time.
void setHighContrast(bool on);
bool highContrast();
// Reads the desktop's choice now and follows its changes; needs an initialised GTK. Idempotent.
void followDesktopContrast();
// The rule: the accessibility setting, or a high-contrast theme name.
bool desktopWantsContrast(bool a11ySetting, const char* themeName);
sigc::signal<void()>& signalContrastChanged();

// A light haptic tick (a swipe arming, a recording starting). Desktops have no such motor, so it
// does nothing but count, for tests to see that it was asked.
void hapticTick();
int hapticTicks();

}  // namespace zunt::toolkit
