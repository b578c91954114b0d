/*
 * Sets up a card as an event box with one padded content box, its look chosen by style classes.
 */
#include "toolkit/card.h"

namespace zunt::toolkit {

Card::Card(CardStyle style, int padding) {
  auto css = get_style_context();
  css->add_class("m3-card");
  css->add_class(style == CardStyle::elevated ? "elevated" : style == CardStyle::outlined ? "outlined" : "filled");
  set_visible_window(true);
  // The padding is the child's margin, so the card's background covers it too.
  content_.set_margin_top(padding);
  content_.set_margin_bottom(padding);
  content_.set_margin_start(padding);
  content_.set_margin_end(padding);
  content_.show();
  add(content_);
}

}  // namespace zunt::toolkit
