// Poster frames of video files: a small JPEG picture, the natural size and the duration.
#pragma once

#include <cstdint>
#include <vector>

struct VideoPoster {
  std::vector<std::uint8_t> jpeg;
  std::int32_t width = 0;        // as displayed, after rotation
  std::int32_t height = 0;       // as displayed, after rotation
  std::int64_t duration_ms = 0;  // 0 when the file does not tell
};

// Blocks (each wait is bounded by 10 s), so it belongs on a worker thread; safe to run several at
// once. Returns false when the file gave no usable frame; `poster` is then unspecified.
bool video_poster_extract(const char* path, VideoPoster* poster);
