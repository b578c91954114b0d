/*
 * Puts real GTK widgets on a display, feeds them made-up input and reads back what they draw.
 * initGtk() has to succeed first, and a widget needs a shown, settled window before it can be
 * rendered or sent events. Pointer input goes from a widget coordinate to the GDK window beneath
 * it, becomes an event and is handed straight to GTK's dispatcher; the main loop is then drained
 * so that queued reactions have run when the call returns. All events draw their times from one
 * rising counter.
 */
#include "tests/support/gui.h"

#include <gtkmm/container.h>

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/loop.h"
#include "toolkit/icon.h"

namespace zunt::testing {

bool initGtk() {
  // The static runs the lambda once; later calls return the first result, even when it was a
  // failure.
  static const bool ok = [] {
    // Before GTK (and so fontconfig) starts: the same face choice as the shipped program.
    g_setenv("FONTCONFIG_FILE", ZUNT_RUNNER_FONTS_CONF, TRUE);
    // Unlike gtk_init, this returns false when no display can be opened, instead of ending the
    // process.
    if (!gtk_init_check(nullptr, nullptr)) return false;
    // GTK was started through its C interface, so gtkmm's type wrappers have to be registered
    // separately.
    Gtk::Main::init_gtkmm_internals();
    toolkit::setIconThemeDirectory(ZUNT_BUNDLE_ICON_DIR);
    return true;
  }();
  return ok;
}

Glib::RefPtr<Gdk::Pixbuf> renderWidget(Gtk::Widget& widget) {
  const int width = widget.get_allocated_width();
  const int height = widget.get_allocated_height();
  // GTK reports a 1x1 allocation for a widget that has not been laid out.
  if (width <= 1 || height <= 1) throw std::runtime_error("renderWidget: the widget has no size yet");
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
  {
    // The inner block ends the drawing context before the surface is flushed and read.
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(widget.gobj(), cr->cobj());
  }
  surface->flush();
  GdkPixbuf* picture = gdk_pixbuf_get_from_surface(surface->cobj(), 0, 0, width, height);
  // The wrapper takes over the reference that GDK returned, so nothing is released by hand.
  return Glib::wrap(picture);
}

std::string screenshotDirectory() { return ZUNT_SCREENSHOT_DIR; }

std::string saveScreenshot(Gtk::Widget& widget, const std::string& name) {
  g_mkdir_with_parents(ZUNT_SCREENSHOT_DIR, 0755);
  const std::string path = std::string(ZUNT_SCREENSHOT_DIR) + "/" + name + ".png";
  renderWidget(widget)->save(path, "png");
  return path;
}

// Searches depth first, beginning with the root itself, and returns the first match or null. A
// widget without a name of its own answers with its class name.
Gtk::Widget* findByName(Gtk::Widget& root, const std::string& name) {
  if (root.get_name() == name) return &root;
  if (auto* container = dynamic_cast<Gtk::Container*>(&root))
    for (Gtk::Widget* child : container->get_children())
      if (Gtk::Widget* hit = findByName(*child, name)) return hit;
  return nullptr;
}

Rgb pixelAt(const Glib::RefPtr<Gdk::Pixbuf>& picture, int x, int y) {
  // Rows may be padded, hence the rowstride: with 4 channels and a rowstride of 40, pixel (2, 1)
  // starts at byte 40 + 8 = 48. The coordinates are not checked and must lie inside the picture.
  const guint8* p = picture->get_pixels() + y * picture->get_rowstride() + x * picture->get_n_channels();
  return {p[0], p[1], p[2]};
}

std::string hex(const Rgb& c) {
  // "#", six hex digits and the terminating zero make 8.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
  // The tolerance is inclusive and applies to each channel separately, not to their sum.
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

void showInWindow(Gtk::Window& window, Gtk::Widget& child, int width, int height) {
  GdkDisplay* display = gdk_display_get_default();
  GdkRectangle area{};
  gdk_monitor_get_geometry(gdk_display_get_monitor(display, 0), &area);
  // Parks the real pointer in the far corner of the monitor, so that it does not hover over a
  // smaller window placed at the origin.
  gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), gdk_screen_get_default(),
                  area.x + area.width - 1, area.y + area.height - 1);
  window.move(0, 0);
  window.set_default_size(width, height);
  window.add(child);
  window.show_all();
  settle(window);
}

void settle(Gtk::Widget& widget) {
  // Drawing happens on frame-clock ticks: let several pass so that resizes, style changes and
  // redraws queued by the last change have all run.
  for (int i = 0; i < 3; ++i) {
    drainLoop();
    auto* clock = gtk_widget_get_frame_clock(widget.gobj());
    // A widget that is not realized has no frame clock, hence no frame to wait for.
    if (clock == nullptr) break;
    // The counter is read before the paint is requested, so the wait ends on a later frame, or
    // gives up at the limit.
    const gint64 frame = gdk_frame_clock_get_frame_counter(clock);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    runLoopUntil([&] { return gdk_frame_clock_get_frame_counter(clock) > frame; }, 2000);
  }
  drainLoop();
}

namespace {

GdkDevice* pointer() { return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())); }
GdkDevice* keyboard() { return gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())); }

// The innermost visible GDK window of `parent` that takes the pointer at (x, y), given in
// `parent`'s coordinates, as GDK picks it; the coordinates are rewritten into the found window's.
// A pass-through window takes no pointer itself, but its children still do.
GdkWindow* windowAt(GdkWindow* parent, double& x, double& y, bool parentTakesInput = true) {
  // GDK lists children from the top of the stack down.
  for (GList* l = gdk_window_peek_children(parent); l != nullptr; l = l->next) {
    auto* child = static_cast<GdkWindow*>(l->data);
    if (!gdk_window_is_visible(child) || gdk_window_get_window_type(child) == GDK_WINDOW_FOREIGN) continue;
    int cx = 0, cy = 0;
    gdk_window_get_position(child, &cx, &cy);
    const int w = gdk_window_get_width(child), h = gdk_window_get_height(child);
    // The right and bottom edges are exclusive. A point that passes, say (50, 40) against a child
    // at (30, 10), becomes (20, 30) inside that child.
    if (x < cx || y < cy || x >= cx + w || y >= cy + h) continue;
    double ix = x - cx, iy = y - cy;
    // A pass-through child with nothing under the point returns null, and the search moves on to
    // the siblings stacked below it. x and y change only on a hit.
    if (GdkWindow* hit = windowAt(child, ix, iy, !gdk_window_get_pass_through(child))) {
      x = ix;
      y = iy;
      return hit;
    }
  }
  return parentTakesInput ? parent : nullptr;
}

// Event times as a person makes them: separate clicks far enough apart not to count as a double click.
guint32 nextTime(guint32 step) {
  // Shared by all keys and pointer events, so time keeps rising across calls. Two clickAt() calls
  // have their presses 50 + 500 + 1000 = 1550 ms apart.
  static guint32 time = 1'000'000;
  time += step;
  return time;
}

// Takes ownership of the event; freeing it also drops the window reference that its maker added.
void deliver(GdkEvent* event) {
  gtk_main_do_event(event);
  gdk_event_free(event);
}

}  // namespace

void pressKey(Gtk::Widget& widget, guint keyval, GdkModifierType state) {
  // The key goes to the toplevel and GTK passes it on to the focused widget, so `widget` only
  // selects the window and must have the focus itself to receive the key.
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget.gobj()));
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = FALSE;
    event->key.time = nextTime(type == GDK_KEY_PRESS ? 1000 : 50);
    event->key.keyval = keyval;
    event->key.state = state;
    // A keyval missing from the current keymap is still sent, with hardware code 0.
    event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    gdk_event_set_device(event, keyboard());
    deliver(event);
  }
  g_free(keys);
  drainLoop();
}

namespace {

// Where a point of `widget` lies for the display: the GDK window that takes the pointer there, the
// point in that window, and the point on the screen.
struct Target {
  // Borrowed: each event made from it takes its own reference.
  GdkWindow* window;
  double x, y;
  int rootX, rootY;
};

Target targetAt(Gtk::Widget& widget, int x, int y) {
  GtkWidget* top = gtk_widget_get_toplevel(widget.gobj());
  int tx = 0, ty = 0;
  gtk_widget_translate_coordinates(widget.gobj(), top, x, y, &tx, &ty);
  double wx = tx, wy = ty;
  GdkWindow* topWindow = gtk_widget_get_window(top);
  GdkWindow* window = windowAt(topWindow, wx, wy);
  if (window == nullptr) window = topWindow;
  int originX = 0, originY = 0;
  gdk_window_get_origin(topWindow, &originX, &originY);
  // The screen point is the toplevel's origin plus the offset inside it: origin (100, 50) and
  // offset (20, 30) give (120, 80).
  return {window, wx, wy, originX + tx, originY + ty};
}

// `button` matters for presses and releases alone; any type other than enter and motion is filled
// in as a button event.
GdkEvent* pointerEvent(GdkEventType type, const Target& at, guint32 time, guint button = 1) {
  GdkEvent* event = gdk_event_new(type);
  gdk_event_set_device(event, pointer());
  gdk_event_set_source_device(event, pointer());
  if (type == GDK_ENTER_NOTIFY) {
    event->crossing.window = GDK_WINDOW(g_object_ref(at.window));
    event->crossing.time = time;
    event->crossing.x = at.x;
    event->crossing.y = at.y;
    event->crossing.x_root = at.rootX;
    event->crossing.y_root = at.rootY;
    event->crossing.mode = GDK_CROSSING_NORMAL;
    event->crossing.detail = GDK_NOTIFY_NONLINEAR;
  } else if (type == GDK_MOTION_NOTIFY) {
    event->motion.window = GDK_WINDOW(g_object_ref(at.window));
    event->motion.time = time;
    event->motion.x = at.x;
    event->motion.y = at.y;
    event->motion.x_root = at.rootX;
    event->motion.y_root = at.rootY;
    // Motion is sent with the first button held, as in a drag.
    event->motion.state = GDK_BUTTON1_MASK;
  } else {
    event->button.window = GDK_WINDOW(g_object_ref(at.window));
    event->button.time = time;
    event->button.x = at.x;
    event->button.y = at.y;
    event->button.x_root = at.rootX;
    event->button.y_root = at.rootY;
    event->button.button = button;
    // The state describes the moment before the event: nothing is held at a press, the button
    // itself at a release. Button 3 shifts the mask by 2, giving GDK_BUTTON3_MASK.
    event->button.state = type == GDK_BUTTON_RELEASE ? (GDK_BUTTON1_MASK << (button - 1)) : 0;
  }
  return event;
}

}  // namespace

void clickAt(Gtk::Widget& widget, int x, int y, guint button) {
  // The target is found once, so press and release reach the same window even if the press changes
  // the layout.
  const Target at = targetAt(widget, x, y);
  deliver(pointerEvent(GDK_ENTER_NOTIFY, at, nextTime(500)));
  deliver(pointerEvent(GDK_BUTTON_PRESS, at, nextTime(1000), button));
  deliver(pointerEvent(GDK_BUTTON_RELEASE, at, nextTime(50), button));
  drainLoop();
}

void longPressAt(Gtk::Widget& widget, int x, int y) {
  const Target at = targetAt(widget, x, y);
  deliver(pointerEvent(GDK_ENTER_NOTIFY, at, nextTime(500)));
  deliver(pointerEvent(GDK_BUTTON_PRESS, at, nextTime(1000)));
  int pressTime = 500;
  g_object_get(gtk_settings_get_default(), "gtk-long-press-time", &pressTime, nullptr);
  // GTK's long-press gesture fires from a main loop timer, so real time has to pass, whatever the
  // event times say. A setting of 500 ms gives (500 + 150) * 1000 = 650000 microseconds.
  const gint64 until = g_get_monotonic_time() + (pressTime + 150) * 1000;
  while (g_get_monotonic_time() < until) {
    // Polling without blocking keeps the deadline checked when no source is ready; the short sleep
    // spares the processor.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  drainLoop();
  deliver(pointerEvent(GDK_BUTTON_RELEASE, at, nextTime(static_cast<guint32>(pressTime + 150))));
  drainLoop();
}

void dragAt(Gtk::Widget& widget, int x, int y, int dx, int dy, int steps) {
  // The window under the press keeps the pointer for the whole drag (GDK's implicit grab).
  Target at = targetAt(widget, x, y);
  deliver(pointerEvent(GDK_ENTER_NOTIFY, at, nextTime(500)));
  deliver(pointerEvent(GDK_BUTTON_PRESS, at, nextTime(1000)));
  for (int i = 1; i <= steps; ++i) {
    // Every step is computed from the press point, so rounding does not add up. With dx = 10 and 4
    // steps, x moves by 2.5, 5, 7.5 and 10, and rootX by 2, 5, 7 and 10.
    Target step = at;
    step.x += static_cast<double>(dx) * i / steps;
    step.y += static_cast<double>(dy) * i / steps;
    step.rootX += dx * i / steps;
    step.rootY += dy * i / steps;
    deliver(pointerEvent(GDK_MOTION_NOTIFY, step, nextTime(16)));
    drainLoop();
    // Only the last step moves `at`, which puts the release where the drag ended. With no steps,
    // the release stays at the press point.
    if (i == steps) at = step;
  }
  deliver(pointerEvent(GDK_BUTTON_RELEASE, at, nextTime(16)));
  drainLoop();
}

// Stacks the layers from the inside out, page in navigator in overlay host, and shows them last,
// so the first layout already has the whole tree.
void RootLayers::show(Gtk::Widget& page, int width, int height) {
  window = std::make_unique<Gtk::Window>();
  host = std::make_unique<toolkit::OverlayHost>();
  nav = std::make_unique<toolkit::Navigator>();
  nav->setHome(page);
  host->setContent(*nav);
  showInWindow(*window, *host, width, height);
}

void RootLayers::close() {
  // Innermost first, the reverse of show(), so each layer goes before the one that holds it.
  // Closing twice does nothing more.
  nav.reset();
  host.reset();
  window.reset();
}

}  // namespace zunt::testing
