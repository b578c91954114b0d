// Stand-ins for views and pages whose own work comes later (the contact page, the help screen and
// the assistant): each keeps the name and the place its callers use, and shows the least that
// keeps their screens whole.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <string>

#include "engine/task.h"

namespace zunt::widgets {

// Opens the contact page with `subject` over `context`; completes when it closes (at once while
// there is no contact page).
engine::Task<void> openContactTeam(Gtk::Widget& context, std::string subject);

// Opens the assistant page; nothing yet.
engine::Task<void> openAssistant(Gtk::Widget& context);
// Pushes the help screen; nothing yet.
engine::Task<void> openHelp(Gtk::Widget& context);

// The assistant page, embedded beside the chat list or standing alone: its title for now.
class AssistantView : public Gtk::Box {
 public:
  explicit AssistantView(bool standalone);
  bool standalone() const { return standalone_; }

 private:
  bool standalone_;
  Gtk::Label title_;
};

// The tip introducing the assistant at the top of the chat list: shows nothing for now.
class AssistantTip : public Gtk::Box {
 public:
  AssistantTip();
};

}  // namespace zunt::widgets
