#include "media/mime_for.h"

#include <array>
#include <utility>

namespace zunt::media {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kTypes{{
    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
    {"png", "image/png"},         {"gif", "image/gif"},
    {"webp", "image/webp"},       {"heic", "image/heic"},
    {"heif", "image/heif"},       {"bmp", "image/bmp"},
    {"svg", "image/svg+xml"},     {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},         {"mov", "video/quicktime"},
    {"webm", "video/webm"},       {"mkv", "video/x-matroska"},
    {"mp3", "audio/mpeg"},        {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},         {"ogg", "audio/ogg"},
    {"opus", "audio/opus"},       {"wav", "audio/wav"},
    {"pdf", "application/pdf"},   {"txt", "text/plain"},
    {"csv", "text/csv"},          {"json", "application/json"},
    {"zip", "application/zip"},   {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"odt", "application/vnd.oasis.opendocument.text"},
}};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string mimeFor(std::string_view fileName) {
  const auto dot = fileName.rfind('.');
  const auto slash = fileName.find_last_of("/\\");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) {
    return "application/octet-stream";
  }
  std::string ext;
  for (char c : fileName.substr(dot + 1)) ext.push_back(lower(c));
  for (const auto& [known, type] : kTypes) {
    if (known == ext) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace zunt::media
