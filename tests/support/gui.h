// Widget tests: GTK with the runner's fonts, pictures of what widgets draw, and input sent
// through GTK itself.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "toolkit/navigator.h"
#include "toolkit/overlay_host.h"

namespace zunt::testing {

// Initialises GTK and gtkmm once, with the runner's fonts.conf in force (Roboto as the interface
// face, colour emoji) so that what tests draw uses the faces the program ships with, and with the
// bundle's icon theme. False when there is no display.
bool initGtk();

// What `widget` draws over its allocation, as on screen (it must be shown in a realised window).
Glib::RefPtr<Gdk::Pixbuf> renderWidget(Gtk::Widget& widget);

// Saves that picture as a PNG under screenshotDirectory(); returns the file's path.
std::string saveScreenshot(Gtk::Widget& widget, const std::string& name);
// build/<tree>/screenshots: where tests leave pictures for people to look at.
std::string screenshotDirectory();

// The first widget in `root`'s tree (itself included, depth first) with this widget name; null if none.
Gtk::Widget* findByName(Gtk::Widget& root, const std::string& name);

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
Rgb pixelAt(const Glib::RefPtr<Gdk::Pixbuf>& picture, int x, int y);
// "#rrggbb", for readable failures.
std::string hex(const Rgb& c);
// True when every channel is within `tolerance`.
bool near(const Rgb& a, const Rgb& b, int tolerance = 2);

// A top-level window of the given size holding `child`, shown and laid out, with the display's
// pointer parked outside it so that no hover state colours what is drawn. Tests that show windows
// share the display's one pointer: give them the CTest resource lock "x11_pointer".
void showInWindow(Gtk::Window& window, Gtk::Widget& child, int width, int height);

// The root view's layers, as the application stacks them, around a navigator holding a page: the
// overlay host (dialogs, message bars) in a window of its own.
struct RootLayers {
  std::unique_ptr<Gtk::Window> window;
  std::unique_ptr<toolkit::OverlayHost> host;
  std::unique_ptr<toolkit::Navigator> nav;

  void show(Gtk::Widget& page, int width, int height);
  void close();
};

// Runs the loop until the window's pending resizes and redraws are done.
void settle(Gtk::Widget& widget);

// A key press and release of `keyval` delivered to the window that holds `widget`, as the display
// would deliver it to the focused window, with the modifiers of `state` held.
void pressKey(Gtk::Widget& widget, guint keyval, GdkModifierType state = GdkModifierType(0));

// A click (primary button unless told) at (x, y) of `widget`'s allocation, delivered to whatever
// GTK window lies there, as the display would deliver it.
void clickAt(Gtk::Widget& widget, int x, int y, guint button = 1);

// A primary-button press held at (x, y) of `widget` past GTK's long-press time (real time: the
// gesture's timer is GTK's own), then released.
void longPressAt(Gtk::Widget& widget, int x, int y);

// A primary-button drag from (x, y) of `widget` by (dx, dy), in `steps` moves, as the display
// would deliver it: press, motions with the button held, release.
void dragAt(Gtk::Widget& widget, int x, int y, int dx, int dy, int steps = 8);

}  // namespace zunt::testing
