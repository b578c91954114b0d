// Choosing several destinations at once, chats and contacts without a listed chat, then running
// one action per destination in the order chosen. The page knows nothing of the action: its user
// gives the title, the confirm button's tooltip and icon, an optional header for the bottom bar,
// an optional filter over conversations and the action. It closes with the conversation ids once
// the action succeeded for every destination.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/models/conversation.h"
#include "engine/task.h"
#include "screens/page_refresh.h"

namespace zunt::state {
class AppState;
}
namespace zunt::toolkit {
class IconButton;
class WindowedList;
}  // namespace zunt::toolkit

namespace zunt::screens {

// A chosen destination: a chat (its id) or a contact (the user's id). Equal by both ids; the name
// is what the bottom bar shows.
struct PickEntry {
  std::optional<std::int64_t> convId;
  std::string name;
  std::optional<std::int64_t> userId;
  bool operator==(const PickEntry& other) const { return convId == other.convId && userId == other.userId; }
};

using ConversationFilter = std::function<bool(const api::Conversation&)>;

struct PickerChat {
  std::int64_t id = 0;
  std::string title;
  bool group = false;
  std::optional<std::int64_t> otherId;  // the other member of a one-to-one chat
  std::string badge;                    // the other member's level tag
  std::string subtitle;                 // a group's other active members' first names
  std::int64_t avatarVersion = 0;
};

struct PickerContact {
  std::int64_t id = 0;
  std::string name;
  std::string badge;
  std::int64_t avatarVersion = 0;
};

struct PickerLists {
  std::vector<PickerChat> chats;
  std::vector<PickerContact> contacts;
};

// The text typed, trimmed and lower-cased (every script, not only ASCII).
std::string pickerQuery(std::string_view text);
// The chats offered (newest first: neither locked, nor the service's, nor refused by the filter)
// and the contacts offered (no listed, locked or refused one-to-one chat with them, not blocked;
// by name), both narrowed by the query.
PickerLists pickerLists(const state::AppState& state, const std::string& query, const ConversationFilter& filter);
// Removes the entry when chosen, else appends it.
void toggleEntry(std::vector<PickEntry>& selection, const PickEntry& entry);

class ChatPickerScreen : public Gtk::Box {
 public:
  struct Params {
    std::string titleKey;
    std::string actionKey;
    std::string actionIcon;
    Gtk::Widget* header = nullptr;  // managed, optional
    ConversationFilter filter;
    std::function<engine::Task<void>(std::int64_t conversationId)> onPick;
    // Called with the ids acted on when the page closes after all succeeded.
    std::function<void(std::vector<std::int64_t>)> onDone;
  };
  ChatPickerScreen(state::AppState& state, Params params);
  ~ChatPickerScreen() override;

  const std::vector<PickEntry>& selection() const { return selection_; }
  bool busy() const { return busy_; }
  void tap(const std::string& key);
  void setSearching(bool on);
  engine::Task<void> confirm();
  void rebuild();

 private:
  struct RowData {
    int kind = 1;
    std::string text;
    std::string subtitle;
    std::int64_t id = 0;
    bool group = false;
    std::optional<std::int64_t> userId;
    std::int64_t avatarVersion = 0;
    PickEntry entry;
  };
  // A row the lists may show, with its name lower-cased once.
  struct Entry {
    std::string key;
    std::string folded;
    std::uint64_t textHash = 0;
  };
  // Every row of the unfiltered lists, made again only when the state changed; a keystroke or a
  // tap only filters and marks them.
  void index();
  void refreshBars();
  void setBusy(bool on);
  static engine::Task<void> runAll(state::AppState* state,
                                   std::function<engine::Task<void>(std::int64_t)> onPick,
                                   std::vector<PickEntry> entries, std::vector<std::int64_t>* done,
                                   std::vector<PickEntry>* succeeded);

  state::AppState& state_;
  Params params_;
  std::vector<PickEntry> selection_;
  bool searching_ = false;
  bool busy_ = false;
  std::unordered_map<std::string, RowData> rows_;
  std::vector<Entry> chatEntries_, contactEntries_;
  bool stale_ = true;
  Gtk::Box bar_{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Stack titleStack_;
  Gtk::Box titleColumn_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Label title_;
  Gtk::Label count_;
  Gtk::Entry search_;
  toolkit::IconButton* searchButton_ = nullptr;
  Gtk::Stack body_;
  Gtk::Label noResults_;
  // Owned here, so that it goes before the containers that hold it.
  std::unique_ptr<toolkit::WindowedList> list_;
  Gtk::Box bottom_{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Box confirmRow_{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Label names_;
  Gtk::Stack confirmStack_;
  toolkit::IconButton* confirmButton_ = nullptr;
  IdleRefresh refresh_{[this] {
    stale_ = true;
    rebuild();
  }};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::screens
