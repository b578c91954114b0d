// Small pieces the account-security pages (two-factor, passkeys, change of e-mail) share: the
// back button that pops the page, the error line under fields, a field for typed codes, the busy
// label of a button, and a dialog of the root view with fields of its own.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/task.h"
#include "toolkit/button.h"
#include "toolkit/dialog.h"
#include "toolkit/progress.h"
#include "toolkit/text_field.h"
#include "widgets/settings_kit.h"

namespace zunt::screens {

// The orange of the pages' warnings (ARGB).
inline constexpr std::uint32_t kWarningOrange = 0xFFEF6C00;

// The page's back button pops it from the navigator it stands in.
void popOnBack(widgets::SettingsScaffold& page);
// The frame of a security page: its back button, and `content` as its body from the top edge.
void setUpPage(widgets::SettingsScaffold& page, Gtk::Widget& content, Gtk::Box& column);

// Leading and trailing blanks removed.
std::string trimmedText(const Glib::ustring& text);

// Shows what `widget` holds and leaves its own visibility to the page: a show_all of a parent no
// longer shows it.
void ownVisibility(Gtk::Widget& widget, bool visible);

// A wrapping label in the theme's error colour, hidden while empty.
Gtk::Label& errorLine(const std::string& name);
void setError(Gtk::Label& line, const std::string& text);

// A text field for a code read off a screen or a mail: numeric keyboard, one-time-code hint.
toolkit::TextField& codeField(const std::string& name, const Glib::ustring& label);

// A filled button that shows a small progress indicator in place of its label while busy.
class BusyButton : public toolkit::Button {
 public:
  BusyButton(toolkit::ButtonStyle style, const Glib::ustring& label);
  void setBusy(bool busy);
  bool busy() const { return busy_; }

 private:
  Glib::ustring label_;
  toolkit::CircularProgress spinner_{18, 2};
  bool busy_ = false;
};

// `child` in a box exactly `width` pixels wide, whatever its texts would like.
Gtk::Widget& fixedWidth(Gtk::Widget& child, int width);

// A dialog of the root view above `context` with the standard layout (icon, title, text, then
// `content`) and `actions` (managed buttons the caller wires through the scope it is given).
// Closes with none when the page goes.
struct FieldDialog {
  std::string icon;
  bool errorIcon = false;  // the icon in the theme's error colour
  Glib::ustring title;
  Glib::ustring text;
  Gtk::Widget* content = nullptr;
  // Width of the whole dialog.
  int width = 360;
  bool dismissible = true;
  Gtk::Widget* focus = nullptr;
  std::function<std::vector<Gtk::Widget*>(toolkit::DialogScope<bool>)> actions;
};
engine::Task<std::optional<bool>> showFieldDialog(Gtk::Widget& context, FieldDialog dialog);

}  // namespace zunt::screens
