// The new chat page ("/new-chat"): the two creation actions, the contacts written to most and
// every contact, searchable and indexed by initial from twelve on; a contact opens (or creates)
// the direct conversation. It slides up over the page it was opened from, a centred card on wide
// windows and a sheet on the others, over a barrier that closes it; opened directly it lies on
// the surface colour and closes to "/". What it shows is decided in new_chat_model.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "screens/back_guard.h"
#include "screens/new_chat_model.h"
#include "screens/page_refresh.h"
#include "toolkit/tween.h"
#include "widgets/blocks_state.h"

namespace zunt::state {
class AppState;
}
namespace zunt::toolkit {
class WindowedList;
}

namespace zunt::screens {

// Where the page's actions lead: `go` replaces the location, `push` pushes one over this page.
struct NewChatRouting {
  std::function<void(const std::string&)> go;
  std::function<void(const std::string&)> push;
};

// The vertical letter index: 27 cells sharing its height (at most 405), each letter in bold in
// the primary colour; a press and a vertical drag report the letter under the pointer, each cell
// once per gesture. Hidden from screen readers: the list is read without it.
class _LetterBar : public Gtk::DrawingArea {
 public:
  static constexpr int kWidth = 16;
  static constexpr int kMaxHeight = 405;
  explicit _LetterBar(std::function<void(char)> onLetter);
  // What a pointer does, also for tests: y inside the bar.
  void press(double y);
  void moveTo(double y);
  void release();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::function<void(char)> onLetter_;
  LetterGesture gesture_;
  Glib::RefPtr<Gtk::GestureDrag> drag_;
  double startY_ = 0;
};

class NewChatScreen : public Gtk::Box {
 public:
  NewChatScreen(state::AppState& state, NewChatRouting routing, std::function<void()> close);
  ~NewChatScreen() override;

  // The back request: with text in the field it empties it and keeps the page (true).
  bool takeBack();
  // Scrolls the list to the letter's section at once, clamped to the list's end; nothing before
  // the list has its size.
  void _jumpTo(char letter);

  const std::vector<NewChatLine>& lines() const { return lines_; }
  toolkit::WindowedList& list() { return *list_; }
  Gtk::Entry& searchField() { return search_; }
  _LetterBar& letterBar() { return letters_; }

 private:
  void refresh();
  void rebuildLines();
  std::unique_ptr<Gtk::Widget> createRow(int kind);
  void bindRow(Gtk::Widget& widget, const std::string& key);
  void openContact(std::int64_t userId);
  bool placeLetters(Gtk::Widget* child, Gdk::Rectangle& allocation);

  state::AppState& state_;
  NewChatRouting routing_;
  std::function<void()> close_;
  widgets::BlocksState blocks_;
  NewChatContacts contacts_;
  std::vector<std::int64_t> frequent_;
  NewChatHeights heights_;
  std::vector<NewChatLine> lines_;
  std::unordered_map<std::string, std::size_t> byKey_;
  Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Label title_;
  Gtk::Entry search_;
  Gtk::Overlay body_;
  // Owned here, so that it goes before the containers that hold it.
  std::unique_ptr<toolkit::WindowedList> list_;
  _LetterBar letters_;
  IdleRefresh refresh_{[this] { refresh(); }};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The page around the screen: the barrier, the card or sheet sliding in over 320 ms (ease-out
// cubic) and out over 240 ms (ease-in cubic), the surface colour behind when it is the routed page.
class NewChatPage : public Gtk::Overlay, public BackGuard {
 public:
  NewChatPage(state::AppState& state, NewChatRouting routing);
  ~NewChatPage() override;

  NewChatScreen& screen() { return screen_; }
  // How far in the content is: 0 one full height below its place, 1 in place.
  double progress() const { return progress_; }
  // Pushed over another page (else the routed page, with nothing to pop back to).
  bool overPage() const;
  // Where the content lies for a page of that size at a progress.
  static Gdk::Rectangle frameRect(int width, int height, double progress);

  // Closes the page: slides out and pops it, or goes to "/" when there is nothing to pop.
  void _close();
  bool onBackRequest() override;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_map() override;

 private:
  class Frame;
  bool placeFrame(Gtk::Widget* child, Gdk::Rectangle& allocation);
  void setProgress(double value);

  state::AppState& state_;
  NewChatRouting routing_;
  Gtk::EventBox barrier_;
  std::unique_ptr<Frame> frame_;
  NewChatScreen screen_;
  toolkit::Tween slide_;
  double progress_ = 0;
  bool entered_ = false;
  bool closing_ = false;
  bool barrierPressed_ = false;
};

// The page of "/new-chat" (a managed widget for the router or the navigator).
Gtk::Widget* newChatPage(state::AppState& state, NewChatRouting routing);

}  // namespace zunt::screens
