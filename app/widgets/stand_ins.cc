/*
 * Coroutines that log a message and finish at once where a page would open, a box with one centred
 * title, and an empty box that a parent's show_all leaves hidden.
 */
#include "widgets/stand_ins.h"

#include <glib.h>

#include "l10n/tr.h"

namespace zunt::widgets {

engine::Task<void> openContactTeam(Gtk::Widget&, std::string subject) {
  g_message("contact page (%s) not available yet", subject.c_str());
  // The co_return makes this a coroutine; without it there would be no task to return.
  co_return;
}

engine::Task<void> openAssistant(Gtk::Widget&) {
  g_message("assistant page not available yet");
  co_return;
}

engine::Task<void> openHelp(Gtk::Widget&) {
  g_message("help screen not available yet");
  co_return;
}

AssistantView::AssistantView(bool standalone) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), standalone_(standalone) {
  set_name("assistant-view");
  title_.set_text(l10n::tr("assistant"));
  title_.get_style_context()->add_class("title-large");
  title_.set_valign(Gtk::ALIGN_CENTER);
  pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
}

AssistantTip::AssistantTip() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  set_name("assistant-tip");
  set_no_show_all(true);
}

}  // namespace zunt::widgets
