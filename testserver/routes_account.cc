// The signed-in account and other users' public pictures.
#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {

void addAccountRoutes(Router& router) {
  router.add("GET", "/api/me", Access::SignedIn, [](Request& request, ServerState&) {
    return Reply::json(200, request.account->toJson());
  });

  router.add("GET", "/api/users/{id}/avatar", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto id = request.intParam("id");
    Account* user = id ? state.account(*id) : nullptr;
    if (!user || user->avatar.empty()) return Reply::error(404, "not_found", "No such picture");
    return Reply::bytes("image/png", user->avatar);
  });
}

}  // namespace zunt::testserver
