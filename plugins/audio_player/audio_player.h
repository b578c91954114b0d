// The audio player the application plays voice messages with: one player per view, reached
// through the audio_player plug-in's method channel (channel_audio_player.h). What a player
// reports (state, position, length, completion) arrives on the main loop as callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>

#include "engine/task.h"

namespace zunt::audio_player {

enum class PlayerState { stopped, playing, paused, completed, disposed };

// A call the plug-in refused or could not carry out.
class PlayerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;

  // Opens a local file and prepares it (the reply comes once the first frame is ready);
  // throws PlayerError for a file that does not play.
  virtual engine::Task<void> setSource(std::string path, std::string mime) = 0;
  // Positions in milliseconds. A seek before the source is ready applies once it is.
  virtual engine::Task<void> seek(std::int64_t ms) = 0;
  virtual engine::Task<void> resume() = 0;
  virtual engine::Task<void> pause() = 0;
  // The speed; the pitch stays.
  virtual engine::Task<void> setRate(double rate) = 0;
  // Stops the sound and frees the player; nothing is reported afterwards.
  virtual void dispose() = 0;

  // What the player reports, on the main loop; the owner clears them before it goes.
  std::function<void(PlayerState)> stateChanged;
  std::function<void(std::int64_t)> positionChanged;
  std::function<void(std::int64_t)> durationChanged;
  std::function<void()> completed;
  // The first sound of a resume reached the output.
  std::function<void()> started;
};

class AudioPlayerFactory {
 public:
  virtual ~AudioPlayerFactory() = default;
  virtual std::unique_ptr<AudioPlayer> create() = 0;
};

// The application's factory (the channel's in the running client, a fake in tests); none until
// the entry point set one.
AudioPlayerFactory* audioPlayers();
void setAudioPlayers(AudioPlayerFactory* factory);

}  // namespace zunt::audio_player
