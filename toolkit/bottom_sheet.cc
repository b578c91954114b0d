/*
 * Builds the sheet's widget tree and the route that places it, with dragging joined to both. A
 * Drag record attached to the panel links them: the gesture handlers write the offset and ask for
 * a new layout, and the route's `place` reads it back through dragOf. The route therefore needs no
 * reference to the gesture, and places a panel without a record as if it were not dragged.
 * Releasing the pointer either dismisses the sheet or sets the offset back to zero.
 */
#include "toolkit/bottom_sheet.h"

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <memory>

namespace zunt::toolkit {

namespace detail {

namespace {

constexpr int kMaxWidth = 640;
constexpr int kShadowRoom = 4;            // above the surface, for its shadow
constexpr double kFlingVelocity = 700.0;  // px/s downwards that dismisses whatever the distance

// How far the sheet has been dragged down, kept with the panel so that its placement sees it.
struct Drag {
  double offset = 0;
  double startY = 0;
  double lastY = 0;
  guint32 lastTime = 0;  // of the last event, in ms: the pointer's own pace, not the loop's
  double velocity = 0;   // px/s, downwards positive
};

// Gives 0 when the gesture has no last event; the update handler then leaves the velocity as it
// was.
guint32 eventTime(Gtk::GestureDrag* gesture) {
  const GdkEvent* event = gtk_gesture_get_last_event(GTK_GESTURE(gesture->gobj()),
                                                     gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(gesture->gobj())));
  return event != nullptr ? gdk_event_get_time(event) : 0;
}

const char* kDragKey = "zunt-sheet-drag";

Drag* dragOf(Gtk::Widget& panel) { return static_cast<Drag*>(panel.get_data(kDragKey)); }

}  // namespace

Gtk::Widget& sheetPanel(Gtk::Widget& body, const BottomSheetOptions& options, ModalHandle handle) {
  // An event box so the panel receives the pointer for dragging; the surface inside is drawn.
  auto* panel = Gtk::make_managed<Gtk::EventBox>();
  panel->set_name("sheet");
  panel->set_visible_window(false);
  auto* drag = new Drag();
  // The panel owns the record and deletes it through this callback, so the handlers' raw pointers
  // to it are good only while the panel's data lasts.
  panel->set_data(kDragKey, drag, [](void* d) { delete static_cast<Drag*>(d); });

  auto* surface = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  surface->get_style_context()->add_class("m3-sheet");
  surface->set_margin_top(kShadowRoom);
  if (options.dragHandle) {
    auto* grip = Gtk::make_managed<Gtk::Box>();
    grip->get_style_context()->add_class("drag-handle");
    grip->set_halign(Gtk::ALIGN_CENTER);
    surface->pack_start(*grip, Gtk::PACK_SHRINK);
  }
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // Lets the sheet ask for its content's full height; `place` then caps it and the scroller takes
  // up the rest.
  scroller->set_propagate_natural_height(true);
  scroller->add(body);
  surface->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
  panel->add(*surface);

  if (options.enableDrag && options.dismissible) {
    auto gesture = Gtk::GestureDrag::create(*panel);
    gesture->set_button(GDK_BUTTON_PRIMARY);
    // The handlers capture a raw pointer because a RefPtr held in the gesture's own slots would
    // keep it alive forever.
    Gtk::GestureDrag* raw = gesture.get();
    gesture->signal_drag_begin().connect([drag, raw](double, double y) {
      drag->startY = y;
      drag->lastY = y;
      drag->lastTime = eventTime(raw);
      drag->velocity = 0;
    });
    gesture->signal_drag_update().connect([drag, handle, raw](double, double dy) {
      const guint32 now = eventTime(raw);
      const double y = drag->startY + dy;
      // Events with an equal or earlier time are skipped, as the unsigned difference would be zero
      // or wrap around. A move of 15 px in 20 ms gives 750 px/s, enough for a fling.
      if (now > drag->lastTime) drag->velocity = (y - drag->lastY) * 1000.0 / static_cast<double>(now - drag->lastTime);
      drag->lastY = y;
      drag->lastTime = now;
      // Upward drags count as 0, so the sheet never rises above its resting place.
      drag->offset = std::max(0.0, dy);
      handle.relayout();
    });
    gesture->signal_drag_end().connect([drag, handle, panel](double, double dy) {
      const double height = panel->get_allocated_height();
      if (std::max(0.0, dy) > height / 2 || drag->velocity > kFlingVelocity) {
        // The offset is kept here, so later placements continue from where the sheet was let go.
        handle.dismiss();
      } else {
        drag->offset = 0;
        handle.relayout();
      }
    });
    // The gesture lives as long as the panel.
    panel->set_data("zunt-sheet-gesture", new Glib::RefPtr<Gtk::GestureDrag>(gesture),
                    [](void* g) { delete static_cast<Glib::RefPtr<Gtk::GestureDrag>*>(g); });
  }
  return *panel;
}

ModalRoute sheetRoute(const BottomSheetOptions& options) {
  ModalRoute route;
  route.dismissible = options.dismissible;
  route.owner = options.owner;
  route.enterDuration = engine::Duration(250);
  route.exitDuration = engine::Duration(200);
  route.curve = Curve::cubic(0.0, 0.0, 0.2, 1.0);
  route.fadePanel = false;
  const double maxHeight = std::clamp(options.maxHeight, 0.1, 1.0);
  route.place = [maxHeight](int width, int height, Gtk::Widget& panel, double progress) {
    const int w = std::min(width, kMaxWidth);
    int minimum = 0, natural = 0;
    panel.get_preferred_height_for_width(w, minimum, natural);
    // The panel's minimum height wins over the cap. In a window 800 px high with a share of 9/16,
    // a natural height of 600 becomes 450, unless the minimum is larger.
    const int h = std::max(minimum, std::min(natural, static_cast<int>(height * maxHeight)));
    const Drag* drag = dragOf(panel);
    const double offset = drag != nullptr ? drag->offset : 0.0;
    // Progress 0 puts the top at the window's bottom edge and 1 shows the whole sheet. With height
    // 800 and h 450, progress 0.5 gives 575 and 1 gives 350; a drag of 100 moves the latter to
    // 450.
    const int y = height - static_cast<int>(h * progress) + static_cast<int>(offset);
    return Gdk::Rectangle((width - w) / 2, y, w, h);
  };
  return route;
}

}  // namespace detail

}  // namespace zunt::toolkit
