// The outlined Material text field: a 56 px field with a 1 px outline and 4 px corners (2 px in
// the primary colour while focused, the error colour on error); the label rests inside the empty
// field and floats into a gap of the top outline when the field is focused or filled; below, the
// supporting text (the helper text, or the error in its place) and the character counter.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <string_view>

#include "toolkit/icon.h"
#include "toolkit/tween.h"

namespace zunt::toolkit {

class TextField : public Gtk::Box {
 public:
  explicit TextField(const Glib::ustring& label = {});
  ~TextField() override;

  Gtk::Entry& entry() { return entry_; }
  Glib::ustring text() const { return entry_.get_text(); }
  void setText(const Glib::ustring& text) { entry_.set_text(text); }

  void setLabel(const Glib::ustring& label);
  // The hint inside the empty field (shown while the label floats, or always without a label).
  void setHint(const Glib::ustring& hint);
  // Supporting text under the field; an error replaces it while set. Empty clears.
  void setHelper(const Glib::ustring& helper);
  void setError(const Glib::ustring& error);
  bool hasError() const { return !error_.empty(); }
  // A limit on the number of characters, shown as the counter "n/max"; 0 removes both.
  void setMaxLength(int max);
  // A 24 px icon at the start of the field, and any view at its end (a visibility toggle, a clear
  // button); null or empty removes them.
  void setLeadingIcon(std::string_view icon);
  void setTrailing(Gtk::Widget* widget);
  // Hides the characters (passwords, codes).
  void setObscured(bool on) { entry_.set_visibility(!on); }

  // Where the label stands: 0 resting inside the field, 1 floating on the outline.
  double labelFloat() const { return float_; }
  Gtk::Label& labelWidget() { return label_; }
  Gtk::Label& supportingLabel() { return supporting_; }
  Gtk::Label& counterLabel() { return counter_; }

 private:
  void refresh();
  void moveLabel(bool animate);
  void setFloat(double value);
  void drawOutline(const Cairo::RefPtr<Cairo::Context>& cr);
  bool placeChild(Gtk::Widget* child, Gdk::Rectangle& allocation);
  double floatingLabelWidth();

  Gtk::Overlay field_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  Icon leadingIcon_{"", 24};
  Gtk::Entry entry_;
  Gtk::Box trailing_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::DrawingArea outline_;
  Gtk::Label label_;
  Gtk::Box supportingRow_{Gtk::ORIENTATION_HORIZONTAL, 16};
  Gtk::Label supporting_;
  Gtk::Label counter_;
  Gtk::Widget* trailingChild_ = nullptr;

  Glib::ustring hint_, helper_, error_;
  int maxLength_ = 0;
  double float_ = 0;
  bool floating_ = false;
  Tween tween_{*this};
  sigc::connection focusWatch_;
};

}  // namespace zunt::toolkit
