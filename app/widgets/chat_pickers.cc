/*
 * Builds a page with a back bar and a person's name, pushes it on the navigator above the calling
 * widget and answers false once the push completes.
 */
#include "widgets/chat_pickers.h"

#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/list_tile.h"
#include "toolkit/navigator.h"
#include "toolkit/top_bar.h"
#include "widgets/dialogs.h"

namespace zunt::widgets {

using l10n::tr;

engine::Task<bool> openReport(Gtk::Widget& context, std::optional<std::int64_t>, std::string name, std::int64_t,
                              std::optional<api::Message>) {
  toolkit::Navigator* nav = toolkit::Navigator::of(context);
  if (!nav) co_return false;
  auto page = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  page->set_name("report-page");
  auto* bar = Gtk::make_managed<toolkit::TopBar>(tr("report"));
  // The raw pointer is taken before the page is moved into the navigator, and the back handler
  // uses it to find the navigator at the moment of the tap.
  Gtk::Box* shown = page.get();
  bar->setBack([shown] { if (auto* n = toolkit::Navigator::of(*shown)) n->pop(); }, tr("back"));
  page->pack_start(*bar, Gtk::PACK_SHRINK);
  auto* who = Gtk::make_managed<Gtk::Label>(name);
  // The name is plain text, so a "<" or "&" in it shows as written.
  who->set_use_markup(false);
  who->set_margin_top(16);
  page->pack_start(*who, Gtk::PACK_SHRINK);
  page->show_all();
  co_await nav->push(std::move(page));
  co_return false;
}

}  // namespace zunt::widgets
