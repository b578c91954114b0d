// A picture file chosen to be uploaded (the own photo, a group picture): its type from its name,
// its bytes read on a worker and stripped of their metadata there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/task.h"

namespace zunt::state {

struct PictureFile {
  std::string mime;
  std::vector<std::uint8_t> bytes;
};

// Throws ApiException 400 "invalid_image" (message: the file name) for a type other than PNG,
// JPEG, WebP and GIF, and for a picture whose metadata the filter cannot find: such a file never
// leaves the device as it is. An unreadable file fails with std::runtime_error.
engine::Task<PictureFile> readStrippedPicture(std::filesystem::path path);

}  // namespace zunt::state
