// A list of rows of any height that builds widgets only for the rows in view and one viewport on
// either side, however long the list (the rows in view within the frame, the others in an idle
// turn after it). Rows are keys with a kind and a revision; the list asks its
// owner to create a widget of a kind and to bind it to a key, keeps heights as numbers (measured
// once per row at the list's width, the running mean of a kind for rows never built) and lays out
// from their sums, so no widget is ever as tall as the content. Rows that leave the window go to a
// small pool per kind and are bound again to rows coming in.
//
// The offset is the distance scrolled from the origin: with `Origin::bottom` (a conversation) offset 0
// shows the last row at the bottom edge and rows are given newest first; with `Origin::top` (a chat
// list) offset 0 shows the first row at the top. At offset 0 the list stays at its origin when rows
// come; anywhere else the row in the middle of the view keeps its place on screen through every
// change (rows added or removed at either end or between, estimates replaced by measures, rows
// growing). The scrollbar is the list's own thin bar over the rows' right edge.
//
// Each built row stands in a window of its own (a client-side child window of the list's, which
// selects no events: they reach the list's window as before). Scrolling moves those windows; the
// rows inside keep their allocation, so a scroll step lays out nothing and measures nothing.
//
// Bounce scrolling (off unless `setBounce(true)`; everything below changes nothing while it is off):
// the offset may then leave [0, maxOffset] while the content is dragged or settling, and rows move
// with it. A touch drag, or a touchpad's smooth scroll sequence (its stop event lets go of it),
// moves the content by the steps of toolkit/bounce_physics.h; let go of, it glides and springs back
// on the frame clock, with time from the list's Clock (under reduce motion it returns to its edge at
// once). A mouse wheel moves the offset within [0, maxOffset] only, and a mouse press-drag does not
// scroll. The list can be pulled however few its rows. It reports, in list offsets, the start and
// end of each drag with its settling, each drag step and each wheel or touchpad event. Two row flags go with it and
// work in any mode: a kept row keeps its widget built off screen (a search field keeps its focus and
// text), and a filler row, last, is at least as tall as the rest of the viewport.
//
// Knows nothing of what the rows show.
#pragma once

#include <gtkmm/adjustment.h>
#include <gtkmm/container.h>
#include <gtkmm/drawingarea.h>
#include <sigc++/signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/clock.h"
#include "toolkit/bounce_physics.h"
#include "toolkit/height_index.h"
#include "toolkit/row_resize.h"
#include "toolkit/tween.h"

namespace zunt::toolkit {

class WindowedList : public Gtk::Container, public RowResizeListener {
 public:
  enum class Origin { top, bottom };

  struct Row {
    std::string key;
    int kind = 0;
    // Changes whenever what the row shows changes; the list binds a live row again only then.
    std::uint64_t revision = 0;
    // Kept built while off screen (see the bounce notes above).
    bool kept = false;
    // Last row only: stretched to fill the rest of the viewport.
    bool filler = false;
    // Above 0: the row's height, fixed by its owner; such a row is never measured.
    double height = 0;
  };

  struct Delegate {
    // A new, unbound widget for rows of `kind`.
    std::function<std::unique_ptr<Gtk::Widget>(int kind)> create;
    // Shows row `key` in `widget` (made by create for that row's kind). Binding the same content
    // again should change nothing, so that it queues no resize.
    std::function<void(Gtk::Widget& widget, const std::string& key)> bind;
  };

  static constexpr double kScrollbarWidth = 6;
  static constexpr double kScrollbarRadius = 3;
  static constexpr engine::Duration kAnimation = std::chrono::milliseconds(250);

  WindowedList(Origin origin, Delegate delegate, engine::Clock& clock = engine::Clock::system());
  ~WindowedList() override;

  // The rows in order from the origin. Live rows whose revision changed are bound again; the others
  // keep their widgets.
  void setRows(std::vector<Row> rows);
  std::size_t rowCount() const { return rows_.size(); }

  double offset() const { return offset_; }
  // The largest offset: the content's height beyond one viewport.
  double maxOffset() const;
  double viewportHeight() const { return height_; }
  // Called with the new offset whenever it changes (scrolling, jumps, animations, anchoring).
  sigc::signal<void(double)>& signalOffset() { return offsetChanged_; }
  void jumpTo(double offset);
  // 250 ms along an ease-out cubic, on the frame clock.
  void animateTo(double offset);
  bool animating() const { return tween_.running(); }

  bool isBuilt(const std::string& key) const;
  // The widget showing `key`, or null when its row is not built.
  Gtk::Widget* rowWidget(const std::string& key) const;
  // Brings `key`'s row to the middle of the view, from its estimated place, corrected as the rows
  // around it are measured. False when no row has that key.
  bool bringToCentre(const std::string& key, bool animated);

  // The row holding `inside` changed its height by itself (a text unfolded): it is measured again
  // and its top edge stays where it is on screen.
  void rowResized(Gtk::Widget& inside);
  // The same, told by a row (an expandable text) through the toolkit's resize interface.
  void rowResized(Gtk::Widget& row, int oldHeight, int newHeight) override;
  // Heights measured so far no longer hold (the text size changed): live rows are measured again
  // now, the others when next built.
  void invalidateHeights();

  // Runs `callback` once after the next frame is drawn.
  void afterNextFrame(std::function<void()> callback);

  // Widgets bound to rows right now, and those waiting in the pools.
  std::size_t liveRowCount() const { return live_.size(); }
  // The keys of the rows bound right now, in no order.
  std::vector<std::string> liveKeys() const;
  std::size_t pooledCount() const;
  // Where row `key` lies in the view (y of its top edge and its height), if built.
  std::optional<Gdk::Rectangle> rowRect(const std::string& key) const;
  Glib::RefPtr<Gtk::Adjustment> adjustment() const { return adjustment_; }

  // --- Bounce scrolling (see the notes at the top) ---
  enum class ScrollSource { wheel, touchpad };
  void setBounce(bool on);
  bool bounce() const { return bounce_; }
  // A drag held or the content gliding or springing back.
  bool scrolling() const { return dragging_ || settleTick_ != 0; }
  // A drag as touch events give it, also for tests: screen pixels, positive when the finger moves
  // down; the release velocity in screen pixels per second.
  void beginDrag();
  void dragBy(double screenDelta);
  void endDrag(double screenVelocity);
  sigc::signal<void()>& signalScrollStart() { return scrollStart_; }
  sigc::signal<void()>& signalScrollEnd() { return scrollEnd_; }
  // Each drag step: how far the offset moved and where it is now.
  sigc::signal<void(double delta, double offset)>& signalDragUpdate() { return dragUpdate_; }
  // Each wheel or touchpad event, with its vertical delta in list offsets.
  sigc::signal<void(ScrollSource, double delta)>& signalScrollInput() { return scrollInput_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_realize() override;
  void on_unrealize() override;
  void on_map() override;
  bool on_scroll_event(GdkEventScroll* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
  void on_remove(Gtk::Widget* child) override;
  void on_set_focus_child(Gtk::Widget* child) override;

 private:
  struct Live {
    std::unique_ptr<Gtk::Widget> widget;
    int kind = 0;
    std::uint64_t revision = 0;
  };
  struct Measure {
    double height = 0;
    unsigned generation = 0;
  };
  struct Anchor {
    std::string key;
    double top = 0;  // y of the row's top edge in the view
  };
  class Scrollbar;

  std::optional<Anchor> anchor() const;
  void restore(const std::optional<Anchor>& anchor);
  double topOf(std::size_t row) const;
  void setOffset(double offset, bool fromUser);
  void update();
  bool fillWindow();
  void scheduleMargins();
  void release(const std::string& key);
  // The window a row widget stands in while the list is realized (made on demand, kept with the
  // widget in the pool), and letting go of it when the widget goes.
  void attachSlot(Gtk::Widget& widget);
  void dropSlot(Gtk::Widget& widget);
  void showSlot(Gtk::Widget& widget, bool shown);
  void releaseChildren();
  void trimPools();
  void acquire(std::size_t row);
  double measure(Gtk::Widget& widget, std::size_t row);
  double estimate(int kind) const;
  void noteMeasure(int kind, double oldMeasured, double height, bool hadOld);
  void place();
  void syncAdjustment();
  void correctCentre();
  std::optional<std::size_t> indexOf(const std::string& key) const;
  std::optional<double> wheelDelta(const GdkEventScroll* event) const;
  // Bounce scrolling (windowed_list_bounce.cc).
  bool bounceScroll(GdkEventScroll* event);
  bool bounceTouch(GdkEventTouch* event);
  double bounceClamp(double offset) const;
  void bounceMoveTo(double offset);
  void bounceSettle(double velocity);
  void bounceStopSettling();
  void bounceEnd();
  bool fitFiller();

  Origin origin_;
  Delegate delegate_;
  engine::Clock& clock_;
  std::vector<Row> rows_;
  std::unordered_map<std::string, std::size_t> index_;
  HeightIndex heights_;
  std::unordered_map<std::string, Measure> measured_;
  unsigned generation_ = 1;
  std::unordered_map<int, std::pair<double, std::size_t>> kindSums_;  // sum and count of measures per kind
  std::unordered_map<std::string, Live> live_;
  std::unordered_map<int, std::vector<std::unique_ptr<Gtk::Widget>>> pool_;
  std::unique_ptr<Scrollbar> scrollbar_;
  Glib::RefPtr<Gdk::Window> window_;
  std::unordered_map<Gtk::Widget*, Glib::RefPtr<Gdk::Window>> slots_;
  Glib::RefPtr<Gtk::Adjustment> adjustment_;
  Tween tween_;
  double offset_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::optional<std::string> centreKey_;
  bool syncingAdjustment_ = false;
  bool updating_ = false;
  std::vector<std::function<void()>> afterFrame_;
  // Rows beyond the view are built in an idle turn after the frame, not within it.
  bool marginsNow_ = false;
  sigc::connection marginsIdle_;
  guint afterFrameTick_ = 0;
  sigc::signal<void(double)> offsetChanged_;
  sigc::connection adjustmentChanged_;
  // Bounce scrolling.
  bool bounce_ = false;
  bool dragging_ = false;
  bool touchpadDrag_ = false;
  std::optional<GdkEventSequence*> touch_;
  double touchY_ = 0;
  // Recent drag steps (time in seconds, screen delta) for the release velocity.
  std::vector<std::pair<double, double>> dragTrail_;
  guint settleTick_ = 0;
  std::optional<bounce::Settle> settle_;
  engine::Duration settleStart_{};
  sigc::connection touchEvents_;
  sigc::signal<void()> scrollStart_;
  sigc::signal<void()> scrollEnd_;
  sigc::signal<void(double, double)> dragUpdate_;
  sigc::signal<void(ScrollSource, double)> scrollInput_;
};

}  // namespace zunt::toolkit
