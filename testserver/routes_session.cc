// The session around sign-in: what sign-up offers, the end of a session, and the desktop's
// newest release.
#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {

void addSessionRoutes(Router& router) {
  router.add("GET", "/api/auth/signup", Access::Public,
             [](Request&, ServerState& state) { return Reply::json(200, state.signupInfo); });

  // Ends the session of the token that asks; the account's other sessions go on.
  router.add("POST", "/api/auth/logout", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto auth = request.header("Authorization");
    state.revokeToken(auth->substr(std::string_view("Bearer ").size()));
    return Reply::noContent();
  });

  router.add("GET", "/api/app/linux", Access::Public,
             [](Request&, ServerState& state) { return Reply::json(200, state.linuxRelease); });
}

}  // namespace zunt::testserver
