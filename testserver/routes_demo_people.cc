// The demo runs' people (zunt-test-server --demo): more onboarded accounts for the demo seeding to
// talk with, so that a demo account starts with a long chat list. Each is answered with its session
// token; nobody signs in to them with a password (theirs is random and never told). Refused (404)
// unless the server was started for demo runs.
#include <glib.h>

#include <boost/json/object.hpp>

#include <string>

#include "testserver/body.h"
#include "testserver/people_store.h"
#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {

namespace {

constexpr std::size_t kMaxDisplayName = 64;

std::string randomText(int count) {
  static constexpr char kAlphabet[] = "abcdefghijkmnopqrstuvwxyz23456789";
  std::string out;
  for (int i = 0; i < count; ++i) out += kAlphabet[g_random_int_range(0, sizeof kAlphabet - 1)];
  return out;
}

}  // namespace

void addDemoPeopleRoutes(Router& router) {
  router.add("POST", "/api/test/accounts", Access::SignedIn, [](Request& request, ServerState& state) {
    if (!state.seedHooks) return Reply::error(404, "not_found", "Not found");
    const auto body = request.jsonObject();
    const std::string name = body ? body::textOr(*body, "display_name") : "";
    if (name.empty() || name.size() > kMaxDisplayName || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
      return Reply::error(400, "invalid_body", "display_name expected");
    std::string username;
    do {
      username = "ami_" + randomText(8);
    } while (state.accountByUsername(username) != nullptr);
    Account account;
    account.username = username;
    account.email = username + "@example.test";
    account.displayName = name;
    account.setPassword(randomText(24));
    account.termsVersion = 1;
    account.termsRequired = 1;
    Account& stored = state.addAccount(std::move(account));
    // Someone the asking account knows: a contact of it.
    state.people.connect(request.account->id, stored.id);
    mirrorPeople(state, request.account->id);
    mirrorPeople(state, stored.id);
    return Reply::json(200, boost::json::object{{"id", stored.id}, {"token", state.issueToken(stored)}});
  });
}

}  // namespace zunt::testserver
