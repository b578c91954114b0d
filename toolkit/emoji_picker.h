// An emoji picker: the category bar (with the backspace key), a grid that draws only the rows in
// view, and the search bar; a secondary click (or a long press) on an emoji with skin tones opens
// the tone chooser. It knows nothing of the application: the settings, the texts and the recent
// emoji's store come from the caller.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/emoji_data.h"

namespace zunt::toolkit {

class EmojiPicker : public Gtk::Box {
 public:
  EmojiPicker(EmojiPickerConfig config, RecentEmojiStore& recent);
  ~EmojiPicker() override;

  // A chosen emoji (its text, toned when a tone was chosen); it has joined the recent list.
  std::function<void(const std::string&)> onChosen;
  std::function<void()> onBackspace;

  EmojiCategory category() const { return category_; }
  void showCategory(EmojiCategory category);
  // Shows the matches of `query` in place of the category (an empty query goes back).
  void search(const std::string& query);
  // What the grid shows now, in order.
  const std::vector<std::string>& cells() const { return cells_; }
  // Chooses the cell at `index`, or its tone `tone` (0..4) when it has tones.
  void choose(std::size_t index, int tone = -1);
  // The tone chooser of a cell (what a secondary click opens); false when the cell has no tones.
  bool openTones(std::size_t index);
  Gtk::Widget& grid();
  Gtk::Widget& tab(EmojiCategory category);
  Gtk::Widget* backspaceKey() { return backspace_.get(); }
  Gtk::SearchEntry& searchEntry() { return searchEntry_; }
  bool emptyShown() const;
  // Rows the grid drew in its last frame (tests, benchmarks).
  int rowsDrawn() const;

 private:
  class Grid;
  void fill(std::vector<std::string> cells, std::vector<const EmojiEntry*> entries);

  EmojiPickerConfig config_;
  RecentEmojiStore& recent_;
  EmojiCategory category_ = EmojiCategory::recent;
  std::vector<std::string> cells_;
  std::vector<const EmojiEntry*> entries_;
  Gtk::Box tabs_{Gtk::ORIENTATION_HORIZONTAL};
  std::vector<std::unique_ptr<Gtk::Button>> tabButtons_;
  std::unique_ptr<Gtk::Button> backspace_;
  Gtk::Stack body_;
  Gtk::ScrolledWindow scroller_;
  std::unique_ptr<Grid> grid_;
  Gtk::Label empty_;
  Gtk::Box bottom_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::ToggleButton searchButton_;
  Gtk::SearchEntry searchEntry_;
  std::unique_ptr<Gtk::Popover> tones_;
};

}  // namespace zunt::toolkit
