// The MIME type a file is sent as, from its name's extension.
#pragma once

#include <string>
#include <string_view>

namespace zunt::media {

// From a fixed table, the extension compared without regard to case ("photo.JPG" is
// "image/jpeg"); "application/octet-stream" for any other extension or none.
std::string mimeFor(std::string_view fileName);

}  // namespace zunt::media
