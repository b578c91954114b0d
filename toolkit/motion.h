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

}  // namespace zunt::toolkit
