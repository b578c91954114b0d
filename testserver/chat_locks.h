// The chat lock on the loopback server: per account, the secret code's verifier (never the code)
// and the conversations the account keeps in its locked area.
#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace zunt::testserver {

class Router;

struct AccountLocks {
  std::string verifier;  // empty: the account has no secret code
  std::set<std::int64_t> conversationIds;
};

struct ChatLockStore {
  std::map<std::int64_t, AccountLocks> accounts;

  AccountLocks& of(std::int64_t accountId) { return accounts[accountId]; }
  // The lock state of the interface: {"conversation_ids": [...], "verifier": text or null}.
  boost::json::object toJson(std::int64_t accountId) const;
};

// PUT "/api/me/chat-lock-code" and PUT "/api/conversations/{id}/lock".
void addChatLockRoutes(Router& router);

}  // namespace zunt::testserver
