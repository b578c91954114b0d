#include "testserver/server_state.h"

#include <glib.h>

namespace zunt::testserver {

boost::json::object Account::toJson() const {
  return {
      {"id", id},
      {"email", email},
      {"username", username},
      {"display_name", displayName},
      {"status", ""},
      {"avatar_version", avatarVersion},
      {"role", role},
      {"locale", locale},
      {"totp_enabled", false},
      {"invite_quota", 0},
      {"invites_used", 0},
      {"e2ee_required", false},
      {"terms_version", termsVersion},
      {"terms_required", termsRequired},
  };
}

Account& ServerState::addAccount(Account account) {
  if (account.id == 0) account.id = nextUserId;
  nextUserId = std::max(nextUserId, account.id + 1);
  auto stored = std::make_unique<Account>(std::move(account));
  Account& ref = *stored;
  accounts[ref.id] = std::move(stored);
  return ref;
}

std::string ServerState::issueToken(const Account& account) {
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    g_snprintf(part, sizeof part, "%08x", g_random_int());
    token += part;
  }
  tokens[token] = account.id;
  return token;
}

void ServerState::revokeToken(const std::string& token) { tokens.erase(token); }

Account* ServerState::accountForToken(std::string_view token) {
  auto it = tokens.find(std::string(token));
  return it == tokens.end() ? nullptr : account(it->second);
}

Account* ServerState::account(std::int64_t id) {
  auto it = accounts.find(id);
  return it == accounts.end() ? nullptr : it->second.get();
}

}  // namespace zunt::testserver
