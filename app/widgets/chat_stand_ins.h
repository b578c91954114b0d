// Stand-ins for what the conversation screen uses of areas still to come: the call buttons and the
// group-call banner, the help articles (its round button is the chat list's,
// widgets/chat_list_parts). The profile and blocking are the real ones, reached from here as before. Each keeps the name and interface its callers use, and shows the least that keeps the
// screen whole; the real ones replace them in place.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/task.h"
#include "toolkit/button.h"
#include "widgets/chat_actions.h"
#include "widgets/chat_list_parts.h"
#include "widgets/user_profile.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// A button that offers call choices in a menu; disabled when the choices are.
class CallButton : public toolkit::IconButton {
 public:
  struct Choice {
    std::string value;
    std::string icon;
    std::string label;
  };
  CallButton(const Glib::ustring& tooltip, std::vector<Choice> choices, bool enabled,
             std::function<void(const std::string&)> onChoice);
  void setEnabled(bool enabled);
  const std::vector<Choice>& choices() const { return choices_; }
  // What picking a choice does, without the menu (tests, keyboard).
  void choose(const std::string& value);

 private:
  std::vector<Choice> choices_;
  std::function<void(const std::string&)> onChoice_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Shows itself only while a group call runs in the conversation.
class GroupCallBanner : public Gtk::Box {
 public:
  GroupCallBanner(state::AppState& state, std::int64_t conversationId);
  ~GroupCallBanner() override;
  void refresh();

 private:
  state::AppState& state_;
  std::int64_t conversationId_;
  Gtk::Label text_;
  int listener_ = 0;
};

// Opens a help article over `context`.
engine::Task<void> openHelpArticle(Gtk::Widget& context, std::string article);

}  // namespace zunt::widgets
