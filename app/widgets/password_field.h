// A one-line password field with its show/hide toggle, its help text and, for a new password, the
// strength bar under it. The text stays hidden until the user asks to see it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/button.h"
#include "toolkit/text_field.h"
#include "widgets/password_strength.h"

namespace zunt::widgets {

struct PasswordFieldSpec {
  Glib::ustring label;
  std::optional<Glib::ustring> help;
  // "password" to sign in, "newPassword" when one is chosen.
  std::vector<std::string> autofillHints;
  bool enabled = true;
  std::function<void()> onSubmitted;
  bool strength = false;
};

class PasswordField : public Gtk::Box {
 public:
  explicit PasswordField(PasswordFieldSpec spec);
  toolkit::TextField& field() { return field_; }
  bool visible() const { return visible_; }
  toolkit::IconButton& toggle() { return toggle_; }

 private:
  void setVisible(bool on);
  toolkit::TextField field_;
  toolkit::IconButton toggle_{"visibility_outlined", ""};
  std::unique_ptr<PasswordStrengthBar> strength_;
  bool visible_ = false;
};

}  // namespace zunt::widgets
