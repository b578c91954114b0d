// What the conversation store uses of the media area: the gallery, the playable copy of a video,
// the blanking of a video's metadata and the poster of a sent video.
//
// The base class is what the desktop does until the media area takes these over: no gallery,
// videos sent with their metadata and without a poster (makesPosters() is false), playable copies
// written to the private temporary folder. Tests replace what they script.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/task.h"
#include "files/byte_stream.h"
#include "files/send_source.h"
#include "platform/private_temp.h"

namespace zunt::state {

struct VideoPosterData {
  files::Bytes jpeg;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t durationMs = 0;
};

enum class GalleryResult { added, refused, unreadable };

// The system's photo gallery; the desktop has none.
class Gallery {
 public:
  virtual ~Gallery() = default;
  virtual engine::Task<bool> supported();
  // Copies the stream into a new gallery entry. The desktop's refuses at once.
  virtual engine::Task<GalleryResult> add(std::string name, std::string mime, files::ByteStreamPtr stream);
};

class MediaServices {
 public:
  // Playable copies go to `temp` (null: the process's private temporary folder).
  explicit MediaServices(platform::PrivateTempDir* temp = nullptr) : temp_(temp) {}
  virtual ~MediaServices() = default;

  virtual Gallery& gallery() { return gallery_; }
  // Whether the media area can make a video's poster at all; nothing asks for one when not.
  virtual bool makesPosters() const { return false; }
  // The source as sent: with the video's metadata blanked where the media area knows how; the
  // same source otherwise.
  virtual engine::Task<files::SendSourcePtr> withoutVideoMetadata(files::SendSourcePtr source);
  // A poster of a local video file, or none.
  virtual engine::Task<std::optional<VideoPosterData>> videoPosterFromSource(std::string path);
  // A poster of a video in memory (a video without a file of its own), or none.
  virtual engine::Task<std::optional<VideoPosterData>> videoPosterFromBytes(files::ByteSlice bytes, std::string mime);
  // Writes the plain stream of a video to a new file of the private temporary folder
  // ("zunt-video-<attachment id>-<random>.<ext>", the extension by type) and answers its path. On
  // a failure the partial file is removed and the failure passes on.
  virtual engine::Task<std::string> createVideoSource(files::ByteStreamPtr plain, std::string mime,
                                                      std::int64_t attachmentId);

 private:
  platform::PrivateTempDir* temp_;
  Gallery gallery_;
};

// The extension of a playable copy: "webm", "mov", "mkv", else "mp4".
std::string videoExtension(const std::string& mime);

}  // namespace zunt::state
