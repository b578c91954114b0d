// The composer's emoji panel: the picker under the composer, opening on the recent emoji once there
// are some; inserting and deleting by the panel's rules.
#include "l10n/tr.h"
#include "screens/chat_view_composer.h"
#include "state/app_state.h"
#include "toolkit/emoji_picker.h"
#include "widgets/emoji_field.h"

namespace zunt::screens {

using l10n::tr;

toolkit::RecentEmojiStore& ChatComposer::recentStore() {
  if (!recentStore_) recentStore_ = widgets::preferencesRecentEmoji(state_.prefs);
  return *recentStore_;
}

std::vector<std::string> ChatComposer::recentEmoji() { return recentStore().recent(); }

toolkit::EmojiPicker* ChatComposer::emojiPicker() { return dynamic_cast<toolkit::EmojiPicker*>(emojiPanel_.get()); }

void ChatComposer::_toggleEmoji() {
  if (_emojiOpen) {
    hideEmojiPanel();
    focusField();
    return;
  }
  _emojiCategory = widgets::emojiStartCategory(recentStore().recent());
  showEmojiPanel();
  focusField();
}

bool ChatComposer::closeEmoji() {
  if (!_emojiOpen) return false;
  hideEmojiPanel();
  return true;
}

void ChatComposer::showEmojiPanel() {
  if (_recorder) return;
  _emojiOpen = true;
  // 320 px in a window at least 600 px wide, else 290, whatever its height; a cell per 46 px.
  int width = 0;
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) width = window->get_width();
  auto picker = std::make_unique<toolkit::EmojiPicker>(
      widgets::emojiPickerConfig(widgets::emojiColumnsFor(get_allocated_width()),
                                 widgets::composerEmojiHeight(width), true, _emojiCategory),
      recentStore());
  picker->onChosen = [this](const std::string& emoji) { _insertEmoji(emoji); };
  picker->onBackspace = [this] { _emojiBackspace(); };
  emojiPanel_ = std::move(picker);
  pack_start(*emojiPanel_, Gtk::PACK_SHRINK);
  emojiPanel_->show();
  updateSlots();
  if (host_.changed) host_.changed();
}

void ChatComposer::hideEmojiPanel() {
  _emojiOpen = false;
  emojiPanel_.reset();
  updateSlots();
  if (host_.changed) host_.changed();
}

widgets::TextRange ChatComposer::_selection() const {
  auto buffer = field_.get_buffer();
  Gtk::TextBuffer::iterator start, end;
  buffer->get_selection_bounds(start, end);
  widgets::TextEditValue v{"", start.get_offset(), end.get_offset()};
  // GTK always holds a valid caret; the rule's fallback is for fields never focused elsewhere.
  widgets::TextRange r{std::min(v.selectionBase, v.selectionExtent), std::max(v.selectionBase, v.selectionExtent)};
  return r;
}

bool ChatComposer::_insertEmoji(const std::string& emoji) {
  // Set by the program: no filter, but the panel's limit.
  programEdit_ = true;
  const bool inserted = widgets::insertEmojiInto(*field_.get_buffer().operator->(), emoji, kComposerLimit);
  programEdit_ = false;
  if (!inserted) return false;
  state_.sendTyping(_id);
  focusField();
  return true;
}

void ChatComposer::_emojiBackspace() {
  programEdit_ = true;
  widgets::deleteBeforeCursorIn(*field_.get_buffer().operator->());
  programEdit_ = false;
}

}  // namespace zunt::screens
