// What the local cache knows of its media files.
#pragma once

#include <cstdint>
#include <string_view>

namespace zunt::storage {

// Kinds of cached media files. The numbers are what the media index stores for each entry: they
// never change, whatever members are added later.
enum class MediaKind : std::int64_t { audio = 0, video = 1, document = 2 };

// "video/..." is video, "audio/..." is audio, anything else a document.
MediaKind mediaKindOf(std::string_view mimeType);

// Bytes used by the local store, by part, with the current limit.
struct LocalUsage {
  std::int64_t conversations = 0;  // records whose name starts with "conv/"
  std::int64_t images = 0;
  std::int64_t audio = 0;
  std::int64_t video = 0;
  std::int64_t documents = 0;
  std::int64_t other = 0;  // every other record, the indexes and the encryption state included
  std::int64_t limit = 0;

  std::int64_t total() const { return conversations + images + audio + video + documents + other; }
};

}  // namespace zunt::storage
