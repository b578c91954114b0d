// What the group pages show and offer, decided without a display: when "create" may run, the order
// of the chosen members, the size check of a chosen photo, my role in a group and what the member
// menu offers for it, the people the add-members dialog offers, the media count, and the rows of
// the group page in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/models/conversation.h"
#include "api/models/message.h"
#include "api/models/user_info.h"

namespace zunt::screens {

// The largest photo the new group page keeps (5 MiB); the server's own limit is the same.
inline constexpr std::size_t kMaxGroupPhotoBytes = 5242880;
inline constexpr int kGroupNameMax = 100;
inline constexpr int kGroupDescriptionMax = 500;

// A name with something else than blanks, a member, and no creation running.
bool createEnabled(std::string_view name, std::size_t members, bool busy);
// Ticking appends the id (a member ticked again goes to the end); unticking removes it.
void tickMember(std::vector<std::int64_t>& selected, std::int64_t userId, bool ticked);
bool photoAccepted(std::size_t bytes);

// "owner", "admin" or "member": the role of my own entry, also once I left; "member" without one.
std::string myRole(const api::Conversation& conversation, std::int64_t me);
// A member's role as the menu reads it ("member" when empty or unknown).
std::string roleOf(const api::Member& member);
bool isAdministrator(std::string_view role);
// The chip of a role: "role_owner", "role_admin", or empty for a plain member.
std::string roleChipKey(std::string_view role);

struct MemberMenuItem {
  std::string value;  // "admin", "member", "owner", "remove", "report"
  std::string icon;
  std::string textKey;
  bool danger = false;
};
// The member menu on another member's row, in order, for my role and theirs.
std::vector<MemberMenuItem> memberMenu(std::string_view myRole, std::string_view memberRole);

// My contacts, in their order, who are not active members (those who left are offered again).
std::vector<api::UserInfo> addMembersCandidates(const std::vector<api::UserInfo>& contacts,
                                                const api::Conversation& conversation);
// The empty picker's text: "no_contacts" without any contact, else "no_more_contacts".
std::string addMembersEmptyKey(bool anyContact);

// Photos, videos and documents (each attachment of a message neither deleted nor expired) and
// links of the held messages: the number on the media row.
std::size_t mediaCount(const std::vector<api::Message>& messages, api::Time now);

// The group page's rows, top to bottom: the header (picture, title, description), the media row
// when shown, the settings, the members' header, one row per active member in the server's order,
// and the last card (favourite, leave).
enum class GroupRowKind { header = 0, media, settings, membersHeader, member, last };
struct GroupRow {
  std::string key;
  GroupRowKind kind = GroupRowKind::header;
  std::int64_t userId = 0;  // member rows
  bool first = false;       // the first or last member row, for the card's corners
  bool lastOfCard = false;
};
std::vector<GroupRow> groupInfoRows(const api::Conversation& conversation, bool mediaRow);

}  // namespace zunt::screens
