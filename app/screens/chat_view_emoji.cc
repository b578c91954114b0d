// The composer's emoji panel: opening and closing it, inserting and deleting by the panel's rules.
// The panel shows the recent emoji and the common smileys in a grid sized by the window.
#include "l10n/tr.h"
#include "screens/chat_view_composer.h"
#include "state/app_state.h"
#include "widgets/emoji_field.h"

namespace zunt::screens {

using l10n::tr;

namespace {

constexpr std::size_t kRecentLimit = 28;

constexpr const char* kSmileys[] = {
    "😀", "😃", "😄", "😁", "😆", "😅", "🤣", "😂", "🙂", "🙃", "😉", "😊", "😇", "🥰", "😍", "🤩",
    "😘", "😗", "😚", "😙", "😋", "😛", "😜", "🤪", "😝", "🤑", "🤗", "🤭", "🤫", "🤔", "🤐", "🤨",
    "😐", "😑", "😶", "😏", "😒", "🙄", "😬", "😌", "😔", "😪", "😴", "😷", "🤒", "🤕", "🤢", "🥵",
    "🥶", "😵", "🤯", "🤠", "🥳", "😎", "🤓", "😕", "😟", "🙁", "😮", "😯", "😲", "😳", "🥺", "😦",
    "😧", "😨", "😰", "😥", "😢", "😭", "😱", "😖", "😣", "😞", "😓", "😩", "😫", "🥱", "😤", "😡",
    "😠", "🤬", "😈", "👿", "💀", "💩", "🤡", "👻", "👽", "🤖", "😺", "😸", "😹", "😻", "😼", "😽",
    "🙀", "😿", "😾", "🐱", "❤️", "👍", "👎", "👏", "🙏", "🎉", "🔥", "✨"};

}  // namespace

// The panel: a tab row (recent, smileys) with the backspace key, and the grid of the tab.
class ChatComposer::EmojiGrid : public Gtk::Box {
 public:
  EmojiGrid(ChatComposer& owner, widgets::EmojiCategory category, int columns)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL), owner_(owner), category_(category) {
    set_name("emoji-panel");
    get_style_context()->add_class("emoji-panel");
    tabs_.set_size_request(-1, 46);
    recentTab_.set_label(tr("emoji_recent"));
    smileysTab_.set_label("😀");
    recentTab_.get_accessible()->set_name(tr("emoji_recent"));
    smileysTab_.get_accessible()->set_name(tr("emoji_button"));
    recentTab_.signal_clicked().connect([this] { show(widgets::EmojiCategory::recent); });
    smileysTab_.signal_clicked().connect([this] { show(widgets::EmojiCategory::smileys); });
    backspace_.signal_clicked().connect([this] { owner_._emojiBackspace(); });
    backspace_.set_name("emoji-backspace");
    backspace_.set_focus_on_click(false);
    tabs_.pack_start(recentTab_, Gtk::PACK_SHRINK);
    tabs_.pack_start(smileysTab_, Gtk::PACK_SHRINK);
    tabs_.pack_end(backspace_, Gtk::PACK_SHRINK);
    empty_.set_text(tr("no_recent_emojis"));
    empty_.get_style_context()->add_class("recording-label");
    grid_.set_selection_mode(Gtk::SELECTION_NONE);
    grid_.set_homogeneous(true);
    grid_.set_column_spacing(0);
    grid_.set_row_spacing(0);
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.add(grid_);
    scroller_.set_vexpand(true);
    pack_start(tabs_, Gtk::PACK_SHRINK);
    pack_start(empty_, Gtk::PACK_EXPAND_WIDGET);
    pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
    grid_.set_min_children_per_line(static_cast<guint>(columns));
    grid_.set_max_children_per_line(static_cast<guint>(columns));
    show_all();
    show(category_);
  }

  widgets::EmojiCategory category() const { return category_; }

  void show(widgets::EmojiCategory category) {
    category_ = category;
    for (Gtk::Widget* child : grid_.get_children()) grid_.remove(*child);
    std::vector<std::string> emoji;
    if (category == widgets::EmojiCategory::recent)
      emoji = owner_.recent_;
    else
      emoji.assign(std::begin(kSmileys), std::end(kSmileys));
    for (const std::string& e : emoji) {
      auto* cell = Gtk::make_managed<Gtk::Button>(e);
      cell->set_relief(Gtk::RELIEF_NONE);
      cell->get_style_context()->add_class("emoji-cell");
      cell->set_focus_on_click(false);
      cell->get_accessible()->set_name(e);
      cell->signal_clicked().connect([this, e] { owner_._insertEmoji(e); });
      grid_.add(*cell);
    }
    grid_.show_all();
    const bool none = category == widgets::EmojiCategory::recent && emoji.empty();
    empty_.set_visible(none);
    scroller_.set_visible(!none);
  }

 private:
  ChatComposer& owner_;
  widgets::EmojiCategory category_;
  Gtk::Box tabs_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Button recentTab_;
  Gtk::Button smileysTab_;
  toolkit::IconButton backspace_{"close", tr("delete")};
  Gtk::Label empty_;
  Gtk::ScrolledWindow scroller_;
  Gtk::FlowBox grid_;
};

void ChatComposer::_toggleEmoji() {
  if (_emojiOpen) {
    hideEmojiPanel();
    focusField();
    return;
  }
  _emojiCategory = widgets::emojiStartCategory(recent_);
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
  emojiPanel_ = std::make_unique<EmojiGrid>(*this, _emojiCategory, widgets::EmojiPanel::columnsFor(get_allocated_width()));
  emojiPanel_->set_size_request(-1, static_cast<int>(widgets::composerEmojiHeight(width)));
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

void ChatComposer::rememberEmoji(const std::string& emoji) {
  recent_.erase(std::remove(recent_.begin(), recent_.end(), emoji), recent_.end());
  recent_.insert(recent_.begin(), emoji);
  if (recent_.size() > kRecentLimit) recent_.resize(kRecentLimit);
}

bool ChatComposer::_insertEmoji(const std::string& emoji) {
  auto buffer = field_.get_buffer();
  const widgets::TextRange sel = _selection();
  // The panel's rule with the composer's limit; a refused emoji changes nothing.
  widgets::TextEditValue value{buffer->get_text(), sel.start, sel.end};
  if (!widgets::EmojiPanelEditing::insertEmoji(value, emoji, kComposerLimit)) return false;
  programEdit_ = true;
  auto start = buffer->get_iter_at_offset(sel.start);
  auto end = buffer->get_iter_at_offset(sel.end);
  auto at = buffer->erase(start, end);
  at = buffer->insert(at, emoji);
  programEdit_ = false;
  buffer->place_cursor(at);
  rememberEmoji(emoji);
  state_.sendTyping(_id);
  focusField();
  return true;
}

void ChatComposer::_emojiBackspace() {
  auto buffer = field_.get_buffer();
  const widgets::TextRange sel = _selection();
  widgets::TextEditValue v{buffer->get_text(), sel.start, sel.end};
  const int before = buffer->get_char_count();
  widgets::EmojiPanelEditing::deleteBeforeCursor(v);
  const int removed = before - widgets::codePointCount(v.text);
  if (removed <= 0) return;
  programEdit_ = true;
  auto at = buffer->erase(buffer->get_iter_at_offset(v.selectionBase),
                          buffer->get_iter_at_offset(v.selectionBase + removed));
  programEdit_ = false;
  buffer->place_cursor(at);
}

}  // namespace zunt::screens
