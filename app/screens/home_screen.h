// The signed-in home: `HomeScreen`, the page of "/", "/c/:id" and "/assistant", places the chat
// list pane and the open conversation side by side on wide windows (the shell around the 360 px
// pane, a divider, and the conversation, the assistant or a placeholder) or shows one of them on
// narrow ones; a chat-locked conversation in the route is shown by the locked section instead.
// The two secondary lists, `LockedChatsScreen` ("/locked" and a locked chat's route) and
// `ArchivedChatsScreen` ("/archived"), are in home_screen_lists; the encryption footer in
// home_screen_footer; the pane in home_screen_pane. Which layout applies is decided in
// home_layout_model.
#pragma once

#include <gtkmm/box.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <sigc++/connection.h>

#include "screens/back_guard.h"
#include "screens/chat_view.h"
#include "screens/e2ee_views.h"
#include "screens/home_layout_model.h"
#include "screens/home_rows.h"
#include "widgets/blocks_state.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

class AppShell;
class ConversationListPane;
class LockedChatsScreen;

// The rows' outside actions for a page with this routing: moving after the event that asked, and
// the chat actions of the per-chat settings.
ChatRowActions chatRowActions(state::AppState& state, const ChatRouting& routing);

// Adds the home pages' rules to the screen's style once the theme's colours are defined: false
// while they are not (the caller tries again at its next widget).
bool addHomeStyle(const char* css);

// A column of a fixed width whatever its child asks for (the list beside the conversation).
class FixedWidthBox : public Gtk::Box {
 public:
  FixedWidthBox(Gtk::Widget& child, int width);

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;

 private:
  int width_;
};

// A page whose layout follows its window's size: laid out once it is in a window, then again in an
// idle turn after each allocation that changed the window's size (never inside the allocation
// itself) and at each state notification (`follow`).
class WindowLayoutBox : public Gtk::Box {
 public:
  WindowLayoutBox();
  ~WindowLayoutBox() override;
  // Lays out for a window of this size now (tests; the window's size otherwise).
  void layoutFor(int width, int height);
  int windowWidth() const { return width_; }
  int windowHeight() const { return height_; }
  AppShell* shell() { return shell_.get(); }

 protected:
  // Builds the layout for the size held, unless it is the one shown.
  virtual void build() = 0;
  // The state changed: the layout again, and the shell's banners and badges.
  void follow();
  // The first layout waits for a window: built for a guessed size, a narrow window would first
  // grow to fit the wide layout and keep that width.
  void on_hierarchy_changed(Gtk::Widget* previousToplevel) override;

  int width_ = 1280;
  int height_ = 800;
  bool laidOut_ = false;
  // Owned here: the shell manages only the box it is given, which holds the page's own parts.
  std::unique_ptr<AppShell> shell_;

 private:
  sigc::connection idle_;
};

class HomeScreen : public WindowLayoutBox, public BackGuard {
 public:
  // `id`: the route's conversation (none when the parameter is no integer); `assistant`: "/assistant".
  HomeScreen(state::AppState& state, std::optional<std::int64_t> id, bool assistant, ChatRouting routing);
  ~HomeScreen() override;

  HomeLayout layout() const { return layout_; }
  ConversationListPane* pane() { return pane_.get(); }
  ChatView* chat() { return chat_.get(); }
  LockedChatsScreen* locked() { return locked_.get(); }
  // A back request: ends the pane's selection, else the shown conversation may take it.
  bool onBackRequest() override;

 protected:
  void build() override;

 private:
  void clear();
  bool idLocked() const;

  state::AppState& state_;
  std::optional<std::int64_t> id_;
  bool assistant_;
  ChatRouting routing_;
  const widgets::BlocksState blocks_;
  std::optional<HomeLayout> built_;
  HomeLayout layout_ = HomeLayout::pane;
  std::unique_ptr<ConversationListPane> pane_;
  std::unique_ptr<ChatView> chat_;
  std::unique_ptr<LockedChatsScreen> locked_;
  std::unique_ptr<Gtk::Widget> side_;
  PageObserver observer_;
};

}  // namespace zunt::screens
