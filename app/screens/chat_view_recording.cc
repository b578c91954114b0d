// Voice recording in the composer: the microphone's tap and hold, the 250 ms ticker, the recording
// bar in tap and hold mode, and the hand-off of the clip to the store.
#include <algorithm>

#include "l10n/tr.h"
#include "screens/chat_view_composer.h"
#include "state/app_state.h"
#include "toolkit/motion.h"
#include "widgets/dialogs.h"
#include "widgets/glass.h"
#include "widgets/message_texts.h"

namespace zunt::screens {

using l10n::tr;
using namespace std::chrono_literals;

namespace {

// A press shorter than this is a tap and leaves recording to _tapMic().
constexpr engine::Duration kHoldDelay = 250ms;
constexpr engine::Duration kTick = 250ms;
constexpr engine::Duration kLongest = 600s;
// A clip of 499 ms is dropped without a notice, one of 500 ms is sent.
constexpr std::int64_t kShortest = 500;  // ms
constexpr double kSlideToCancel = 120;

}  // namespace

// Has to run before a recording starts, because updateRecordingBar() uses the buttons made here
// without a check. Widgets of both modes go into the same bar, and updateRecordingBar() later
// picks the ones to show.
void ChatComposer::buildRecordingBar() {
  recordingBar_.set_name("composer-recording");
  discard_ = std::make_unique<toolkit::IconButton>("delete", tr("discard_recording"));
  discard_->set_name("recording-discard");
  discard_->get_style_context()->add_class("recording-error-icon");
  discard_->signal_clicked().connect([this] { _finishRecording(false); });
  dot_.set_size_request(14, 14);
  dot_.set_valign(Gtk::ALIGN_CENTER);
  dot_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    // In the dark phase nothing is drawn, but the widget keeps its 14 pixels, so the time beside
    // it doesn't shift with the blinking.
    if (!dotShown()) return true;
    cr->set_source_rgb(0.9, 0.2, 0.2);
    cr->arc(7, 7, 7, 0, 2 * M_PI);
    cr->fill();
    return true;
  });
  time_.get_style_context()->add_class("recording-time");
  time_.set_name("recording-time");
  recordLabel_.get_style_context()->add_class("recording-label");
  recordLabel_.set_ellipsize(Pango::ELLIPSIZE_END);
  recordLabel_.set_halign(Gtk::ALIGN_START);
  recordLabel_.set_hexpand(true);
  auto* chevron = Gtk::make_managed<toolkit::Icon>("arrow_back", 18);
  auto* slideText = Gtk::make_managed<Gtk::Label>(tr("slide_to_cancel"));
  slideText->set_ellipsize(Pango::ELLIPSIZE_END);
  hint_.pack_start(*chevron, Gtk::PACK_SHRINK);
  hint_.pack_start(*slideText, Gtk::PACK_SHRINK);
  hint_.set_halign(Gtk::ALIGN_END);
  hint_.set_hexpand(true);
  hint_.set_name("recording-hint");
  pause_ = std::make_unique<toolkit::IconButton>("pause_circle", tr("pause_recording"));
  pause_->set_name("recording-pause");
  pause_->get_style_context()->add_class("recording-error-icon");
  pause_->signal_clicked().connect([this] { _pauseRecording(); });
  sendVoice_ = std::make_unique<toolkit::IconButton>("send", tr("send_voice"), toolkit::IconButtonStyle::filled);
  sendVoice_->set_name("recording-send");
  sendVoice_->set_valign(Gtk::ALIGN_END);
  sendVoice_->signal_clicked().connect([this] { _finishRecording(true); });

  recordPill_.set_size_request(-1, 48);
  recordPill_.pack_start(*discard_, Gtk::PACK_SHRINK);
  recordPill_.pack_start(dot_, Gtk::PACK_SHRINK);
  recordPill_.pack_start(time_, Gtk::PACK_SHRINK);
  recordPill_.pack_start(recordLabel_, Gtk::PACK_EXPAND_WIDGET);
  recordPill_.pack_start(hint_, Gtk::PACK_EXPAND_WIDGET);
  recordPill_.pack_start(*pause_, Gtk::PACK_SHRINK);
  time_.set_margin_start(8);
  time_.set_margin_end(12);
  recordGlass_ = std::make_unique<widgets::GlassPane>(24, recordPill_);
  recordGlass_->set_hexpand(true);
  recordingBar_.pack_start(*recordGlass_, Gtk::PACK_EXPAND_WIDGET);
  recordingBar_.pack_start(*sendVoice_, Gtk::PACK_SHRINK);
  recordingBar_.show_all();
}

bool ChatComposer::dotShown() const {
  if (!_recorder || _recorder->paused()) return false;
  // Lit for the first 600 ms of each recorded second. With a tick every 250 ms, that is on at 0,
  // 250 and 500 and off at 750.
  return _recorder->elapsed().count() % 1000 < 600;
}

std::string ChatComposer::recordingTime() const {
  return _recorder ? widgets::formatVoiceDuration(_recorder->elapsed()) : std::string();
}

// A slide of 60 gives 0.5. From 96 on the floor of 0.2 applies, so the hint stays faintly visible
// up to the cancel point at 120.
double ChatComposer::hintOpacity() const { return std::clamp(1 - _slide / kSlideToCancel, 0.2, 1.0); }

void ChatComposer::setRecordingShown(bool shown) {
  rows_.set_visible(!shown);
  counterRevealer_.set_visible(!shown);
  if (shown) {
    // GTK's show_all() skips a widget that has no_show_all set, so the flag must be cleared first.
    // show_all() also reveals the widgets of both modes, which the updateRecordingBar() call below
    // sorts out again.
    recordingBar_.set_no_show_all(false);
    recordingBar_.show_all();
    if (emojiPanel_) emojiPanel_->hide();
  } else {
    recordingBar_.hide();
    // _startRecording() has cleared _emojiOpen, so the panel stays closed after a recording unless
    // something set the flag in between.
    if (emojiPanel_) emojiPanel_->set_visible(_emojiOpen);
  }
  updateRecordingBar();
  updateSlots();
}

// Safe to call at any time: without a recorder it leaves the bar as it is, which is the case when
// _finishRecording() hides it.
void ChatComposer::updateRecordingBar() {
  if (!_recorder) return;
  const bool paused = _recorder->paused();
  // Tap mode: discard, the label and pause; hold mode: the hint, with the microphone under the
  // finger in the slot.
  discard_->set_visible(!_holding);
  recordLabel_.set_visible(!_holding);
  pause_->set_visible(!_holding);
  sendVoice_->set_visible(!_holding);
  hint_.set_visible(_holding);
  recordLabel_.set_text(tr(paused ? "recording_paused" : "recording"));
  pause_->setIcon(paused ? "mic" : "pause_circle");
  const std::string pauseTip = tr(paused ? "resume_recording" : "pause_recording");
  pause_->set_tooltip_text(pauseTip);
  pause_->get_accessible()->set_name(pauseTip);
  discard_->set_margin_end(4);
  dot_.set_margin_start(_holding ? 16 : 0);
  // The end margin grows with the slide, so the hint follows the finger to the left: a slide of 60
  // gives a margin of 72.
  hint_.set_margin_end(12 + static_cast<int>(_slide));
  hint_.set_opacity(hintOpacity());
  time_.set_text(recordingTime());
  dot_.queue_draw();
}

// ---- gestures ----

void ChatComposer::_holdDown(bool mouse, double x) {
  // Reset on each press, so that a flag left by an earlier hold can't swallow the next tap. A
  // mouse press gets no hold and records in tap mode only.
  _holdFired = false;
  if (mouse || _recorder) return;
  _holdStartX = x;
  _holdTimer.cancel();
  const std::weak_ptr<bool> alive = alive_;
  _holdTimer = clock_.startTimer(kHoldDelay, [this, alive] {
    // `alive` is tested first, since reading _recorder is valid only while the composer exists. A
    // recording may also have started during the delay.
    if (alive.expired() || _recorder) return;
    _holdFired = true;
    toolkit::hapticTick();
    // Set before _startRecording(), which draws the bar at once and chooses its mode by this flag.
    _holding = true;
    _slide = 0;
    _startRecording();
  });
}

void ChatComposer::_holdMove(double x) {
  if (!_holding) return;
  // With a start at 300, x = 240 gives a slide of 60, and x = 180 or less reaches 120 and cancels.
  // A move to the right counts as 0.
  const double slide = std::clamp(_holdStartX - x, 0.0, kSlideToCancel);
  if (slide >= kSlideToCancel) {
    toolkit::hapticTick();
    _holdUp(false);
    return;
  }
  _slide = slide;
  updateRecordingBar();
}

// A release within the delay just stops the timer. Once the hold has begun it ends the recording;
// after a cancel by sliding, _holding is false and the later release does nothing.
void ChatComposer::_holdUp(bool send) {
  _holdTimer.cancel();
  if (_holding) _finishRecording(send);
}

void ChatComposer::_tapMic() {
  // The tap that ends a hold starts nothing.
  if (_holdFired) {
    _holdFired = false;
    return;
  }
  _startRecording();
}

// ---- recording ----

std::unique_ptr<platform::AudioRecorder> ChatComposer::makeAudioRecorder() {
  if (host_.recorder) return host_.recorder();
  return platform::makeAudioRecorder();
}

// The recorder is stored before setRecordingShown(), because updateRecordingBar() needs it. The
// completer is new for each recording, so a finish waits for its own start and not for that of a
// later one.
void ChatComposer::_startRecording() {
  if (_recorder) return;
  platform::PrivateTempDir& temp = host_.temp ? *host_.temp : platform::PrivateTempDir::instance();
  auto recorder = std::make_shared<platform::VoiceRecorder>(makeAudioRecorder(), clock_, temp);
  _recorder = recorder;
  _recorderStart = std::make_shared<engine::Completer<bool>>();
  _emojiOpen = false;
  setRecordingShown(true);
  if (host_.changed) host_.changed();
  engine::spawn(startRecordingTask(recorder, _recorderStart), "start recording");
}

// Takes both shared pointers by value: the user may finish, or the composer may go, while start()
// is suspended, and the recorder must live until then.
engine::Task<void> ChatComposer::startRecordingTask(std::shared_ptr<platform::VoiceRecorder> recorder,
                                                    std::shared_ptr<engine::Completer<bool>> started) {
  const std::weak_ptr<bool> alive = alive_;
  std::exception_ptr error;
  try {
    co_await recorder->start();
  } catch (...) {
    // Kept for later because co_await is not allowed inside a catch handler, and dispose() has to
    // be awaited before the notice.
    error = std::current_exception();
  }
  if (error) {
    // Releases a waiting finishRecordingTask() with false, so it leaves the recorder to the
    // dispose() below.
    started->complete(false);
    try {
      co_await recorder->dispose();
    } catch (...) {
    }
    if (alive.expired()) co_return;
    // The user may have finished this recording and begun another during the await; the newer
    // recorder must not be dropped.
    if (_recorder == recorder) {
      _recorder.reset();
      _recordTicker.cancel();
    }
    _holding = false;
    setRecordingShown(_recorder != nullptr);
    if (host_.changed) host_.changed();
    try {
      std::rethrow_exception(error);
    } catch (const platform::MicPermissionDenied&) {
      showNotice(tr("mic_denied"));
    } catch (const std::exception& e) {
      showNotice(tr("mic_error", {{"error", e.what()}}));
    } catch (...) {
      showNotice(tr("mic_error", {{"error", "?"}}));
    }
    co_return;
  }
  started->complete(true);
  // Finished meanwhile: no ticker.
  if (alive.expired() || _recorder != recorder) co_return;
  _recordTicker = clock_.startPeriodic(kTick, [this] { onTick(); });
  updateRecordingBar();
}

void ChatComposer::onTick() {
  if (!_recorder) return;
  // At ten minutes the clip is sent, not discarded.
  if (_recorder->elapsed() >= kLongest) {
    _finishRecording(true);
    return;
  }
  // Renews the typing signal on each tick, except while the recording is paused.
  if (!_recorder->paused()) state_.sendTyping(_id, true);
  updateRecordingBar();
}

void ChatComposer::_pauseRecording() {
  if (!_recorder) return;
  // The task gets its own reference, so the recorder outlives a finish that happens while pausing
  // or resuming is under way.
  engine::spawn(pauseTask(_recorder), "pause recording");
}

engine::Task<void> ChatComposer::pauseTask(std::shared_ptr<platform::VoiceRecorder> recorder) {
  const std::weak_ptr<bool> alive = alive_;
  std::string failure;
  try {
    if (recorder->paused())
      co_await recorder->resume();
    else
      co_await recorder->pause();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The composer may have been destroyed during the await, so members are off limits until this
  // check has passed.
  if (alive.expired()) co_return;
  if (!failure.empty()) showNotice(tr("mic_error", {{"error", failure}}));
  updateRecordingBar();
}

void ChatComposer::_finishRecording(bool send) {
  if (!_recorder) return;
  // Taking the recorder out first makes a second call return at once, for example when the time
  // limit and the release of the finger come close together.
  std::shared_ptr<platform::VoiceRecorder> recorder = std::move(_recorder);
  _recorder.reset();
  _recordTicker.cancel();
  _holding = false;
  _slide = 0;
  setRecordingShown(false);
  if (host_.changed) host_.changed();
  // The reply is noted now, but the banner stays until the clip proves long enough, so a cancelled
  // or too short recording keeps it.
  std::optional<std::int64_t> replyId;
  if (_replyTo) replyId = _replyTo->id;
  engine::spawn(finishRecordingTask(std::move(recorder), _recorderStart, send, replyId), "finish recording");
}

engine::Task<void> ChatComposer::finishRecordingTask(std::shared_ptr<platform::VoiceRecorder> recorder,
                                                     std::shared_ptr<engine::Completer<bool>> started, bool send,
                                                     std::optional<std::int64_t> replyId) {
  const std::weak_ptr<bool> alive = alive_;
  // A start that failed has reported and disposed already.
  if (!co_await started->wait()) co_return;
  std::string failure;
  try {
    if (send) {
      std::optional<platform::VoiceClip> clip = co_await recorder->stop();
      // The composer may have gone while stop() ran; the clip is then dropped, because sending it
      // needs members.
      if (clip && clip->durationMs >= kShortest && !alive.expired()) {
        _replyTo.reset();
        updateBanner();
        const std::int64_t duration = clip->durationMs;
        co_await widgets::runAction(*this, state_.sendVoice(_id, std::move(clip->bytes), clip->mime, clip->name,
                                                            duration, replyId, clip->wave));
      }
    } else {
      co_await recorder->cancel();
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty() && !alive.expired()) showNotice(tr("mic_error", {{"error", failure}}));
  // Runs after sending, cancelling and a caught failure alike, and even without the composer,
  // since it touches only the recorder. An error here has nobody left to act on it and is
  // swallowed.
  try {
    co_await recorder->dispose();
  } catch (...) {
  }
}

}  // namespace zunt::screens
