/*
 * Nests ready-made fields into a page frame and lets its title and seasonal look change afterwards
 * without rebuilding them. The constructor works from the inside out: art, heading and fields go
 * into the card, the card into a centred column, and the column into the scroller handed to the
 * backdrop. Pointers to the card, art and heading are kept, and the two setters work through them,
 * doing nothing when the value is already in place.
 */
#include "widgets/auth_scaffold.h"

#include <gtkmm/eventbox.h>

#include "widgets/brand.h"
#include "widgets/language_picker.h"
#include "widgets/page_body.h"
#include "widgets/paint.h"

namespace zunt::widgets {

// Winter needs both the caller's wish and winterOn(state). The members are built in the order the
// class declares them, so winter_ and scroll_ exist before backdrop_ takes them.
AuthScaffold::AuthScaffold(const Glib::ustring& title, const std::vector<Gtk::Widget*>& children, bool winter,
                           const BlocksState* state, state::AppState* app)
    : state_(state), winter_(winter && winterOn(state)), backdrop_(winter_, scroll_) {
  set_name("auth-scaffold");
  add(backdrop_);

  auto* card = card_ = Gtk::make_managed<Gtk::EventBox>();
  card->set_name("auth-card");
  card->get_style_context()->add_class("auth-card");
  if (winter_) card->get_style_context()->add_class("winter");
  // The card's colour follows the theme's brightness once it is known.
  card->signal_style_updated().connect([card] {
    const bool dark = darkTheme(*card);
    auto css = card->get_style_context();
    // Changing a class can update the style and bring this handler back; leaving once the right
    // class is there ends the loop.
    if (css->has_class(dark ? "dark" : "light")) return;
    css->remove_class(dark ? "light" : "dark");
    css->add_class(dark ? "dark" : "light");
  });
  auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* art = art_ = Gtk::make_managed<ZuntArt>(kAuthColumnWidth, true, std::nullopt, false, state);
  art->set_name("auth-art");
  art->set_opacity(winter_ ? 0.88 : 1.0);
  stack->pack_start(*art, Gtk::PACK_SHRINK);
  auto* panel = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  panel->get_style_context()->add_class("auth-panel");
  panel->set_margin_start(20);
  panel->set_margin_end(20);
  panel->set_margin_top(20);
  panel->set_margin_bottom(20);
  auto* heading = heading_ = Gtk::make_managed<Gtk::Label>(title);
  heading->set_name("auth-title");
  heading->get_style_context()->add_class("title-large");
  heading->set_xalign(0);
  heading->set_line_wrap(true);
  panel->pack_start(*heading, Gtk::PACK_SHRINK);
  auto* fields = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  for (Gtk::Widget* child : children) fields->pack_start(*child, Gtk::PACK_SHRINK);
  panel->pack_start(*fields, Gtk::PACK_SHRINK);
  stack->pack_start(*panel, Gtk::PACK_SHRINK);
  card->add(*stack);

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  column->pack_start(*card, Gtk::PACK_SHRINK);
  if (app != nullptr) column->pack_start(*Gtk::make_managed<LanguageLink>(*app), Gtk::PACK_SHRINK);
  column->set_margin_start(16);
  column->set_margin_end(16);
  column->set_margin_top(16);
  column->set_margin_bottom(16);
  column->set_valign(Gtk::ALIGN_CENTER);
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The 32 makes room for the column's two side margins of 16: 452 less these leaves 420 for the
  // card.
  scroll_.add(*Gtk::make_managed<PageBody>(*column, kAuthColumnWidth + 32));
}

void AuthScaffold::setWinter(bool winter) {
  // winterOn is asked again at each call, so a request for winter may still leave the look off.
  const bool on = winter && winterOn(state_);
  if (on == winter_) return;
  winter_ = on;
  backdrop_.setOn(on);
  if (on) {
    card_->get_style_context()->add_class("winter");
  } else {
    card_->get_style_context()->remove_class("winter");
  }
  art_->set_opacity(on ? 0.88 : 1.0);
}

void AuthScaffold::setTitle(const Glib::ustring& title) {
  if (heading_->get_text() != title) heading_->set_text(title);
}

}  // namespace zunt::widgets
