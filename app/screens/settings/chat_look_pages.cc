/*
 * Builds a page with one display-only row naming the wallpaper in use, and a back button that pops
 * the page.
 */
#include "screens/settings/chat_look_pages.h"

#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/navigator.h"

namespace zunt::screens {

using l10n::tr;

namespace {

// Runs before the page exists, to feed its base constructor, so it works from `state` alone.
std::vector<Gtk::Widget*> wallpaperRows(state::AppState& state) {
  widgets::SettingsRowSpec spec;
  spec.icon = "wallpaper";
  spec.title = tr("wallpaper");
  spec.subtitle = wallpaperLabel(state.shownWallpaper());
  auto* row = Gtk::make_managed<widgets::SettingsRow>(spec);
  row->set_name("wallpaper-current");
  return {Gtk::make_managed<widgets::SettingsCard>(std::vector<Gtk::Widget*>{row})};
}

}  // namespace

WallpaperPage::WallpaperPage(state::AppState& state) : widgets::SettingsPage(tr("wallpaper"), wallpaperRows(state)) {
  set_name("wallpaper-page");
  // The navigator is looked up at the click, as the page has no parent yet.
  bar().setBack([this] {
    if (auto* nav = toolkit::Navigator::of(*this)) nav->pop();
  }, widgets::backTooltip());
}

}  // namespace zunt::screens
