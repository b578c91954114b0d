/*
 * Edits a text view's buffer by emoji and builds two widgets around that: a picker panel and a
 * rounded field with a toggle. The picker's choice runs insertEmojiInto and its backspace
 * deleteBeforeCursorIn; both work out the result on a plain copy of the text, then edit just the
 * changed range of the buffer. The pill knows nothing of the panel: it reports clicks through
 * onToggle and is told the panel's state by setEmojiOpen.
 */
#include "widgets/emoji_field.h"

#include "l10n/tr.h"
#include "engine/task.h"
#include "platform/preferences.h"
#include "toolkit/emoji_picker.h"

namespace zunt::widgets {

namespace {

constexpr const char* kRecentKey = "recent_emojis";

// Holds no list of its own: recent() reads the preferences on each call, and a missing key counts
// as an empty list. The preferences must outlive it.
class PrefsRecentEmoji final : public toolkit::RecentEmojiStore {
 public:
  explicit PrefsRecentEmoji(platform::Preferences& prefs) : prefs_(prefs) {}
  std::vector<std::string> recent() const override {
    return prefs_.getStringList(kRecentKey).value_or(std::vector<std::string>{});
  }
  void add(const std::string& emoji) override {
    engine::spawn(prefs_.setStringList(kRecentKey, toolkit::MemoryRecentEmoji::withRecent(recent(), emoji)),
                  "recent emoji");
  }

 private:
  platform::Preferences& prefs_;
};

}  // namespace

std::unique_ptr<toolkit::RecentEmojiStore> preferencesRecentEmoji(platform::Preferences& prefs) {
  return std::make_unique<PrefsRecentEmoji>(prefs);
}

// insertEmoji on the copy decides whether the limit allows the edit; a refusal returns before the
// buffer is touched. The selection is read first because that call rewrites value. With "un gros
// chat" and 3 to 7 selected, the buffer loses 3 to 7, gains the emoji at 3 and has its caret at 4.
bool insertEmojiInto(Gtk::TextBuffer& buffer, const std::string& emoji, std::optional<int> maxChars) {
  Gtk::TextBuffer::iterator start, end;
  buffer.get_selection_bounds(start, end);
  TextEditValue value{buffer.get_text(), start.get_offset(), end.get_offset()};
  const TextRange sel = EmojiPanelEditing::selection(value);
  if (!EmojiPanelEditing::insertEmoji(value, emoji, maxChars)) return false;
  // Editing a buffer invalidates older iterators, so the next step goes on from the one the last
  // call returned.
  auto at = buffer.erase(buffer.get_iter_at_offset(sel.start), buffer.get_iter_at_offset(sel.end));
  at = buffer.insert(at, emoji);
  buffer.place_cursor(at);
  return true;
}

// The loss in code points tells how much to erase after the new caret. For "a" and a 7-code-point
// family, 8 characters become 1 with the caret at 1, so 1 to 8 is erased.
void deleteBeforeCursorIn(Gtk::TextBuffer& buffer) {
  Gtk::TextBuffer::iterator start, end;
  buffer.get_selection_bounds(start, end);
  TextEditValue value{buffer.get_text(), start.get_offset(), end.get_offset()};
  const int before = buffer.get_char_count();
  EmojiPanelEditing::deleteBeforeCursor(value);
  const int removed = before - codePointCount(value.text);
  if (removed <= 0) return;
  auto at = buffer.erase(buffer.get_iter_at_offset(value.selectionBase),
                         buffer.get_iter_at_offset(value.selectionBase + removed));
  buffer.place_cursor(at);
}

// Outside a window the sizes are taken as 0, which gives a height of 0.
double EmojiPanel::heightFor(Gtk::Widget& context) {
  auto* window = dynamic_cast<Gtk::Window*>(context.get_toplevel());
  if (window == nullptr) return emojiPanelHeightFor(0, 0);
  return emojiPanelHeightFor(window->get_width(), window->get_height());
}

// The callbacks keep using the field and the focus widget by reference, so both must outlive the
// panel.
EmojiPanel::EmojiPanel(Gtk::TextView& controller, Gtk::Widget& focusNode, EmojiCategory startCategory,
                       std::optional<int> maxChars, toolkit::RecentEmojiStore& recent, int windowWidth,
                       int windowHeight)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), controller_(controller), focus_(focusNode), maxChars_(maxChars) {
  set_name("emoji-panel");
  picker_ = std::make_unique<toolkit::EmojiPicker>(
      emojiPickerConfig(emojiColumnsFor(windowWidth), emojiPanelHeightFor(windowWidth, windowHeight), true,
                        startCategory),
      recent);
  picker_->onChosen = [this](const std::string& emoji) {
    insertEmojiInto(*controller_.get_buffer().operator->(), emoji, maxChars_);
    focus_.grab_focus();
  };
  picker_->onBackspace = [this] { deleteBeforeCursorIn(*controller_.get_buffer().operator->()); };
  pack_start(*picker_, Gtk::PACK_EXPAND_WIDGET);
  show_all();
}

// Defined here, where EmojiPicker is a complete type, as the unique_ptr needs to delete it; the
// header only forward-declares it.
EmojiPanel::~EmojiPanel() = default;

EmojiPill::EmojiPill(Look look, std::string hint, int maxLines, bool privateKeyboard)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), toggle_("emoji_emotions_outlined", l10n::tr("emoji_button")) {
  set_name("emoji-pill");
  // A rounded surface of its own fill, no elevation, contents clipped.
  css_ = Gtk::CssProvider::create();
  setLook(look);
  // A provider added to a style context reaches that widget alone, so the field and the hint get
  // the same one below.
  get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // A click on the toggle does not take the focus from the field.
  toggle_.set_focus_on_click(false);
  toggle_.set_valign(Gtk::ALIGN_END);
  toggle_.signal_clicked().connect([this] {
    if (onToggle) onToggle();
  });
  field_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  field_.set_accepts_tab(false);
  field_.set_top_margin(12);
  field_.set_bottom_margin(12);
  field_.set_right_margin(16);
  field_.get_accessible()->set_name(hint);
  field_.get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  field_.property_input_hints() =
      privateKeyboard ? Gtk::InputHints(GTK_INPUT_HINT_UPPERCASE_SENTENCES | GTK_INPUT_HINT_NO_SPELLCHECK)
                      : Gtk::InputHints(GTK_INPUT_HINT_UPPERCASE_SENTENCES | GTK_INPUT_HINT_SPELLCHECK |
                                        GTK_INPUT_HINT_WORD_COMPLETION);
  hint_.set_text(hint);
  hint_.set_halign(Gtk::ALIGN_START);
  hint_.set_valign(Gtk::ALIGN_START);
  hint_.set_margin_top(12);
  hint_.set_ellipsize(Pango::ELLIPSIZE_END);
  hint_.set_single_line_mode(true);
  hint_.get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Shown by the field's content only, whatever shows the pill.
  hint_.set_no_show_all(true);
  hint_.show();
  field_.get_buffer()->signal_changed().connect([this] { hint_.set_visible(field_.get_buffer()->size() == 0); });
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.set_propagate_natural_height(true);
  scroller_.set_min_content_height(48);
  // 21 px a line plus the 12 px margins above and below: 5 lines give 129 px, and longer text
  // scrolls.
  scroller_.set_max_content_height(std::max(1, maxLines) * 21 + 24);
  scroller_.add(field_);
  overlay_.add(scroller_);
  overlay_.add_overlay(hint_);
  // Clicks on the hint fall through to the text view under it.
  overlay_.set_overlay_pass_through(hint_, true);
  overlay_.set_hexpand(true);
  pack_start(toggle_, Gtk::PACK_SHRINK);
  pack_start(overlay_, Gtk::PACK_EXPAND_WIDGET);
  show_all();
}

void EmojiPill::setLook(const Look& look) {
  css_->load_from_data("#emoji-pill { border-radius: 24px; background-color: " + look.fill.to_string() +
                       "; } #emoji-pill textview, #emoji-pill text { background-color: transparent; font-size: 16px;"
                       " color: " + look.textColor.to_string() + "; } #emoji-pill label { color: " +
                       look.iconColor.to_string() + "; }");
}

void EmojiPill::setEmojiOpen(bool open) {
  toggle_.setIcon(open ? "keyboard" : "emoji_emotions_outlined");
  const std::string tip = l10n::tr(open ? "show_keyboard" : "emoji_button");
  toggle_.set_tooltip_text(tip);
  toggle_.get_accessible()->set_name(tip);
}

}  // namespace zunt::widgets
