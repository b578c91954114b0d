/*
 * Filters window events through one foreground flag, so repeated departures or returns run their
 * hook once.
 */
#include "state/app_lifecycle.h"

namespace zunt::state {

void AppLifecycleListener::windowEvent(WindowEvent event) {
  if (disposed_) return;
  switch (event) {
    case WindowEvent::hidden:
    case WindowEvent::iconified:
      // A window both iconified and hidden left once.
      if (!resumed_) return;
      // Changed before the hook runs, so resumed() already answers false inside it.
      resumed_ = false;
      if (onHide_) onHide_();
      return;
    case WindowEvent::shown:
    case WindowEvent::deiconified:
      if (resumed_) return;
      resumed_ = true;
      if (onResume_) onResume_();
      return;
    case WindowEvent::focused:
      if (onFocus) onFocus();
      return;
  }
}

void AppLifecycleListener::pause() {
  if (disposed_) return;
  // Not tested first: a pause after a hide still runs onPause_, and the next shown event runs
  // onResume_.
  resumed_ = false;
  if (onPause_) onPause_();
}

void AppLifecycleListener::dispose() { disposed_ = true; }

}  // namespace zunt::state
