#include "widgets/stand_ins.h"

#include <glib.h>

#include "api/models/app_language.h"
#include <algorithm>

namespace zunt::widgets {

namespace {
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(g_ascii_toupper(c));
  return text;
}
}  // namespace

LanguageLink::LanguageLink() : toolkit::Button(toolkit::ButtonStyle::text, upper(api::appLanguage()), "language") {
  set_name("language-link");
  set_halign(Gtk::ALIGN_CENTER);
}

PasswordStrengthBar::PasswordStrengthBar(Gtk::Entry& field) {
  set_name("password-strength");
  set_min_value(0);
  set_max_value(4);
  field.signal_changed().connect([this, &field] {
    set_value(std::min<double>(4, static_cast<double>(field.get_text().size()) / 4));
  });
}

engine::Task<void> openContactTeam(Gtk::Widget&, std::string subject) {
  g_message("contact page (%s) not available yet", subject.c_str());
  co_return;
}

}  // namespace zunt::widgets
