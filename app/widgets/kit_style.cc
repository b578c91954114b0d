/*
 * Supplies the widget kit's styling in two ways: one stylesheet text built for a theme, and single
 * colours put on individual widgets. The sheet is only returned as text, so loading it, and
 * building it again for a new theme, is up to the caller. The per-widget colours rest on a table
 * of shared style providers and a pointer stored on the widget, which tells setInk and clearInk
 * what has to be taken off again.
 */
#include "widgets/kit_style.h"

#include <unordered_map>

#include <gtkmm/cssprovider.h>
#include <gtkmm/widget.h>

#include "toolkit/theme_css.h"
#include "widgets/settings_colors.h"

namespace zunt::widgets {

namespace {

// GTK's own views (and its "background" class) read these names: without them they stay in the
// desktop theme's light colours under a dark scheme.
constexpr const char* kStockColors = R"css(
@define-color theme_bg_color @surface;
@define-color theme_fg_color @on_surface;
@define-color theme_base_color @surface;
@define-color theme_text_color @on_surface;
@define-color theme_selected_bg_color @primary;
@define-color theme_selected_fg_color @on_primary;
@define-color theme_unfocused_bg_color @surface;
@define-color theme_unfocused_fg_color @on_surface;
@define-color theme_unfocused_base_color @surface;
@define-color theme_unfocused_text_color @on_surface;
@define-color insensitive_bg_color @surface;
@define-color insensitive_fg_color alpha(@on_surface, 0.38);
@define-color borders @outline_variant;
.background { background-color: @surface; color: @on_surface; }
)css";

// Names such as @primary and @on_surface are not defined in this sheet, so they must come from
// another one in use at the same time; @settings_background and @settings_card are put in front by
// kitStyleSheet. Literal colours, as in the auth-card rules, do not follow the scheme and are
// chosen by the light and dark classes instead.
constexpr const char* kKitCss = R"css(
.secondary-text { color: @on_surface_variant; }
.settings-page, .settings-page .m3-top-bar { background-color: @settings_background; }
.settings-card.m3-card { background-color: @settings_card; border-radius: 16px; }
.settings-card > box > .settings-divider { min-height: 1px; background-color: alpha(@outline_variant, 0.5); }
.settings-card .m3-list-tile > .tile-content { padding-left: 16px; padding-right: 16px; }
.settings-card .m3-list-tile.first { border-top-left-radius: 16px; border-top-right-radius: 16px; }
.settings-card .m3-list-tile.last { border-bottom-left-radius: 16px; border-bottom-right-radius: 16px; }
.settings-row .leading { color: @primary; }
.settings-row.destructive .leading, .settings-row.destructive .title { color: @error; }
.settings-row.highlighted { background-color: alpha(@primary, 0.10); }
.settings-chevron { color: @on_surface_variant; }
.settings-chevron:disabled { color: alpha(@on_surface, 0.38); }
.settings-section, .settings-note { color: @on_surface_variant; }
.settings-header-title { font-weight: 600; }
.settings-header-text, .settings-block-value { color: @on_surface_variant; }
.settings-intro-icon, .settings-block-icon, .primary-icon { color: @primary; }
.notice-orange-icon { color: #EF6C00; }
.choice-tile { border-radius: 8px; }
.choice-tile .choice-value, .choice-tile .choice-chevron { color: @on_surface_variant; }
.choice-row .choice-check { color: @primary; }
.choice-row .choice-radio { color: @outline; }
.restriction-bar { background-color: @surface_container; }
.restriction-bar .restriction-icon { color: @error; }
.restriction-bar .restriction-text, .restriction-bar .restriction-chevron { color: @on_surface_variant; }
.account-level-icon { color: @on_surface_variant; }
.auth-card { border-radius: 12px; }
.auth-card.light { background-color: #FFFFFF; }
.auth-card.dark { background-color: #191C21; }
.auth-card.winter { background-color: transparent; border-radius: 24px; border: 1px solid alpha(@on_surface, 0.12); }
.auth-card.winter.light > box > .auth-panel { background-color: rgba(255, 255, 255, 0.88); }
.auth-card.winter.dark > box > .auth-panel { background-color: rgba(25, 28, 33, 0.88); }
.password-help { color: @on_surface_variant; }
.menu-item-danger, .menu-item-danger label { color: @error; }
.menu-item-icon { color: @on_surface_variant; }
.lock-gate-icon { color: @primary; }
.e2ee-notice { border-radius: 16px; padding: 16px; }
.e2ee-notice.warning { background-color: @error_container; color: @on_error_container; }
.e2ee-notice.info { background-color: @secondary_container; color: @on_secondary_container; }
.e2ee-notice .notice-title { font-weight: 600; }
button.m3-button.e2ee-contact { color: @on_error_container; border: 1px solid @on_error_container; }
.e2ee-info { color: @primary; }
.approval-button { border-radius: 16px; padding: 6px 4px; }
button.profile-action { border-radius: 14px; border: 1px solid @outline_variant; padding: 8px 4px; }
button.profile-action .profile-action-icon { color: @primary; }
button.profile-action label { color: @on_surface; }
button.profile-action:disabled label { color: alpha(@on_surface, 0.38); }
button.profile-action:disabled .profile-action-icon { color: alpha(@on_surface, 0.38); }
button.profile-verified-line { border-radius: 16px; padding: 4px 12px; font-weight: 500; }
.profile-text-action.primary-title .title { color: @primary; }
.profile-text-action .title { font-weight: 500; }
)css";

}  // namespace

// Only the two settings colours are computed from `theme`; the rest is fixed text that refers to
// colours by name. A rule that needs another computed colour needs its own definition here.
std::string kitStyleSheet(const toolkit::Theme& theme) {
  std::string css = "@define-color settings_background " + toolkit::cssColor(settingsBackground(theme.colors)) +
                    ";\n@define-color settings_card " + toolkit::cssColor(settingsCardColor(theme.colors)) + ";\n";
  css += kStockColors;
  css += kKitCss;
  return css;
}

namespace {
// The ink a view was given last (its stylesheet), kept on the view.
GQuark inkQuark() {
  // The quark keeps a pointer to the string instead of copying it, which a literal allows. Both
  // ink functions must use this same key to find each other's entry.
  static const GQuark inked = g_quark_from_static_string("zunt-ink");
  return inked;
}
}  // namespace

void setInk(Gtk::Widget& widget, std::uint32_t argb) {
  // One stylesheet per colour, parsed once; a widget inked again trades its colour for the new one
  // (rows bound again keep their widgets) and is left alone when the colour is the same.
  static std::unordered_map<std::uint32_t, Glib::RefPtr<Gtk::CssProvider>> providers;
  const GQuark inked = inkQuark();
  // Indexing creates an empty entry for a new colour, filled just below. Entries are not erased,
  // so the table grows by one provider for each distinct colour, and the raw pointers stored on
  // widgets stay valid.
  Glib::RefPtr<Gtk::CssProvider>& provider = providers[argb];
  if (!provider) {
    provider = Gtk::CssProvider::create();
    provider->load_from_data("* { color: " + toolkit::cssColor(argb) + "; }");
  }
  auto* before = static_cast<GtkStyleProvider*>(g_object_get_qdata(G_OBJECT(widget.gobj()), inked));
  // One provider per colour makes comparing pointers the same as comparing colours.
  if (before == GTK_STYLE_PROVIDER(provider->gobj())) return;
  GtkStyleContext* context = gtk_widget_get_style_context(widget.gobj());
  // Without this the old provider would stay on the widget at the same priority, and a widget
  // inked repeatedly would gather one for each colour.
  if (before != nullptr) gtk_style_context_remove_provider(context, before);
  // The provider is added to this widget's context alone, so its `*` rule does not match the
  // children. One step above application priority lets it win over sheets added at that level,
  // whatever their selectors.
  gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(provider->gobj()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  // The providers live as long as the process: the widget keeps no reference of its own.
  g_object_set_qdata(G_OBJECT(widget.gobj()), inked, provider->gobj());
}

// Gives the widget back the colour its stylesheets set. A widget that was not inked has no stored
// pointer and is left untouched, so calling this twice does no harm.
void clearInk(Gtk::Widget& widget) {
  auto* before = static_cast<GtkStyleProvider*>(g_object_get_qdata(G_OBJECT(widget.gobj()), inkQuark()));
  if (before == nullptr) return;
  gtk_style_context_remove_provider(gtk_widget_get_style_context(widget.gobj()), before);
  // The record must go with the provider: if it stayed, a later setInk with the same colour would
  // take the widget for already inked and return without adding anything.
  g_object_set_qdata(G_OBJECT(widget.gobj()), inkQuark(), nullptr);
}

}  // namespace zunt::widgets
