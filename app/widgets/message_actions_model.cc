/*
 * Turns the state and one message or conversation into plain lists of entries, without building a
 * widget or changing the state. The order of the pushes is the order of the entries. Labels are
 * translated and toggles such as star, mute or lock are read while a list is built, so it is a
 * snapshot to be built again after a change. The functions stand alone, except that deleteChoices
 * joins its tests of the message to the rights found by canDeleteMessage.
 */
#include "widgets/message_actions_model.h"

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "state/app_state.h"

namespace zunt::widgets {

using l10n::tr;

MessageActions messageActionEntries(const state::AppState& state, const api::Message& m) {
  // A message without a sender is never the user's own, and the report entry tests senderId again
  // so that it is not offered there either.
  const bool mine = m.senderId && *m.senderId == state.myId();
  const bool sent = m.sendState == api::SendState::sent;
  // An id of zero or below, such as the -1 of a message still being sent, rules out star, report
  // and delete, whatever the send state.
  const bool serverId = m.id > 0;
  const bool deleted = m.deletedAt.has_value();
  MessageActions out;
  out.reactionRow = sent;
  auto& e = out.entries;
  if (sent) e.push_back({"reply", tr("reply"), "reply"});
  if (!m.text.empty()) e.push_back({"copy", tr("copy"), "content_copy"});
  // No time limit on editing.
  if (mine && m.kind == "text" && sent && m.e2ee) e.push_back({"edit", tr("edit"), "edit"});
  if (sent) e.push_back({"forward", tr("forward"), "forward"});
  if (serverId && sent && !deleted) {
    const bool starred = state.isStarred(m.id);
    e.push_back({"star", tr(starred ? "star_remove" : "star_add"), starred ? "star" : "star_outline"});
  }
  if (sent && !deleted) e.push_back({"info", tr("message_info"), "info_outline"});
  // Downloads depend on neither the send state nor deletion: a pending message with attachment 7
  // still gives "dl:7".
  for (const api::AttachmentRef& a : m.attachments)
    e.push_back({"dl:" + std::to_string(a.id), tr("download") + " \u2014 " + a.name, "download"});
  if (!mine && m.senderId && serverId && m.kind != "system" && !deleted && sent)
    e.push_back({"report", tr("report"), "flag"});
  if (serverId && sent) e.push_back({"delete", tr("delete"), "delete", true});
  return out;
}

// An unknown conversation or a missing `me` refuses before the sender is compared, so even an own
// message is refused there. Outside a group only the sender passes.
bool canDeleteMessage(const state::AppState& state, const api::Message& m) {
  const auto it = state.conversations.find(m.conversationId);
  if (it == state.conversations.end() || !state.me) return false;
  if (m.senderId && *m.senderId == state.myId()) return true;
  if (it->second.kind != "group") return false;
  const api::Member* member = it->second.member(state.myId());
  // A user missing from the member list, or one with an empty role, counts as a plain member and
  // is refused.
  const std::string role = member && !member->role.empty() ? member->role : "member";
  return role == "owner" || role == "admin";
}

DeleteChoices deleteChoices(const state::AppState& state, const api::Message& m) {
  DeleteChoices out;
  out.everyone = m.id > 0 && !m.deletedAt && m.kind != "system" && m.sendState == api::SendState::sent &&
                 canDeleteMessage(state, m);
  // The two flags are always opposite, so exactly one of the two deletions is marked as the
  // destructive one.
  out.meDestructive = !out.everyone;
  return out;
}

std::vector<ActionEntry> alertActionEntries(const api::Message& message, bool inSystemConversation) {
  std::vector<ActionEntry> out;
  if (message.alert(api::appLanguage(), inSystemConversation)) out.push_back({"copy", tr("copy"), "content_copy"});
  out.push_back({"delete", tr("delete"), "delete", true});
  return out;
}

PickerForm emojiPickerForm(int windowWidth) {
  if (windowWidth >= 600) return {true, 9, 420};
  return {false, 8, 360};
}

std::vector<ActionEntry> conversationMenuEntries(const state::AppState& state, const api::Conversation& c) {
  const bool system = c.isSystem();
  const bool group = c.isGroup();
  const bool muted = state.isMuted(c.id);
  const bool locked = state.isLocked(c.id);
  std::vector<ActionEntry> e;
  if (!system) {
    e.push_back({"view", tr(group ? "group_info" : "view_contact"), group ? "group_outlined" : "account_circle"});
    e.push_back({"search", tr("search"), "search"});
    e.push_back({"media", tr("media_links_docs"), "perm_media_outlined"});
  }
  e.push_back({"mute", tr(muted ? "unmute_notifications" : "mute_notifications"),
               muted ? "notifications_active" : "notifications_off"});
  if (!system) e.push_back({"ephemeral", tr("ephemeral_messages"), "timer"});
  e.push_back({"lock", tr(locked ? "unlock_chat" : "lock_chat"), locked ? "lock_open" : "lock"});
  // A locked conversation offers neither favorite nor archive; unlocking brings both back in the
  // next list built.
  if (!locked) {
    const bool favorite = state.isFavorite(c.id);
    e.push_back({"favorite", tr(favorite ? "favorite_remove" : "favorite_add"),
                 favorite ? "heart_broken" : "favorite_border"});
    const bool archived = state.archivedIds.contains(c.id);
    e.push_back({"archive", tr(archived ? "unarchive_chat" : "archive_chat"), archived ? "unarchive" : "archive"});
  }
  e.push_back({"", "", ""});
  e.push_back({"delete", tr("delete_chat"), "delete", true});
  return e;
}

}  // namespace zunt::widgets
