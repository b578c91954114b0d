#include "toolkit/top_bar.h"

namespace zunt::toolkit {

TopBar::TopBar(const Glib::ustring& title) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0) {
  get_style_context()->add_class("m3-top-bar");
  leading_.get_style_context()->add_class("leading");
  leading_.set_valign(Gtk::ALIGN_CENTER);
  leading_.set_margin_start(4);
  title_.get_style_context()->add_class("title");
  title_.get_style_context()->add_class("title-large");
  title_.set_xalign(0);
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  title_.set_valign(Gtk::ALIGN_CENTER);
  actions_.get_style_context()->add_class("actions");
  actions_.set_valign(Gtk::ALIGN_CENTER);
  pack_start(leading_, Gtk::PACK_SHRINK);
  pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
  pack_end(actions_, Gtk::PACK_SHRINK);
  leading_.set_no_show_all(true);
  title_.show();
  actions_.show();
  setTitle(title);
  placeTitle();
}

void TopBar::setTitle(const Glib::ustring& title) { title_.set_text(title); }

void TopBar::setBack(std::function<void()> onBack, const Glib::ustring& tooltip) {
  if (!onBack) {
    setLeading(nullptr);
    return;
  }
  auto* back = Gtk::make_managed<IconButton>("arrow_back", tooltip);
  back->set_name("back");
  back->signal_clicked().connect(std::move(onBack));
  setLeading(back);
}

void TopBar::setLeading(Gtk::Widget* widget) {
  if (leadingChild_ != nullptr) leading_.remove(*leadingChild_);
  leadingChild_ = widget;
  if (widget != nullptr) {
    leading_.pack_start(*widget, Gtk::PACK_SHRINK);
    widget->show_all();
    leading_.show();
  } else {
    leading_.hide();
  }
  placeTitle();
}

// The title starts 16 px from the edge, or at 56 px after a leading button, whose 24 px icon then
// lies 16 px from the edge (4 px bar padding, 4 px margin, the button's 8 px inset).
void TopBar::placeTitle() { title_.set_margin_start(leadingChild_ != nullptr ? 8 : 12); }

IconButton& TopBar::addAction(std::string_view icon, const Glib::ustring& tooltip, std::function<void()> onPress) {
  auto* button = Gtk::make_managed<IconButton>(icon, tooltip);
  if (onPress) button->signal_clicked().connect(std::move(onPress));
  addActionWidget(*button);
  return *button;
}

void TopBar::addActionWidget(Gtk::Widget& widget) {
  // 48 px targets: the 40 px buttons sit 4 px apart from each other and from the bar's edge.
  widget.set_margin_start(4);
  widget.set_margin_end(4);
  actions_.pack_start(widget, Gtk::PACK_SHRINK);
  widget.show_all();
}

}  // namespace zunt::toolkit
