// The seasonal drawings the conversation screen lays over its messages, in their least form until
// the decorations area draws them: the garland along the top, fireworks, the sleigh, a burst of
// snow, and the snow cap along a view's top edge. Each keeps the interface its callers use; the
// one-shot effects report their end on their clock (at once while animations are off).
#pragma once

#include <gtkmm/bin.h>
#include <gtkmm/drawingarea.h>

#include <cstdint>
#include <functional>

#include "engine/clock.h"
#include "toolkit/tween.h"

namespace zunt::widgets {

// A row of bulbs 46 px high across the list; a new newest id sends a wave of light along them.
class Garland : public Gtk::DrawingArea {
 public:
  static constexpr int kHeight = 46;
  explicit Garland(std::int64_t newestId, engine::Clock& clock = engine::Clock::system());
  void setNewest(std::int64_t newestId);
  std::int64_t newest() const { return newest_; }
  // Waves started so far (tests).
  int waves() const { return waves_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::int64_t newest_;
  int waves_ = 0;
  double wave_ = -1;  // the wave's position, 0 to 1; negative when none runs
  toolkit::Tween tween_;
};

// A one-shot overlay that calls `onDone` when its run ends.
class OneShotEffect : public Gtk::DrawingArea {
 public:
  OneShotEffect(engine::Duration length, std::function<void()> onDone, engine::Clock& clock);
  ~OneShotEffect() override;
  double progress() const { return progress_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  virtual void paint(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) = 0;

 private:
  std::function<void()> onDone_;
  toolkit::Tween tween_;
  double progress_ = 0;
  engine::Timer late_;
};

class Fireworks : public OneShotEffect {
 public:
  static constexpr engine::Duration kLength = std::chrono::milliseconds(7000);
  explicit Fireworks(std::function<void()> onDone, engine::Clock& clock = engine::Clock::system());

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) override;
};

class Sleigh : public OneShotEffect {
 public:
  static constexpr engine::Duration kLength = std::chrono::milliseconds(5200);
  explicit Sleigh(std::function<void()> onDone, engine::Clock& clock = engine::Clock::system());

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) override;
};

// Falling snow; in burst mode it falls for `burst` and ends.
class SnowFall : public OneShotEffect {
 public:
  SnowFall(bool burstMode, engine::Duration burst, engine::Clock& clock = engine::Clock::system());

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) override;
};

// The child with a seeded snow cap along its top edge while on; nothing is drawn when the child is
// narrower than 24 px plus twice the inset.
class SnowCapped : public Gtk::Bin {
 public:
  SnowCapped(bool on, int seed, double capDepth, double sideInset, Gtk::Widget& child);
  void setOn(bool on);
  bool on() const { return on_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  bool on_;
  int seed_;
  double depth_;
  double inset_;
};

}  // namespace zunt::widgets
