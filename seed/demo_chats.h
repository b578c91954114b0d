// The first demo account's chat list for local runs: about thirty conversations with people the
// server makes for it, as a client used for months would hold them.
#pragma once

#include <string>

#include "api/api_client.h"
#include "engine/task.h"
#include "state/app_state.h"

namespace zunt::seed {

// Run after the demo accounts' own history, with `owner` signed in and its encryption set up.
// Asks the server (its demo hooks) for sixteen more accounts, each signed in through a client state
// of its own in a scratch folder and set up for encryption as a first device, then writes with
// them through the client's sending code, so every message is sealed: direct chats and groups
// dated today, yesterday, this week and earlier, several unread, one muted with unread messages, two
// archived (one unread), a favourite, a group of five and one chat locked with the account's secret
// code. `extraChats` more groups follow, one message each, for trying long lists.
engine::Task<void> seedChatList(state::AppState& owner, api::ApiClient& ownerApi, std::string origin, int extraChats);

}  // namespace zunt::seed
