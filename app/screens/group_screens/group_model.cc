/*
 * Turns conversation, contact and message data into plain values for the group pages: flags, role
 * names, text keys, menu items and rows. Nothing is kept between calls; only tickMember changes
 * its argument, the caller's selection. Roles pass through roleOf first, so the chip and menu
 * functions can compare exact strings.
 */
#include "screens/group_screens/group_model.h"

#include <algorithm>
#include <unordered_set>

#include "state/links.h"

namespace zunt::screens {

bool createEnabled(std::string_view name, std::size_t members, bool busy) {
  // An empty name also gives npos, so it counts as blank.
  const bool named = name.find_first_not_of(" \t\r\n") != std::string_view::npos;
  return named && members > 0 && !busy;
}

void tickMember(std::vector<std::int64_t>& selected, std::int64_t userId, bool ticked) {
  // Erasing first keeps each id at most once, and makes unticking an absent id harmless.
  std::erase(selected, userId);
  if (ticked) selected.push_back(userId);
}

bool photoAccepted(std::size_t bytes) { return bytes <= kMaxGroupPhotoBytes; }

std::string roleOf(const api::Member& member) {
  if (member.role == "owner" || member.role == "admin") return member.role;
  return "member";
}

std::string myRole(const api::Conversation& conversation, std::int64_t me) {
  const api::Member* mine = conversation.member(me);
  return mine ? roleOf(*mine) : "member";
}

bool isAdministrator(std::string_view role) { return role == "owner" || role == "admin"; }

std::string roleChipKey(std::string_view role) {
  if (role == "owner") return "role_owner";
  if (role == "admin") return "role_admin";
  return {};
}

// Expects memberRole as roleOf returns it: an empty role would match neither "member" nor "admin"
// and lose those items. An owner viewing an admin gets member, owner, remove, report; an admin
// viewing another admin gets only report.
std::vector<MemberMenuItem> memberMenu(std::string_view myRole, std::string_view memberRole) {
  std::vector<MemberMenuItem> items;
  const bool owner = myRole == "owner";
  if (owner && memberRole == "member") items.push_back({"admin", "admin_panel_settings", "make_admin"});
  if (owner && memberRole == "admin") items.push_back({"member", "remove_moderator", "remove_admin"});
  if (owner && memberRole != "owner") items.push_back({"owner", "workspace_premium", "transfer_owner"});
  if (isAdministrator(myRole) && memberRole != "owner" && (owner || memberRole == "member"))
    items.push_back({"remove", "person_remove", "remove_from_group", true});
  items.push_back({"report", "flag", "report", true});
  return items;
}

std::vector<api::UserInfo> addMembersCandidates(const std::vector<api::UserInfo>& contacts,
                                                const api::Conversation& conversation) {
  // Someone with both a left and an active entry counts as active and is not offered.
  std::unordered_set<std::int64_t> active;
  for (const api::Member& member : conversation.members)
    if (!member.leftAt) active.insert(member.userId);
  std::vector<api::UserInfo> out;
  for (const api::UserInfo& contact : contacts)
    if (!active.contains(contact.id)) out.push_back(contact);
  return out;
}

std::string addMembersEmptyKey(bool anyContact) { return anyContact ? "no_more_contacts" : "no_contacts"; }

std::size_t mediaCount(const std::vector<api::Message>& messages, api::Time now) {
  std::size_t count = 0;
  for (const api::Message& message : messages) {
    if (message.deletedAt || message.isSystem() || message.isExpired(now)) continue;
    // Two attachments plus one link found in the text add 3.
    count += message.attachments.size();
    if (!message.text.empty()) count += state::findLinks(std::string_view(message.text)).size();
  }
  return count;
}

std::vector<GroupRow> groupInfoRows(const api::Conversation& conversation, bool mediaRow) {
  std::vector<GroupRow> rows;
  // The 5 covers every row that is not a member, media row included.
  rows.reserve(conversation.members.size() + 5);
  rows.push_back({"group-header", GroupRowKind::header});
  if (mediaRow) rows.push_back({"group-media-card", GroupRowKind::media});
  rows.push_back({"group-settings", GroupRowKind::settings});
  rows.push_back({"group-members", GroupRowKind::membersHeader});
  const std::size_t firstMember = rows.size();
  // One row per person, even if the server repeated an entry.
  std::unordered_set<std::int64_t> listed;
  for (const api::Member& member : conversation.members) {
    // leftAt is tested first, so a left entry does not claim the id and hide a later active one.
    if (member.leftAt || !listed.insert(member.userId).second) continue;
    rows.push_back({"member-" + std::to_string(member.userId), GroupRowKind::member, member.userId});
  }
  // Must run before the last card is added, while back() is still a member row. A single member
  // gets both flags; with none, neither is set.
  if (rows.size() > firstMember) {
    rows[firstMember].first = true;
    rows.back().lastOfCard = true;
  }
  rows.push_back({"group-last", GroupRowKind::last});
  return rows;
}

}  // namespace zunt::screens
