// Demo accounts for local runs: signed up and onboarded as far as the server keeps track (terms
// accepted, a secret code set), each with a session token a client can start with.
#pragma once

#include <string>
#include <vector>

#include "testserver/server_state.h"

namespace zunt::testserver {

struct DemoAccount {
  std::string email;
  std::string password;
  std::string secretCode;
  std::string token;
};

// Adds `count` accounts named demo1, demo2, ... with fresh random passwords and secret codes, and
// a photo of one colour (#00897B).
std::vector<DemoAccount> seedDemoAccounts(ServerState& state, int count);

// The people demo1 meets in a local run without a client of their own, for the profile, starred
// and favourite pages: "Alice Martin" (alice.martin@example.test, with a status, last seen an hour
// ago). Each with a session token, for the demo seed to write her side of the chat.
struct DemoPerson {
  std::string name;
  std::string token;
};
std::vector<DemoPerson> seedPeopleWithoutClient(ServerState& state);

}  // namespace zunt::testserver
