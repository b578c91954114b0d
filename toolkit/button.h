// Material 3 buttons: the common buttons (filled, tonal, elevated, outlined, text), optionally with
// an 18 px leading icon, and icon buttons (standard, filled, tonal, outlined) with a 24 px icon.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <string_view>

#include "toolkit/icon.h"

namespace zunt::toolkit {

enum class ButtonStyle { filled, tonal, elevated, outlined, text };

class Button : public Gtk::Button {
 public:
  Button(ButtonStyle style, const Glib::ustring& label, std::string_view icon = {});

  void setLabel(const Glib::ustring& label);
  // An empty name removes the icon.
  void setIcon(std::string_view icon);
  // Error colours, for actions that delete or cannot be undone.
  void setDestructive(bool on);

  ButtonStyle buttonStyle() const { return style_; }
  Glib::ustring labelText() const { return label_.get_text(); }

 private:
  ButtonStyle style_;
  Gtk::Box box_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Icon icon_{"", 18};
  Gtk::Label label_;
};

enum class IconButtonStyle { standard, filled, tonal, outlined };

class IconButton : public Gtk::Button {
 public:
  // `tooltip` also names the button to accessibility: an icon alone says nothing to a screen reader.
  IconButton(std::string_view icon, const Glib::ustring& tooltip, IconButtonStyle style = IconButtonStyle::standard);

  void setIcon(std::string_view icon);
  const std::string& iconName() const { return icon_.iconName(); }
  // The selected state of a toggle icon button (drawn in the primary colour).
  void setSelected(bool on);
  bool selected() const;

 private:
  Icon icon_;
};

}  // namespace zunt::toolkit
