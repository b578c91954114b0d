/*
 * One table of names and expected types drives mimeFor, covering each extension it knows as well
 * as names that must fall back to the generic type.
 */
#include "media/mime_for.h"

#include <gtest/gtest.h>

namespace zunt::media {
namespace {

// A new extension in the table of mimeFor needs a row here as well, since nothing links the two
// lists.
TEST(MimeFor, ReadsTheExtensionWhateverItsCase) {
  struct Case {
    const char* name;
    const char* want;
  };
  // The first rows test how the extension is found: mixed case, several dots, no dot, a dot only
  // in the directory, and a dot with nothing after it.
  const Case cases[] = {
      {"photo.JPG", "image/jpeg"},     {"a.b.jpeg", "image/jpeg"},       {"x.png", "image/png"},
      {"x.WebP", "image/webp"},        {"x.gif", "image/gif"},           {"x.heic", "image/heic"},
      {"film.MP4", "video/mp4"},       {"doc.pdf", "application/pdf"},   {"x.unknown", "application/octet-stream"},
      {"noext", "application/octet-stream"}, {"dir.d/file", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      // the whole table, one row per extension
      {"a.jpg", "image/jpeg"}, {"a.jpeg", "image/jpeg"}, {"a.png", "image/png"}, {"a.gif", "image/gif"},
      {"a.webp", "image/webp"}, {"a.HEIC", "image/heic"}, {"a.mp4", "video/mp4"}, {"a.mov", "video/quicktime"},
      {"a.webm", "video/webm"}, {"a.mkv", "video/x-matroska"}, {"a.mp3", "audio/mpeg"}, {"a.m4a", "audio/mp4"},
      {"a.ogg", "audio/ogg"}, {"a.opus", "audio/ogg"}, {"a.wav", "audio/wav"}, {"a.pdf", "application/pdf"},
      {"a.txt", "text/plain"}, {"a.zip", "application/zip"}, {"a.doc", "application/msword"},
      {"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"a.xls", "application/vnd.ms-excel"},
      {"a.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"a.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      // types outside the table travel as documents
      {"a.svg", "application/octet-stream"}, {"a.bmp", "application/octet-stream"},
      {"a.heif", "application/octet-stream"}, {"a.csv", "application/octet-stream"},
  };
  // mimeFor returns a std::string, so the comparison with the expected literal is by content, and
  // the trace names the failing file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mimeFor(c.name), c.want);
  }
}

}  // namespace
}  // namespace zunt::media
