#include "screens/about_page.h"

#include <gtkmm/label.h>

#include "l10n/tr.h"
#include "state/app_state.h"
#include "state/platform_services.h"
#include "toolkit/navigator.h"
#include "widgets/brand.h"

namespace zunt::screens {

namespace {

Gtk::Label* line(const std::string& text, const char* style, bool muted) {
  // Managed, so the container it is packed into owns it.
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->get_style_context()->add_class(style);
  if (muted) label->get_style_context()->add_class("secondary-text");
  label->set_line_wrap(true);
  label->set_justify(Gtk::JUSTIFY_CENTER);
  label->set_halign(Gtk::ALIGN_CENTER);
  return label;
}

std::vector<Gtk::Widget*> aboutRows(state::AppState& app, const widgets::BlocksState& blocks) {
  auto* art = Gtk::make_managed<widgets::ZuntArt>(104, false, std::nullopt, false, &blocks);
  art->set_halign(Gtk::ALIGN_CENTER);
  art->set_margin_top(16);
  auto* name = line(l10n::tr("app_full_name"), "title-medium", false);
  name->set_name("about-name");
  name->set_margin_top(12);
  auto* version = line(l10n::tr("about_app_version", {{"v", std::string(state::kClientVersion) + " (" +
                                                                  std::to_string(state::kClientBuild) + ")"}}),
                       "body-medium", true);
  version->set_name("about-version");
  auto* copyright = line(app.footerText(), "body-small", true);
  copyright->set_name("about-copyright");
  copyright->set_margin_top(24);
  return {art, name, version, copyright};
}

}  // namespace

// Delegates so that the blocks exist before the base constructor runs; a member would be
// initialised too late for the rows that need it.
AboutPage::AboutPage(state::AppState& app) : AboutPage(app, std::make_unique<widgets::BlocksState>(widgets::blocksStateOf(app))) {}

// The rows are built before the pointer moves into blocks_. Moving a unique_ptr leaves its object
// where it is, so the artwork's pointer still refers to it.
AboutPage::AboutPage(state::AppState& app, std::unique_ptr<widgets::BlocksState> blocks)
    : widgets::SettingsPage(l10n::tr("about"), aboutRows(app, *blocks)), blocks_(std::move(blocks)) {
  set_name("about-page");
  bar().setBack([this] {
    // Looked up at the click, since the page is in no navigator while it is being built.
    if (auto* nav = toolkit::Navigator::of(*this)) nav->pop();
  }, widgets::backTooltip());
}

engine::Task<void> showAboutZunt(Gtk::Widget& context, state::AppState& app) {
  toolkit::Navigator* nav = toolkit::Navigator::of(context);
  // Outside a navigator nothing is shown and the task completes at once.
  if (nav == nullptr) co_return;
  auto page = std::make_unique<AboutPage>(app);
  page->show_all();
  co_await nav->push(std::move(page));
}

}  // namespace zunt::screens
