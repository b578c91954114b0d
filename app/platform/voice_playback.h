// The program's one voice player at a time, the shared playback rate, and the playable files of
// voice messages.
//
// Each voice message view owns its player; starting one pauses the one that played before
// (`takeOver`). The decrypted audio goes to the private temporary folder under a name nobody can
// guess ("zunt-play-<random>.<extension>"), 0600, and is reused only while this process knows it
// wrote that file for that attachment with that length. The files go at the session's end and at
// exit (`removeFiles`), and those a crash left at the next start (the start-up clean-up).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/task.h"
#include "plugins/audio_player/audio_player.h"

namespace zunt::platform {

class PrivateTempDir;

inline constexpr std::string_view kVoicePlayPrefix = "zunt-play-";

class VoicePlayback {
 public:
  using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

  explicit VoicePlayback(PrivateTempDir& folder) : folder_(folder) {}
  // The process's one, on the process's private folder.
  static VoicePlayback& instance();

  // "webm", "ogg", "mp3", else "m4a".
  static std::string_view extensionFor(std::string_view mime);

  // Makes `player` the current one and pauses the previous one when it is another; errors of
  // that pause are ignored.
  void takeOver(audio_player::AudioPlayer* player);
  // A player going away stops being the current one.
  void release(audio_player::AudioPlayer* player);
  audio_player::AudioPlayer* current() const { return current_; }

  // Writes the bytes to this attachment's file (or reuses it) and opens it in the player.
  // Throws TempDirError or the player's error.
  engine::Task<void> load(audio_player::AudioPlayer& player, SharedBytes bytes, std::string mime,
                          std::int64_t attachmentId);
  // The path last written for an attachment, empty when none.
  std::filesystem::path fileOf(std::int64_t attachmentId) const;
  // Deletes every file written and forgets them.
  void removeFiles();
  // Forgets them without touching the disk (their folder is being emptied elsewhere).
  void forgetFiles();

  // The speed of every voice message: 1 -> 1.5 -> 2 -> 1, starting at 1.
  double rate() const { return rate_; }
  double nextRate();

 private:
  struct Written {
    std::filesystem::path path;
    std::size_t length = 0;
  };
  PrivateTempDir& folder_;
  audio_player::AudioPlayer* current_ = nullptr;
  std::map<std::int64_t, Written> files_;
  double rate_ = 1.0;
};

}  // namespace zunt::platform
