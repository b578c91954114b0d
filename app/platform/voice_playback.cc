/*
 * Keeps one voice message playing at a time and gives players their audio as files. load() looks
 * up the attachment in files_, checks the known file on a worker thread, writes a new one if it
 * does not fit, and then opens the path in the player. takeOver() and release() track the current
 * player, and the rate is shared by all messages.
 */
#include "platform/voice_playback.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/task.h"
#include "engine/worker.h"
#include "platform/private_temp.h"

namespace zunt::platform {

VoicePlayback& VoicePlayback::instance() {
  // Never deleted, so it can still be used while static objects are destroyed at exit.
  static auto* playback = new VoicePlayback(PrivateTempDir::instance());
  return *playback;
}

std::string_view VoicePlayback::extensionFor(std::string_view mime) {
  if (mime == "audio/webm") return "webm";
  if (mime == "audio/ogg") return "ogg";
  if (mime == "audio/mpeg") return "mp3";
  return "m4a";
}

void VoicePlayback::takeOver(audio_player::AudioPlayer* player) {
  audio_player::AudioPlayer* previous = current_;
  current_ = player;
  if (!previous || previous == player) return;
  // The pause runs as its own task, so takeOver() returns without waiting for it.
  engine::spawn(
      [](audio_player::AudioPlayer* p) -> engine::Task<void> {
        try {
          co_await p->pause();
        } catch (const std::exception&) {
        }
      }(previous),
      "voice-pause");
}

void VoicePlayback::release(audio_player::AudioPlayer* player) {
  if (current_ == player) current_ = nullptr;
}

double VoicePlayback::nextRate() {
  // Exact comparison works because 1.0, 1.5 and 2.0 have exact binary forms.
  rate_ = rate_ == 1.0 ? 1.5 : rate_ == 1.5 ? 2.0 : 1.0;
  return rate_;
}

std::filesystem::path VoicePlayback::fileOf(std::int64_t attachmentId) const {
  const auto found = files_.find(attachmentId);
  return found == files_.end() ? std::filesystem::path() : found->second.path;
}

namespace {

bool hasLength(const std::filesystem::path& path, std::size_t length) {
  struct stat info {};
  // lstat does not follow symbolic links, so a link standing at that path is no match.
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) == length;
}

void writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal interrupted the call before it wrote anything, so the same range is tried again. A
    // short write instead advances done and the loop sends the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw TempDirError(std::string("écriture impossible : ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) throw TempDirError(std::string("écriture impossible : ") + std::strerror(errno));
}

}  // namespace

engine::Task<void> VoicePlayback::load(audio_player::AudioPlayer& player, SharedBytes bytes, std::string mime,
                                       std::int64_t attachmentId) {
  if (!bytes) throw TempDirError("fichier audio vide");
  std::filesystem::path path;
  const auto known = files_.find(attachmentId);
  if (known != files_.end() && known->second.length == bytes->size() &&
      co_await engine::onWorker([p = known->second.path, n = bytes->size()] { return hasLength(p, n); })) {
    path = known->second.path;
  } else {
    const std::string extension(extensionFor(mime));
    // Capturing the shared pointer by value keeps the audio alive until the worker has written it.
    path = co_await engine::onWorker([this, bytes, extension] {
      PrivateTempFile file = folder_.create(kVoicePlayPrefix, extension);
      try {
        writeAll(file.fd.get(), *bytes);
      } catch (...) {
        ::unlink(file.path.c_str());
        // The half-written file is already unlinked, and files_ has not changed yet.
        throw;
      }
      return file.path;
    });
    // The file this attachment had before (another length) is no longer needed.
    if (const auto old = files_.find(attachmentId); old != files_.end() && old->second.path != path)
      ::unlink(old->second.path.c_str());
    files_[attachmentId] = {path, bytes->size()};
  }
  co_await player.setSource(path.string(), std::move(mime));
}

void VoicePlayback::removeFiles() {
  for (const auto& [id, written] : files_) ::unlink(written.path.c_str());
  files_.clear();
}

void VoicePlayback::forgetFiles() { files_.clear(); }

}  // namespace zunt::platform
