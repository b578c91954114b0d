// People on the loopback server: contacts (always both ways), contact requests, blocks, contact
// links and the e-mail invitations an account sent, with the public form of a user that the
// people routes and events carry.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zunt::testserver {

class Router;
struct Account;
struct ServerState;

struct ServerContactRequest {
  std::int64_t id = 0;
  std::int64_t fromId = 0;
  std::int64_t toId = 0;
  std::string status = "pending";  // "pending", "accepted", "declined", "cancelled"
  std::string lastSentAt;
  bool archived = false;  // put aside by its sender

  boost::json::object toJson(ServerState& state) const;
};

struct ServerEmailInvitation {
  static constexpr std::int64_t kLifetimeSeconds = 7 * 24 * 3600;

  std::int64_t id = 0;
  std::int64_t inviterId = 0;
  std::string email;
  std::string code;  // the registration code it carries
  std::string status = "pending";  // "pending", "used", "revoked"; "expired" is derived
  std::string createdAt;
  std::int64_t expiresAt = 0;  // Unix seconds
  bool archived = false;
  std::int64_t resendsLeft = 1;
  bool withLink = true;  // whether the server hands its link to the inviter

  // "expired" for a pending invitation past its end.
  std::string currentStatus() const;
  boost::json::object toJson() const;
};

// How the next invitation mails go, for tests: delivered, or failed with or without the link
// handed to the inviter instead.
struct InvitationMail {
  bool fail = false;
  bool withLink = true;
};

struct PeopleStore {
  std::map<std::int64_t, std::set<std::int64_t>> contacts;  // both directions are stored
  std::map<std::int64_t, ServerContactRequest> requests;
  std::int64_t nextRequestId = 1;
  std::map<std::int64_t, std::set<std::int64_t>> blocks;  // blocker -> blocked users
  std::map<std::string, std::int64_t> links;              // contact-link token -> owner
  std::map<std::int64_t, ServerEmailInvitation> invitations;
  std::int64_t nextInvitationId = 1;
  InvitationMail invitationMail;

  bool areContacts(std::int64_t a, std::int64_t b) const;
  void connect(std::int64_t a, std::int64_t b);
  void disconnect(std::int64_t a, std::int64_t b);
  const std::set<std::int64_t>& contactsOf(std::int64_t user) const;
  bool blocked(std::int64_t blocker, std::int64_t user) const;
  bool blockedEitherWay(std::int64_t a, std::int64_t b) const;
  // The pending request between the two, in either direction.
  ServerContactRequest* pendingBetween(std::int64_t a, std::int64_t b);
  // The account's contact-link token, made on first use; a renewal replaces it.
  std::string linkOf(std::int64_t owner, bool renew = false);
};

// A time in Unix seconds as ISO-8601 in UTC, to the second.
std::string isoAt(std::int64_t unixSeconds);

// The public record of a user as `viewer` sees it ("is_contact" from the viewer's side).
boost::json::object userJson(ServerState& state, const Account& user, std::int64_t viewer = 0);

// Copies the account's contacts, pending requests and blocks into the sets that the sync reply
// carries whole, after a people route changed them.
void mirrorPeople(ServerState& state, std::int64_t account);

// Pushes "user" with the account's public record to its contacts, to the members of the
// conversations it is in, and to its own sockets.
void pushUserChange(ServerState& state, const Account& user);

// The routes of users, contacts, requests, contact links, blocks and e-mail invitations.
void addPeopleRoutes(Router& router);

}  // namespace zunt::testserver
