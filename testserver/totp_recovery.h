// Turning two-factor sign-in off with the recovery key: the server seals a random nonce to the
// account's recovery public key, and only the holder of the key can send it back.
#pragma once

#include <boost/json/object.hpp>

#include "testserver/http.h"

namespace zunt::testserver {

struct ServerState;

// {user_id, challenge_id, sealed}; 400 when the account has no recovery key, or neither two-factor
// sign-in nor (at sign-in) mailed codes. `signIn` tells the sign-in page's challenge from the
// account page's.
Reply sealTotpRecovery(ServerState& state, Account& account, bool signIn);
// The account whose challenge `challenge_id` the body's `nonce` opens (used up either way), or
// nullptr. It turns two-factor sign-in off (an account asked mailed codes signs in without one).
Account* openTotpRecovery(ServerState& state, const boost::json::object& body, bool signIn);

}  // namespace zunt::testserver
