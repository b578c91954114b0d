/*
 * Keeps the accounts and session tokens in memory, and turns an account into the JSON its owner
 * receives. A token maps to an account id, not to a pointer, so resolving one takes a second
 * lookup that may find nothing. Accounts live in their own heap blocks, which keeps references to
 * them valid while others are added. Lookups by name or address scan all accounts and compare
 * trimmed, lower-cased text.
 */
#include "testserver/server_state.h"

#include <glib.h>

#include <algorithm>

namespace zunt::testserver {

boost::json::object Account::toJson() const {
  // Whether two-factor sign-in is on follows from the secret being present; the secret itself is
  // not sent.
  boost::json::object out{
      {"id", id},
      {"email", email},
      {"username", username},
      {"display_name", displayName},
      {"avatar_version", avatarVersion},
      {"role", role},
      {"locale", locale},
      {"totp_enabled", !totpSecret.empty()},
      {"invite_quota", inviteQuota},
      {"invites_used", invitesUsed()},
      {"invites_closed", invitesClosed},
      {"e2ee_required", e2eeRequired},
      {"status", status},
      {"handsfree_phone", handsfreePhone},
      {"handsfree_hidden", handsfreeHidden},
      {"hide_badge", hideBadge},
      {"login_email_code", loginEmailCode},
      {"terms_version", termsVersion},
      {"terms_required", termsRequired},
      {"assistant", boost::json::object{{"available", assistantAvailable}, {"allowed", assistantAllowed}}},
  };
  if (plan) out["plan"] = *plan;
  // Both times depend on the secret too, so values left from an earlier activation stay hidden
  // once it is emptied.
  if (!totpSecret.empty() && totpEnabledAt) out["totp_enabled_at"] = *totpEnabledAt;
  if (!totpSecret.empty() && totpLastUsedAt) out["totp_last_used_at"] = *totpLastUsedAt;
  return out;
}

std::int64_t Account::invitesUsed() const {
  // The clock gives microseconds, the stored times are seconds. The window is 604800 seconds, and
  // an add exactly that old no longer counts.
  const std::int64_t since = g_get_real_time() / G_USEC_PER_SEC - 7 * 24 * 3600;
  return std::count_if(emailAdds.begin(), emailAdds.end(), [since](std::int64_t at) { return at > since; });
}

// An id of 0 asks for the next free one. A chosen id pushes the counter past itself: with the
// counter at 3, id 50 makes the next one 51, while id 2 leaves it at 3.
Account& ServerState::addAccount(Account account) {
  if (account.id == 0) account.id = nextUserId;
  nextUserId = std::max(nextUserId, account.id + 1);
  auto stored = std::make_unique<Account>(std::move(account));
  // Taken before the move below empties the pointer. Reusing an existing id destroys the account
  // stored under it, and references to that one with it.
  Account& ref = *stored;
  accounts[ref.id] = std::move(stored);
  return ref;
}

std::string ServerState::issueToken(const Account& account) {
  std::string token;
  // Four 32-bit values, each zero-padded to eight hex digits, make a token of 32 characters.
  for (int i = 0; i < 4; ++i) {
    char part[9];
    g_snprintf(part, sizeof part, "%08x", g_random_int());
    token += part;
  }
  // Earlier tokens of the account stay valid, so it can have several sessions at once.
  tokens[token] = account.id;
  return token;
}

void ServerState::revokeToken(const std::string& token) { tokens.erase(token); }

// Gives nullptr for an unknown token, and also for a token whose account is gone.
Account* ServerState::accountForToken(std::string_view token) {
  auto it = tokens.find(std::string(token));
  return it == tokens.end() ? nullptr : account(it->second);
}

namespace {
// Folds ASCII letters only: "  BoB " becomes "bob", while accented letters keep their case.
std::string folded(std::string_view text) {
  while (!text.empty() && g_ascii_isspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && g_ascii_isspace(text.back())) text.remove_suffix(1);
  std::string out(text);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}
}  // namespace

// Blank input finds nobody, even if some account has an empty address. Should two accounts match,
// the lower id wins, as the map is ordered by id.
Account* ServerState::accountByEmail(std::string_view email) {
  const std::string wanted = folded(email);
  for (auto& [id, a] : accounts) {
    if (!wanted.empty() && folded(a->email) == wanted) return a.get();
  }
  return nullptr;
}

Account* ServerState::accountByUsername(std::string_view username) {
  const std::string wanted = folded(username);
  for (auto& [id, a] : accounts) {
    if (!wanted.empty() && folded(a->username) == wanted) return a.get();
  }
  return nullptr;
}

// A missing or non-boolean "open" counts as closed.
bool ServerState::signupOpen() const {
  const boost::json::value* open = signupInfo.if_contains("open");
  return open != nullptr && open->is_bool() && open->get_bool();
}

// Only a signed integer is accepted; a value of another JSON type reads as 0, that is, no terms.
std::int64_t ServerState::termsVersion() const {
  const boost::json::value* terms = signupInfo.if_contains("terms");
  return terms != nullptr && terms->is_int64() ? terms->get_int64() : 0;
}

void ServerState::revokeTokensOf(std::int64_t accountId) {
  std::erase_if(tokens, [&](const auto& entry) { return entry.second == accountId; });
}

Account* ServerState::account(std::int64_t id) {
  auto it = accounts.find(id);
  return it == accounts.end() ? nullptr : it->second.get();
}

}  // namespace zunt::testserver
