// The chat list's rows: a conversation (`ConversationTile`: avatar, title, time, preview or typing
// line, unread count; a tap opens it, a long press or a right click opens its context sheet with
// `ChatPeek`, a preview of its last messages) and a message found by the search (`MessageHitTile`).
// What they show is decided in home_rows_model. A windowed list binds a pooled tile to one chat
// after another: a bind keeps the tile's widgets (avatar, name, time, tick, status, preview, bell,
// count) and sets only what changed, the parts a chat lacks hidden; only a change of the tag
// beside the name builds the row anew.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/task.h"
#include "screens/home_rows_model.h"
#include "state/message_search.h"
#include "widgets/blocks_state.h"
#include "widgets/pressable_row.h"

namespace zunt::state {
class AppState;
}
namespace zunt::toolkit {
class Icon;
}
namespace zunt::widgets {
class Avatar;
class CountBadge;
}  // namespace zunt::widgets

namespace zunt::screens {

// What the rows do outside themselves: moving to a location, and the chat actions shared with the
// profile and the conversation screen. An action left empty does nothing.
struct ChatRowActions {
  std::function<void(const std::string&)> go;    // replaces the location
  std::function<void(const std::string&)> push;  // pushes a page over the list
  std::function<bool()> railLayout;
  // A mute duration in seconds (−1: always), or none when dismissed.
  std::function<engine::Task<std::optional<std::int64_t>>(Gtk::Widget&)> pickMuteDuration;
  std::function<engine::Task<void>(Gtk::Widget&, std::int64_t conversationId)> clearChat;
  // True when the chat was deleted.
  std::function<engine::Task<bool>(Gtk::Widget&, std::int64_t conversationId)> deleteChat;
  std::function<engine::Task<void>(Gtk::Widget&, std::int64_t userId, std::string name)> toggleBlock;
};

class ConversationTile : public widgets::PressableRow {
 public:
  ConversationTile(state::AppState& state, const widgets::BlocksState* blocks, ChatRowActions actions);
  ~ConversationTile() override;

  // `selected`: none outside selection mode. `onSelect` empty: the sheet offers no "select".
  void bind(std::int64_t conversationId, bool open, std::optional<bool> selected, std::function<void()> onToggle,
            std::function<void()> onSelect);
  std::int64_t conversationId() const { return id_; }
  const ConversationRowView& view() const { return view_; }
  bool open() const { return open_; }
  std::optional<bool> selected() const { return selected_; }
  // Binds so far that built the row anew (tests, benchmarks).
  int builds() const { return builds_; }

  // A tap as the row takes it: toggles in selection mode, else opens the conversation.
  void activate();
  // The context sheet, then what its answer asks for.
  engine::Task<void> menu();
  // Runs one answer of the sheet (also for tests, without the sheet).
  engine::Task<void> answer(std::string value);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void onTap() override { activate(); }
  // Outside selection only.
  void onMenuRequest() override {
    if (!selected_) openSheet();
  }

 private:
  // Shows the bound chat, in the widgets there while the name's tag is the same.
  void refresh();
  // The row's widgets for a name with that tag (the member's own; the person's badge first).
  void build(const std::string& memberTag);
  void dropRow();
  // Sets in the widgets what the bound chat shows, each part only when it changed.
  void update(const api::Conversation& conversation);
  void openSheet();

  state::AppState& state_;
  const widgets::BlocksState* blocks_;
  ChatRowActions actions_;
  std::int64_t id_ = 0;
  bool open_ = false;
  std::optional<bool> selected_;
  std::function<void()> onToggle_;
  std::function<void()> onSelect_;
  ConversationRowView view_;
  std::unique_ptr<Gtk::Box> row_;
  Gtk::Revealer tickArea_;
  // The row's parts while it stands; status, time, bell and count hidden when the chat has none.
  widgets::Avatar* avatar_ = nullptr;
  Gtk::Label* title_ = nullptr;
  Gtk::Label* time_ = nullptr;
  toolkit::Icon* status_ = nullptr;
  Gtk::Label* preview_ = nullptr;
  toolkit::Icon* bell_ = nullptr;
  widgets::CountBadge* count_ = nullptr;
  // The tag beside the name (badge, person, language; empty without one) the row was built for.
  std::string tag_;
  // How the time and the preview are dressed now; none right after a build.
  std::optional<bool> timeEmphasis_;
  std::optional<ConversationRowView::Preview> previewMode_;
  std::string previewShown_;
  int builds_ = 0;
  Glib::RefPtr<Gtk::GestureLongPress> longPress_;
  int contentX_ = 0;
  // Gone with the row: answers arriving later change nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The 260 px preview of a conversation in its context sheet: its title, then its last messages
// anchored to the bottom.
class ChatPeek : public Gtk::Box {
 public:
  ChatPeek(state::AppState& state, std::int64_t conversationId);
  int shownCount() const { return shown_; }

 private:
  int shown_ = 0;
};

// A message found by the chat list search: avatar, title, the sender prefix and the excerpt with
// the match in bold, the time. A tap asks the conversation to show the message and opens it.
class MessageHitTile : public Gtk::EventBox {
 public:
  MessageHitTile(state::AppState& state, const widgets::BlocksState* blocks, const api::Conversation& conversation,
                 state::MessageHit hit, std::function<void(const std::string&)> go);
  void activate();
  std::string subtitle() const;

 protected:
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  state::AppState& state_;
  std::int64_t conversationId_;
  state::MessageHit hit_;
  std::function<void(const std::string&)> go_;
  Gtk::Label subtitle_;
};

}  // namespace zunt::screens
