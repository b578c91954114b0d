// The message information page: a preview of the message, for an own message who read it, who
// received it and who has not, with times fetched from the server, and the details (sender, times,
// forwarded, disappearing, encryption, files). It looks the message up at every build, and fetches
// the receipts again whenever the member records show a new read or delivery.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/viewport.h>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/models/conversation.h"
#include "api/models/message.h"
#include "engine/task.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

class MessageInfoPage : public Gtk::Box {
 public:
  MessageInfoPage(state::AppState& state, std::int64_t conversationId, std::int64_t messageId);
  ~MessageInfoPage() override;

  bool loading() const { return _loading; }
  int fetches() const { return fetches_; }
  // Rebuilds from the store (the state's notifications call it).
  void refresh();

 private:
  engine::Task<void> _fetch(std::shared_ptr<bool> alive);
  Gtk::Widget& section(const char* titleKey, const char* icon, std::uint32_t colour,
                       const std::vector<api::Member>& members, bool readTimes, bool pending, const api::Conversation& c);
  void details(const api::Message& message, const api::Conversation& conversation, bool mine);

  state::AppState& state_;
  std::int64_t conversationId_, messageId_;
  std::map<std::int64_t, api::MessageReceipt> _receipts;
  bool _loading = true;
  std::exception_ptr _error;
  std::string _seenCounts;
  int fetches_ = 0;
  bool started_ = false;
  Gtk::ScrolledWindow scroll_;
  Gtk::Viewport viewport_{Gtk::Adjustment::create(0, 0, 0), Gtk::Adjustment::create(0, 0, 0)};
  std::unique_ptr<Gtk::Box> body_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Pushes the page of `message` on the root navigator.
void showMessageInfo(Gtk::Widget& context, state::AppState& state, const api::Message& message);

}  // namespace zunt::widgets
