/*
 * Supplies the default media behaviour, in which most calls answer at once without touching their
 * input, and writes playable video copies to temporary files. For a copy, createVideoSource pulls
 * one plaintext piece at a time and waits for a worker to write it before asking for the next.
 * This keeps the pieces in order and the disk writes off the calling loop.
 */
#include "state/media_services.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "engine/worker.h"
#include "platform/private_temp.h"

namespace zunt::state {

engine::Task<bool> Gallery::supported() { co_return false; }

engine::Task<GalleryResult> Gallery::add(std::string, std::string, files::ByteStreamPtr) {
  co_return GalleryResult::refused;
}

engine::Task<files::SendSourcePtr> MediaServices::withoutVideoMetadata(files::SendSourcePtr source) {
  co_return source;
}

engine::Task<std::optional<VideoPosterData>> MediaServices::videoPosterFromSource(std::string) {
  co_return std::nullopt;
}

engine::Task<std::optional<VideoPosterData>> MediaServices::videoPosterFromBytes(files::ByteSlice, std::string) {
  co_return std::nullopt;
}

std::string videoExtension(const std::string& mime) {
  if (mime == "video/webm") return "webm";
  if (mime == "video/quicktime") return "mov";
  if (mime == "video/x-matroska") return "mkv";
  return "mp4";
}

engine::Task<std::string> MediaServices::createVideoSource(files::ByteStreamPtr plain, std::string mime,
                                                           std::int64_t attachmentId) {
  struct Target {
    platform::PrivateTempFile file;
    bool kept = false;
    // Runs when the last holder lets go, including a worker job still writing, so the descriptor
    // stays open as long as it is needed. Any exit before `kept` is set deletes the partial file.
    ~Target() {
      file.fd.reset();
      if (!kept) ::unlink(file.path.c_str());
    }
  };
  auto target = std::make_shared<Target>();
  target->file = (temp_ ? *temp_ : platform::PrivateTempDir::instance()).create("zunt-video-" + std::to_string(attachmentId) + "-",
                                                             videoExtension(mime));
  while (std::optional<files::ByteSlice> piece = co_await plain->next()) {
    co_await engine::onWorker([target, slice = std::move(*piece)] {
      // A write may take only part of the piece: after 60 of 100 bytes, the next one starts at
      // offset 60. An interrupted call is simply repeated.
      std::size_t done = 0;
      while (done < slice.size()) {
        const ssize_t n = ::write(target->file.fd.get(), slice.data() + done, slice.size() - done);
        if (n < 0) {
          if (errno == EINTR) continue;
          throw std::runtime_error(std::string("copie de la vidéo : ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
      }
    });
  }
  target->kept = true;
  co_return target->file.path.string();
}

}  // namespace zunt::state
