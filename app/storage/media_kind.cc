/*
 * Maps a MIME type to its media kind by case-sensitive prefix; empty text gives document.
 */
#include "storage/media_kind.h"

namespace zunt::storage {

MediaKind mediaKindOf(std::string_view mimeType) {
  if (mimeType.starts_with("video/")) return MediaKind::video;
  if (mimeType.starts_with("audio/")) return MediaKind::audio;
  return MediaKind::document;
}

}  // namespace zunt::storage
