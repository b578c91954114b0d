/*
 * Draws the seasonal decorations with plain Cairo shapes. Garland animates a wave of light
 * whenever the newest id changes. OneShotEffect drives a progress from 0 to 1 that its subclasses
 * turn into a picture in paint, and a separate clock timer reports the end. SnowCapped draws its
 * child first and the snow over it. Scattered positions come from noise, which repeats for the
 * same inputs, so shapes hold still between frames.
 */
#include "widgets/season_stand_ins.h"

#include <cmath>
#include <numbers>

#include "toolkit/motion.h"

namespace zunt::widgets {

namespace {

constexpr int kBulbs = 24;
constexpr std::uint32_t kBulbColours[] = {0xFFE53935, 0xFFFDD835, 0xFF43A047, 0xFF1E88E5};

void setArgb(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t argb, double alpha = 1) {
  cr->set_source_rgba(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                      ((argb >> 24) & 0xFF) / 255.0 * alpha);
}

// A small pseudo-random sequence, the same for one seed.
double noise(int seed, int i) {
  // Unsigned arithmetic wraps on overflow, so any seed is allowed, negative ones included. The low
  // 16 bits are scaled to 0 to 1 with both ends possible; noise(0, 0) is exactly 0.
  std::uint32_t x = static_cast<std::uint32_t>(seed) * 2654435761u + static_cast<std::uint32_t>(i) * 40503u;
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  x ^= x >> 15;
  return (x & 0xFFFF) / 65535.0;
}

}  // namespace

Garland::Garland(std::int64_t newestId, engine::Clock& clock) : newest_(newestId), tween_(*this, clock) {
  set_name("chat-garland");
  set_size_request(-1, kHeight);
  set_valign(Gtk::ALIGN_START);
  set_can_focus(false);
}

void Garland::setNewest(std::int64_t newestId) {
  // Any different id starts a wave, a smaller one too; the id given at construction starts none.
  if (newestId == newest_) return;
  newest_ = newestId;
  ++waves_;
  // Each bulb lights 0.035 s after the one before and fades within 1.6 s.
  const auto length = std::chrono::milliseconds(static_cast<int>(kBulbs * 35 + 1600));
  // The run lasts 24 × 35 + 1600 = 2440 ms. It must stay linear and equal to total in on_draw,
  // which turns wave_ back into seconds.
  tween_.start(0, 1, length, toolkit::Curves::linear,
               [this](double v) {
                 wave_ = v;
                 queue_draw();
               },
               [this] {
                 // A negative position returns all bulbs to their resting glow.
                 wave_ = -1;
                 queue_draw();
               });
}

bool Garland::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width();
  const double sag = 14;
  cr->set_line_width(1.5);
  cr->set_source_rgba(0.2, 0.35, 0.2, 0.8);
  cr->move_to(0, 8);
  for (int i = 0; i <= kBulbs; ++i) {
    const double x = w * i / kBulbs;
    // The wire touches its top at every fourth point, which gives six swags: y goes 8, 17.9, 22,
    // 17.9 and back to 8.
    cr->line_to(x, 8 + sag * std::sin(std::numbers::pi * (i % 4) / 4.0));
  }
  cr->stroke();
  const double total = kBulbs * 0.035 + 1.6;
  for (int i = 0; i < kBulbs; ++i) {
    const double x = w * (i + 0.5) / kBulbs;
    // Bulbs sit midway between the wire's points and hang 8 px below its curve.
    const double y = 8 + sag * std::sin(std::numbers::pi * ((i % 4) + 0.5) / 4.0) + 8;
    double glow = 0.55;
    if (wave_ >= 0) {
      const double since = wave_ * total - i * 0.035;
      // Bulb 10 lights at 0.35 s with full glow, is at 0.775 after 0.8 s and reaches 0.55 after
      // 1.6 s, the resting value, so it ends without a jump.
      if (since >= 0 && since < 1.6) glow = 1.0 - 0.45 * since / 1.6;
    }
    setArgb(cr, kBulbColours[i % 4], glow);
    cr->arc(x, y, 4, 0, 2 * std::numbers::pi);
    cr->fill();
  }
  return true;
}

OneShotEffect::OneShotEffect(engine::Duration length, std::function<void()> onDone, engine::Clock& clock)
    : onDone_(std::move(onDone)), tween_(*this, clock) {
  set_can_focus(false);
  set_hexpand(true);
  set_vexpand(true);
  if (!toolkit::animationsEnabled()) {
    // Nothing to show: done after the first frame.
    gtk_widget_add_tick_callback(
        GTK_WIDGET(gobj()),
        [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
          auto* self = static_cast<OneShotEffect*>(data);
          // The callback is taken out before it is called, so it runs at most once, and self isn't
          // touched afterwards in case the callback destroys the effect.
          if (self->onDone_) std::exchange(self->onDone_, nullptr)();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    return;
  }
  // The end comes from this timer, which starts at construction, and not from the tween, which
  // starts on mapping. An effect that is never mapped therefore still reports its end.
  late_ = clock.startTimer(length, [this] {
    if (onDone_) std::exchange(onDone_, nullptr)();
  });
  signal_map().connect([this, length] {
    tween_.start(0, 1, length, toolkit::Curves::linear, [this](double v) {
      progress_ = v;
      queue_draw();
    });
  });
}

// The timer's callback holds this, so it must not fire after destruction.
OneShotEffect::~OneShotEffect() { late_.cancel(); }

bool OneShotEffect::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paint(cr, get_allocated_width(), get_allocated_height());
  return true;
}

Fireworks::Fireworks(std::function<void()> onDone, engine::Clock& clock)
    : OneShotEffect(kLength, std::move(onDone), clock) {
  set_name("chat-fireworks");
}

void Fireworks::paint(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
  const double t = progress();
  for (int burst = 0; burst < 5; ++burst) {
    const double start = burst * 0.16;
    // Each burst lasts 0.3 of the run and they start 0.16 apart, so neighbours overlap. Over 7 s
    // that is 2.1 s each, 1.12 s apart, and the last one ends at 0.94.
    const double local = (t - start) / 0.3;
    if (local <= 0 || local >= 1) continue;
    // Centres stay within 20 to 80 percent of the width and 20 to 60 percent of the height.
    const double cx = width * (0.2 + 0.6 * noise(burst, 1));
    const double cy = height * (0.2 + 0.4 * noise(burst, 2));
    for (int ray = 0; ray < 16; ++ray) {
      const double angle = 2 * std::numbers::pi * ray / 16;
      const double r = 80 * local;
      setArgb(cr, kBulbColours[(burst + ray) % 4], 1 - local);
      cr->arc(cx + r * std::cos(angle), cy + r * std::sin(angle), 3, 0, 2 * std::numbers::pi);
      cr->fill();
    }
  }
}

Sleigh::Sleigh(std::function<void()> onDone, engine::Clock& clock) : OneShotEffect(kLength, std::move(onDone), clock) {
  set_name("chat-sleigh");
}

void Sleigh::paint(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
  // The drawing is 78 px wide, so starting at -80 hides it fully on the left. At a width of 400 it
  // travels from -80 to 480, bobbing three times by 20 px on the way.
  const double x = -80 + (width + 160) * progress();
  const double y = height * 0.25 + 20 * std::sin(progress() * 6 * std::numbers::pi);
  setArgb(cr, 0xFFC62828);
  cr->rectangle(x, y, 48, 18);
  cr->fill();
  setArgb(cr, 0xFF6D4C41);
  cr->rectangle(x + 56, y - 6, 22, 14);
  cr->fill();
}

SnowFall::SnowFall(bool burstMode, engine::Duration burst, engine::Clock& clock)
    : OneShotEffect(burstMode ? burst : std::chrono::hours(24), nullptr, clock) {
  set_name("chat-snowfall");
}

void SnowFall::paint(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
  cr->set_source_rgba(1, 1, 1, 0.85 * (1 - progress()));
  for (int i = 0; i < 60; ++i) {
    const double x = width * noise(7, i);
    // Flakes fall 1.5 heights during the run and re-enter at the top. At height 600, one starting
    // at 500 is at 950 halfway through, which wraps to 350.
    const double y = std::fmod(height * noise(11, i) + progress() * height * 1.5, static_cast<double>(height));
    cr->arc(x, y, 1.5 + 2 * noise(13, i), 0, 2 * std::numbers::pi);
    cr->fill();
  }
}

SnowCapped::SnowCapped(bool on, int seed, double capDepth, double sideInset, Gtk::Widget& child)
    : on_(on), seed_(seed), depth_(capDepth), inset_(sideInset) {
  add(child);
}

void SnowCapped::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  queue_draw();
}

bool SnowCapped::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  Gtk::Bin::on_draw(cr);
  const double w = get_allocated_width();
  if (!on_ || w < 24 + 2 * inset_) return false;
  cr->set_source_rgba(1, 1, 1, 0.95);
  cr->move_to(inset_, 0);
  // About one bump per 18 px, at least three: a width of 200 with an inset of 10 gives 10 bumps
  // and 11 edge points.
  const int bumps = std::max(3, static_cast<int>((w - 2 * inset_) / 18));
  for (int i = 0; i <= bumps; ++i) {
    const double x = inset_ + (w - 2 * inset_) * i / bumps;
    // The edge hangs between 0.4 and 1.0 of the cap depth, and the seed keeps its shape the same
    // on each redraw at one width.
    cr->line_to(x, depth_ * (0.4 + 0.6 * noise(seed_, i)));
  }
  cr->line_to(w - inset_, 0);
  cr->close_path();
  cr->fill();
  return false;
}

}  // namespace zunt::widgets
