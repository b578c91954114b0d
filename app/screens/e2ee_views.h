// Small views the encryption screens and the verification pages are made of: a Material icon on
// a tinted disc, numbered steps, labels in a role or fixed colour, a rounded box, a centred
// column, the state observer of a page, and an information dialog.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/task.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

// A colour of the theme by role ("primary", "error") or a fixed one; resolved when drawn.
struct Tint {
  std::string role;                   // empty: use argb
  std::uint32_t argb = 0;
  bool green = false;                 // the encryption green of the current brightness
  static Tint of(std::string role) { return {std::move(role), 0, false}; }
  static Tint fixed(std::uint32_t argb) { return {"", argb, false}; }
  static Tint e2ee() { return {"", 0, true}; }
  std::uint32_t resolve(Gtk::Widget& widget) const;
};

// Sets a widget's text colour (labels, icons drawn by GTK) from a tint.
void setTextColor(Gtk::Widget& widget, const Tint& tint);
// Sets a widget's type-scale class ("title-large"), replacing any other.
Gtk::Label& styled(Gtk::Label& label, const char* typeClass);

// A disc of `radius` in the tint at `opacity` holding a Material icon of `iconSize` in the tint.
class IconDisc : public Gtk::DrawingArea {
 public:
  IconDisc(double radius, std::string icon, double iconSize, Tint tint, double opacity = 0.15);
  void setTint(Tint tint);
  void setIcon(std::string icon);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  double radius_;
  std::string icon_;
  double iconSize_;
  Tint tint_;
  double opacity_;
};

// A numbered step: a primary disc of radius 11 with the number, 10 px, the wrapping text.
Gtk::Widget& numberedStep(int number, const std::string& text);

// A box that paints a rounded rectangle behind its child: `fill` and an optional 1 px outline.
class RoundedBox : public Gtk::Box {
 public:
  RoundedBox(double radius, Tint fill, std::optional<Tint> outline = std::nullopt);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  double radius_;
  Tint fill_;
  std::optional<Tint> outline_;
};

// A dialog with a title, scrolling text and "close" (or a filled "ok").
engine::Task<void> showInfo(Gtk::Widget& context, std::string title, std::string text, bool okButton = false);


}  // namespace zunt::screens

namespace zunt::screens {

// Watches the state for a page: one refresh per main-loop turn however many notifications
// arrive, none once the page is gone; and a hook run once after the page's first frame.
class PageObserver {
 public:
  PageObserver(state::AppState& state, Gtk::Widget& page, std::function<void()> refresh);
  ~PageObserver();
  PageObserver(const PageObserver&) = delete;
  PageObserver& operator=(const PageObserver&) = delete;
  void afterFirstFrame(std::function<void()> run);
  // Runs `run` once the next frame of the page has been drawn (its "after-paint"), unless the page
  // is gone by then. Several may wait for one frame; they run in the order given.
  void afterNextFrame(std::function<void()> run);
  // The token that a task checks after each wait: false once the page is gone.
  std::shared_ptr<bool> alive() const { return alive_; }

 private:
  Gtk::Widget& page_;
  std::function<void()> refresh_;
  std::function<void()> firstFrame_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Held by this observer alone, so that the state drops it once the page is gone.
  std::shared_ptr<const void> observerOwner_ = std::make_shared<int>(0);
  bool pending_ = false;
  guint tick_ = 0;
  std::vector<std::function<void()>> nextFrame_;
  guint nextFrameTick_ = 0;
};

// A column at most `maxWidth` wide, centred in the width it is given, inside a vertical scroller.
class CentredColumn : public Gtk::ScrolledWindow {
 public:
  explicit CentredColumn(int maxWidth, int spacing = 0);
  ~CentredColumn() override;
  Gtk::Box& column() { return column_; }
  // Removes every child of the column but `keep` (a view that keeps its place and its state).
  void clear(Gtk::Widget* keep = nullptr);

 private:
  class Limit;
  std::unique_ptr<Limit> limit_;
  Gtk::Box column_;
};

}  // namespace zunt::screens
