/*
 * Reads the app state and turns it into plain values: the fields of a chat row, the entries of its
 * context sheet, the messages of its peek and the prefix of a search hit. A row's preview is
 * settled in a fixed order, typing before an empty chat before a message. The sheet is built in
 * two steps, facts read from the state and then a list made from the facts alone. The state is
 * taken as const throughout, and messages are handed out as pointers, so a result is meant for use
 * before the messages change.
 */
#include "screens/home_rows_model.h"

#include <algorithm>

#include "l10n/tr.h"
#include "state/app_state.h"
#include "widgets/formatters.h"
#include "widgets/message_texts.h"

namespace zunt::screens {

namespace {

// System messages and alerts do not count as mine even when their sender id is my own.
bool isMine(const api::Message& message, std::int64_t me) {
  return !message.isSystem() && !message.isAlert() && message.senderId && *message.senderId == me;
}

}  // namespace

std::string spokenChatTitle(const std::string& title) {
  return title.empty() ? l10n::tr("unnamed_group") : title;
}

ConversationRowView conversationRowView(const state::AppState& state, const api::Conversation& conversation) {
  ConversationRowView row;
  const std::int64_t me = state.myId();
  const std::int64_t id = conversation.id;
  row.title = conversation.displayTitle(me);
  row.spokenTitle = spokenChatTitle(row.title);
  row.system = conversation.isSystem();
  row.group = conversation.isGroup();
  if (!row.group && !row.system) {
    if (const api::Member* other = conversation.other(me)) {
      row.otherId = other->userId;
      row.otherName = state.memberName(id, other->userId);
      const auto contact = state.contacts.find(other->userId);
      // A contact whose presence is unknown gets false, not none; none is left for people who are
      // not contacts.
      if (contact != state.contacts.end()) row.online = contact->second.online.value_or(false);
    }
  }
  row.disappearSeconds = conversation.ephemeralSeconds;
  row.count = state.unreadCount(id);
  row.muted = state.isMuted(id);
  row.timeEmphasis = row.count > 0 && !row.muted;

  const api::Message* shown = widgets::lastShownMessage(state, id);
  row.shown = shown;
  row.showTime = shown != nullptr || !state.neverWritten(conversation);
  if (row.showTime) row.time = widgets::formatShort(state.lastActivity(conversation));

  // Typing wins over everything and returns early, so the status, prefix, icon and text keep their
  // defaults. With no name to give, the line is filled with an empty one.
  if (const auto key = state.typingKey(id)) {
    row.preview = ConversationRowView::Preview::typing;
    const auto names = state.typingNames(id);
    row.typing = l10n::tr(*key, {{"name", names.empty() ? std::string() : names.front()}});
    return row;
  }
  // Must come before the code below, which dereferences the pointer.
  if (shown == nullptr) {
    row.preview = ConversationRowView::Preview::empty;
    return row;
  }
  row.preview = ConversationRowView::Preview::message;
  const bool mine = isMine(*shown, me);
  // My own deleted message gets neither the status icon nor, being mine, a sender prefix.
  row.ownStatus = mine && !shown->deletedAt;
  if (!mine && !shown->isSystem() && row.group) {
    row.senderPrefix = state.memberName(id, shown->senderId) + std::string(l10n::colon());
  }
  if (const auto icon = widgets::messagePreviewIcon(*shown, row.system)) row.previewIcon = std::string(*icon);
  row.text = widgets::messagePreview(state, *shown, false);
  return row;
}

ChatSheetFacts chatSheetFacts(const state::AppState& state, const api::Conversation& conversation, bool canSelect) {
  ChatSheetFacts facts;
  const std::int64_t id = conversation.id;
  facts.count = state.unreadCount(id);
  facts.archived = state.archivedIds.contains(id);
  facts.locked = state.isLocked(id);
  facts.favorite = state.isFavorite(id);
  facts.muted = state.isMuted(id);
  facts.group = conversation.isGroup();
  facts.canSelect = canSelect;
  if (!conversation.isGroup() && !conversation.isSystem()) {
    const api::Member* other = conversation.other(state.myId());
    // Without this check a chat whose other member turns out to be me would offer to block myself.
    if (other != nullptr && other->userId != state.myId() && !state.isBlocked(other->userId)) {
      facts.blockableName = state.memberName(id, other->userId);
    }
  }
  return facts;
}

std::vector<widgets::SheetAction> chatSheetActions(const ChatSheetFacts& f) {
  using l10n::tr;
  std::vector<widgets::SheetAction> out;
  if (f.count > 0) out.push_back({"read", "done_all", tr("chat_mark_read")});
  if (!f.locked) {
    // Both directions share one id; only icon and label differ, so the answer "archive" does not
    // say which way to go. The same holds for mute, lock and favorite.
    out.push_back(f.archived ? widgets::SheetAction{"archive", "unarchive_outlined", tr("unarchive_chat")}
                             : widgets::SheetAction{"archive", "archive_outlined", tr("archive_chat")});
  }
  out.push_back(f.muted ? widgets::SheetAction{"mute", "notifications_active", tr("unmute_notifications")}
                        : widgets::SheetAction{"mute", "notifications_off_outlined", tr("mute_notifications")});
  out.push_back(f.locked ? widgets::SheetAction{"lock", "lock_open", tr("unlock_chat")}
                         : widgets::SheetAction{"lock", "lock", tr("lock_chat")});
  if (!f.locked) {
    out.push_back(f.favorite ? widgets::SheetAction{"favorite", "heart_broken", tr("favorite_remove")}
                             : widgets::SheetAction{"favorite", "favorite_border", tr("favorite_add")});
  }
  if (f.group) out.push_back({"info", "group_outlined", tr("group_info")});
  if (f.canSelect) out.push_back({"select", "check_circle_outline", tr("chat_select")});
  if (f.blockableName) out.push_back({"block", "block", tr("block_name", {{"name", *f.blockableName}})});
  out.push_back({"clear", "cancel", tr("clear_chat")});
  out.push_back({"delete", "delete_outline", tr("delete_chat"), true});
  return out;
}

std::string chatLockedKey(bool railLayout) { return railLayout ? "chat_locked_done" : "chat_locked_done_pull"; }

// One false among the first three keeps the route: an open, still shown chat whose deletion was
// declined gives none; once deleted it gives "/locked" if it was locked, else "/".
std::optional<std::string> routeAfterDelete(bool deleted, bool open, bool stillShown, bool wasLocked) {
  if (!deleted || !open || !stillShown) return std::nullopt;
  return wasLocked ? "/locked" : "/";
}

std::vector<const api::Message*> peekMessages(const state::AppState& state, std::int64_t conversationId) {
  std::vector<const api::Message*> out;
  const auto& messages = state.messages(conversationId);
  // Walks from the newest message back, so blank ones are passed over without using up a place;
  // the reversal then restores reading order. Ten plain messages 100 to 109 give 104 to 109.
  for (auto it = messages.rbegin(); it != messages.rend() && out.size() < kPeekMessages; ++it) {
    if (!widgets::isBlankSystemMessage(state, *it)) out.push_back(&*it);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string hitPrefix(const state::AppState& state, const api::Conversation& conversation,
                      const api::Message& message) {
  // Tested before the group case, so my own message in a group reads "you" and not my name.
  if (isMine(message, state.myId())) return l10n::tr("you") + " : ";
  if (conversation.isGroup()) return state.memberName(conversation.id, message.senderId) + " : ";
  return {};
}

}  // namespace zunt::screens
