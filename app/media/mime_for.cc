/*
 * Takes the text after the last dot of the file name, lowers it and looks it up in a fixed table.
 * The name alone decides; the file's content is not read.
 */
#include "media/mime_for.h"

#include <array>
#include <utility>

namespace zunt::media {
namespace {

// Exactly the types peers expect for what we send; anything else travels as a plain document.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kTypes{{
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"heic", "image/heic"},
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"mkv", "video/x-matroska"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"ogg", "audio/ogg"},
    {"opus", "audio/ogg"},
    {"wav", "audio/wav"},
    {"pdf", "application/pdf"},
    {"txt", "text/plain"},
    {"zip", "application/zip"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
}};

// Changes ASCII letters only and does not depend on the locale; the bytes of accented letters pass
// through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string mimeFor(std::string_view fileName) {
  const auto dot = fileName.rfind('.');
  const auto slash = fileName.find_last_of("/\\");
  // A dot before the last separator belongs to a directory: in "dir.d/file" the dot is at 3 and
  // the slash at 5, so there is no extension. Both kinds of slash count.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) {
    return "application/octet-stream";
  }
  std::string ext;
  for (char c : fileName.substr(dot + 1)) ext.push_back(lower(c));
  // The keys are compared exactly, so a new entry must be in lower case to be found. The empty
  // extension of "trailing." matches none.
  for (const auto& [known, type] : kTypes) {
    if (known == ext) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace zunt::media
