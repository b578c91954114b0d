// What the share page decides, as plain functions: the chats offered, the room the page has, the
// icon of a shared file and the order in which a share goes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

struct ShareDestination {
  std::int64_t id = 0;
  std::string title;
  bool group = false;
  std::optional<std::int64_t> otherId;  // the other member of a one-to-one chat
  std::string badge;                    // the other member's level tag
  std::int64_t avatarVersion = 0;
};

// Titles lower-cased once per title, not once per keystroke.
class TitleFolds {
 public:
  const std::string& folded(std::int64_t id, const std::string& title);

 private:
  std::unordered_map<std::int64_t, std::pair<std::string, std::string>> folds_;
};

// The chats in the list's order, without the service's own and without those sealed behind the
// chat lock.
std::vector<ShareDestination> shareDestinations(const state::AppState& state);
// With a query (trimmed and lower-cased), only the titles holding it.
std::vector<ShareDestination> matchingDestinations(const std::vector<ShareDestination>& all, const std::string& query,
                                                   TitleFolds& folds);
std::vector<ShareDestination> shareDestinations(const state::AppState& state, const std::string& query,
                                                TitleFolds& folds);

struct ShareLayout {
  double room = 0;        // the body's height less the open emoji panel, never negative
  bool searchShown = false;
  double panelMax = 0;    // the most the share panel may take
  bool progressShown = false;  // the thin bar while sending has room
};
// `emojiPanel` is the open panel's height, none while closed.
ShareLayout shareLayout(double bodyHeight, std::optional<double> emojiPanel, bool searchFocused, bool cramped,
                        bool sending);

// The icon of a shared file's row by its type.
std::string shareFileIcon(const std::string& mime);

// One message of a share: a file (by index, with its caption) or the text alone.
struct ShareStep {
  enum class Kind { file, text } kind = Kind::file;
  std::size_t file = 0;
  std::string text;  // the caption of a file, or the text of a text message
  bool operator==(const ShareStep&) const = default;
};
// The files one message each, in order: the text is the caption when there is exactly one file;
// after two or more files a non-empty text follows as a message of its own; without files, the
// text alone.
std::vector<ShareStep> sharePlan(std::size_t files, const std::string& trimmedText);

}  // namespace zunt::screens
