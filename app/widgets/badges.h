// Counts and levels: the count badge (a pill with its number, "999+" above 999), the badge set
// over a child's top end corner, the level chip of staff and VIP accounts, and a name followed by
// its chip.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "widgets/blocks_state.h"

namespace zunt::widgets {

// The pill's width for a count at a height.
double countBadgeWidth(Gtk::Widget& widget, std::int64_t count, double size);
void paintCountBadge(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, std::int64_t count, bool muted,
                     bool festive, double x, double y, double size);

class CountBadge : public Gtk::Widget {
 public:
  CountBadge(std::int64_t count, bool muted, double size, const BlocksState* state = nullptr);
  bool festive() const;
  std::string text() const;
  // Shows another count (a list row bound again): a new layout only when the width changes.
  void set(std::int64_t count, bool muted);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::int64_t count_;
  bool muted_;
  double size_;
  const BlocksState* state_;
};

// The child with, for a count above 0, a count badge (not muted, height 18) 7 pixels above its top
// and 12 beyond its end edge.
class CountBadgeOn : public Gtk::EventBox {
 public:
  CountBadgeOn(std::int64_t count, Gtk::Widget& child, const BlocksState* state = nullptr);
  bool hasBadge() const { return count_ > 0; }
  std::int64_t count() const { return count_; }
  // The text the badge shows ("999+" above 999); empty without a badge.
  std::string text() const;
  void setCount(std::int64_t count);

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::int64_t count_;
  const BlocksState* state_;
};

// The level chip; takes no space when the badge is empty.
class LevelTag : public Gtk::Label {
 public:
  LevelTag(std::string badge, std::optional<std::string> label, double size);
  bool empty() const { return badge_.empty(); }

 private:
  std::string badge_;
  Glib::RefPtr<Gtk::CssProvider> style_;
};

// The badge a name shows beside it: the person's own when known, else `tag` (empty: none).
std::string nameBadge(std::optional<std::int64_t> userId, const std::string& tag, const BlocksState* state);
// The name view, alone when there is no badge and no tag; otherwise in a row with its chip.
// The returned widget is `name` itself in the first case.
Gtk::Widget& nameWithTag(Gtk::Label& name, std::optional<std::int64_t> userId, const std::string& tag, double size,
                         const BlocksState* state, std::unique_ptr<Gtk::Box>& rowHolder);

}  // namespace zunt::widgets
