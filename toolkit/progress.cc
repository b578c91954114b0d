/*
 * Draws circular and linear progress with cairo, either as a fixed fraction or as an endless
 * motion. The shared base holds the optional value and runs a frame-clock tick only while there is
 * no value and the widget is mapped; the tick merely queues a redraw. Each on_draw then computes
 * its shape from the current frame time alone, so no animation state is kept between frames.
 * Colours come from the style context, which CSS reaches through the classes set in the
 * constructor.
 */
#include "toolkit/progress.h"

#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <cmath>

#include "toolkit/curves.h"

namespace zunt::toolkit {

namespace {

// The part [begin, end] of the timeline mapped to [0, 1] through `curve`; flat outside.
double interval(double t, double begin, double end, const Curve& curve) {
  // With [0.5, 1.0], t = 0.75 enters the curve as 0.5 and t = 0.3 as 0. `begin` and `end` must
  // differ, as their distance is the divisor.
  return curve.transform(std::clamp((t - begin) / (end - begin), 0.0, 1.0));
}

void setColor(const Cairo::RefPtr<Cairo::Context>& cr, const Gdk::RGBA& c) {
  cr->set_source_rgba(c.get_red(), c.get_green(), c.get_blue(), c.get_alpha());
}

Gdk::RGBA backgroundColor(const Glib::RefPtr<Gtk::StyleContext>& style, Gtk::StateFlags state) {
  GdkRGBA* rgba = nullptr;
  // GTK hands back a newly allocated colour; the wrap below copies it, so the original is freed
  // here.
  gtk_style_context_get(style->gobj(), static_cast<GtkStateFlags>(state), "background-color", &rgba, nullptr);
  Gdk::RGBA out;
  if (rgba != nullptr) {
    out = Glib::wrap(rgba, true);
    gdk_rgba_free(rgba);
  }
  return out;
}

}  // namespace

ProgressIndicator::ProgressIndicator(const char* shape) {
  get_style_context()->add_class("m3-progress");
  get_style_context()->add_class(shape);
}

void ProgressIndicator::setValue(std::optional<double> value) {
  // 1.7 is stored as 1.0 and -0.2 as 0.0, so the drawing code can use the value as a fraction
  // without checking it.
  value_ = value ? std::optional<double>(std::clamp(*value, 0.0, 1.0)) : std::nullopt;
  updateTicking();
  queue_draw();
}

void ProgressIndicator::on_map() {
  Gtk::DrawingArea::on_map();
  // The base class goes first here and in on_unmap because updateTicking asks get_mapped, which
  // the base handler changes.
  updateTicking();
}

void ProgressIndicator::on_unmap() {
  Gtk::DrawingArea::on_unmap();
  updateTicking();
}

// Brings the tick in line with the present state, so it can be called after any change and
// repeated calls do nothing. A tick_ of 0 means none is installed.
void ProgressIndicator::updateTicking() {
  const bool want = !value_ && get_mapped();
  if (want && tick_ == 0)
    tick_ = gtk_widget_add_tick_callback(
        GTK_WIDGET(gobj()),
        [](GtkWidget* w, GdkFrameClock*, gpointer) -> gboolean {
          gtk_widget_queue_draw(w);
          return G_SOURCE_CONTINUE;
        },
        nullptr, nullptr);
  if (!want && tick_ != 0) {
    remove_tick_callback(tick_);
    tick_ = 0;
  }
}

double ProgressIndicator::frameSeconds() {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(gobj()));
  // Frame time is in microseconds. An unrealized widget may have no clock; 0.0 then draws the
  // start of the cycle.
  return clock != nullptr ? static_cast<double>(gdk_frame_clock_get_frame_time(clock)) / 1e6 : 0.0;
}

// ---- circular ----------------------------------------------------------------------------------

CircularProgress::CircularProgress(int diameter, double stroke) : ProgressIndicator("circular"), stroke_(stroke) {
  set_size_request(diameter, diameter);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
}

bool CircularProgress::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  // Cairo centres a stroke on its path, so half the stroke lies outside the radius: 40 px with a
  // stroke of 4 gives 18, and the outer edge lands at 20.
  const double radius = (std::min(w, h) - stroke_) / 2.0;
  if (radius <= 0) return true;
  setColor(cr, get_style_context()->get_color(get_state_flags()));
  cr->set_line_width(stroke_);
  cr->set_line_cap(Cairo::LINE_CAP_BUTT);
  // Cairo's angle 0 points right and grows clockwise, so -π/2 starts at the top. A value of 0.25
  // sweeps π/2, ending at the right.
  double start = -M_PI / 2, sweep = 0;
  if (value()) {
    sweep = *value() * 2 * M_PI;
  } else {
    // The standard spinner: the arc's head runs ahead in the first half of each 1333 ms cycle and
    // its tail catches up in the second, while the whole turns once every 2222 ms.
    const double now = frameSeconds();
    const double cycle = std::fmod(now / 1.333, 1.0);
    const double turn = std::fmod(now / 2.222, 1.0);
    const double head = interval(cycle, 0.0, 0.5, Curves::fastOutSlowIn);
    const double tail = interval(cycle, 0.5, 1.0, Curves::fastOutSlowIn);
    // At the end of a cycle the tail adds 1.5π and the cycle term 0.5π, a full turn together, so
    // the wrap back to 0 shows no jump.
    start = -M_PI / 2 + tail * 1.5 * M_PI + turn * 2 * M_PI + cycle * 0.5 * M_PI;
    // Head and tail meet at both ends of the cycle; the minimum keeps a sliver visible there. The
    // arc is longest at mid-cycle, 1.5π or 270°.
    sweep = std::max((head - tail) * 1.5 * M_PI, 0.001);
  }
  // Reached with a value of 0, which draws nothing.
  if (sweep <= 0) return true;
  cr->arc(w / 2, h / 2, radius, start, start + sweep);
  cr->stroke();
  return true;
}

// ---- linear ------------------------------------------------------------------------------------

LinearProgress::LinearProgress() : ProgressIndicator("linear") {
  set_size_request(-1, 4);
  set_valign(Gtk::ALIGN_CENTER);
}

bool LinearProgress::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  auto style = get_style_context();
  setColor(cr, backgroundColor(style, get_state_flags()));
  cr->rectangle(0, 0, w, h);
  cr->fill();
  setColor(cr, style->get_color(get_state_flags()));
  if (value()) {
    cr->rectangle(0, 0, w * *value(), h);
    cr->fill();
    return true;
  }
  // The standard indeterminate motion: two bars chase across in each 1800 ms cycle.
  const double t = std::fmod(frameSeconds() / 1.8, 1.0);
  // Times are fractions of the cycle. The head is the bar's leading edge and the tail its trailing
  // edge, each with its own curve.
  struct Bar {
    double headBegin, headEnd, tailBegin, tailEnd;
    Curve head, tail;
  };
  // The second bar sets off at 1000 ms, before the first has left at 1083 ms, so both show
  // briefly. The last tail arrives exactly at 1800 ms, so the cycle restarts with an empty track.
  static const Bar bars[] = {
      {0.0, 750 / 1800.0, 333 / 1800.0, 1083 / 1800.0, Curve::cubic(0.2, 0.0, 0.8, 1.0), Curve::cubic(0.4, 0.0, 1.0, 1.0)},
      {1000 / 1800.0, 1567 / 1800.0, 1267 / 1800.0, 1.0, Curve::cubic(0.0, 0.0, 0.65, 1.0), Curve::cubic(0.10, 0.0, 0.45, 1.0)},
  };
  for (const Bar& bar : bars) {
    const double head = interval(t, bar.headBegin, bar.headEnd, bar.head);
    const double tail = interval(t, bar.tailBegin, bar.tailEnd, bar.tail);
    // Before its start a bar has both edges at 0 and after its end both at 1, so it is skipped. At
    // 900 ms only the first bar is drawn.
    if (head > tail) {
      cr->rectangle(w * tail, 0, w * (head - tail), h);
      cr->fill();
    }
  }
  return true;
}

}  // namespace zunt::toolkit
