/*
 * Turns the app state and the contents of a share into plain answers for a page, touching no
 * widgets and sending nothing. Conversations become destinations in the state's sorted order, and
 * a query then filters them through a TitleFolds cache that the caller keeps between calls.
 * Layout, icon and sending plan depend on their arguments alone, so equal inputs give equal
 * results.
 */
#include "screens/share_screen_model.h"

#include <algorithm>

#include "screens/chat_picker_screen.h"
#include "state/app_state.h"

namespace zunt::screens {

// The fold is stored with the title it came from, so a renamed chat is folded again on its next
// lookup. The returned reference points into the map, and its text changes once the same id is
// asked for with another title.
const std::string& TitleFolds::folded(std::int64_t id, const std::string& title) {
  auto found = folds_.find(id);
  if (found == folds_.end() || found->second.first != title)
    found = folds_.insert_or_assign(id, std::make_pair(title, pickerQuery(title))).first;
  return found->second.second;
}

std::vector<ShareDestination> shareDestinations(const state::AppState& state) {
  std::vector<ShareDestination> out;
  const std::int64_t me = state.myId();
  const std::vector<const api::Conversation*> sorted = state.sortedConversations();
  out.reserve(sorted.size());
  for (const api::Conversation* conversation : sorted) {
    if (conversation->isSystem() || state.isSealed(conversation->id)) continue;
    ShareDestination destination;
    destination.id = conversation->id;
    destination.title = conversation->displayTitle(me);
    destination.group = conversation->isGroup();
    destination.avatarVersion = conversation->avatarVersion;
    if (!destination.group) {
      // Without another member, otherId stays empty and the avatar version remains the
      // conversation's own.
      if (const api::Member* other = conversation->other(me)) {
        destination.otherId = other->userId;
        // What the rest of the client shows of that person: the contact's card first.
        const auto contact = state.contacts.find(other->userId);
        destination.badge = contact != state.contacts.end() ? contact->second.badge : other->badge;
        destination.avatarVersion =
            contact != state.contacts.end() ? contact->second.avatarVersion : other->avatarVersion;
      }
    }
    out.push_back(std::move(destination));
  }
  return out;
}

std::vector<ShareDestination> matchingDestinations(const std::vector<ShareDestination>& all, const std::string& query,
                                                   TitleFolds& folds) {
  // An empty query is found in every title, so returning early only spares the folding.
  if (query.empty()) return all;
  std::vector<ShareDestination> out;
  for (const ShareDestination& destination : all)
    if (folds.folded(destination.id, destination.title).find(query) != std::string::npos) out.push_back(destination);
  return out;
}

std::vector<ShareDestination> shareDestinations(const state::AppState& state, const std::string& query,
                                                TitleFolds& folds) {
  return matchingDestinations(shareDestinations(state), query, folds);
}

ShareLayout shareLayout(double bodyHeight, std::optional<double> emojiPanel, bool searchFocused, bool cramped,
                        bool sending) {
  ShareLayout layout;
  layout.room = std::max(0.0, bodyHeight - emojiPanel.value_or(0.0));
  const bool comfortable = layout.room >= 180 || searchFocused;
  layout.searchShown = comfortable;
  if (comfortable) {
    // The room - 80 bound is the smaller one below 160, which only a focused search reaches here:
    // a room of 120 gives min(40, 60) = 40, and one of 60 gives 0 rather than -20.
    layout.panelMax = cramped ? 0.0 : std::max(0.0, std::min(layout.room - 80, layout.room / 2));
  } else {
    layout.panelMax = layout.room;
  }
  layout.progressShown = sending && layout.room > 100;
  return layout;
}

std::string shareFileIcon(const std::string& mime) {
  if (mime.starts_with("image/")) return "image";
  if (mime.starts_with("video/")) return "videocam";
  if (mime.starts_with("audio/")) return "music_note";
  return "description";
}

std::vector<ShareStep> sharePlan(std::size_t files, const std::string& trimmedText) {
  std::vector<ShareStep> steps;
  for (std::size_t i = 0; i < files; ++i)
    steps.push_back({ShareStep::Kind::file, i, files == 1 ? trimmedText : std::string()});
  // A single file already carries the text as its caption, so adding it here would send it twice.
  if ((files == 0 || files >= 2) && !trimmedText.empty()) steps.push_back({ShareStep::Kind::text, 0, trimmedText});
  return steps;
}

}  // namespace zunt::screens
