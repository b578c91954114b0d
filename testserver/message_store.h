// Messages on the loopback server (ciphertext only: a sealed message carries its payload, never its
// text), the change log that the incremental sync pages through, and each account's sets.
//
// Every change to a message or a conversation appends an entry to the log and raises the message's
// sequence number; a sync page walks the log from the client's cursor. What an account may see is
// checked here, as a real server would: members only, nothing sent after a member left or while
// a member was out (removed, then added again), nothing at or below the member's cleared id,
// nothing hidden for the account.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace zunt::testserver {

class Router;
struct ServerState;
struct ServerConversation;

struct ServerMessage {
  std::int64_t id = 0;
  std::int64_t conversationId = 0;
  std::int64_t senderId = 0;
  std::optional<std::string> clientId;
  std::string kind = "text";
  // The plain text of a message without payload (legacy, or a system message); empty when sealed.
  boost::json::value text = "";
  boost::json::array attachments;
  boost::json::array reactions;
  std::optional<std::int64_t> replyToId;
  bool forwarded = false;
  // The sealed body {"epoch", "device_id", "version", "ciphertext", "signature"}; none for plain.
  std::optional<boost::json::object> payload;
  std::string createdAt;
  std::optional<std::string> editedAt;
  std::optional<std::string> deletedAt;
  std::optional<std::string> expiresAt;
  std::int64_t seq = 1;

  boost::json::object toJson() const;
};

// Per account: what the sync reply carries whole on every page.
struct AccountSets {
  std::vector<std::int64_t> contacts;
  boost::json::array incomingRequests;
  boost::json::array outgoingRequests;
  std::vector<std::int64_t> blocked;
  std::vector<std::int64_t> blockedBy;
  std::map<std::int64_t, std::string> mutes;  // conversation id -> ISO end
  std::vector<std::int64_t> archived;
  std::vector<std::int64_t> favorites;
  std::vector<std::int64_t> starred;
  std::vector<std::int64_t> kept;
  std::vector<std::int64_t> purgedFiles;
  std::set<std::int64_t> hidden;  // message ids hidden for this account
};

struct ChangeEntry {
  enum class Kind { message, conversation, wrap };
  Kind kind = Kind::message;
  std::int64_t id = 0;  // message id, conversation id, or the index of the wrap
};

struct MessageStore {
  std::map<std::int64_t, ServerMessage> items;
  std::int64_t nextId = 1;
  std::vector<ChangeEntry> log;
  std::map<std::int64_t, AccountSets> accounts;
  // Most messages of one sync page; tests lower it.
  std::size_t syncPageSize = 500;
  // What the log noted of the stores that do not log themselves.
  std::size_t loggedWraps = 0;
  std::set<std::int64_t> loggedConversations;

  // The posted messages by conversation, sender and client id, as a unique index would hold them.
  std::map<std::tuple<std::int64_t, std::int64_t, std::string>, std::int64_t> byClientId;

  AccountSets& of(std::int64_t accountId) { return accounts[accountId]; }
  // A new message, sent now (or at `createdAt`); logged.
  ServerMessage& post(ServerMessage message);
  // The message posted before with this client id, by this sender in this conversation.
  ServerMessage* findPosted(std::int64_t conversationId, std::int64_t senderId, const std::string& clientId);
  // After a change to `id` made by the caller: raises its sequence number and logs it.
  void changed(std::int64_t id);
  // After a change to a conversation (members, flags): logged.
  void conversationChanged(std::int64_t conversationId);
  ServerMessage* find(std::int64_t id);
  // Logs what other stores added since the last call (new wraps, new conversations).
  void catchUp(ServerState& state);
  // Whether `accountId` may be sent the message: member, sent before leaving and not while out,
  // above the cleared id, not hidden for the account.
  bool visibleTo(const ServerState& state, const ServerMessage& message, std::int64_t accountId) const;
};

struct Request;
// A number of the query: none when absent, -1 when not a non-negative decimal integer.
std::optional<std::int64_t> queryNumber(const Request& request, const char* name);
const ServerConversation* conversationOf(const ServerState& state, std::int64_t id);

// GET "/api/conversations/{id}/messages" with "before" and "limit".
void addMessageRoutes(Router& router);

}  // namespace zunt::testserver
