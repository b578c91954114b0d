/*
 * Builds the GTK side of a modal dialog: the styled surface, the standard alert layout and the
 * route settings the overlay host opens it with. For an alert, the header's templates make the
 * buttons first, pass them to alertBody and wrap the returned body with dialogPanel. The widgets
 * made here are managed, so each returned one has to be packed into a container, which then owns
 * it. Closing is not handled here; the buttons arrive already connected.
 */
#include "toolkit/dialog.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "toolkit/icon.h"

namespace zunt::toolkit {

namespace detail {

namespace {
// The panel keeps 8 px around its surface for the shadow; sizes below include it.
constexpr int kShadowRoom = 8;
constexpr int kMinWidth = 280 + 2 * kShadowRoom;
constexpr int kMaxWidth = 560 + 2 * kShadowRoom;
// Subtracts the shadow room the panel already carries: 16 px here plus the 8 px margin puts the
// visible surface 24 px in.
constexpr int kInset = 24 - kShadowRoom;
}  // namespace

Gtk::Widget& dialogPanel(Gtk::Widget& body) {
  auto* surface = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  surface->set_name("dialog");
  surface->get_style_context()->add_class("m3-dialog");
  surface->set_margin_top(kShadowRoom);
  surface->set_margin_bottom(kShadowRoom);
  surface->set_margin_start(kShadowRoom);
  surface->set_margin_end(kShadowRoom);
  surface->pack_start(body, Gtk::PACK_EXPAND_WIDGET);
  return *surface;
}

Gtk::Widget& alertBody(const std::string& icon, const Glib::ustring& title, const Glib::ustring& text,
                       Gtk::Widget* content, const std::vector<Gtk::Widget*>& actions, bool iconError) {
  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  // An icon switches the headline to centred; the supporting text stays at the start either way.
  const bool centred = !icon.empty();
  if (!icon.empty()) {
    auto* image = Gtk::make_managed<Icon>(icon, 24);
    image->get_style_context()->add_class("icon");
    if (iconError) image->get_style_context()->add_class("error");
    image->set_halign(Gtk::ALIGN_CENTER);
    image->set_margin_bottom(16);
    body->pack_start(*image, Gtk::PACK_SHRINK);
  }
  if (!title.empty()) {
    auto* headline = Gtk::make_managed<Gtk::Label>(title);
    headline->get_style_context()->add_class("headline");
    headline->get_style_context()->add_class("headline-small");
    headline->set_line_wrap(true);
    headline->set_xalign(centred ? 0.5F : 0.0F);
    headline->set_justify(centred ? Gtk::JUSTIFY_CENTER : Gtk::JUSTIFY_LEFT);
    headline->set_margin_bottom(16);
    body->pack_start(*headline, Gtk::PACK_SHRINK);
  }
  // Text and content scroll together when the window is too low for them.
  auto* middle = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  if (!text.empty()) {
    auto* supporting = Gtk::make_managed<Gtk::Label>(text);
    supporting->get_style_context()->add_class("supporting");
    supporting->get_style_context()->add_class("body-medium");
    supporting->set_line_wrap(true);
    // Breaks inside a word too long for the line, since the scroller below never scrolls sideways.
    supporting->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    supporting->set_xalign(0);
    supporting->set_max_width_chars(56);
    middle->pack_start(*supporting, Gtk::PACK_SHRINK);
  }
  if (content != nullptr) middle->pack_start(*content, Gtk::PACK_SHRINK);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // Passes on the content's natural height; otherwise the scrolled window would ask for only a
  // small one, even with room to spare.
  scroller->set_propagate_natural_height(true);
  scroller->set_propagate_natural_width(true);
  scroller->add(*middle);
  body->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
  // The row sits outside the scroller, so the buttons stay put while long text scrolls.
  if (!actions.empty()) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    row->get_style_context()->add_class("actions");
    row->set_halign(Gtk::ALIGN_END);
    row->set_margin_top(24);
    for (Gtk::Widget* action : actions) row->pack_start(*action, Gtk::PACK_SHRINK);
    body->pack_start(*row, Gtk::PACK_SHRINK);
  }
  return *body;
}

// Leaves out options.focus, which showDialog hands to openModal itself. The one duration serves
// both directions.
ModalRoute dialogRoute(const DialogOptions& options) {
  ModalRoute route;
  route.dismissible = options.dismissible;
  route.owner = options.owner;
  route.enterDuration = options.duration;
  route.exitDuration = options.duration;
  route.curve = options.curve;
  route.fadePanel = true;
  route.place = centredPlacement(kMinWidth, kMaxWidth, kInset);
  return route;
}

}  // namespace detail

}  // namespace zunt::toolkit
