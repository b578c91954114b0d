// What the screens' benchmarks time by the frame clock: running the loop to the next drawn frame,
// a window with the root view's overlays, percentiles as counters, and a windowed list scrolled end
// to end a fixed step per frame with each frame's work and the frames missed.
#pragma once

#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/overlay_host.h"
#include "toolkit/windowed_list.h"

namespace zunt::bench {

using FrameClock = std::chrono::steady_clock;

inline void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

inline double msSince(FrameClock::time_point start) {
  return std::chrono::duration<double, std::milli>(FrameClock::now() - start).count();
}

// Runs the loop until the frame clock's next "after-paint".
inline void waitForFrame(Gtk::Widget& widget) {
  bool painted = false;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget.gobj());
  const gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
  widget.queue_draw();
  while (!painted) g_main_context_iteration(nullptr, TRUE);
  g_signal_handler_disconnect(clock, id);
}

inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// p50, p99 and the largest, as "<prefix>p50_ms"...
inline void report(benchmark::State& bench, const std::vector<double>& ms, const std::string& prefix = "") {
  bench.counters[prefix + "p50_ms"] = percentile(ms, 0.5);
  bench.counters[prefix + "p99_ms"] = percentile(ms, 0.99);
  bench.counters[prefix + "max_ms"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
}

// A window of this size with the root view's overlays, showing a screen.
struct OverlayWindow {
  OverlayWindow(int width, int height) {
    window.set_default_size(width, height);
    window.add(host);
    window.show_all();
    drain();
  }
  ~OverlayWindow() {
    host.setContent(empty);
    drain();
  }
  Gtk::Window window;
  toolkit::OverlayHost host;
  Gtk::Box empty;
};

// Each frame's work from "update" to "after-paint", and the intervals between frames.
struct ScrollFigures {
  std::vector<double> work;
  std::vector<double> intervals;
  std::size_t maxLiveRows = 0;
};

// Scrolls `list` (in `view`) from its start toward its end, `step` px a frame from the frame
// clock's own tick, at most `cap` frames.
inline ScrollFigures scrollByFrames(Gtk::Widget& view, toolkit::WindowedList& list, double step, std::size_t cap) {
  struct Frame {
    ScrollFigures figures;
    FrameClock::time_point update;
    FrameClock::time_point last;
  } frame;
  list.jumpTo(0);
  waitForFrame(view);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(view.gobj());
  const gulong onUpdate = g_signal_connect_swapped(clock, "update", G_CALLBACK(+[](Frame* f) {
    const auto now = FrameClock::now();
    if (f->last != FrameClock::time_point{})
      f->figures.intervals.push_back(std::chrono::duration<double, std::milli>(now - f->last).count());
    f->last = now;
    f->update = now;
  }), &frame);
  const gulong onPaint = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](Frame* f) {
    f->figures.work.push_back(msSince(f->update));
  }), &frame);
  const guint tick = gtk_widget_add_tick_callback(
      view.gobj(),
      [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        auto* pair = static_cast<std::pair<toolkit::WindowedList*, double>*>(data);
        pair->first->jumpTo(pair->first->offset() + pair->second);
        return G_SOURCE_CONTINUE;
      },
      new std::pair<toolkit::WindowedList*, double>(&list, step),
      [](gpointer data) { delete static_cast<std::pair<toolkit::WindowedList*, double>*>(data); });
  while (list.offset() < list.maxOffset() - 0.5 && frame.figures.work.size() < cap) {
    g_main_context_iteration(nullptr, TRUE);
    frame.figures.maxLiveRows = std::max(frame.figures.maxLiveRows, list.liveRowCount());
  }
  gtk_widget_remove_tick_callback(view.gobj(), tick);
  g_signal_handler_disconnect(clock, onUpdate);
  g_signal_handler_disconnect(clock, onPaint);
  return std::move(frame.figures);
}

// The work per frame, the frames drawn, those missed (an interval over 1.5 typical intervals) and
// those whose work took more than 16 ms.
inline void report(benchmark::State& bench, const ScrollFigures& f) {
  report(bench, f.work, "work_");
  const double interval = f.intervals.empty() ? 16.7 : percentile(f.intervals, 0.5);
  bench.counters["frames"] = static_cast<double>(f.work.size());
  bench.counters["missed"] = static_cast<double>(
      std::count_if(f.intervals.begin(), f.intervals.end(), [&](double v) { return v > 1.5 * interval; }));
  bench.counters["over_16ms"] =
      static_cast<double>(std::count_if(f.work.begin(), f.work.end(), [](double v) { return v > 16; }));
  bench.counters["interval_ms"] = interval;
  bench.counters["max_live_rows"] = static_cast<double>(f.maxLiveRows);
}

}  // namespace zunt::bench
