#include "widgets/stand_ins.h"

#include <glib.h>


namespace zunt::widgets {

engine::Task<void> openContactTeam(Gtk::Widget&, std::string subject) {
  g_message("contact page (%s) not available yet", subject.c_str());
  co_return;
}

}  // namespace zunt::widgets
