// Who someone is, from what the state holds: the account first, then the contacts, then the
// members of the held conversations in map order (each conversation's members in list order).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "api/models/conversation.h"
#include "api/models/me.h"
#include "api/models/user_info.h"

namespace zunt::state {

struct PeopleSources {
  const std::optional<api::Me>& me;
  const std::map<std::int64_t, api::UserInfo>& contacts;
  const std::map<std::int64_t, api::Conversation>& conversations;
};

// The picture version the state knows for the user; 0 when none.
std::int64_t avatarVersionOf(const PeopleSources& people, std::int64_t userId);
// The user's level badge ("team", "vip"); empty when none.
std::string badgeOf(const PeopleSources& people, std::int64_t userId);

}  // namespace zunt::state
