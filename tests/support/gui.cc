#include "tests/support/gui.h"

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
  static const bool ok = [] {
    // Before GTK (and so fontconfig) starts: the same face choice as the shipped program.
    g_setenv("FONTCONFIG_FILE", ZUNT_RUNNER_FONTS_CONF, TRUE);
    if (!gtk_init_check(nullptr, nullptr)) return false;
    Gtk::Main::init_gtkmm_internals();
    toolkit::setIconThemeDirectory(ZUNT_BUNDLE_ICON_DIR);
    return true;
  }();
  return ok;
}

Glib::RefPtr<Gdk::Pixbuf> renderWidget(Gtk::Widget& widget) {
  const int width = widget.get_allocated_width();
  const int height = widget.get_allocated_height();
  if (width <= 1 || height <= 1) throw std::runtime_error("renderWidget: the widget has no size yet");
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
  {
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(widget.gobj(), cr->cobj());
  }
  surface->flush();
  GdkPixbuf* picture = gdk_pixbuf_get_from_surface(surface->cobj(), 0, 0, width, height);
  return Glib::wrap(picture);
}

std::string screenshotDirectory() { return ZUNT_SCREENSHOT_DIR; }

std::string saveScreenshot(Gtk::Widget& widget, const std::string& name) {
  g_mkdir_with_parents(ZUNT_SCREENSHOT_DIR, 0755);
  const std::string path = std::string(ZUNT_SCREENSHOT_DIR) + "/" + name + ".png";
  renderWidget(widget)->save(path, "png");
  return path;
}

Rgb pixelAt(const Glib::RefPtr<Gdk::Pixbuf>& picture, int x, int y) {
  const guint8* p = picture->get_pixels() + y * picture->get_rowstride() + x * picture->get_n_channels();
  return {p[0], p[1], p[2]};
}

std::string hex(const Rgb& c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

void showInWindow(Gtk::Window& window, Gtk::Widget& child, int width, int height) {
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
    if (clock == nullptr) break;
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
    if (x < cx || y < cy || x >= cx + w || y >= cy + h) continue;
    double ix = x - cx, iy = y - cy;
    if (GdkWindow* hit = windowAt(child, ix, iy, !gdk_window_get_pass_through(child))) {
      x = ix;
      y = iy;
      return hit;
    }
  }
  return parentTakesInput ? parent : nullptr;
}

void deliver(GdkEvent* event) {
  gtk_main_do_event(event);
  gdk_event_free(event);
}

}  // namespace

void pressKey(Gtk::Widget& widget, guint keyval) {
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget.gobj()));
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = FALSE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    gdk_event_set_device(event, keyboard());
    deliver(event);
  }
  g_free(keys);
  drainLoop();
}

void clickAt(Gtk::Widget& widget, int x, int y) {
  GtkWidget* top = gtk_widget_get_toplevel(widget.gobj());
  int tx = 0, ty = 0;
  gtk_widget_translate_coordinates(widget.gobj(), top, x, y, &tx, &ty);
  double wx = tx, wy = ty;
  GdkWindow* topWindow = gtk_widget_get_window(top);
  GdkWindow* target = windowAt(topWindow, wx, wy);
  if (target == nullptr) target = topWindow;
  int rootX = 0, rootY = 0;
  gdk_window_get_origin(topWindow, &rootX, &rootY);

  GdkEvent* enter = gdk_event_new(GDK_ENTER_NOTIFY);
  enter->crossing.window = GDK_WINDOW(g_object_ref(target));
  enter->crossing.x = wx;
  enter->crossing.y = wy;
  enter->crossing.x_root = rootX + tx;
  enter->crossing.y_root = rootY + ty;
  enter->crossing.mode = GDK_CROSSING_NORMAL;
  enter->crossing.detail = GDK_NOTIFY_NONLINEAR;
  gdk_event_set_device(enter, pointer());
  gdk_event_set_source_device(enter, pointer());
  deliver(enter);

  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(target));
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = wx;
    event->button.y = wy;
    event->button.x_root = rootX + tx;
    event->button.y_root = rootY + ty;
    event->button.button = 1;
    event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    gdk_event_set_device(event, pointer());
    gdk_event_set_source_device(event, pointer());
    deliver(event);
  }
  drainLoop();
}

}  // namespace zunt::testing
