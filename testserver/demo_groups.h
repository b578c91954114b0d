// The groups of a local run, beside the demo accounts: people of their own (contacts of demo1
// without a device, so they never write), a group demo1 runs (a description, a picture, an admin
// and three members), a group where demo1 is a plain member, and a message from demo1 to three of
// them within the last 60 days, so the new chat page lists frequent contacts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testserver/server_state.h"

namespace zunt::testserver {

struct DemoGroups {
  std::int64_t runGroup = 0;     // demo1 is the owner
  std::int64_t memberGroup = 0;  // demo1 is a plain member
  std::vector<std::int64_t> people;
};

DemoGroups seedDemoGroups(ServerState& state, std::int64_t demo1);

}  // namespace zunt::testserver
