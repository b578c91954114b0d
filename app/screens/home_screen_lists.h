// The secondary chat lists: the chat-locked conversations behind the lock-code gate
// (`LockedChatsScreen`, with `LockedChatsPane` beside the open one on wide windows) and the
// archived conversations (`ArchivedChatsScreen`). Both list their rows without selection, end
// with a note, and say so when empty; the locked list carries the encryption footer. What they
// list is decided in home_layout_model.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "screens/chat_view.h"
#include "screens/e2ee_views.h"
#include "screens/home_layout_model.h"
#include "screens/home_rows.h"
#include "screens/home_screen.h"
#include "toolkit/top_bar.h"
#include "toolkit/windowed_list.h"
#include "widgets/blocks_state.h"
#include "widgets/lock_gates.h"

namespace zunt::screens {

class E2EEFooter;

// A list page of chats under a top bar: the rows, or the centred empty text, and the encryption
// footer as its bottom bar when pinned. Subclasses give the rows and the bar.
class SideChatList : public Gtk::Box {
 public:
  ~SideChatList() override;
  const SideListRows& rows() const { return rows_; }
  toolkit::TopBar& bar() { return bar_; }
  toolkit::WindowedList& list() { return *list_; }
  Gtk::Label& emptyText() { return empty_; }
  E2EEFooter* pinnedFooter() { return pinned_.get(); }
  void refresh();

 protected:
  SideChatList(state::AppState& state, std::optional<std::int64_t> openId, ChatRouting routing);
  virtual SideListRows listRows(int height) const = 0;
  // False once the page is gone (tasks check it after their waits).
  std::shared_ptr<bool> aliveToken() const { return observer_.alive(); }
  void on_size_allocate(Gtk::Allocation& allocation) override;

  state::AppState& state_;
  std::optional<std::int64_t> openId_;
  ChatRouting routing_;
  toolkit::TopBar bar_;

 private:
  std::unique_ptr<Gtk::Widget> create(int kind);
  void bind(Gtk::Widget& widget, const std::string& key);

  const widgets::BlocksState blocks_;
  ChatRowActions actions_;
  SideListRows rows_;
  std::uint64_t generation_ = 0;
  int height_ = -1;
  Gtk::Label empty_;
  // Owned here, before the containers that hold it go.
  std::unique_ptr<toolkit::WindowedList> list_;
  std::unique_ptr<E2EEFooter> pinned_;
  PageObserver observer_;
};

// The chat-locked conversations: back to "/" without the rail, the title, the menu changing the
// secret code; the rows with the open one highlighted, the note, the footer.
class LockedChatsPane : public SideChatList {
 public:
  LockedChatsPane(state::AppState& state, std::optional<std::int64_t> openId, bool railLayout, ChatRouting routing);
  // The menu's one entry: the identity check, then the new code.
  engine::Task<void> changeCode();

 protected:
  SideListRows listRows(int height) const override;
};

// The page of "/locked" and of a chat-locked conversation's route: the gate while the locked area
// is closed, else the list, the open chat beside it or alone. It follows the area's open flag.
class LockedChatsScreen : public WindowLayoutBox {
 public:
  LockedChatsScreen(state::AppState& state, std::optional<std::int64_t> openId, ChatRouting routing);
  ~LockedChatsScreen() override;

  LockedLayout layout() const { return layout_; }
  widgets::LockedGate* gate() { return gate_.get(); }
  LockedChatsPane* pane() { return pane_.get(); }
  ChatView* chat() { return chat_.get(); }

 protected:
  void build() override;

 private:
  void clear();

  state::AppState& state_;
  std::optional<std::int64_t> openId_;
  ChatRouting routing_;
  LockedLayout layout_ = LockedLayout::gate;
  std::optional<std::pair<LockedLayout, bool>> built_;  // the layout and the rail it was built for
  std::unique_ptr<widgets::LockedGate> gate_;
  std::unique_ptr<LockedChatsPane> pane_;
  std::unique_ptr<ChatView> chat_;
  std::unique_ptr<Gtk::Widget> side_;
  PageObserver observer_;
};

// The archived conversations: back to "/", the title, the rows, the note.
class ArchivedChatsScreen : public SideChatList {
 public:
  ArchivedChatsScreen(state::AppState& state, ChatRouting routing);

 protected:
  SideListRows listRows(int height) const override;
};

}  // namespace zunt::screens
