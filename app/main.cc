// Entry point of the application library, called once by the engine on the main loop.
#include <gtkmm.h>

#include "engine/engine_host.h"

namespace {

// The first page the engine shows until the application frame takes over the view.
Gtk::Widget* buildStartPage() {
  auto* page = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  page->set_name("start-page");
  page->set_valign(Gtk::ALIGN_CENTER);
  auto* title = Gtk::make_managed<Gtk::Label>();
  title->set_markup("<span size='xx-large' weight='bold' foreground='#ffffff'>Parlivox</span>");
  page->pack_start(*title, Gtk::PACK_SHRINK);
  page->show_all();
  return page;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void zunt_app_main(zunt::engine::EngineHost& host) {
  Gtk::Main::init_gtkmm_internals();
  host.setRootWidget(GTK_WIDGET(buildStartPage()->gobj()));
}
