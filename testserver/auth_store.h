// Sign-in and account records of the loopback server: hashed passwords, the mailbox that stands
// for every e-mail the server sends (tests read codes and reset tokens there, as people read
// their mail), two-factor secrets and codes, sign-up codes, invitations, reset tokens, passkey and
// two-factor recovery challenges, session records per token, and what the account pages send
// (support messages, reports, assistant questions).
#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zunt::testserver {

struct Account;

// A password as the server keeps it: PBKDF2-HMAC-SHA256 over a random salt.
struct PasswordHash {
  static constexpr int kIterations = 10000;
  std::string salt;
  std::string hash;

  static PasswordHash of(std::string_view password);
  // Constant-time comparison of the derived bytes.
  bool matches(std::string_view password) const;
};

// RFC 6238 with HMAC-SHA1, 30 s steps and 6 digits, over the raw secret bytes.
std::string totpCode(std::string_view secret, std::int64_t unixTime);
// Whether the code is the secret's, one step either side of now (clocks drift).
bool totpMatchesNow(std::string_view secret, std::string_view code);
// RFC 4648 base32 without padding, as authenticator apps read secrets.
std::string base32(std::string_view bytes);
std::string randomBytes(std::size_t n);
// n random decimal digits.
std::string randomDigits(std::size_t n);

struct Mail {
  std::string to;
  // "signup_code", "signup_existing", "login_code", "password_reset", "email_change",
  // "identity_reset", "invitation"
  std::string kind;
  std::string code;  // the code or the reset token
  std::string locale;
};

struct Invitation {
  std::int64_t inviterId = 0;
  bool used = false;
  std::string email;  // the invited address, which the new account takes
};

// A challenge the server sealed to the account's recovery key: whoever opens it proves holding
// that key.
struct TotpRecoveryChallenge {
  std::int64_t userId = 0;
  std::string nonce;
  bool signIn = false;  // from the sign-in page (true) or from the account page
};

struct PasskeyChallenge {
  std::optional<std::int64_t> userId;  // none for a sign-in: the credential names the account
  std::string challenge;
  bool registration = false;
};

// A passkey of the account as the sign-in knows it (its WebAuthn credential).
struct AccountPasskey {
  std::int64_t id = 0;
  std::int64_t userId = 0;
  std::string credentialId;  // base64, as received
  std::string name;
  std::string platform;
  std::string createdAt;
  std::optional<std::string> lastUsedAt;
  bool unlocks = false;

  boost::json::object toJson() const;
};

struct SessionRecord {
  std::int64_t id = 0;
  std::string deviceName;
  std::string platform;
  std::string createdAt;
};

struct AuthStore {
  bool assistantOnline = true;

  std::vector<Mail> mailbox;
  std::map<std::string, std::string> signupCodes;  // e-mail -> code
  std::map<std::string, std::string> loginCodes;   // e-mail -> code
  std::map<std::int64_t, std::pair<std::string, std::string>> emailChanges;  // user -> (new e-mail, code)
  std::map<std::string, std::int64_t> resetTokens;                           // token -> user
  std::map<std::string, Invitation> invitations;                             // code -> invitation
  std::map<std::string, TotpRecoveryChallenge> totpRecoveries;               // challenge id -> challenge
  std::map<std::string, PasskeyChallenge> passkeyChallenges;                 // challenge id -> challenge
  std::map<std::int64_t, std::string> totpPending;                           // user -> secret being set up
  std::map<std::int64_t, AccountPasskey> passkeys;
  std::int64_t nextPasskeyId = 1;
  std::map<std::string, SessionRecord> sessions;  // token -> record
  std::int64_t nextSessionId = 1;
  std::vector<boost::json::object> supportMessages;
  std::vector<boost::json::object> reports;
  std::vector<boost::json::object> assistantQuestions;
  std::vector<boost::json::object> assistantRatings;

  // The last mail sent to the address of that kind; none when there is none.
  const Mail* lastMail(std::string_view to, std::string_view kind) const;
  void send(Mail mail) {
    if (onMail) onMail(mail);
    mailbox.push_back(std::move(mail));
  }
  // Told of every mail as it is sent (the local runs print them).
  std::function<void(const Mail&)> onMail;
  // The record of a session token, made on first use.
  SessionRecord& session(const std::string& token);
};

// A random challenge or token id: 32 hexadecimal digits.
std::string randomId();
// Now in the server's wire form (UTC, "Z").
std::string nowIso(std::int64_t plusSeconds = 0);

}  // namespace zunt::testserver
