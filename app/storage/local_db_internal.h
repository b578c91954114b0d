// Names and small helpers shared by the files of LocalDb.
#pragma once

#include <string>
#include <string_view>

namespace zunt::storage::local_db_internal {

inline constexpr std::string_view kReservedName = "_key";
inline constexpr std::string_view kImageIndex = "imgindex";
inline constexpr std::string_view kMediaIndex = "medindex";
inline constexpr std::string_view kImagePrefix = "img/";
inline constexpr std::string_view kMediaPrefix = "med/";
inline constexpr std::string_view kConversationPrefix = "conv/";
// A name no blob can have (blob names never contain "~"): index saves queue under it.
inline constexpr std::string_view kIndexTurn = "~index";

inline bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

inline bool isCacheEntry(std::string_view blobName) {
  return startsWith(blobName, kImagePrefix) || startsWith(blobName, kMediaPrefix);
}

// A cache entry name that maps to blobs of its own: not empty, no "/" (it would split the part
// names), no "~" or NUL (no file name), and not looking like a temporary file.
inline bool isEntryName(std::string_view name) {
  return !name.empty() && name.find_first_of(std::string_view("/~\0", 3)) == std::string_view::npos &&
         !(name.size() >= 4 && name.substr(name.size() - 4) == ".tmp");
}

inline std::string imageBlob(std::string_view name) { return std::string(kImagePrefix) + std::string(name); }

inline std::string partBlob(std::string_view name, long long part) {
  return std::string(kMediaPrefix) + std::string(name) + "/" + std::to_string(part);
}

}  // namespace zunt::storage::local_db_internal
