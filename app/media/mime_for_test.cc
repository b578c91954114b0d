#include "media/mime_for.h"

#include <gtest/gtest.h>

namespace zunt::media {
namespace {

TEST(MimeFor, ReadsTheExtensionWhateverItsCase) {
  struct Case {
    const char* name;
    const char* want;
  };
  const Case cases[] = {
      {"photo.JPG", "image/jpeg"},     {"a.b.jpeg", "image/jpeg"},       {"x.png", "image/png"},
      {"x.WebP", "image/webp"},        {"x.gif", "image/gif"},           {"x.heic", "image/heic"},
      {"film.MP4", "video/mp4"},       {"doc.pdf", "application/pdf"},   {"x.unknown", "application/octet-stream"},
      {"noext", "application/octet-stream"}, {"dir.d/file", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mimeFor(c.name), c.want);
  }
}

}  // namespace
}  // namespace zunt::media
