// Everything the loopback server remembers, in memory: accounts and their session tokens so far.
// Each area of routes adds the records it serves here.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "testserver/attachments.h"
#include "testserver/chat_locks.h"
#include "testserver/conversation_store.h"
#include "testserver/key_store.h"

namespace zunt::testserver {

struct Account {
  std::int64_t id = 0;
  std::string email;
  std::string username;
  std::string displayName;
  std::string password;
  std::string role = "user";
  std::string locale = "fr";
  std::string avatar;  // image bytes; empty for none
  std::int64_t avatarVersion = 0;
  boost::json::object notify;  // the last notification preferences the client sent
  boost::json::object client;  // the last client report

  // The account object of "/api/me" and of the sign-in replies.
  boost::json::object toJson() const;
};

struct ServerState {
  std::map<std::int64_t, std::unique_ptr<Account>> accounts;
  std::map<std::string, std::int64_t> tokens;  // session token -> account id
  std::int64_t nextUserId = 1;
  AttachmentStore attachments;
  ConversationStore conversations;
  KeyStore keys;
  ChatLockStore chatLocks;
  // What GET "/api/auth/signup" answers, and the desktop's newest build for GET "/api/app/linux".
  boost::json::object signupInfo{{"open", true}, {"invites", true}, {"passkeys", false}, {"terms", 0},
                                 {"call_relay", false}};
  boost::json::object linuxRelease{{"version", "2.3.2"}, {"build", 87}, {"url", ""}, {"sha256", ""}};
  // Pushes a realtime event {type, data} to every socket of an account (set by TestServer).
  std::function<void(std::int64_t accountId, const std::string& type, const boost::json::value& data)> push;

  Account& addAccount(Account account);
  // A fresh random session token for the account.
  std::string issueToken(const Account& account);
  void revokeToken(const std::string& token);
  Account* accountForToken(std::string_view token);
  Account* account(std::int64_t id);
};

}  // namespace zunt::testserver
