// The least of the chat list's and the reports' services that the message actions open: the
// forward screen and the report page (a placeholder that answers false). Their own areas make
// them whole; callers keep these names.
#pragma once

#include <gtkmm/box.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/models/message.h"
#include "engine/completer.h"
#include "engine/task.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// The conversations to forward to, a preview of the message, and Send: forwards to each chosen
// one; closes with the ids once all succeeded, stays open when one failed.
class ForwardScreen : public Gtk::Box {
 public:
  ForwardScreen(state::AppState& state, api::Message message, engine::Completer<std::vector<std::int64_t>> done);
  ~ForwardScreen() override;
  void toggle(std::int64_t conversationId);
  engine::Task<void> send();
  const std::set<std::int64_t>& chosen() const { return chosen_; }

 private:
  state::AppState& state_;
  api::Message message_;
  engine::Completer<std::vector<std::int64_t>> done_;
  std::set<std::int64_t> chosen_;
  Gtk::Widget* sendButton_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The report page for a user (and a message); false when left without a report.
engine::Task<bool> openReport(Gtk::Widget& context, std::optional<std::int64_t> conversationId, std::string name,
                              std::int64_t userId, std::optional<api::Message> message);

}  // namespace zunt::widgets
