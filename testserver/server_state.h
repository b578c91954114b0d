// Everything the loopback server remembers, in memory: accounts and their session tokens so far.
// Each area of routes adds the records it serves here.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testserver/attachments.h"
#include "testserver/chat_locks.h"
#include "testserver/auth_store.h"
#include "testserver/conversation_store.h"
#include "testserver/key_store.h"
#include "testserver/message_store.h"
#include "testserver/people_store.h"

namespace zunt::testserver {

struct Account {
  std::int64_t id = 0;
  std::string email;
  std::string username;
  std::string displayName;
  PasswordHash password;  // set through setPassword: the server never keeps the text
  std::string role = "user";
  std::string locale = "fr";
  std::string avatar;  // image bytes; empty for none
  std::int64_t avatarVersion = 0;
  std::string avatarType;
  std::string status;
  // When the account was last seen online (ISO-8601), told to its contacts; none when unknown.
  std::optional<std::string> lastSeenAt;
  std::string totpSecret;  // raw bytes; empty while two-factor sign-in is off
  // When two-factor sign-in was turned on, and when a code last signed in (ISO-8601); tests may
  // set them, or leave the first empty as for an account older than the record.
  std::optional<std::string> totpEnabledAt;
  std::optional<std::string> totpLastUsedAt;
  bool loginEmailCode = false;
  std::int64_t termsVersion = 0;
  std::int64_t termsRequired = 0;
  bool e2eeRequired = false;
  std::string handsfreePhone;
  bool handsfreeHidden = false;
  bool hideBadge = false;
  bool assistantAvailable = true;
  bool assistantAllowed = true;
  boost::json::object privacy;
  std::optional<std::string> deletionDueAt;
  // E-mail invitations: the weekly quota (negative: unlimited), whether the service has closed
  // them, and when each add by e-mail of the account was made (Unix seconds; invitations and
  // requests alike count against the quota for 7 days).
  std::int64_t inviteQuota = 10;
  bool invitesClosed = false;
  std::vector<std::int64_t> emailAdds;
  // Adds by e-mail within the 7 days before now.
  std::int64_t invitesUsed() const;

  void setPassword(std::string_view text) { password = PasswordHash::of(text); }
  bool checkPassword(std::string_view text) const { return password.matches(text); }
  // Server storage: the plan's name (none: no plan), the quota and the cache maximum (-1: none),
  // and the automatic cleaning the user chose.
  std::optional<std::string> plan;
  std::int64_t quotaBytes = -1;
  std::int64_t cacheMaxBytes = -1;
  bool autoClean = false;
  std::vector<std::string> autoCleanKinds;
  std::int64_t autoCleanDays = 30;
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
  MessageStore messages;
  AuthStore auth;
  PeopleStore people;
  // What GET "/api/auth/signup" answers, and the desktop's newest build for GET "/api/app/linux".
  boost::json::object signupInfo{{"open", true}, {"invites", true}, {"passkeys", false}, {"terms", 0},
                                 {"call_relay", false}};
  boost::json::object linuxRelease{{"version", "2.3.2"}, {"build", 87}, {"url", ""}, {"sha256", ""}};
  // Message posts an account may make within `sendRateWindow` before 429 "too_fast"; 0: no limit.
  int sendRateLimit = 30;
  // The demo runs' seeding hooks (routes under "/api/test/"); off for every test.
  bool seedHooks = false;
  // Accounts made by sign-up or registration require end-to-end encryption.
  bool newAccountsE2EE = false;
  std::chrono::milliseconds sendRateWindow{10000};
  std::map<std::int64_t, std::deque<std::chrono::steady_clock::time_point>> recentPosts;
  // Pushes a realtime event {type, data} to every socket of an account (set by TestServer).
  std::function<void(std::int64_t accountId, const std::string& type, const boost::json::value& data)> push;

  Account& addAccount(Account account);
  // A fresh random session token for the account.
  std::string issueToken(const Account& account);
  void revokeToken(const std::string& token);
  Account* accountForToken(std::string_view token);
  Account* account(std::int64_t id);
  // The account of a trimmed, case-insensitive e-mail address; nullptr when none.
  Account* accountByEmail(std::string_view email);
  Account* accountByUsername(std::string_view username);
  // From signupInfo: whether sign-up is open, and the version of the terms in force (0: none).
  bool signupOpen() const;
  std::int64_t termsVersion() const;
  // Ends every session of the account.
  void revokeTokensOf(std::int64_t accountId);
};

}  // namespace zunt::testserver
