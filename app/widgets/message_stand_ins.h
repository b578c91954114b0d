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

// Quick reactions: one button per emoji (the user's own drawn selected), the full picker, and when
// given a reply and a more-actions button.
class ReactionBar : public Gtk::Box {
 public:
  ReactionBar(std::vector<std::string> emojis, std::set<std::string> mine, std::function<void(std::string)> onPick,
              std::function<void()> onMore, std::function<void()> onReply = {},
              std::function<void()> onMoreActions = {});

 private:
  std::vector<std::unique_ptr<Gtk::Widget>> parts_;
};

// Shows a toolbar over the top corner of `child` while the pointer rests on it (350 ms to open,
// 250 ms after leaving to close). Disabled, it is the child alone.
class HoverActions : public Gtk::EventBox {
 public:
  using Toolbar = std::function<std::unique_ptr<Gtk::Widget>(std::function<void()> close)>;
  HoverActions(Gtk::Widget& child, Toolbar toolbar, bool alignEnd, bool enabled,
               engine::Clock& clock = engine::Clock::system());
  ~HoverActions() override;

  bool enabled() const { return enabled_; }
  bool showing() const;
  void _enter();
  void _leave();
  void _close();

 private:
  void open();
  Toolbar toolbar_;
  bool alignEnd_, enabled_;
  engine::Clock& clock_;
  engine::Timer timer_;
  std::unique_ptr<Gtk::Popover> popover_;
  std::unique_ptr<Gtk::Widget> bar_;
};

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
