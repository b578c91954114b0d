/*
 * Draws the small pill that sums up the reactions on a message. The constructor asks `summary` for
 * the leading emoji and the total, fills the labels once and packs them into a row, so the pill
 * keeps the counts it was built with. `on_draw` looks up the theme colours at each draw, paints
 * the background and then lets the button draw the row on top.
 */
#include "widgets/message_stand_ins.h"

#include <gtkmm/separator.h>
#include <gtkmm/spinner.h>

#include <algorithm>
#include <chrono>

#include "l10n/tr.h"
#include "toolkit/button.h"
#include "toolkit/tooltip.h"
#include "widgets/formatters.h"
#include "widgets/kit_style.h"
#include "widgets/message_texts.h"
#include "widgets/paint.h"

namespace zunt::widgets {

using l10n::tr;

namespace {

constexpr auto kOpenDelay = std::chrono::milliseconds(350);
constexpr auto kCloseDelay = std::chrono::milliseconds(250);

// The size is absolute, in Pango units: 16 px becomes 16 * PANGO_SCALE, independent of the font
// resolution that point sizes follow. The new list replaces the label's earlier attributes.
void sized(Gtk::Label& label, double px, int weight = 400) {
  Pango::AttrList attrs;
  auto size = Pango::Attribute::create_attr_size_absolute(static_cast<int>(px * PANGO_SCALE));
  auto bold = Pango::Attribute::create_attr_weight(static_cast<Pango::Weight>(weight));
  attrs.insert(size);
  attrs.insert(bold);
  label.set_attributes(attrs);
}

}  // namespace

// ---- reactions pill ----

std::pair<std::vector<std::string>, std::int64_t> ReactionsPill::summary(const api::Message& message) {
  std::vector<const api::Reaction*> sorted;
  std::int64_t total = 0;
  for (const api::Reaction& r : message.reactions) {
    sorted.push_back(&r);
    total += static_cast<std::int64_t>(r.userIds.size());
  }
  // Ties keep the message's order. User counts 1, 3, 3, 2 give the second, third and fourth emoji,
  // and a total of 9 that includes the one not shown.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const api::Reaction* a, const api::Reaction* b) { return a->userIds.size() > b->userIds.size(); });
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < sorted.size() && i < 3; ++i) shown.push_back(sorted[i]->emoji);
  return {shown, total};
}

ReactionsPill::ReactionsPill(const api::Message& message, const api::Conversation&,
                             std::function<void(const api::Message&, const std::string&)>) {
  set_name("reactions-pill");
  get_style_context()->add_class("reactions-pill");
  set_relief(Gtk::RELIEF_NONE);
  set_app_paintable(true);
  row_.set_margin_start(6);
  row_.set_margin_end(6);
  const auto [shown, total] = summary(message);
  std::string emoji;
  for (const std::string& e : shown) emoji += e;
  emoji_.set_text(emoji);
  sized(emoji_, 16);
  row_.pack_start(emoji_, Gtk::PACK_SHRINK);
  if (total > 1) {
    total_.set_text(std::to_string(total));
    sized(total_, 13);
    total_.set_margin_start(3);
    total_.set_margin_end(1);
    total_.get_style_context()->add_class("reactions-total");
    row_.pack_start(total_, Gtk::PACK_SHRINK);
  }
  add(row_);
  // The accessible name gives the total even when it is 1 and has no label.
  get_accessible()->set_name(tr("reactions_count", {{"n", std::to_string(total)}}));
  show_all_children();
}

bool ReactionsPill::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // A stadium on the lowest surface with a 1.5 px border inside its edge.
  const double w = get_allocated_width(), h = get_allocated_height();
  const std::uint32_t surface = roleColor(*this, "surface", 0xFFFFFFFF);
  // Inset by half the line width, so the 1.5 px stroke ends exactly at the widget's edge.
  roundedRectPath(cr, 0.75, 0.75, w - 1.5, h - 1.5, h / 2);
  setArgb(cr, roleColor(*this, "surface_container_lowest", surface));
  cr->fill_preserve();
  setArgb(cr, roleColor(*this, "surface_container_highest", surface));
  cr->set_line_width(1.5);
  cr->stroke();
  return Gtk::Button::on_draw(cr);
}

}  // namespace zunt::widgets
