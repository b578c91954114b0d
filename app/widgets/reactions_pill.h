// The small pill under a bubble that sums up its reactions, and the sheet that lists who reacted
// with what (`_showReactions`): the user's own entries first, a tap on one takes it back.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "api/models/conversation.h"
#include "api/models/message.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// The small pill under a bubble with reactions: the three emoji given by the most users, then
// the total when above 1.
class ReactionsPill : public Gtk::Button {
 public:
  ReactionsPill(state::AppState& state, const api::Message& message, const api::Conversation& conversation,
                std::function<void(const api::Message&, const std::string&)> onReact);
  // What the pill shows, in order ("👍", "❤️", "3").
  static std::pair<std::vector<std::string>, std::int64_t> summary(const api::Message& message);
  // One (emoji, user) per reaction and user, the user's own first, the others in order.
  static std::vector<std::pair<std::string, std::int64_t>> entries(const api::Message& message, std::int64_t me);
  // The who-reacted sheet.
  void _showReactions();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  state::AppState& state_;
  api::Message message_;
  api::Conversation conversation_;
  std::function<void(const api::Message&, const std::string&)> onReact_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Label emoji_, total_;
};

}  // namespace zunt::widgets
