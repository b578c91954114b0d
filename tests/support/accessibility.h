// What a screen reader finds in a window, read in-process through ATK (no accessibility bus is
// needed): the controls it could not announce properly.
#pragma once

#include <gtkmm/widget.h>

#include <string>
#include <vector>

namespace zunt::testing {

// Walks the accessible tree under `root` (only what is showing) and lists, one line each, every
// control a person acts on — button, toggle, check, radio, tile, tab, link, slider, field, and
// anything else that takes the keyboard focus — that:
//   - has no name, or a name of digits only (a badge's "3" is no name);
//   - takes the focus but has no role a screen reader announces as a control (a custom-drawn
//     surface left as a "panel" or "unknown");
//   - is enabled but cannot take the keyboard focus, unless it lies inside a control that does (a
//     tile that is the one focus stop for its check box).
// Each line names the role, the spoken name and the widget's name, so a failure says what to fix.
std::vector<std::string> accessibilityFindings(Gtk::Widget& root);

// The spoken names of every control the same walk finds, in tree order: what a screen reader
// offers on that window (tests check that a screen shows what they claim).
std::vector<std::string> spokenControls(Gtk::Widget& root);

}  // namespace zunt::testing
