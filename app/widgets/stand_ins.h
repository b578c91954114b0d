// Stand-ins for views and pages whose own work comes later (the sign-in screens' language button
// and password strength bar, the contact page): each keeps the name and the
// place its callers use, and shows the least that keeps their screens whole.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/levelbar.h>

#include <string>

#include "engine/task.h"
#include "toolkit/button.h"

namespace zunt::widgets {

// The language button under the sign-in card: shows the language in use.
class LanguageLink : public toolkit::Button {
 public:
  LanguageLink();
};

// A bar under a new password that fills with its length (the real measure comes with the sign-in
// screens).
class PasswordStrengthBar : public Gtk::LevelBar {
 public:
  explicit PasswordStrengthBar(Gtk::Entry& field);
};

// Opens the contact page with `subject` over `context`; completes when it closes (at once while
// there is no contact page).
engine::Task<void> openContactTeam(Gtk::Widget& context, std::string subject);

}  // namespace zunt::widgets
