// The composer: layout, the field with its filters, Enter, sending, the quote banner, files and
// paste.
#include "screens/chat_view_composer.h"

#include <gdk/gdkkeysyms.h>
#include <set>

#include "engine/completer.h"
#include "l10n/tr.h"
#include "screens/upload_sizes.h"
#include "platform/gtk_media_picker.h"
#include "state/app_state.h"
#include "state/clipboard_files.h"
#include "toolkit/button.h"
#include "toolkit/icon.h"
#include "widgets/dialogs.h"
#include "widgets/formatters.h"
#include "widgets/glass.h"
#include "widgets/message_texts.h"
#include "widgets/season_stand_ins.h"

namespace zunt::screens {

using l10n::tr;

namespace {

// Half the field's minimum height of 48, so a pill that holds just one line has fully round ends.
constexpr int kPillRadius = 24;
constexpr int kMaxLines = 6;
// 16 × 1.3 is 20.8, rounded up to a whole pixel so that the sixth line isn't cut off.
constexpr int kLineHeight = 21;   // 16 px text at a line height of 1.3
// Used above and below the text and again as the hint's top margin. The hint is a separate label
// laid over the field, so it sits on the first text line only while both use the same value.
constexpr int kFieldPadding = 12;

// A step after a wait goes on only while the composer is there.
bool gone(const std::weak_ptr<bool>& alive) { return alive.expired(); }

void addClass(Gtk::Widget& widget, const char* name) { widget.get_style_context()->add_class(name); }

// The class names here must match the strings given to addClass. Tabular figures keep the counter
// and the recording time from changing width as their digits change. The colours written with @
// are named colours that this sheet uses but doesn't define.
const char* kComposerCss = R"(
.composer-counter { font-size: 11px; font-weight: 600; font-feature-settings: "tnum";
  padding: 2px 8px; border-radius: 10px; background-color: @surface_container_high; color: @on_surface_variant;
  box-shadow: 0 1px 2px alpha(black, 0.13); }
.composer-counter.alarm { background-color: @error_container; color: @on_error_container; }
.composer-field, .composer-field text { background-color: transparent; font-size: 16px; color: @on_surface; }
.composer-hint { color: @on_surface_variant; font-size: 16px; }
.composer-banner { background-color: alpha(@primary, 0.08); border-radius: 12px; border-left: 4px solid @primary; }
.composer-banner-title { color: @primary; font-size: 13px; font-weight: 600; }
.composer-banner-preview { font-size: 13px; }
.composer-banner-icon { color: @primary; }
.recording-time { font-size: 16px; font-feature-settings: "tnum"; }
.recording-label { color: @on_surface_variant; }
.recording-error-icon { color: @error; }
.emoji-panel { background-color: @surface_container_high; }
.emoji-cell { font-size: 24px; padding: 0; margin: 0; min-height: 46px; min-width: 0; }
.emoji-panel flowboxchild { padding: 0; }
)";

// Installs the style sheet for the screen the widget is on. It runs from the constructor and again
// on each screen change. The provider is a function-local static, so the sheet is parsed once and
// shared by all composers.
void applyCss(Gtk::Widget& root) {
  static Glib::RefPtr<Gtk::CssProvider> provider = [] {
    auto css = Gtk::CssProvider::create();
    css->load_from_data(kComposerCss);
    return css;
  }();
  // Once per screen: adding it again moves it in the screen's cascade, which styles every widget
  // of the window anew.
  static std::set<GdkScreen*> given;
  // insert() reports true only the first time a screen is seen, so the test and the bookkeeping
  // are one step. A second composer on the same screen ends here without touching the cascade.
  if (auto screen = root.get_screen(); screen && given.insert(screen->gobj()).second)
    Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

// Builds the widgets first and then lets updateSlots, updateBanner and updateCounter decide what
// shows. buildField comes before buildPill, which places the field's scroller inside the pill. No
// text may be set before buildPill has run, because a text change leads to updateSlots, which
// dereferences the buttons made there.
ChatComposer::ChatComposer(state::AppState& state, std::int64_t conversationId, Host host, engine::Clock& clock)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), state_(state), _id(conversationId), host_(std::move(host)), clock_(clock) {
  set_name("chat-composer");
  // The first applyCss below covers the screen known at construction; this handler covers a later
  // move to a different one.
  signal_screen_changed().connect([this](const Glib::RefPtr<Gdk::Screen>&) { applyCss(*this); });
  applyCss(*this);

  // Counter line, above the row.
  counterLabel_.set_name("composer-counter");
  addClass(counterLabel_, "composer-counter");
  counterLabel_.set_halign(Gtk::ALIGN_END);
  // The surrounding box adds a margin of 8 itself, so 58 here puts the counter 66 from the
  // composer's edge.
  counterLabel_.set_margin_end(66 - 8);
  counterLabel_.set_margin_bottom(4);
  counterRevealer_.set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_UP);
  counterRevealer_.set_transition_duration(150);
  counterRevealer_.add(counterLabel_);
  counterRevealer_.set_reveal_child(false);

  buildField();
  buildPill();
  buildRecordingBar();

  // The row: the pill or the recording pill, then the send-or-microphone slot.
  row_.set_valign(Gtk::ALIGN_END);
  row_.pack_start(rows_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(recordingBar_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(slot_, Gtk::PACK_SHRINK);
  slot_.set_valign(Gtk::ALIGN_END);

  auto* inset = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  inset->set_margin_start(8);
  inset->set_margin_end(8);
  inset->set_margin_top(4);
  inset->set_margin_bottom(8);
  inset->pack_start(counterRevealer_, Gtk::PACK_SHRINK);
  inset->pack_start(row_, Gtk::PACK_SHRINK);
  pack_start(*inset, Gtk::PACK_SHRINK);

  // Has to come before the hide calls and the update methods, since show_all() makes every child
  // visible, including the recording bar and both buttons of the trailing slot.
  show_all();
  recordingBar_.hide();
  recordingBar_.set_no_show_all(true);
  // What shows inside is decided here; a show_all() of the screen must not undo it.
  set_no_show_all(true);
  updateSlots();
  updateBanner();
  updateCounter();
  // Focused when the screen opens.
  signal_map().connect([this] { focusField(); });
}

// Dropping alive_ first makes each weak_ptr held by a suspended task expire, so a task that
// resumes later sees that the composer is gone and stops before using its members.
ChatComposer::~ChatComposer() {
  alive_.reset();
  _recordTicker.cancel();
  _holdTimer.cancel();
  // A recording still under way is cancelled and its file deleted; nothing is sent.
  if (_recorder) {
    // Disposal is asynchronous and outlasts this object, so ownership moves out of the member into
    // the task. The recorder goes in as a parameter, which the coroutine frame keeps; a capture
    // would die with the temporary lambda at the first suspension.
    std::shared_ptr<platform::VoiceRecorder> recorder(std::move(_recorder));
    engine::spawn([](std::shared_ptr<platform::VoiceRecorder> r) -> engine::Task<void> { co_await r->dispose(); }(
                      recorder),
                  "dispose recorder");
  }
}

// ---- layout ----

void ChatComposer::buildField() {
  field_.set_name("chat-field");
  addClass(field_, "composer-field");
  field_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  // Tab moves the focus on instead of inserting a tab character.
  field_.set_accepts_tab(false);
  field_.set_top_margin(kFieldPadding);
  field_.set_bottom_margin(kFieldPadding);
  field_.set_left_margin(4);
  field_.set_right_margin(4);
  field_.get_accessible()->set_name(tr("composer_hint"));
  // Sentence capitalisation and suggestions; a private keyboard asks for neither spell checking nor
  // word completion (GTK 3 has no hint that stops an input method from learning).
  const bool privateKeyboard = state_.device().privateKeyboard();
  field_.property_input_hints() =
      privateKeyboard ? Gtk::InputHints(GTK_INPUT_HINT_UPPERCASE_SENTENCES | GTK_INPUT_HINT_NO_SPELLCHECK)
                      : Gtk::InputHints(GTK_INPUT_HINT_UPPERCASE_SENTENCES | GTK_INPUT_HINT_SPELLCHECK |
                                        GTK_INPUT_HINT_WORD_COMPLETION);
  field_.property_input_purpose() = Gtk::INPUT_PURPOSE_FREE_FORM;

  auto buffer = field_.get_buffer();
  // The five buffer handlers work as one filter. Begin and end bracket a user action, insert and
  // erase judge its parts and may refuse or replace them, and changed then brings the buttons and
  // the counter up to date with whatever was let through.
  buffer->signal_begin_user_action().connect([this] { onBeginUserAction(); });
  buffer->signal_end_user_action().connect([this] { onEndUserAction(); });
  // The false connects the handler ahead of GTK's default one, which does the real insertion.
  // Connected after it, stopping the emission would come too late to refuse any text. The erase
  // handler below needs the same order.
  buffer->signal_insert().connect(sigc::mem_fun(*this, &ChatComposer::onInsert), false);
  buffer->signal_erase().connect(sigc::mem_fun(*this, &ChatComposer::onErase), false);
  buffer->signal_changed().connect([this] { onTextChanged(); });
  // Also runs ahead of the text view's own handling, so that returning true keeps the key from it.
  field_.signal_key_press_event().connect([this](GdkEventKey* e) { return onFieldKey(e); }, false);
  g_signal_connect(field_.gobj(), "paste-clipboard", G_CALLBACK(+[](GtkTextView*, gpointer self) {
                     static_cast<ChatComposer*>(self)->onPasteClipboard();
                   }),
                   this);

  // 1 to 6 lines, then the field scrolls.
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.set_propagate_natural_height(true);
  // One line needs 21 + 2 × 12 = 45, so this minimum decides the height of a one-line field. From
  // two lines on (66) the text's natural height takes over.
  scroller_.set_min_content_height(48);
  // 6 × 21 + 2 × 12 = 150.
  scroller_.set_max_content_height(kMaxLines * kLineHeight + 2 * kFieldPadding);
  scroller_.set_hexpand(true);
  scroller_.add(field_);
}

// Assembles the pill (quote banner above the emoji, field, attach and photo row), wraps it in the
// glass and snow decorations, and fills the trailing slot. Send and microphone are both packed
// into that slot for good; updateSlots switches between them by visibility.
void ChatComposer::buildPill() {
  // The quote banner.
  banner_.set_name("composer-banner");
  addClass(banner_, "composer-banner");
  banner_.set_margin_start(6);
  banner_.set_margin_end(6);
  banner_.set_margin_top(6);
  bannerIcon_.set_margin_start(10);
  bannerIcon_.set_margin_top(8);
  bannerIcon_.set_valign(Gtk::ALIGN_START);
  addClass(bannerIcon_, "composer-banner-icon");
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->set_margin_start(8);
  column->set_margin_top(8);
  column->set_margin_bottom(8);
  addClass(bannerTitle_, "composer-banner-title");
  bannerTitle_.set_halign(Gtk::ALIGN_START);
  bannerTitle_.set_ellipsize(Pango::ELLIPSIZE_END);
  bannerPreview_.set_halign(Gtk::ALIGN_START);
  bannerPreview_.set_ellipsize(Pango::ELLIPSIZE_END);
  bannerPreview_.set_single_line_mode(true);
  addClass(bannerPreview_, "composer-banner-preview");
  // Names and previews are plain text, never markup.
  bannerTitle_.set_use_markup(false);
  bannerPreview_.set_use_markup(false);
  column->pack_start(bannerTitle_, Gtk::PACK_SHRINK);
  column->pack_start(bannerPreview_, Gtk::PACK_SHRINK);
  column->set_hexpand(true);
  bannerClose_ = std::make_unique<toolkit::IconButton>("close", tr("close"));
  bannerClose_->set_name("composer-banner-close");
  bannerClose_->set_valign(Gtk::ALIGN_START);
  // A click leaves the focus in the field, so the user can go on typing at the same caret. The
  // composer's other buttons are set the same way.
  bannerClose_->set_focus_on_click(false);
  // _editing must still be set when the text is judged, so the reset follows the clearing. The
  // host is told last, once the mode, the banner and the buttons agree.
  bannerClose_->signal_clicked().connect([this] {
    // Closing an edit empties the field; closing a reply keeps the text.
    if (_editing) setFieldText("");
    _editing.reset();
    _replyTo.reset();
    updateBanner();
    updateSlots();
    if (host_.changed) host_.changed();
  });
  banner_.pack_start(bannerIcon_, Gtk::PACK_SHRINK);
  banner_.pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
  banner_.pack_start(*bannerClose_, Gtk::PACK_SHRINK);

  // The pill's row: emoji toggle, field with its hint, attach and photo.
  emojiToggle_ = std::make_unique<toolkit::IconButton>("emoji_emotions_outlined", tr("emoji_button"));
  emojiToggle_->set_name("composer-emoji");
  emojiToggle_->set_focus_on_click(false);
  emojiToggle_->set_valign(Gtk::ALIGN_END);
  emojiToggle_->signal_clicked().connect([this] { _toggleEmoji(); });
  auto* hint = Gtk::make_managed<Gtk::Label>(tr("composer_hint"));
  addClass(*hint, "composer-hint");
  hint->set_halign(Gtk::ALIGN_START);
  hint->set_valign(Gtk::ALIGN_START);
  hint->set_margin_top(kFieldPadding);
  hint->set_margin_start(4);
  hint->set_ellipsize(Pango::ELLIPSIZE_END);
  auto* fieldOverlay = Gtk::make_managed<Gtk::Overlay>();
  fieldOverlay->add(scroller_);
  fieldOverlay->add_overlay(*hint);
  // Clicks on the hint go through to the field beneath; otherwise the label would take them and
  // the caret could not be placed there.
  fieldOverlay->set_overlay_pass_through(*hint, true);
  fieldOverlay->set_hexpand(true);
  // A second listener on the same buffer, beside onTextChanged. It tests the raw size, so a single
  // space hides the hint although updateSlots treats such a text as empty.
  field_.get_buffer()->signal_changed().connect([this, hint] { hint->set_visible(field_.get_buffer()->size() == 0); });
  attach_ = std::make_unique<toolkit::IconButton>("attach_file", tr("attach"));
  attach_->set_name("composer-attach");
  attach_->set_focus_on_click(false);
  attach_->set_valign(Gtk::ALIGN_END);
  attach_->signal_clicked().connect([this] { _attach(); });
  photo_ = std::make_unique<toolkit::IconButton>("photo_camera", tr("take_photo"));
  photo_->set_name("composer-photo");
  photo_->set_focus_on_click(false);
  photo_->set_valign(Gtk::ALIGN_END);
  photo_->signal_clicked().connect([this] { _takePhoto(); });
  pillRow_.set_valign(Gtk::ALIGN_END);
  pillRow_.pack_start(*emojiToggle_, Gtk::PACK_SHRINK);
  pillRow_.pack_start(*fieldOverlay, Gtk::PACK_EXPAND_WIDGET);
  pillRow_.pack_start(*attach_, Gtk::PACK_SHRINK);
  pillRow_.pack_start(*photo_, Gtk::PACK_SHRINK);
  pillRow_.set_margin_end(4);
  pillInner_.pack_start(banner_, Gtk::PACK_SHRINK);
  pillInner_.pack_start(pillRow_, Gtk::PACK_SHRINK);
  auto glass = std::make_unique<widgets::GlassPane>(kPillRadius, pillInner_);
  // The snow layer takes a reference to the pane. Moving the unique_ptr on the next line hands
  // over ownership only; the pane stays at its address, so the reference remains valid.
  snow_ = std::make_unique<widgets::SnowCapped>(state_.christmas(), 71, 6.5, 18, *glass);
  glass_ = std::move(glass);
  rows_.pack_start(*snow_, Gtk::PACK_SHRINK);
  rows_.set_valign(Gtk::ALIGN_END);

  // The trailing slot: send or microphone.
  send_ = std::make_unique<toolkit::IconButton>("send", tr("send"), toolkit::IconButtonStyle::filled);
  send_->set_name("composer-send");
  send_->set_focus_on_click(false);
  send_->signal_clicked().connect([this] { _send(); });
  mic_ = std::make_unique<toolkit::IconButton>("mic", tr("record_voice"), toolkit::IconButtonStyle::filled);
  mic_->set_name("composer-mic");
  mic_->set_focus_on_click(false);
  mic_->signal_clicked().connect([this] { _tapMic(); });
  // The microphone's presses reach the hold handlers first; a mouse never holds.
  mic_->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::TOUCH_MASK);
  mic_->signal_button_press_event().connect(
      [this](GdkEventButton* e) {
        // The source device is the physical one. The event's plain device may be the master
        // pointer, which GDK reports as a mouse even when a pen or a finger moves it. An event
        // with no source device counts as a mouse.
        GdkDevice* device = gdk_event_get_source_device(reinterpret_cast<GdkEvent*>(e));
        const bool mouse = device == nullptr || gdk_device_get_source(device) == GDK_SOURCE_MOUSE ||
                           gdk_device_get_source(device) == GDK_SOURCE_TOUCHPAD;
        _holdDown(mouse, e->x_root);
        return false;
      },
      false);
  // Maps a touch to the hold gesture: begin starts it, update moves it, and end or cancel finishes
  // it with true or false. Positions are in root coordinates, so they don't depend on where the
  // button lies.
  mic_->signal_touch_event().connect(
      [this](GdkEventTouch* e) {
        switch (e->type) {
          case GDK_TOUCH_BEGIN: _holdDown(false, e->x_root); break;
          case GDK_TOUCH_UPDATE: _holdMove(e->x_root); break;
          case GDK_TOUCH_END: _holdUp(true); break;
          case GDK_TOUCH_CANCEL: _holdUp(false); break;
          default: break;
        }
        // False lets the event travel on to the button, which still needs it to recognise a click
        // and call _tapMic.
        return false;
      },
      false);
  slot_.pack_start(*send_, Gtk::PACK_SHRINK);
  slot_.pack_start(*mic_, Gtk::PACK_SHRINK);
}

std::string ChatComposer::text() const { return field_.get_buffer()->get_text(); }

void ChatComposer::setText(const std::string& text) { setFieldText(text); }

// Replaces the whole text from code and puts the caret at the end. While programEdit_ is set,
// onInsert and onErase let everything pass, so a text longer than the limit is loaded uncut and
// not capitalised. The changed signal still fires and refreshes the buttons and the counter.
void ChatComposer::setFieldText(const std::string& text) {
  programEdit_ = true;
  field_.get_buffer()->set_text(text);
  programEdit_ = false;
  field_.get_buffer()->place_cursor(field_.get_buffer()->end());
}

// Does nothing while the field isn't mapped, so callers need not check. The map handler in the
// constructor takes care of the first focus.
void ChatComposer::focusField() {
  if (field_.get_mapped()) field_.grab_focus();
}

void ChatComposer::onTextChanged() {
  updateSlots();
  updateCounter();
}

// Derives every button's state afresh from the text, the edit mode, the recorder and the emoji
// panel. Nothing is tracked step by step, so it can be called at any time and any number of times,
// and it must be called after one of these inputs changes without a text change.
void ChatComposer::updateSlots() {
  // Trimmed in the same way as in _send, so a field that holds only spaces counts as empty in both
  // places.
  const ComposerControls c = composerControls(trimComposerText(text()), _editing.has_value());
  controls_ = c;
  attach_->set_sensitive(c.attachEnabled);
  photo_->set_visible(c.photoShown);
  send_->setIcon(c.sendIsCheck ? "check" : "send");
  send_->set_visible(c.sendShown && !_recorder);
  // While a recording runs, the microphone stays visible only if it is being held: hiding it would
  // take away the widget that receives the rest of the touch.
  mic_->set_visible((c.micShown && !_recorder) || (_recorder && _holding));
  emojiToggle_->setIcon(_emojiOpen ? "keyboard" : "emoji_emotions_outlined");
  const std::string tip = tr(_emojiOpen ? "show_keyboard" : "emoji_button");
  emojiToggle_->set_tooltip_text(tip);
  emojiToggle_->get_accessible()->set_name(tip);
}

// Counts code points, not bytes, so "é" as one code point adds 1 although it takes two bytes in
// UTF-8.
void ChatComposer::updateCounter() {
  const int n = widgets::codePointCount(text());
  const auto label = counterText(n);
  // Without a label the old number stays in place, so the counter slides away with its text
  // instead of turning blank first.
  if (label) counterLabel_.set_text(*label);
  auto style = counterLabel_.get_style_context();
  if (counterAlarm(n))
    style->add_class("alarm");
  else
    style->remove_class("alarm");
  counterRevealer_.set_reveal_child(label.has_value());
}

bool ChatComposer::counterShown() const { return counterRevealer_.get_reveal_child(); }

// Shows the edit or the reply, with the edit winning if both were set. _startReply and startEdit
// each clear the other's state, so normally one is set at most.
void ChatComposer::updateBanner() {
  if (!_editing && !_replyTo) {
    banner_.hide();
    return;
  }
  if (_editing) {
    bannerTitle_.set_text(tr("editing"));
    // Hidden here and shown again in the reply branch, because one label serves both modes and
    // would otherwise keep the preview of an earlier reply.
    bannerPreview_.hide();
  } else {
    const std::string name = state_.memberName(_id, _replyTo->senderId);
    bannerTitle_.set_text(tr("replying_to", {{"name", name}}));
    bannerPreview_.set_text(widgets::messagePreview(state_, *_replyTo));
    bannerPreview_.show();
  }
  bannerIcon_.setIcon(_editing ? "edit" : "reply");
  banner_.show();
}

Gtk::Widget& ChatComposer::sendButton() { return *send_; }
Gtk::Widget& ChatComposer::micButton() { return *mic_; }
Gtk::Widget& ChatComposer::attachButton() { return *attach_; }
Gtk::Widget& ChatComposer::photoButton() { return *photo_; }
Gtk::Widget& ChatComposer::emojiToggle() { return *emojiToggle_; }
Gtk::Widget& ChatComposer::bannerClose() { return *bannerClose_; }

// ---- filters of user edits ----
//
// GTK reports one user action (typing over a selection, a paste, a drop) as a deletion then an
// insertion between "begin-user-action" and "end-user-action": the filters judge each part against
// the text as it stands, so a replaced selection counts as removed before the insertion is judged.

void ChatComposer::onBeginUserAction() {
  // The depth is tested before it is raised, so only the outermost begin records the starting
  // state. A nested one must not overwrite it after part of the action has already changed the
  // text.
  if (actionDepth_++ > 0) return;
  actionStartEmpty_ = field_.get_buffer()->size() == 0;
  actionChanged_ = false;
}

void ChatComposer::onEndUserAction() {
  // A stray end without a begin is ignored, and nested ends wait for the outermost one.
  if (actionDepth_ == 0 || --actionDepth_ > 0) return;
  // An action whose parts were all refused leaves the text as it was, so it neither clears the
  // capitaliser's flag nor reports typing.
  if (!actionChanged_) return;
  // The capitaliser's flag goes with any user edit that leaves text.
  if (field_.get_buffer()->size() > 0) capitalizer_.capitalizeNext = false;
  // Sent once per action: replacing a selection is a deletion and an insertion but makes one
  // notice.
  state_.sendTyping(_id);
}

void ChatComposer::onErase(const Gtk::TextBuffer::iterator& start, const Gtk::TextBuffer::iterator& end) {
  if (programEdit_ || actionDepth_ == 0) return;
  // The signal arrives before the text is removed, so the resulting length is worked out here.
  // With 10 characters and a range from offset 3 to 5, it is 10 - (5 - 3) = 8.
  const int after = field_.get_buffer()->get_char_count() - (end.get_offset() - start.get_offset());
  if (!limit_.allowsDeletion(after)) {
    // A program-set text above the limit only shrinks by edits that bring it to the limit.
    g_signal_stop_emission_by_name(field_.get_buffer()->gobj(), "delete-range");
    return;
  }
  actionChanged_ = true;
}

// Judges text about to be inserted by a user action: capitalises it where due, then asks the limit
// how much may go in. The result is one of three: refused, let through untouched for GTK to
// insert, or replaced by an insertion made here.
void ChatComposer::onInsert(const Gtk::TextBuffer::iterator& pos, const Glib::ustring& inserted, int bytes) {
  if (programEdit_ || reinserting_ || actionDepth_ == 0) return;
  std::string_view raw(inserted.data(), static_cast<std::size_t>(bytes));
  // Declared outside the block because raw becomes a view of it and is read until the end of the
  // method.
  std::string capitalised;
  // Only the first letter typed into a field that was empty when the action began.
  if (!raw.empty() && capitalizer_.capitalizeNext) {
    // Both tests are needed. Typing over a fully selected "abc" finds the buffer empty by now, but
    // the action began with text, so the letter isn't treated as the first one.
    const bool wasEmpty = actionStartEmpty_ && field_.get_buffer()->size() == 0;
    capitalised = capitalizer_.apply(wasEmpty ? "" : " ", std::string(raw));
    raw = capitalised;
  }
  // The count is taken after any deletion of the same action. In a full field, replacing 3
  // selected characters therefore leaves room for 3 new ones.
  const auto admitted = limit_.admit(field_.get_buffer()->get_char_count(), raw);
  GtkTextBuffer* buffer = field_.get_buffer()->gobj();
  if (!admitted) {
    g_signal_stop_emission_by_name(buffer, "insert-text");
    return;
  }
  actionChanged_ = true;
  // The size alone can't reveal a capitalised letter, since "h" and "H" are both one byte; hence
  // the second test. An untouched text goes on to GTK's own handler.
  if (admitted->size() == static_cast<std::size_t>(bytes) && capitalised.empty()) return;
  // Insert the shortened or capitalised text in place of what was asked; the iterator is the
  // caller's and comes back after the insertion.
  g_signal_stop_emission_by_name(buffer, "insert-text");
  const std::string text(*admitted);
  // The insertion below emits insert-text again and re-enters this method. Without the flag the
  // text would be filtered a second time, and a capitalised one could be replaced over and over.
  reinserting_ = true;
  gtk_text_buffer_insert(buffer, const_cast<GtkTextIter*>(pos.gobj()), text.data(), static_cast<int>(text.size()));
  reinserting_ = false;
}

// ---- Enter ----

bool ChatComposer::onFieldKey(GdkEventKey* event) {
  if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter && event->keyval != GDK_KEY_ISO_Enter) {
    // A character typed into a full field with nothing selected is refused before GTK sees it, so
    // that nothing is drawn again (the caret's blink would restart).
    const bool plain = (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK)) == 0;
    const gunichar c = gdk_keyval_to_unicode(event->keyval);
    auto buffer = field_.get_buffer();
    return plain && c != 0 && g_unichar_isprint(c) && !buffer->get_has_selection() &&
           buffer->get_char_count() >= limit_.limit;
  }
  // The input method sees Enter first: an Enter that ends a composition is its own.
  if (field_.im_context_filter_keypress(event)) return true;
  const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
  const bool control = (event->state & GDK_CONTROL_MASK) != 0;
  const bool meta = (event->state & (GDK_META_MASK | GDK_SUPER_MASK | GDK_MOD1_MASK)) != 0;
  // False hands Enter back to the text view, which breaks the line. Alt and Super count as meta
  // along with the Meta key itself.
  if (!enterSends(state_.device().enterSends(), shift, control, meta)) return false;
  _send();
  return true;
}

// ---- sending ----

void ChatComposer::_startReply(const api::Message& message) {
  _replyTo = message;
  _editing.reset();
  updateBanner();
  updateSlots();
  if (host_.changed) host_.changed();
  focusField();
}

// Replaces whatever is in the field with the message's text. The mode is set before the text, so
// the buttons refreshed by the text change already follow the edit rules.
void ChatComposer::startEdit(const api::Message& message) {
  _editing = message;
  _replyTo.reset();
  setFieldText(message.text);
  updateBanner();
  updateSlots();
  if (host_.changed) host_.changed();
  focusField();
}

// Takes the text and the mode out of the composer, resets it for the next message, and only then
// starts the sending. The field is free at once, and a second Enter finds it empty and returns
// instead of sending twice.
void ChatComposer::_send() {
  std::string trimmed = trimComposerText(text());
  if (trimmed.empty()) return;
  std::optional<api::Message> editing = std::move(_editing);
  std::optional<std::int64_t> replyId;
  if (_replyTo) replyId = _replyTo->id;
  // Still needed after the move above: a moved-from optional keeps holding a value, so the
  // composer would otherwise stay in edit mode.
  _editing.reset();
  _replyTo.reset();
  setFieldText("");
  // setFieldText is no user action and doesn't touch this flag, so it is raised here for the next
  // message.
  capitalizer_.capitalizeNext = true;
  updateBanner();
  updateSlots();
  if (host_.changed) host_.changed();
  focusField();
  engine::spawn(sendTask(std::move(trimmed), std::move(editing), replyId), "composer send");
}

// Takes its arguments by value, since the coroutine outlives the _send call that started it. A new
// message ends with runAction, and its text isn't put back into the field; only a failed edit is.
engine::Task<void> ChatComposer::sendTask(std::string text, std::optional<api::Message> editing,
                                          std::optional<std::int64_t> replyId) {
  const std::weak_ptr<bool> alive = alive_;
  if (!editing) {
    co_await widgets::runAction(*this, state_.sendText(_id, text, replyId));
    co_return;
  }
  const bool saved = co_await widgets::runAction(*this, state_.editMessage(*editing, text));
  if (!saved && !gone(alive)) restoreFailedEdit(*editing, text);
}

void ChatComposer::restoreFailedEdit(const api::Message& message, const std::string& text) {
  // A failed edit comes back in edit mode of that message, unless the user moved on meanwhile
  // (typed, replied, began another edit) or the message went: Enter must never post it as new.
  if (!this->text().empty() || _replyTo || _editing) return;
  // Looked up again because the message may have changed or been deleted while the request ran.
  // The edit resumes on the copy held now, with the user's text rather than the message's.
  const api::Message* held = state_.findMessage(_id, message.id);
  if (held == nullptr || held->deletedAt) return;
  _editing = *held;
  setFieldText(text);
  updateBanner();
  updateSlots();
  if (host_.changed) host_.changed();
}

// ---- files ----

platform::MediaPicker& ChatComposer::mediaPicker() {
  if (host_.picker) return *host_.picker;
  static platform::GtkMediaPicker gtkPicker;
  return gtkPicker;
}

void ChatComposer::_attach() { engine::spawn(pickTask(false), "composer attach"); }
void ChatComposer::_takePhoto() { engine::spawn(pickTask(true), "composer photo"); }

// Waits for the chosen paths and passes them on as local files. The picker can stay open for long,
// so the composer is checked before anything else is done; an empty choice ends the task quietly.
engine::Task<void> ChatComposer::pickTask(bool photo) {
  const std::weak_ptr<bool> alive = alive_;
  std::vector<std::string> paths;
  if (photo)
    paths = co_await mediaPicker().gallery();
  else
    paths = co_await mediaPicker().documents();
  if (gone(alive) || paths.empty()) co_return;
  std::vector<state::OutgoingFile> files;
  for (std::string& p : paths) files.push_back(state::OutgoingFile::local(std::move(p)));
  _sendPicked(std::move(files));
}

void ChatComposer::_sendPicked(std::vector<state::OutgoingFile> files) {
  engine::spawn(sendPickedTask(std::move(files)), "composer send files");
}

void ChatComposer::showNotice(const std::string& text) { widgets::ActionReport::take(*this).success(text); }

// Takes picked files through the size check, the send-media page and the upload. Each wait is
// followed by a check that the composer still exists, and a missing result from either step ends
// the task with nothing sent.
engine::Task<void> ChatComposer::sendPickedTask(std::vector<state::OutgoingFile> files) {
  const std::weak_ptr<bool> alive = alive_;
  if (files.empty()) co_return;
  std::optional<std::vector<std::int64_t>> checked = co_await checkUploadSizes(*this, state_, files, alive);
  if (gone(alive) || !checked) co_return;
  std::vector<std::int64_t> sizes = std::move(*checked);
  std::string title;
  // The conversation may no longer be held; the title then stays empty and the page opens all the
  // same.
  if (const auto found = state_.conversations.find(_id); found != state_.conversations.end())
    title = found->second.displayTitle(state_.myId());
  std::optional<std::vector<SendMediaEntry>> entries;
  if (host_.sendMediaPage)
    entries = co_await host_.sendMediaPage(*this, std::move(files), std::move(sizes), std::move(title));
  else
    entries = co_await showSendMediaPage(*this, std::move(files), std::move(sizes), std::move(title));
  if (gone(alive) || !entries || entries->empty()) co_return;
  std::vector<state::OutgoingFile> chosen;
  std::vector<std::string> captions;
  // Files and captions are filled in the same loop, so the caption at an index belongs to the file
  // at that index.
  for (SendMediaEntry& e : *entries) {
    chosen.push_back(std::move(e.file));
    captions.push_back(std::move(e.caption));
  }
  // The first entry's choice is applied to the whole batch. front() is valid here because an empty
  // list has already returned.
  const bool hd = entries->front().hd;
  co_await widgets::runAction(*this, state_.sendFiles(_id, std::move(chosen), "", std::move(captions), hd));
}

// ---- paste ----

void ChatComposer::onPasteClipboard() {
  // Ctrl+V, Shift+Insert and the context menu: files first when the conversation takes them. A
  // middle click or a dropped text stays the field's own (and passes the limit filter).
  if (!host_.acceptsFiles || !host_.acceptsFiles()) return;
  // Stops the text view's own paste, which would insert the text before it is known whether the
  // clipboard holds files. The fallback below makes up for it, and as a user action it still
  // passes the insert filter.
  g_signal_stop_emission_by_name(field_.gobj(), "paste-clipboard");
  const std::weak_ptr<bool> alive = alive_;
  engine::spawn(_paste([this, alive] {
                  if (gone(alive)) return;
                  field_.get_buffer()->paste_clipboard(Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD));
                }),
                "composer paste");
}

// Tries the clipboard's files first and calls fallback for a text paste if there are none. The
// caller has already stopped the normal paste, so a path that neither delivers files nor calls
// fallback pastes nothing; that is right only when the composer is gone.
engine::Task<void> ChatComposer::_paste(std::function<void()> fallback) {
  const std::weak_ptr<bool> alive = alive_;
  std::optional<state::LocalFiles> files;
  if (host_.acceptsFiles && host_.acceptsFiles()) {
    if (host_.clipboardFiles) {
      files = co_await host_.clipboardFiles();
    } else {
      files = co_await state::ClipboardFiles::instance().read([]() -> engine::Task<std::string> {
        // Turns GTK's callback into something a coroutine can wait for. The callback and the
        // coroutine share ownership, so the completer lasts until both are done with it, whichever
        // finishes first.
        auto done = std::make_shared<engine::Completer<std::string>>();
        Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->request_text([done](const Glib::ustring& text) {
          done->complete(text);
        });
        co_return co_await done->wait();
      });
    }
  }
  if (gone(alive)) co_return;
  // Asked again because the conversation may have stopped taking files during the wait; the paste
  // then falls back to text.
  if (files && host_.acceptsFiles && host_.acceptsFiles() && host_.onFilesDropped) {
    host_.onFilesDropped(std::move(files->files), files->skippedFolders);
    co_return;
  }
  fallback();
}

}  // namespace zunt::screens
