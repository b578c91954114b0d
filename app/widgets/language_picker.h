// The language switch of the sign-in screens and the settings: a link naming the language in use
// and the sheet that lists the four.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>

#include "engine/task.h"
#include "toolkit/icon.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// The interface languages in the order the sheet lists them.
inline constexpr const char* kLanguageCodes[] = {"fr", "en", "de", "it"};

// The language's own name ("Deutsch"), or the code for one outside the four.
std::string languageLabel(const std::string& code);

// A centred text button: the language in use and an expand-more icon; it follows the state and
// opens the language sheet.
class LanguageLink : public Gtk::Button {
 public:
  explicit LanguageLink(state::AppState& app);
  std::string text() const { return label_.get_text(); }

 private:
  void refresh();

  state::AppState& app_;
  Gtk::Box box_{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Label label_;
  toolkit::Icon icon_{"expand_more", 18};
  std::shared_ptr<const void> observer_ = std::make_shared<int>(0);
};

// A sheet of the root view's overlay host: one row per language ("lang-fr" ...), the current one
// ticked. A tap starts the change of language without waiting for it and closes the sheet.
// Completes when the sheet is closed.
engine::Task<void> showLanguageSheet(Gtk::Widget& context, state::AppState& app);

}  // namespace zunt::widgets
