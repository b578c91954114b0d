// A scripted player for tests of what uses players: it records the calls and the test reports
// state, position, length and completion through the callbacks itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugins/audio_player/audio_player.h"

namespace zunt::audio_player {

class FakeAudioPlayer final : public AudioPlayer {
 public:
  engine::Task<void> setSource(std::string path, std::string mime) override {
    calls.push_back("setSource " + mime);
    source = path;
    if (failSource) throw PlayerError("source illisible");
    co_return;
  }
  engine::Task<void> seek(std::int64_t ms) override {
    calls.push_back("seek " + std::to_string(ms));
    co_return;
  }
  engine::Task<void> resume() override {
    calls.push_back("resume");
    if (stateChanged) stateChanged(PlayerState::playing);
    co_return;
  }
  engine::Task<void> pause() override {
    calls.push_back("pause");
    if (stateChanged) stateChanged(PlayerState::paused);
    co_return;
  }
  engine::Task<void> setRate(double rate) override {
    calls.push_back("rate " + std::to_string(rate).substr(0, 3));
    co_return;
  }
  void dispose() override {
    calls.push_back("dispose");
    disposed = true;
  }

  std::vector<std::string> calls;
  std::string source;
  bool failSource = false;
  bool disposed = false;
};

// Hands out fake players and keeps a pointer to each (alive while its owner keeps it).
class FakeAudioPlayers final : public AudioPlayerFactory {
 public:
  std::unique_ptr<AudioPlayer> create() override {
    auto player = std::make_unique<FakeAudioPlayer>();
    made.push_back(player.get());
    return player;
  }
  std::vector<FakeAudioPlayer*> made;
};

}  // namespace zunt::audio_player
