// Stand-ins for the views a message bubble draws that come with the message views and actions:
// the reaction bar and the hover bar over a bubble, and the reactions pill under it. Each keeps the name and the inputs its callers use and shows
// the least that keeps a bubble whole; each is replaced in place by its own work.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/models/conversation.h"
#include "api/models/message.h"
#include "engine/clock.h"
#include "toolkit/icon.h"

namespace zunt::widgets {

// The small pill under a bubble with reactions: the three emoji given by the most users, then
// the total when above 1.
class ReactionsPill : public Gtk::Button {
 public:
  ReactionsPill(const api::Message& message, const api::Conversation& conversation,
                std::function<void(const api::Message&, const std::string&)> onReact);
  // What the pill shows, in order ("👍", "❤️", "3").
  static std::pair<std::vector<std::string>, std::int64_t> summary(const api::Message& message);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Label emoji_, total_;
};

}  // namespace zunt::widgets
