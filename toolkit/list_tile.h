// A Material list item: optional leading view (an icon, an avatar, a check box), a title in the
// large body style with an optional subtitle in the medium body style, and an optional trailing
// view; 56 px high with one line, 72 with two, 88 with three. When activatable the whole item is
// one tap target with hover and press state layers.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <string_view>

#include "toolkit/tap_target.h"

namespace zunt::toolkit {

class ListTile : public Gtk::EventBox {
 public:
  explicit ListTile(const Glib::ustring& title = {}, const Glib::ustring& subtitle = {});

  void setTitle(const Glib::ustring& title);
  // An empty subtitle hides it.
  void setSubtitle(const Glib::ustring& subtitle);
  // A subtitle of up to two lines makes the item three lines high.
  void setThreeLine(bool on);

  // A 24 px Material icon as the leading view, in the on-surface-variant colour.
  void setLeadingIcon(std::string_view icon);
  // Any leading or trailing view; null removes it. The tile takes the widget into its layout.
  void setLeading(Gtk::Widget* widget);
  void setTrailing(Gtk::Widget* widget);

  // Off until asked for: then a tap, Enter or Space emits signalActivate().
  void setActivatable(bool on) { tap_.setEnabled(on); }
  bool activatable() const { return tap_.enabled(); }
  sigc::signal<void()>& signalActivate() { return tap_.signalActivate(); }

  // Selected: title and leading icon in the primary colour. Destructive: in the error colour.
  void setSelected(bool on);
  void setDestructive(bool on);

  Gtk::Label& titleLabel() { return title_; }
  Gtk::Label& subtitleLabel() { return subtitle_; }

 private:
  void updateLines();
  void replace(Gtk::Box& slot, Gtk::Widget*& current, Gtk::Widget* widget);

  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 16};
  Gtk::Box leading_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box texts_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label title_;
  Gtk::Label subtitle_;
  Gtk::Box trailing_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Widget* leadingChild_ = nullptr;
  Gtk::Widget* trailingChild_ = nullptr;
  bool threeLine_ = false;
  TapTarget tap_{*this};
};

}  // namespace zunt::toolkit
