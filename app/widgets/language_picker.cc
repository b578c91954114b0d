/*
 * Builds the button that names the interface language and the sheet that changes it. A click on
 * the button spawns the sheet, and a tap on one of its rows spawns the state's locale change and
 * closes the sheet. The sheet hands nothing back to the button: the button rereads the locale when
 * the state notifies its observers.
 */
#include "widgets/language_picker.h"

#include <gtkmm/cssprovider.h>

#include "l10n/text_table.h"
#include "l10n/tr.h"
#include "state/app_state.h"
#include "widgets/choice_picker.h"
#include "widgets/dialogs.h"

namespace zunt::widgets {

std::string languageLabel(const std::string& code) {
  if (auto name = l10n::languageName(code)) return std::string(*name);
  return code;
}

LanguageLink::LanguageLink(state::AppState& app) : app_(app) {
  set_name("language-link");
  set_relief(Gtk::RELIEF_NONE);
  set_halign(Gtk::ALIGN_CENTER);
  get_style_context()->add_class("language-link");
  label_.get_style_context()->add_class("label-large");
  // The normal text colour, not a button's.
  auto css = Gtk::CssProvider::create();
  css->load_from_data("* { color: @on_surface; }");
  for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&label_, &icon_}) {
    // A provider added to a style context covers that widget alone, not its children, so label and
    // icon each get it. The +1 lifts it over rules at application priority.
    part->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  }
  box_.pack_start(label_, Gtk::PACK_SHRINK);
  box_.pack_start(icon_, Gtk::PACK_SHRINK);
  add(box_);
  refresh();
  app_.addObserver([this] { refresh(); }, observer_);
  signal_clicked().connect([this] { engine::spawn(showLanguageSheet(*this, app_), "language sheet"); });
}

void LanguageLink::refresh() {
  const std::string name = languageLabel(app_.locale);
  // Runs on state notifications that may have nothing to do with the language, so an unchanged
  // text is not set again.
  if (label_.get_text() != name) label_.set_text(name);
  const std::string accessible = l10n::tr("language");
  if (get_accessible() && get_accessible()->get_name() != accessible) get_accessible()->set_name(accessible);
}

engine::Task<void> showLanguageSheet(Gtk::Widget& context, state::AppState& app) {
  toolkit::OverlayHost* host = overlayHostOf(context);
  if (host == nullptr) co_return;
  const std::string current = app.locale;
  auto build = [&app, current](toolkit::DialogScope<std::string> scope) -> Gtk::Widget& {
    std::vector<toolkit::ListTile*> rows;
    for (const char* code : kLanguageCodes) {
      toolkit::ListTile& row =
          detail::choiceRow(std::string("lang-") + code, languageLabel(code), std::string(), code == current);
      // `code` points to a string literal, so the handler may keep the pointer after the loop.
      row.signalActivate().connect([&app, scope, code] {
        engine::spawn(app.setLocale(code), "setLocale");
        scope.close(code);
      });
      rows.push_back(&row);
    }
    return detail::choiceBody(l10n::tr("language"), std::nullopt, rows);
  };
  toolkit::BottomSheetOptions options;
  options.maxHeight = 1.0;
  co_await toolkit::showBottomSheet<std::string>(*host, std::move(build), options);
}

}  // namespace zunt::widgets
