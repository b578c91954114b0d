/*
 * Turns the app state into one plain value that the profile page can compare and draw.
 * profileView() merges the contact record with the loaded one, picks the offered actions, then
 * reads the one-to-one chat, the encryption state and the common groups. For a chat that is not
 * sealed it asks ProfileMediaCache, which compares marks of the messages, the stars and the
 * storage usage with those of its last run and redoes just the outdated part. The cache is passed
 * in by the caller and has to outlive single calls to be of use.
 */
#include "widgets/user_profile_model.h"

#include <algorithm>

#include "e2ee/e2ee_service.h"
#include "state/app_state.h"
#include "widgets/chat_look.h"

namespace zunt::widgets {

namespace {

// Folds the count and the ids into one number, so swapping one star for another changes the mark
// though the count stays the same. It covers the stars of the whole state: a star set in another
// chat also causes a recount here.
std::uint64_t starredMarkOf(const state::AppState& state) {
  std::uint64_t mark = 1469598103934665603ull ^ state.starredIds.size();
  for (const std::int64_t id : state.starredIds) mark = (mark ^ static_cast<std::uint64_t>(id)) * 1099511628211ull;
  return mark;
}

std::int64_t usageOf(const state::AppState& state) {
  const auto usage = state.localUsage();
  if (!usage) return 0;
  return usage->conversations + usage->images + usage->audio + usage->video + usage->documents + usage->other;
}

// A member whose leftAt is set counts as absent, just like a user who is not listed.
bool activeIn(const api::Conversation& conversation, std::int64_t userId) {
  const api::Member* member = conversation.member(userId);
  return member != nullptr && !member->leftAt;
}

}  // namespace

const ProfileMediaCache::Summary& ProfileMediaCache::summaryOf(const state::AppState& state,
                                                               std::int64_t conversationId) {
  const std::vector<api::Message>& messages = state.messages(conversationId);
  const std::uint64_t mark = ChatMedia::markOf(messages);
  const std::uint64_t starred = starredMarkOf(state);
  const std::int64_t usage = usageOf(state);
  // The first request for a chat creates an empty entry, whose null media keeps it from passing as
  // a hit. Map nodes do not move, so the returned reference survives insertions for other chats,
  // but a later call for the same chat may rewrite what it refers to.
  Entry& entry = entries_[conversationId];
  if (entry.summary.media && entry.mark == mark && entry.starredMark == starred && entry.usage == usage)
    return entry.summary;
  // A changed star or usage keeps the same media object. That matters because ProfileView compares
  // the shared pointer by address, so a needless rebuild would make equal views differ.
  if (!entry.summary.media || entry.mark != mark) {
    entry.summary.media = std::make_shared<const ChatMedia>(messages, state.nowTime());
    ++builds_;
  }
  std::int64_t count = 0;
  for (const api::Message& message : messages)
    if (!message.deletedAt && state.starredIds.contains(message.id)) ++count;
  entry.summary.starredCount = count;
  entry.summary.storageBytes = 0;
  for (const auto& usageOfChat : state.storageByChat())
    if (usageOfChat.convId == conversationId) entry.summary.storageBytes += usageOfChat.files + usageOfChat.messages;
  // Stored after the work, so an exception above leaves the old marks and the next call tries
  // again.
  entry.mark = mark;
  entry.starredMark = starred;
  entry.usage = usage;
  return entry.summary;
}

std::optional<ProfileView> profileView(state::AppState& state, std::int64_t userId,
                                       const std::optional<api::UserInfo>& info, bool fromChat,
                                       ProfileMediaCache& cache) {
  const auto contact = state.contacts.find(userId);
  const api::UserInfo* record = contact != state.contacts.end() ? &contact->second : nullptr;
  if (record == nullptr && !info) return std::nullopt;
  const api::UserInfo& shown = record != nullptr ? *record : *info;
  // Where the contact record has no value, the loaded one's.
  const auto text = [&](std::string api::UserInfo::*field) {
    std::string value = shown.*field;
    // An empty string counts as no value, so each text falls back on its own: the name can come
    // from the contact and the status from `info`.
    if (value.empty() && info) value = (*info).*field;
    return value;
  };

  ProfileView view;
  view.isContact = record != nullptr;
  view.titleKey = view.isContact ? "contact_info" : "profile";
  view.name = text(&api::UserInfo::displayName);
  view.username = text(&api::UserInfo::username);
  if (view.name.empty()) view.name = view.username;
  view.status = text(&api::UserInfo::status);
  view.badge = text(&api::UserInfo::badge);
  // Version 0 counts as unset: a contact with 0 and an `info` with 7 give 7.
  view.avatarVersion = shown.avatarVersion != 0 || !info ? shown.avatarVersion : info->avatarVersion;
  // A contact record that says offline wins over `info`; the latter is asked just when the
  // contact's flag is absent.
  view.online = shown.online.value_or(info && info->online.value_or(false));
  view.lastSeen = shown.lastSeenAt ? shown.lastSeenAt : (info ? info->lastSeenAt : std::nullopt);
  view.team = state.badgeOf(userId) == "team";
  view.blocked = state.isBlocked(userId);
  view.blockedByThem = state.blockedMe(userId);
  view.requestPending = std::any_of(state.outgoingRequests.begin(), state.outgoingRequests.end(),
                                    [userId](const api::ContactRequest& r) { return r.to.id == userId; });
  // The order decides: a blocked contact still gets the buttons, though without calls, and a
  // blocked stranger with a pending request gets none.
  if (view.isContact)
    view.actions = ProfileView::Actions::buttons;
  else if (view.blocked)
    view.actions = ProfileView::Actions::none;
  else if (view.requestPending)
    view.actions = ProfileView::Actions::requestSent;
  else
    view.actions = ProfileView::Actions::addContact;
  view.messageButton = !fromChat;
  view.callsAllowed = view.isContact && !view.blocked && !view.blockedByThem;

  if (const api::Conversation* chat = state.directWith(userId)) {
    view.chat = chat->id;
    view.sealed = state.isSealed(chat->id);
    view.locked = state.isLocked(chat->id);
    view.favorite = state.isFavorite(chat->id);
    view.archived = state.isArchived(chat->id);
    view.muted = state.isMuted(chat->id);
    view.ephemeral = chat->ephemeralSeconds;
    // A sealed chat skips the cache, so its media stays null, its counts zero and the card hidden.
    if (!view.sealed) {
      const ProfileMediaCache::Summary& summary = cache.summaryOf(state, chat->id);
      view.media = summary.media;
      view.mediaCount = summary.media->count();
      view.storageBytes = summary.storageBytes;
      view.starredCount = summary.starredCount;
      view.mediaCard = view.mediaCount > 0 || view.storageBytes > 0 || view.starredCount > 0;
    }
  }
  view.wallpaper = wallpaperLabel(state.shownWallpaper());

  e2ee::E2EEService& e2ee = state.e2ee();
  view.e2eeReady = e2ee.status == e2ee::E2EEStatus::ready;
  view.keysChanged = e2ee.keyChanges.contains(userId);
  view.verified = e2ee.isVerified(userId);
  view.verifiedLine = view.e2eeReady && view.isContact && !view.keysChanged;

  const std::int64_t me = state.myId();
  for (const api::Conversation* conversation : state.sortedConversations()) {
    // A group is common while both users are active in it; one that either has left is dropped.
    if (!conversation->isGroup() || !activeIn(*conversation, userId) || !activeIn(*conversation, me)) continue;
    view.groups.push_back(CommonGroup{conversation->id, conversation->displayTitle(me), conversation->avatarVersion,
                                      conversation->activeMembers().size()});
  }
  // A contact gets the section even with no common group.
  view.groupsSection = !view.groups.empty() || view.isContact;

  const bool openChat = view.chat && !view.sealed;
  view.verifyAction = view.e2eeReady && !view.isContact;
  view.exportAction = openChat;
  view.removeContact = view.isContact;
  view.clearAction = openChat;
  view.deleteAction = openChat;
  return view;
}

}  // namespace zunt::widgets
