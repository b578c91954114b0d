/*
 * Draws a voice message and drives its playback. A tap goes through _toggle(), which creates the
 * player on first use and then either pauses it or spawns start(), where the audio is fetched,
 * loaded, positioned and resumed. Player callbacks, seeks and speed changes write the members and
 * call refresh(), the one place that brings the widgets in line with them. Asynchronous work can
 * outlast the view, so start() holds the shared `alive_` flag and checks it after its awaits
 * before touching members again.
 */
#include "widgets/voice_message_view.h"

#include <atkmm/object.h>

#include <algorithm>
#include <cmath>

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "platform/voice_playback.h"
#include "state/app_state.h"
#include "toolkit/tooltip.h"
#include "widgets/dialogs.h"
#include "widgets/kit_style.h"
#include "widgets/message_texts.h"
#include "widgets/paint.h"

namespace zunt::widgets {

using audio_player::PlayerState;
using l10n::tr;
using std::chrono::milliseconds;

namespace {

constexpr int kDefaultBars = 40;
constexpr int kDefaultLevel = 6;
constexpr double kMaxLevel = 31;

// Every chip shows the one shared speed.
sigc::signal<void()>& rateChanged() {
  // Created on first use and kept until the program ends, so it outlives the views connected to
  // it.
  static sigc::signal<void()> signal;
  return signal;
}



}  // namespace

// ---- waveform ----

double VoiceWavePainter::strokeWidth(double width) const {
  const std::size_t n = levels.empty() ? kDefaultBars : levels.size();
  // A bar fills 55 % of its slot within limits: 240 px with 40 bars gives 3.3, while 100 bars
  // would give 1.32 and are raised to 1.5.
  return std::clamp(0.55 * width / static_cast<double>(n), 1.5, 3.5);
}

std::vector<VoiceWavePainter::Bar> VoiceWavePainter::bars(double width, double height) const {
  const std::vector<int> fallback(kDefaultBars, kDefaultLevel);
  const std::vector<int>& shown = levels.empty() ? fallback : levels;
  const double n = static_cast<double>(shown.size());
  const double slot = width / n;
  std::vector<Bar> out;
  out.reserve(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const double level = std::clamp(shown[i], 0, static_cast<int>(kMaxLevel));
    // Level 0 still gives a stub of 3 and level 31 gives height - 2; at a height of 28, level 6
    // becomes 6 * 23 / 31 + 3, about 7.5. A bar turns played when the progress reaches its centre,
    // so the first of 40 does at 0.0125.
    out.push_back({slot * static_cast<double>(i) + slot / 2, level * (height - 5) / kMaxLevel + 3,
                   !(progress < (static_cast<double>(i) + 0.5) / n)});
  }
  return out;
}

void VoiceWavePainter::paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) const {
  cr->save();
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  cr->set_line_width(strokeWidth(width));
  const double middle = height / 2;
  for (const Bar& bar : bars(width, height)) {
    setArgb(cr, bar.played ? playedColor : restColor);
    cr->move_to(bar.x, middle - bar.length / 2);
    cr->line_to(bar.x, middle + bar.length / 2);
    cr->stroke();
  }
  cr->restore();
}

std::string voiceRateLabel(double rate, std::string_view language) {
  std::string text;
  if (rate == std::floor(rate)) {
    text = std::to_string(static_cast<long long>(rate));
  } else {
    char buffer[32];
    // %g drops trailing zeros, so 1.5 stays "1.5" and not "1.500000".
    std::snprintf(buffer, sizeof buffer, "%g", rate);
    text = buffer;
    if (language != "en") std::replace(text.begin(), text.end(), '.', ',');
  }
  return text + "\u00D7";
}

// ---- the view ----

VoiceMessageView::VoiceMessageView(state::AppState& state, std::optional<api::AttachmentRef> attachment,
                                   std::uint32_t color, Gtk::Widget* footer, bool unplayed,
                                   std::function<void()> onPlayed)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4),
      app_(state),
      attachment_(std::move(attachment)),
      color_(color),
      unplayed_(unplayed),
      onPlayed_(std::move(onPlayed)) {
  // Reads the member, because the parameter has been moved from.
  set_name(attachment_ ? "voice-" + std::to_string(attachment_->id) : "voice-waiting");
  set_size_request(240, -1);

  button_.set_size_request(38, 38);
  button_.set_valign(Gtk::ALIGN_START);
  play_.add(playIcon_);
  play_.set_relief(Gtk::RELIEF_NONE);
  play_.set_name("voice-play");
  play_.get_style_context()->add_class("voice-play");
  setInk(playIcon_, color_);
  play_.signal_clicked().connect([this] { _toggle(); });
  spinner_.set_size_request(18, 18);
  spinner_.set_margin_start(10);
  spinner_.set_margin_end(10);
  setInk(spinner_, color_);
  button_.pack_start(play_, Gtk::PACK_EXPAND_WIDGET);
  button_.pack_start(spinner_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(button_, Gtk::PACK_SHRINK);

  wave_.set_size_request(-1, 28);
  wave_.set_name("voice-wave");
  wave_.set_can_focus(true);
  // A drawing area does not receive these events unless it asks for them.
  wave_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::KEY_PRESS_MASK);
  wave_.signal_draw().connect(sigc::mem_fun(*this, &VoiceMessageView::drawWave));
  // `false` connects ahead of the default handler, so an arrow key can seek before it is used for
  // anything else.
  wave_.signal_key_press_event().connect(sigc::mem_fun(*this, &VoiceMessageView::onWaveKey), false);
  wave_.get_accessible()->set_role(Atk::ROLE_SLIDER);
  wave_.get_accessible()->set_name(tr("voice_position"));
  tap_ = Gtk::GestureMultiPress::create(wave_);
  tap_->signal_pressed().connect([this](int, double x, double) { seekAt(x, wave_.get_allocated_width()); });
  drag_ = Gtk::GestureDrag::create(wave_);
  drag_->signal_drag_update().connect([this](double dx, double) {
    double startX = 0, startY = 0;
    // The gesture reports the offset from where it began: a start at 100 with dx 30 seeks to 130.
    if (drag_->get_start_point(startX, startY)) seekAt(startX + dx, wave_.get_allocated_width());
  });

  mic_.set_margin_end(2);
  setInk(mic_, unplayed_ ? roleColor(*this, "primary", 0xFF1976D2) : withOpacity(color_, 0.7));
  if (unplayed_) mic_.get_style_context()->add_class("voice-unplayed");
  setLabelSize(time_, 12, 400, true);
  time_.set_name("voice-time");
  setInk(time_, withOpacity(color_, 0.8));
  speedLabel_.set_margin_start(6);
  speedLabel_.set_margin_end(6);
  speedLabel_.set_margin_top(1);
  speedLabel_.set_margin_bottom(1);
  setLabelSize(speedLabel_, 12, 700);
  setInk(speedLabel_, withOpacity(color_, 0.9));
  speed_.add(speedLabel_);
  speed_.set_relief(Gtk::RELIEF_NONE);
  speed_.set_name("voice-speed");
  speed_.set_margin_start(6);
  speed_.get_style_context()->add_class("voice-speed");
  speed_.get_accessible()->set_name(tr("voice_speed"));
  // Connected ahead of the button's own drawing and returning false, so the plate lies under the
  // label and the normal drawing still follows.
  speed_.signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>& cr) {
        setArgb(cr, withOpacity(color_, 0.15));
        roundedRectPath(cr, 0, 0, speed_.get_allocated_width(), speed_.get_allocated_height(), 9);
        cr->fill();
        return false;
      },
      false);
  speed_.signal_clicked().connect([this] { _nextRate(); });
  rateConnection_ = rateChanged().connect([this] { refresh(); });

  row_.set_margin_start(6);
  row_.pack_start(mic_, Gtk::PACK_SHRINK);
  row_.pack_start(time_, Gtk::PACK_SHRINK);
  row_.pack_start(speed_, Gtk::PACK_SHRINK);
  if (footer != nullptr) {
    footer->set_valign(Gtk::ALIGN_END);
    row_.pack_end(*footer, Gtk::PACK_SHRINK);
  }
  column_.pack_start(wave_, Gtk::PACK_SHRINK);
  column_.pack_start(row_, Gtk::PACK_SHRINK);
  pack_start(column_, Gtk::PACK_EXPAND_WIDGET);
  // Has to run before the no-show-all flags are set: show_all skips a flagged widget with its
  // children, so the play icon and the speed label would stay hidden.
  show_all_children();
  // Their visibility follows the state, whatever a show_all() of the page around does.
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&play_, &spinner_, &speed_}) w->set_no_show_all(true);
  refresh();
}

// Clearing the flag first tells a suspended start() to return without using the view.
VoiceMessageView::~VoiceMessageView() {
  *alive_ = false;
  rateConnection_.disconnect();
  if (player_) {
    // The callbacks capture this view, so they go before release() and dispose(), either of which
    // might make the player report once more.
    player_->stateChanged = nullptr;
    player_->positionChanged = nullptr;
    player_->durationChanged = nullptr;
    player_->completed = nullptr;
    // The shared playback is handed the raw pointer, so it lets go while the player still exists.
    platform::VoicePlayback::instance().release(player_.get());
    player_->dispose();
  }
}

milliseconds VoiceMessageView::_duration() const {
  milliseconds length{0};
  if (attachment_ && attachment_->durationMs > 0)
    length = milliseconds(attachment_->durationMs);
  else if (playerDuration_)
    length = *playerDuration_;
  // Keeps the progress at 1 or below when the stated length is short: 3000 ms stated and a
  // position of 3200 give 3200.
  return std::max(length, position_);
}

void VoiceMessageView::refresh() {
  const bool waiting = !attachment_ || loading_;
  play_.set_visible(!waiting);
  spinner_.set_visible(waiting);
  if (waiting)
    spinner_.start();
  else
    spinner_.stop();
  playIcon_.setIcon(playing() ? "pause_circle" : "play_circle");
  toolkit::setTooltip(play_, tr(playing() ? "pause" : "play"));
  play_.get_accessible()->set_name(tr(playing() ? "pause" : "play"));

  // A position chosen before the first play also counts, so the time shows where playback will
  // begin and the speed chip appears.
  const bool showPosition = playing() || position_.count() > 0;
  timeText_ = formatVoiceDuration(showPosition ? position_ : _duration());
  time_.set_text(timeText_);
  speed_.set_visible(showPosition);
  speedLabel_.set_text(voiceRateLabel(platform::VoicePlayback::instance().rate(), api::appLanguage()));
  wave_.get_accessible()->set_description(formatVoiceDuration(position_));
  wave_.queue_draw();
}

bool VoiceMessageView::drawWave(const Cairo::RefPtr<Cairo::Context>& cr) {
  VoiceWavePainter painter;
  if (attachment_) painter.levels = attachment_->wave;
  const auto length = _duration().count();
  // An unknown length draws no progress instead of dividing by zero.
  painter.progress =
      length == 0 ? 0.0 : static_cast<double>(std::clamp<std::int64_t>(position_.count(), 0, length)) / length;
  painter.playedColor = color_;
  painter.restColor = withOpacity(color_, 0.38);
  painter.paint(cr, wave_.get_allocated_width(), wave_.get_allocated_height());
  if (wave_.has_focus()) showFocusRing(wave_);
  return true;
}

bool VoiceMessageView::onWaveKey(GdkEventKey* event) {
  const auto length = _duration().count();
  // Returning false leaves the key to other handlers, as for keys other than left and right.
  if (length == 0) return false;
  std::int64_t step = 0;
  if (event->keyval == GDK_KEY_Left) step = -5000;
  if (event->keyval == GDK_KEY_Right) step = 5000;
  if (step == 0) return false;
  const auto to = std::clamp<std::int64_t>(position_.count() + step, 0, length);
  // Milliseconds stand in for pixels here: 13000 of 60000 is the same fraction as on the waveform,
  // and seekAt() turns it back into 13000.
  seekAt(static_cast<double>(to), static_cast<double>(length));
  return true;
}

void VoiceMessageView::seekAt(double x, double width) {
  const auto length = _duration().count();
  if (!attachment_ || length == 0 || width <= 0) return;
  const double fraction = std::clamp(x / width, 0.0, 1.0);
  // Kept even when nothing is loaded yet; start() seeks there before it resumes.
  position_ = milliseconds(std::llround(static_cast<double>(length) * fraction));
  refresh();
  if (loaded_ && player_) {
    // The player and position are passed as parameters, which the coroutine frame keeps; captures
    // would die with the temporary lambda. A failed seek is ignored.
    engine::spawn(
        [](audio_player::AudioPlayer* player, std::int64_t ms) -> engine::Task<void> {
          try {
            co_await player->seek(ms);
          } catch (const std::exception&) {
          }
        }(player_.get(), position_.count()),
        "voice-seek");
  }
}

void VoiceMessageView::_ensurePlayer() {
  if (player_) return;
  audio_player::AudioPlayerFactory* factory = audio_player::audioPlayers();
  // With no factory `player_` stays null, and _toggle() then does nothing.
  if (!factory) return;
  player_ = factory->create();
  // The callbacks die with the view (cleared in its destructor).
  player_->stateChanged = [this](PlayerState s) {
    state_ = s;
    refresh();
  };
  player_->positionChanged = [this](std::int64_t ms) {
    position_ = milliseconds(ms);
    refresh();
  };
  player_->durationChanged = [this](std::int64_t ms) {
    playerDuration_ = milliseconds(ms);
    refresh();
  };
  player_->completed = [this] {
    // Back to the start, so the next tap plays from the beginning.
    position_ = milliseconds(0);
    refresh();
  };
}

void VoiceMessageView::_toggle() {
  // Ignoring taps during loading keeps a second start() from fetching the same audio.
  if (!attachment_ || loading_) return;
  _ensurePlayer();
  if (!player_) return;
  if (playing()) {
    engine::spawn(
        [](audio_player::AudioPlayer* player) -> engine::Task<void> {
          try {
            co_await player->pause();
          } catch (const std::exception&) {
          }
        }(player_.get()),
        "voice-pause");
    return;
  }
  engine::spawn(start(alive_), "voice-play");
}

// Loads on the first run and resumes on later ones. The flag is passed by value, so the coroutine
// can still read it when the view is gone.
engine::Task<void> VoiceMessageView::start(std::shared_ptr<bool> alive) {
  // Taken before the first await, while the view surely exists.
  const ActionReport report = ActionReport::take(*this);
  const auto session = app_.sessionToken();
  const api::AttachmentRef attachment = *attachment_;
  std::exception_ptr failure;
  try {
    if (!loaded_) {
      loading_ = true;
      refresh();
      const auto bytes = co_await app_.audioBytes(attachment);
      // Besides the view, the session must still be the one that asked, or the fetched audio is
      // dropped.
      if (!*alive || !session.current()) co_return;
      co_await platform::VoicePlayback::instance().load(*player_, bytes, attachment.mime, attachment.id);
      if (!*alive || !session.current()) co_return;
      loaded_ = true;
    }
    // Comes before resume(), so that this player holds the turn by the time it sounds.
    platform::VoicePlayback::instance().takeOver(player_.get());
    if (position_.count() > 0) {
      co_await player_->seek(position_.count());
      if (!*alive) co_return;
    }
    co_await player_->resume();
    if (!*alive) co_return;
    // A player that refuses the speed still counts as playing, so this failure is kept from the
    // outer handler.
    try {
      co_await player_->setRate(platform::VoicePlayback::instance().rate());
    } catch (const std::exception&) {
    }
    if (!*alive) co_return;
    // Runs after each successful start, a resume after a pause included.
    if (onPlayed_) onPlayed_();
  } catch (...) {
    failure = std::current_exception();
  }
  // Failures come through here too; one that arrives after the view has gone is dropped.
  if (!*alive) co_return;
  loading_ = false;
  refresh();
  if (failure) report.failure(failure);
}

void VoiceMessageView::_nextRate() {
  const double rate = platform::VoicePlayback::instance().nextRate();
  // A paused or unloaded player is not told now; start() gives it the shared speed when it next
  // plays.
  if (playing() && player_) {
    engine::spawn(
        [](audio_player::AudioPlayer* player, double to) -> engine::Task<void> {
          try {
            co_await player->setRate(to);
          } catch (const std::exception&) {
          }
        }(player_.get(), rate),
        "voice-rate");
  }
  // Refreshes the chips of all live views, this one included.
  rateChanged().emit();
}

}  // namespace zunt::widgets
