// The route table of the loopback server: "METHOD /api/users/{id}/avatar" patterns mapped to
// handlers, with the bearer-token check done once here for every route that needs an account.
#pragma once

#include <boost/json/object.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testserver/http.h"

namespace zunt::testserver {

struct ServerState;

enum class Access { Public, SignedIn };

using Handler = std::function<Reply(Request&, ServerState&)>;

class Router {
 public:
  // `pattern` is a path whose segments may be "{name}" placeholders, matched against one whole
  // non-empty segment and handed to the handler percent-decoded in Request::pathParams.
  void add(std::string method, std::string pattern, Access access, Handler handler);

  // 404 when no pattern matches the path, 405 when only other methods do, 401 "unauthorized"
  // when the route needs an account and the bearer token names none.
  Reply dispatch(Request& request, ServerState& state) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Access access;
    Handler handler;
  };
  std::vector<Route> routes_;
};

// The routes of each area, added by TestServer at construction.
void addServiceRoutes(Router& router);
void addAccountRoutes(Router& router);
void addSessionRoutes(Router& router);
void addSyncRoutes(Router& router);
// Sign-in, sign-up, invitations and password reset (routes_auth.cc).
void addAuthRoutes(Router& router);
// The account pages: e-mail, password, two-factor, passkeys, sessions, profile, photo, privacy,
// export, deletion, terms, legal texts, support and reports (routes_me.cc).
void addAccountPageRoutes(Router& router);
// The assistant (routes_assistant.cc).
void addAssistantRoutes(Router& router);
// Posting sealed messages, delivered and read marks (routes_messages.cc).
void addMessagePostRoutes(Router& router);
// Direct conversations and groups (routes_groups.cc).
void addGroupRoutes(Router& router);
// Edits, deletions, reactions, stars, hiding, receipts of a message; clear, mute, archive,
// favourite and disappearing time of a conversation; attachment forwards (routes_message_actions.cc).
void addMessageActionRoutes(Router& router);
// The demo runs' hooks: the service's events and the times of messages (routes_message_actions.cc).
void addSeedRoutes(Router& router);
// More onboarded accounts for the demo seeding (routes_demo_people.cc).
void addDemoPeopleRoutes(Router& router);
struct ServerConversation;
// The checks of a message post beyond membership and sealing: the sending device, the key
// epoch, the attachments and the sender's rate. None when the post may go on.
std::optional<Reply> checkMessagePost(const Request& request, ServerState& state, const ServerConversation& conversation,
                                      const boost::json::object& body);

}  // namespace zunt::testserver
