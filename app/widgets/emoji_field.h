// Emoji input under a text field, shared by the composer, the share screen and the send-media page:
// `EmojiPanel` (the picker editing a field by the panel's rules) and `EmojiPill` (a rounded field
// with its emoji/keyboard toggle). Sizes and the first category: emoji_field_layout.h.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>

#include "toolkit/emoji_data.h"
#include "toolkit/button.h"
#include "widgets/emoji_field_layout.h"
#include "widgets/reaction_bar.h"

namespace zunt::toolkit {
class EmojiPicker;
}
namespace zunt::platform {
class Preferences;
}

namespace zunt::widgets {

// The panel's rules applied to a text buffer, as the program edits it (no user action): the
// emoji in place of the selection unless the text would pass `maxChars` (false then), and the
// panel's backspace.
bool insertEmojiInto(Gtk::TextBuffer& buffer, const std::string& emoji, std::optional<int> maxChars);
void deleteBeforeCursorIn(Gtk::TextBuffer& buffer);

// The picker's recent emoji, kept in the preferences under "recent_emojis".
std::unique_ptr<toolkit::RecentEmojiStore> preferencesRecentEmoji(platform::Preferences& prefs);

class EmojiPanel : public Gtk::Box {
 public:
  // `controller` is the field edited; `focusNode` is focused again after each insertion (also a
  // refused one). Columns and height follow the window the panel is built for.
  EmojiPanel(Gtk::TextView& controller, Gtk::Widget& focusNode, EmojiCategory startCategory,
             std::optional<int> maxChars, toolkit::RecentEmojiStore& recent, int windowWidth, int windowHeight);
  ~EmojiPanel() override;

  // The panel's height for the window `context` is shown in.
  static double heightFor(Gtk::Widget& context);
  toolkit::EmojiPicker& picker() { return *picker_; }

 private:
  Gtk::TextView& controller_;
  Gtk::Widget& focus_;
  std::optional<int> maxChars_;
  std::unique_ptr<toolkit::EmojiPicker> picker_;
};

class EmojiPill : public Gtk::Box {
 public:
  struct Look {
    Gdk::RGBA fill;
    Gdk::RGBA textColor;
    Gdk::RGBA iconColor;
  };
  EmojiPill(Look look, std::string hint, int maxLines, bool privateKeyboard);
  // New colours (the theme changed).
  void setLook(const Look& look);

  Gtk::TextView& field() { return field_; }
  // The caller's panel is open: the toggle offers the keyboard.
  void setEmojiOpen(bool open);
  std::function<void()> onToggle;
  toolkit::IconButton& toggle() { return toggle_; }

 private:
  Gtk::Overlay overlay_;
  Gtk::ScrolledWindow scroller_;
  Gtk::TextView field_;
  Gtk::Label hint_;
  toolkit::IconButton toggle_;
  Glib::RefPtr<Gtk::CssProvider> css_;
};

}  // namespace zunt::widgets
