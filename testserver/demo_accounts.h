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

}  // namespace zunt::testserver
