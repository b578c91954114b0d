// Players reached through the audio_player plug-in's method channel.
//
// Methods on "zunt.plugins/audio_player", each with {id, ...}: "create", "setSource" {path, mime},
// "seek" {ms}, "resume", "pause", "setRate" {rate}, "dispose". The plug-in reports on
// "zunt.plugins/audio_player/events" with the method "event" {id, kind, value}: kind "state"
// (value "stopped", "playing", "paused", "completed"), "position" and "duration" (milliseconds),
// "complete", "started" (the first buffer of a resume reached the sink).
#pragma once

#include <cstdint>
#include <map>

#include "engine/method_channel.h"
#include "plugins/audio_player/audio_player.h"

namespace zunt::audio_player {

inline constexpr const char* kChannelName = "zunt.plugins/audio_player";
inline constexpr const char* kEventChannelName = "zunt.plugins/audio_player/events";

class ChannelAudioPlayer;

class ChannelAudioPlayers final : public AudioPlayerFactory {
 public:
  explicit ChannelAudioPlayers(engine::Messenger& messenger);
  ~ChannelAudioPlayers() override;
  std::unique_ptr<AudioPlayer> create() override;

 private:
  friend class ChannelAudioPlayer;
  void onEvent(const engine::Value& arguments);

  engine::Messenger& messenger_;
  std::int64_t nextId_ = 1;
  std::map<std::int64_t, ChannelAudioPlayer*> players_;
};

}  // namespace zunt::audio_player
