// The composer of the conversation screen: the pill with the quote banner, the emoji toggle, the
// field and the attach and photo buttons; the send or microphone slot beside it; the counter above
// it; the emoji panel under it; and, while a voice message is recorded, the recording bar in place
// of all of that. The screen owns one and forwards replies, edits and dropped files to it.
//
// chat_view_composer.cc: the layout, the field and its filters, Enter, sending, the banner, files
// and paste; chat_view_emoji.cc: the emoji panel glue; chat_view_recording.cc: the microphone
// button, its gestures, the ticker and the recording bar. What they decide is in
// chat_view_composer_model.h.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/models/message.h"
#include "engine/clock.h"
#include "engine/completer.h"
#include "engine/task.h"
#include "platform/audio_recorder.h"
#include "platform/media_picker.h"
#include "platform/voice.h"
#include "screens/chat_view_composer_model.h"
#include "state/file_drop.h"
#include "state/outgoing_file.h"
#include "toolkit/button.h"
#include "toolkit/icon.h"
#include "widgets/reaction_bar.h"

namespace zunt::state {
class AppState;
}
namespace zunt::widgets {
class SnowCapped;
}
namespace zunt::toolkit {
class EmojiPicker;
}

namespace zunt::screens {

// One file of the send-media page's answer.
struct SendMediaEntry {
  std::string caption;
  state::OutgoingFile file;
  bool hd = false;
};
// Opens the send-media page on the files under the conversation's title; none when it was closed.
using SendMediaPage = std::function<engine::Task<std::optional<std::vector<SendMediaEntry>>>(
    Gtk::Widget& context, std::vector<state::OutgoingFile> files, std::vector<std::int64_t> sizes, std::string title)>;
// The least send-media page: each file's name and size with its caption, an HD switch, send and
// close.
engine::Task<std::optional<std::vector<SendMediaEntry>>> showSendMediaPage(Gtk::Widget& context,
                                                                           std::vector<state::OutgoingFile> files,
                                                                           std::vector<std::int64_t> sizes,
                                                                           std::string title);

class ChatComposer : public Gtk::Box {
 public:
  // What the screen lends the composer.
  struct Host {
    // The conversation takes files now (no edit, no recording, and the screen's own conditions).
    std::function<bool()> acceptsFiles;
    // A drop: counts as activity, tells of skipped folders, then sends through _sendPicked.
    std::function<void(std::vector<state::OutgoingFile>, bool skippedFolders)> onFilesDropped;
    // The emoji panel opened or closed, an edit or a recording began or ended.
    std::function<void()> changed;
    platform::MediaPicker* picker = nullptr;  // null: GTK's chooser
    // The platform recorder of each recording; null: the audio-recorder plug-in.
    std::function<std::unique_ptr<platform::AudioRecorder>()> recorder;
    platform::PrivateTempDir* temp = nullptr;  // null: the process's private folder
    SendMediaPage sendMediaPage;               // null: showSendMediaPage
    // The clipboard's files; null: ClipboardFiles over the runner's channel.
    std::function<engine::Task<std::optional<state::LocalFiles>>()> clipboardFiles;
  };

  ChatComposer(state::AppState& state, std::int64_t conversationId, Host host,
               engine::Clock& clock = engine::Clock::system());
  ~ChatComposer() override;

  // ---- the screen's entries ----
  void _startReply(const api::Message& message);
  // Edit mode: the message's text set by the program (no filter, no typing signal).
  void startEdit(const api::Message& message);
  void _send();
  // After an edit failed: edit mode of that message with the text, when nothing moved on.
  void restoreFailedEdit(const api::Message& message, const std::string& text);
  void _sendPicked(std::vector<state::OutgoingFile> files);
  void _attach();
  void _takePhoto();
  void _toggleEmoji();
  bool _insertEmoji(const std::string& emoji);
  void _emojiBackspace();
  widgets::TextRange _selection() const;
  // Closes the emoji panel (a search opening, a back request). False when it was closed.
  bool closeEmoji();

  // ---- voice recording ----
  void _tapMic();
  // A press on the microphone; `mouse` presses never hold.
  void _holdDown(bool mouse, double x);
  void _holdMove(double x);
  void _holdUp(bool send);
  void _startRecording();
  void _pauseRecording();
  void _finishRecording(bool send);

  // ---- what the tests read ----
  std::string text() const;
  void setText(const std::string& text);  // as the program sets it
  Gtk::TextView& field() { return field_; }
  const std::optional<api::Message>& replyTo() const { return _replyTo; }
  const std::optional<api::Message>& editing() const { return _editing; }
  bool emojiOpen() const { return _emojiOpen; }
  widgets::EmojiCategory emojiCategory() const { return _emojiCategory; }
  bool capitalizeNext() const { return capitalizer_.capitalizeNext; }
  bool recording() const { return _recorder != nullptr; }
  bool holding() const { return _holding; }
  double slide() const { return _slide; }
  double hintOpacity() const;
  platform::VoiceRecorder* recorder() { return _recorder.get(); }
  // The dot of the recording bar is shown now.
  bool dotShown() const;
  std::string recordingTime() const;
  ComposerControls controls() const { return controls_; }
  Gtk::Widget& sendButton();
  Gtk::Widget& micButton();
  Gtk::Widget& attachButton();
  Gtk::Widget& photoButton();
  Gtk::Widget& emojiToggle();
  Gtk::Widget& bannerClose();
  Gtk::Widget* emojiPanel() { return emojiPanel_.get(); }
  Gtk::Widget& recordingBar() { return recordingBar_; }
  Gtk::Label& counter() { return counterLabel_; }
  bool counterShown() const;
  // The recent emoji, newest first (the panel's recent tab).
  std::vector<std::string> recentEmoji();
  toolkit::EmojiPicker* emojiPicker();

 private:

  void buildPill();
  void buildField();
  void onTextChanged();
  void updateSlots();
  void updateBanner();
  void updateCounter();
  void setFieldText(const std::string& text);
  void focusField();
  bool onFieldKey(GdkEventKey* event);
  void onPasteClipboard();
  engine::Task<void> _paste(std::function<void()> fallback);
  engine::Task<void> sendPickedTask(std::vector<state::OutgoingFile> files);
  engine::Task<void> pickTask(bool photo);
  engine::Task<void> sendTask(std::string text, std::optional<api::Message> editing,
                              std::optional<std::int64_t> replyId);
  void showEmojiPanel();
  void hideEmojiPanel();
  toolkit::RecentEmojiStore& recentStore();
  // Filters of user edits.
  void onBeginUserAction();
  void onEndUserAction();
  void onInsert(const Gtk::TextBuffer::iterator& pos, const Glib::ustring& text, int bytes);
  void onErase(const Gtk::TextBuffer::iterator& start, const Gtk::TextBuffer::iterator& end);
  // Recording.
  void buildRecordingBar();
  void updateRecordingBar();
  void setRecordingShown(bool shown);
  engine::Task<void> startRecordingTask(std::shared_ptr<platform::VoiceRecorder> recorder,
                                        std::shared_ptr<engine::Completer<bool>> started);
  engine::Task<void> finishRecordingTask(std::shared_ptr<platform::VoiceRecorder> recorder,
                                         std::shared_ptr<engine::Completer<bool>> started, bool send,
                                         std::optional<std::int64_t> replyId);
  engine::Task<void> pauseTask(std::shared_ptr<platform::VoiceRecorder> recorder);
  void onTick();
  void showNotice(const std::string& text);
  std::unique_ptr<platform::AudioRecorder> makeAudioRecorder();
  platform::MediaPicker& mediaPicker();

  state::AppState& state_;
  const std::int64_t _id;
  Host host_;
  engine::Clock& clock_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // Composer state.
  _FirstLetterCapitalizer capitalizer_;
  _CharLimit limit_;
  std::optional<api::Message> _replyTo;
  std::optional<api::Message> _editing;
  bool _emojiOpen = false;
  widgets::EmojiCategory _emojiCategory = widgets::EmojiCategory::recent;
  ComposerControls controls_;
  std::unique_ptr<toolkit::RecentEmojiStore> recentStore_;

  // The user action under way: its starting count and emptiness, whether it changed anything.
  int actionDepth_ = 0;
  bool actionStartEmpty_ = false;
  bool actionChanged_ = false;
  bool programEdit_ = false;  // text set by the program or the panel: no filter
  bool reinserting_ = false;  // our own shortened insertion

  // Recording state.
  std::shared_ptr<platform::VoiceRecorder> _recorder;
  // The start of `_recorder`: true once it records, false when it failed.
  std::shared_ptr<engine::Completer<bool>> _recorderStart;
  engine::Timer _recordTicker;
  engine::Timer _holdTimer;
  bool _holding = false;
  bool _holdFired = false;
  double _holdStartX = 0;
  double _slide = 0;

  // Views.
  Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Revealer counterRevealer_;
  Gtk::Label counterLabel_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Box pillInner_{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<Gtk::Widget> glass_;
  std::unique_ptr<widgets::SnowCapped> snow_;
  Gtk::Box banner_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label bannerTitle_;
  Gtk::Label bannerPreview_;
  toolkit::Icon bannerIcon_{"reply", 18};
  std::unique_ptr<toolkit::IconButton> bannerClose_;
  Gtk::Box pillRow_{Gtk::ORIENTATION_HORIZONTAL};
  std::unique_ptr<toolkit::IconButton> emojiToggle_;
  Gtk::ScrolledWindow scroller_;
  Gtk::TextView field_;
  std::unique_ptr<toolkit::IconButton> attach_;
  std::unique_ptr<toolkit::IconButton> photo_;
  Gtk::Box slot_{Gtk::ORIENTATION_HORIZONTAL};
  std::unique_ptr<toolkit::IconButton> send_;
  std::unique_ptr<Gtk::EventBox> micBox_;
  std::unique_ptr<toolkit::IconButton> mic_;
  std::unique_ptr<Gtk::Widget> emojiPanel_;
  Gtk::Box recordingBar_{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Box recordPill_{Gtk::ORIENTATION_HORIZONTAL};
  std::unique_ptr<Gtk::Widget> recordGlass_;
  Gtk::DrawingArea dot_;
  Gtk::Label time_;
  Gtk::Label recordLabel_;
  Gtk::Box hint_{Gtk::ORIENTATION_HORIZONTAL, 4};
  std::unique_ptr<toolkit::IconButton> discard_;
  std::unique_ptr<toolkit::IconButton> pause_;
  std::unique_ptr<toolkit::IconButton> sendVoice_;
  Gtk::Box recordSlot_{Gtk::ORIENTATION_HORIZONTAL};
};

}  // namespace zunt::screens
