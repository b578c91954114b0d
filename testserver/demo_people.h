// The people of the first demo account on local runs: contacts enough to fill a list (accented
// names, one beginning with a digit, status texts and last-seen times), requests both ways and one
// archived, a blocked user, invitations in every state and a weekly quota of 5 with 2 used.
#pragma once

#include <cstdint>

#include "testserver/server_state.h"

namespace zunt::testserver {

// Adds them around the account `demoId`; the accounts it makes have no session.
void seedDemoPeople(ServerState& state, std::int64_t demoId);

}  // namespace zunt::testserver
