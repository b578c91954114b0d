/*
 * Builds a settings page from an introduction and, when the server quota is nearly used up, a note
 * above it with the same text as the shell's banner. The rows are computed once, at construction.
 */
#include "screens/storage_settings_page.h"

#include "l10n/tr.h"
#include "screens/shell_layout.h"
#include "state/app_state.h"
#include "toolkit/navigator.h"

namespace zunt::screens {

namespace {

// A free function, because it runs for the base class's initializer, before the page itself is
// constructed. Without a signed-in member pct stays empty and no note is made.
std::vector<Gtk::Widget*> storageRows(state::AppState& app) {
  std::vector<Gtk::Widget*> rows;
  std::optional<std::int64_t> pct;
  if (app.me) {
    try {
      pct = app.me->storagePct();
    } catch (const std::exception&) {
      pct.reset();  // a malformed storage entry says nothing
    }
  }
  if (auto text = storageBannerText(pct)) {
    auto* full = Gtk::make_managed<widgets::SettingsNote>(*text);
    full->set_name("storage-page-server");
    rows.push_back(full);
  }
  rows.push_back(Gtk::make_managed<widgets::SettingsIntro>(l10n::tr("storage_intro"), "sd_storage_outlined"));
  return rows;
}

}  // namespace

StorageSettingsPage::StorageSettingsPage(state::AppState& app)
    : widgets::SettingsPage(l10n::tr("storage_device"), storageRows(app)) {
  set_name("storage-settings-page");
  bar().setBack([this] {
    if (auto* nav = toolkit::Navigator::of(*this)) nav->pop();
  }, widgets::backTooltip());
}

}  // namespace zunt::screens
