// Quick reactions around a message bubble (the widgets; the emoji input rules are reaction_bar.h): `ReactionBar` (the quick emoji, the full picker, and
// when given reply and more actions), its `_EmojiButton`s, and `HoverActions`, which shows a bar
// over the bubble's top corner while the pointer rests on it. The bar is a floating view of the
// overlay host that follows its bubble; pointer motion comes from GTK 3.24's motion controller.
#pragma once

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/clock.h"

namespace zunt::toolkit {
class OverlayHost;
class Tween;
}  // namespace zunt::toolkit

namespace zunt::widgets {

// One emoji in a 40 × 40 circle, filled when selected; it grows to 1.3 times while the pointer is
// over it (120 ms, linear).
class EmojiButton : public Gtk::Button {
 public:
  EmojiButton(std::string emoji, bool selected, std::function<void()> onTap);
  ~EmojiButton() override;
  bool selected() const { return selected_; }
  bool hovered() const { return _hover; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void setHover(bool on);
  std::string emoji_;
  bool selected_;
  bool _hover = false;
  double scale_ = 1.0;
  std::unique_ptr<toolkit::Tween> tween_;
  GtkEventController* motion_ = nullptr;
};

class ReactionBar : public Gtk::EventBox {
 public:
  ReactionBar(std::vector<std::string> emojis, std::set<std::string> mine, std::function<void(std::string)> onPick,
              std::function<void()> onMore, std::function<void()> onReply = {},
              std::function<void()> onMoreActions = {});
  bool hasSeparator() const { return separator_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 0};
  std::vector<std::unique_ptr<Gtk::Widget>> parts_;
  bool separator_ = false;
};

// Shows a toolbar over the top corner of `child` while the pointer rests on it: 350 ms to open,
// 250 ms after leaving both the child and the bar to close. Disabled, it is the child alone.
class HoverActions : public Gtk::EventBox {
 public:
  using Toolbar = std::function<std::unique_ptr<Gtk::Widget>(std::function<void()> close)>;
  HoverActions(Gtk::Widget& child, Toolbar toolbar, bool alignEnd, bool enabled,
               engine::Clock& clock = engine::Clock::system());
  ~HoverActions() override;

  bool enabled() const { return enabled_; }
  bool showing() const { return bar_ != nullptr; }
  Gtk::Widget* bar() const { return bar_.get(); }
  void _enter();
  void _leave();
  void _close();

 protected:
  // The bar lives in the window's overlay host: it goes before the window does.
  void on_unrealize() override;

 private:
  void open();
  Toolbar toolbar_;
  bool alignEnd_, enabled_;
  engine::Clock& clock_;
  engine::Timer _timer;
  toolkit::OverlayHost* host_ = nullptr;
  std::unique_ptr<Gtk::EventBox> bar_;
  std::unique_ptr<Gtk::Widget> toolbarView_;
  GtkEventController* motion_ = nullptr;
  GtkEventController* barMotion_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::widgets
