// A voice message inside its bubble: the play button, the waveform that shows and sets the
// position, the elapsed or total time, the speed chip and an optional footer at the end of the
// time row.
//
// The view owns its player from the first tap until it goes; `platform::VoicePlayback` keeps one
// playing at a time, writes the playable file and holds the speed every voice message shares.
// What the player reports reaches the view only while it lives.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/gesturemultipress.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/models/message.h"
#include "engine/task.h"
#include "plugins/audio_player/audio_player.h"
#include "toolkit/icon.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// The waveform's bars.
struct VoiceWavePainter {
  std::vector<int> levels;
  double progress = 0;
  std::uint32_t playedColor = 0;
  std::uint32_t restColor = 0;

  struct Bar {
    double x, length;
    bool played;
  };
  // The bars in a box of width × height: no levels draw 40 bars of level 6.
  std::vector<Bar> bars(double width, double height) const;
  double strokeWidth(double width) const;
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) const;
  bool operator==(const VoiceWavePainter&) const = default;
};

// "1×", "1,5×" ("1.5×" in English), "2×".
std::string voiceRateLabel(double rate, std::string_view language);

class VoiceMessageView : public Gtk::Box {
 public:
  VoiceMessageView(state::AppState& state, std::optional<api::AttachmentRef> attachment, std::uint32_t color,
                   Gtk::Widget* footer, bool unplayed, std::function<void()> onPlayed);
  ~VoiceMessageView() override;

  bool unplayed() const { return unplayed_; }
  // The length shown: the attachment's, else the player's, else zero; never below the position.
  std::chrono::milliseconds _duration() const;
  std::chrono::milliseconds position() const { return position_; }
  bool playing() const { return state_ == audio_player::PlayerState::playing; }
  bool loading() const { return loading_; }
  const std::string& timeText() const { return timeText_; }
  const Gtk::Label& speedLabel() const { return speedLabel_; }
  Gtk::Button& playButton() { return play_; }
  Gtk::Button& speedChip() { return speed_; }
  Gtk::DrawingArea& wave() { return wave_; }

  void _toggle();
  void _nextRate();
  // Seeks to the fraction x / width of the waveform.
  void seekAt(double x, double width);

 private:
  engine::Task<void> start(std::shared_ptr<bool> alive);
  void _ensurePlayer();
  void refresh();
  bool drawWave(const Cairo::RefPtr<Cairo::Context>& cr);
  bool onWaveKey(GdkEventKey* event);

  state::AppState& app_;
  std::optional<api::AttachmentRef> attachment_;
  std::uint32_t color_;
  bool unplayed_;
  std::function<void()> onPlayed_;

  std::unique_ptr<audio_player::AudioPlayer> player_;
  bool loading_ = false, loaded_ = false;
  audio_player::PlayerState state_ = audio_player::PlayerState::stopped;
  std::chrono::milliseconds position_{0};
  std::optional<std::chrono::milliseconds> playerDuration_;
  std::string timeText_;

  Gtk::Box button_{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Button play_;
  toolkit::Icon playIcon_{"play_circle", 36};
  Gtk::Spinner spinner_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::DrawingArea wave_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 0};
  toolkit::Icon mic_{"mic", 14};
  Gtk::Label time_;
  Gtk::Button speed_;
  Gtk::Label speedLabel_;
  Glib::RefPtr<Gtk::GestureMultiPress> tap_;
  Glib::RefPtr<Gtk::GestureDrag> drag_;
  sigc::connection rateConnection_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::widgets
