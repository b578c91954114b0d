#include "widgets/chat_list_parts.h"

#include <cmath>

#include "toolkit/curves.h"
#include "widgets/paint.h"

namespace zunt::widgets {

SelectionTick::SelectionTick(bool selected, engine::Clock& clock)
    : selected_(selected), amount_(selected ? 1 : 0), turn_(*this, clock) {
  set_size_request(kSize, kSize);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  get_style_context()->add_class("selection-tick");
}

void SelectionTick::setSelected(bool on) {
  if (on == selected_) return;
  selected_ = on;
  turn_.start(amount_, on ? 1 : 0, std::chrono::milliseconds(150), toolkit::Curves::easeOut, [this](double value) {
    amount_ = value;
    queue_draw();
  });
}

bool SelectionTick::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width();
  const double h = get_allocated_height();
  const double cx = w / 2;
  const double cy = h / 2;
  const double radius = kSize / 2.0 - 1;  // the 2 px border's middle
  const std::uint32_t primary = roleColor(*this, "primary", 0xFF3A5BA9);
  const std::uint32_t outline = roleColor(*this, "outline", 0xFF74777F);
  const std::uint32_t onPrimary = roleColor(*this, "on_primary", 0xFFFFFFFF);
  cr->arc(cx, cy, radius, 0, 2 * M_PI);
  if (amount_ > 0) {
    setArgb(cr, primary, amount_);
    cr->fill_preserve();
  }
  // The border turns from the outline colour to the primary one.
  setArgb(cr, outline, 1 - amount_);
  cr->set_line_width(2);
  cr->stroke_preserve();
  setArgb(cr, primary, amount_);
  cr->stroke();
  if (amount_ > 0) {
    setArgb(cr, onPrimary, amount_);
    drawIcon(*this, cr, "check", 18, cx, cy);
  }
  return true;
}

}  // namespace zunt::widgets
