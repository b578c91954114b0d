// The starred (important) messages: of one chat, or of every chat that is not chat-locked. A tap
// opens the message in its chat; a long press (or Delete on the focused row) unstars it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/stack.h>

#include <map>
#include <memory>

#include "api/models/json_read.h"
#include "screens/page_refresh.h"
#include "widgets/settings_kit.h"

namespace zunt::state {
class AppState;
}
namespace zunt::toolkit {
class WindowedList;
}

namespace zunt::screens {

// One row of the page, decided in plain code.
struct StarredRow {
  std::int64_t messageId = 0;
  std::int64_t conversationId = 0;
  std::optional<std::int64_t> senderId;
  std::string senderName;  // the sender as a member of the chat; empty when not found
  std::string label;       // "Vous", "Group · Sender", "Vous › Name" or the sender
  api::Time createdAt;
  std::string preview;
};

// The rows of the page: one chat's starred messages (a chat-locked one included), or, without an
// id, those of every chat that is not chat-locked; newest first.
std::vector<StarredRow> starredRows(const state::AppState& state, std::optional<std::int64_t> conversationId);


class StarredPage : public widgets::SettingsScaffold {
 public:
  // `go` sends the router to a location.
  StarredPage(state::AppState& state, std::optional<std::int64_t> conversationId,
              std::function<void(const std::string&)> go);
  ~StarredPage() override;
  void rebuild();

 private:
  void unstar(std::int64_t messageId);
  void open(std::int64_t messageId);
  state::AppState& state_;
  std::optional<std::int64_t> conversationId_;
  std::function<void(const std::string&)> go_;
  std::map<std::string, StarredRow> rows_;
  Gtk::Stack stack_;
  Gtk::Box empty_{Gtk::ORIENTATION_VERTICAL, 12};
  // Owned here, so that it goes before the containers that hold it. Rows are built only in view.
  std::unique_ptr<toolkit::WindowedList> list_;
  IdleRefresh refresh_{[this] { rebuild(); }};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::screens
