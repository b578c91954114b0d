// The page of "/share": content shared into the client (a text, files or both) sent to one chat
// picked from the list. It resumes rather than repeats: after a failed send, another tap on the
// same chat sends only what did not go.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/task.h"
#include "screens/back_guard.h"
#include "screens/page_refresh.h"
#include "screens/share_screen_model.h"
#include "widgets/blocks_state.h"
#include "widgets/emoji_field.h"

namespace zunt::state {
class AppState;
class ShareIntentService;
struct PendingShare;
}  // namespace zunt::state
namespace zunt::toolkit {
class RecentEmojiStore;
class WindowedList;
class LinearProgress;
}  // namespace zunt::toolkit

namespace zunt::screens {

class ShareScreen : public Gtk::Box, public BackGuard {
 public:
  // `go` moves to a location of the router.
  ShareScreen(state::AppState& state, std::function<void(const std::string&)> go,
              state::ShareIntentService& service);
  ~ShareScreen() override;

  // The emoji panel closes first; otherwise the share is dropped and the page left.
  bool onBackRequest() override;
  // Sends the share to that conversation (a destination row's tap).
  engine::Task<void> _sendTo(std::int64_t conversationId);
  // Takes the service's share, unless a send runs or there is none.
  void _onShare();
  void _toggleEmoji();

  bool sending() const { return sending_; }
  bool emojiOpen() const { return emojiPanel_ != nullptr; }
  const std::shared_ptr<const state::PendingShare>& share() const { return share_; }

 private:
  struct RowData {
    ShareDestination destination;
  };
  void build();
  void take(std::shared_ptr<const state::PendingShare> share);
  void rebuildPanel();
  void rebuildList();
  void relayout();
  widgets::EmojiPill::Look pillLook();
  void close();
  bool hasContent() const;
  std::string text() const;
  static engine::Task<void> runSteps(state::AppState* state, std::int64_t conversationId,
                                     std::shared_ptr<const state::PendingShare> share, std::vector<ShareStep> steps,
                                     std::shared_ptr<std::size_t> done);

  state::AppState& state_;
  std::function<void(const std::string&)> go_;
  state::ShareIntentService& service_;
  std::shared_ptr<const state::PendingShare> share_;
  bool sending_ = false;
  // What went of this share, by conversation: the number of its messages sent.
  std::map<std::int64_t, std::size_t> sent_;
  widgets::BlocksState blocks_;
  TitleFolds folds_;
  std::vector<ShareDestination> chats_;
  bool chatsChanged_ = true;
  // The other member of each one-to-one chat listed: level tag and picture version.
  std::unordered_map<std::int64_t, std::pair<std::string, std::int64_t>> peers_;
  std::unordered_map<std::string, RowData> rows_;
  std::unique_ptr<toolkit::RecentEmojiStore> recent_;

  Gtk::Box titleBar_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label title_;
  Gtk::Stack body_;
  Gtk::Label nothing_;
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::ScrolledWindow panelScroller_;
  Gtk::Box panel_{Gtk::ORIENTATION_VERTICAL, 4};
  widgets::EmojiPill* pill_ = nullptr;
  Gtk::Entry search_;
  toolkit::LinearProgress* progress_ = nullptr;
  Gtk::Stack listStack_;
  Gtk::Label noResults_;
  // Owned here, so that it goes before the containers that hold it.
  std::unique_ptr<toolkit::WindowedList> list_;
  std::unique_ptr<widgets::EmojiPanel> emojiPanel_;
  int bodyHeight_ = 0;
  bool darkTheme_ = false;
  IdleRefresh refresh_{[this] { rebuildList(); }};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::screens
