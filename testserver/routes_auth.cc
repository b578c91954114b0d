// Signing in and up: password sign-in with its two-factor and e-mail codes, passkey sign-in (the
// challenge is checked; no attestation or signature is, since no authenticator exists here),
// sign-in with the recovery key in place of the two-factor code, e-mail sign-up, registration by
// invitation, and the password reset. Codes and reset links go to the mailbox of AuthStore.
#include <ctime>

#include <glib.h>

#include "crypto/base64.h"
#include "testserver/body.h"
#include "testserver/router.h"
#include "testserver/server_state.h"
#include "testserver/totp_recovery.h"

namespace zunt::testserver {
namespace {

namespace json = boost::json;

// The relying party id that passkey/start hands to the client along with the challenge.
constexpr std::string_view kRpId = "parlivox.test";

// The common 400 of these handlers. It also answers an object whose members have the wrong kind,
// such as a login without email_code or a terms_version that is no integer.
Reply badBody() { return Reply::error(400, "invalid_body", "A JSON object expected"); }

// Tries the code of the previous, the current and the next 30-second step, so that a client clock
// slightly off, or a code typed just as it changes, still passes. At time 1000 the moments tried
// are 970, 1000 and 1030. The account must have a secret; login asks only when totpSecret is not
// empty.
bool totpMatches(const Account& account, std::string_view code) {
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  for (std::int64_t step : {-30, 0, 30}) {
    if (totpCode(account.totpSecret, now + step) == code) return true;
  }
  return false;
}

// A new session for the account: its token and the account, as every sign-in answers.
Reply signedIn(ServerState& state, const Account& account, const json::object& body, json::object extra = {}) {
  // The token has to exist before its session record can be filled in. The record is taken by
  // reference, so the device name and platform from the request body land in the stored session.
  const std::string token = state.issueToken(account);
  SessionRecord& record = state.auth.session(token);
  record.deviceName = body::textOr(body, "device_name");
  record.platform = body::textOr(body, "platform");
  json::object reply{{"token", token}, {"user", account.toJson()}};
  // Merged last: an extra entry called "token" or "user" would replace the standard one. Passkey
  // sign-in is the one caller here that passes any.
  for (auto& entry : extra) reply[entry.key()] = entry.value();
  return Reply::json(200, reply);
}

// A username of 3 to 32 letters, digits, "_" or ".".
bool validUsername(std::string_view name) {
  // The length is counted in bytes, and the ASCII test below does not depend on the locale. A name
  // with an accented letter is therefore refused, because no byte of its UTF-8 form counts as
  // alphanumeric.
  if (name.size() < 3 || name.size() > 32) return false;
  for (char c : name) {
    if (!g_ascii_isalnum(c) && c != '_' && c != '.') return false;
  }
  return true;
}

// The members shared by sign-up and registration; an error reply when one is refused.
std::optional<Reply> checkNewAccount(ServerState& state, const json::object& body) {
  // Reads the state but changes nothing, and both callers run it before they use up the code or
  // the invitation. A refused form can thus be corrected and sent again with the same code.
  const std::string username = body::textOr(body, "username");
  if (!validUsername(username)) return Reply::error(400, "invalid_username", "Invalid user name");
  if (state.accountByUsername(username)) return Reply::error(409, "username_taken", "User name taken");
  if (body::textOr(body, "password").size() < 8) return Reply::error(400, "weak_password", "Password too short");
  if (body::textOr(body, "display_name").empty()) return Reply::error(400, "invalid_body", "display_name expected");
  // Here email_code is a boolean that must be true, unlike login, where the member of the same
  // name carries the code as text.
  if (body::flag(body, "email_code") != true) return Reply::error(400, "invalid_body", "email_code expected");
  // A missing version counts as 0. With version 3 in force, none or 2 is refused while 3 or more
  // passes; with version 0 in force nothing has to be accepted.
  const auto terms = body::integer(body, "terms_version");
  if (state.termsVersion() > 0 && terms.value_or(0) < state.termsVersion()) {
    return Reply::error(400, "terms_required", "The terms must be accepted");
  }
  // Reached with a malformed version only when no terms are in force, since otherwise it counted
  // as 0 above and was refused there.
  if (body.contains("terms_version") && !terms) return badBody();
  // The phone may be left out, but once the member is present it must be a non-empty text.
  if (body.contains("handsfree_phone") && body::textOr(body, "handsfree_phone").empty()) return badBody();
  return std::nullopt;
}

// Expects a body that checkNewAccount has accepted and does not check it again. The reference
// returned is the stored account, which registration relies on to change a setting afterwards.
Account& createAccount(ServerState& state, const json::object& body, std::string email) {
  Account account;
  account.email = std::move(email);
  account.username = body::textOr(body, "username");
  account.displayName = body::textOr(body, "display_name");
  account.locale = body::textOr(body, "locale", "fr");
  account.handsfreePhone = body::textOr(body, "handsfree_phone");
  // Keeps two versions apart: the one the user accepted, 0 when none was named, and the one the
  // server requires at this moment.
  account.termsVersion = body::integer(body, "terms_version").value_or(0);
  account.termsRequired = state.termsVersion();
  // A new account is asked for a mailed code at its next password sign-in; registration by
  // invitation switches this off again.
  account.loginEmailCode = true;
  account.e2eeRequired = state.newAccountsE2EE;
  account.setPassword(body::textOr(body, "password"));
  return state.addAccount(std::move(account));
}

}  // namespace

void addAuthRoutes(Router& router) {
  router.add("POST", "/api/auth/login", Access::Public, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    // The member must be present even while the client has no code yet: the first attempt sends it
    // empty, which is what makes the server mail one.
    if (!body || !body->contains("email_code")) return badBody();
    Account* account = state.accountByEmail(body::textOr(*body, "email"));
    // An unknown address and a wrong password get the same reply, so that the answer does not tell
    // which of the two was wrong.
    if (!account || !account->checkPassword(body::textOr(*body, "password"))) {
      return Reply::error(401, "invalid_credentials", "Wrong e-mail or password");
    }
    if (!account->totpSecret.empty()) {
      const auto code = body::text(*body, "totp_code");
      // A missing code and a wrong one are told apart, so that the client knows when to ask for
      // it. Nothing is kept between the attempts: the repeated request carries the e-mail and
      // password again.
      if (!code) return Reply::error(401, "totp_required", "Two-factor code required");
      if (!totpMatches(*account, *code)) return Reply::error(401, "invalid_totp", "Wrong two-factor code");
      account->totpLastUsedAt = nowIso();
    }
    // An account with two-factor sign-in is asked its authenticator code alone, never a mailed
    // code as well.
    if (account->loginEmailCode && account->totpSecret.empty()) {
      const std::string code = body::textOr(*body, "email_code");
      const auto sent = state.auth.loginCodes.find(account->email);
      // An empty code, or any code while none is outstanding, makes a fresh one that replaces the
      // earlier. So a first request with "" gets 403 and a mail, and a second one with the six
      // digits gets the session.
      if (code.empty() || sent == state.auth.loginCodes.end()) {
        const std::string fresh = randomDigits(6);
        state.auth.loginCodes[account->email] = fresh;
        state.auth.send({account->email, "login_code", fresh, account->locale});
        return Reply::error(403, "email_code_required", "A sign-in code was sent by e-mail");
      }
      // A wrong code leaves the mailed one in place, so the user can correct a typing error. The
      // right one is erased below and works for a single sign-in.
      if (code != sent->second) return Reply::error(401, "invalid_email_code", "Wrong sign-in code");
      state.auth.loginCodes.erase(sent);
    }
    return signedIn(state, *account, *body);
  });

  router.add("POST", "/api/auth/passkey/start", Access::Public, [](Request&, ServerState& state) {
    const std::string id = randomId();
    PasskeyChallenge c{std::nullopt, randomBytes(32), false};
    // Encoded before the record is moved into the map, since its bytes can no longer be relied on
    // here after the move.
    const std::string challenge = crypto::base64Encode(crypto::asBytes(c.challenge));
    state.auth.passkeyChallenges[id] = std::move(c);
    return Reply::json(200, json::object{{"rp_id", kRpId}, {"challenge", challenge}, {"challenge_id", id}});
  });

  router.add("POST", "/api/auth/passkey/finish", Access::Public, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    const json::value* answer = body ? body->if_contains("answer") : nullptr;
    // The body is tested before the answer, which is null both when the body is missing and when
    // it has no such member.
    if (!body || answer == nullptr || !answer->is_object()) return badBody();
    const auto challenge = state.auth.passkeyChallenges.find(body::textOr(*body, "challenge_id"));
    // A challenge made for registering a passkey cannot be used to sign in, and gets the same
    // reply as an unknown one.
    if (challenge == state.auth.passkeyChallenges.end() || challenge->second.registration) {
      return Reply::error(400, "invalid_challenge", "Unknown or used challenge");
    }
    // Used up before the credential is looked at, so an unknown passkey costs the challenge as
    // well and the client has to start again.
    state.auth.passkeyChallenges.erase(challenge);
    const std::string credential = body::textOr(answer->get_object(), "credential_id");
    // The request names no account: the credential id leads to the passkey, and the passkey to its
    // user. When that user no longer exists, the break ends in the same 401 as an unknown
    // credential.
    for (auto& [id, passkey] : state.auth.passkeys) {
      if (passkey.credentialId != credential) continue;
      Account* account = state.account(passkey.userId);
      if (!account) break;
      passkey.lastUsedAt = nowIso();
      json::object extra;
      // Passkeys live in two stores: state.auth holds those that sign in, state.keys the key
      // backups sealed for them. A backup is added to the reply only if user and credential both
      // match and it is not empty.
      for (const auto& [keyId, wrap] : state.keys.passkeys) {
        if (wrap.userId != account->id || wrap.credentialId != credential || wrap.backup.empty()) continue;
        extra["passkey_backup"] = wrap.backup;
        if (wrap.identityTag) extra["passkey_identity_tag"] = *wrap.identityTag;
      }
      return signedIn(state, *account, *body, std::move(extra));
    }
    return Reply::error(401, "invalid_passkey", "Unknown passkey");
  });

  router.add("POST", "/api/auth/totp-recovery/start", Access::Public, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    Account* account = state.accountByEmail(body::textOr(*body, "email"));
    // The password is still required here: the recovery key stands in for the second factor, not
    // for the first.
    if (!account || !account->checkPassword(body::textOr(*body, "password"))) {
      return Reply::error(401, "invalid_credentials", "Wrong e-mail or password");
    }
    return sealTotpRecovery(state, *account, true);
  });

  router.add("POST", "/api/auth/totp-recovery/finish", Access::Public, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    // The account comes out of the challenge opened by the recovery key; neither the password nor
    // an authenticator code is asked again in this step.
    Account* account = openTotpRecovery(state, *body, true);
    if (!account) return Reply::error(401, "invalid_recovery_key", "The challenge was not opened");
    return signedIn(state, *account, *body);
  });

  router.add("POST", "/api/auth/signup/start", Access::Public, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    // Tested in this step alone, so someone who already has a code can still verify and finish
    // after sign-up has closed.
    if (!state.signupOpen()) return Reply::error(403, "signup_closed", "Sign-up is closed");
    const std::string email = body::textOr(*body, "email");
    if (email.find('@') == std::string::npos) return Reply::error(400, "invalid_email", "Invalid e-mail");
    // An address that has an account is answered as a new one: its owner gets a sign-in notice
    // in place of the code, and nobody learns which addresses have accounts.
    if (Account* existing = state.accountByEmail(email)) {
      state.auth.send({existing->email, "signup_existing", "", existing->locale});
      return Reply::json(200, json::object{{"ok", true}});
    }
    const std::string code = randomDigits(6);
    // One code per address: asking again replaces the earlier one. The address is the key, so
    // verify and finish must name the same one.
    state.auth.signupCodes[email] = code;
    state.auth.send({email, "signup_code", code, body::textOr(*body, "locale")});
    return Reply::json(200, json::object{{"ok", true}});
  });

  router.add("POST", "/api/auth/signup/verify", Access::Public, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    // Only checks the code and leaves it in place, because signup/finish asks for it once more.
    const auto sent = state.auth.signupCodes.find(body::textOr(*body, "email"));
    if (sent == state.auth.signupCodes.end() || sent->second != body::textOr(*body, "code")) {
      return Reply::error(400, "invalid_code", "Wrong code");
    }
    return Reply::json(200, json::object{{"ok", true}});
  });

  router.add("POST", "/api/auth/signup/finish", Access::Public, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    const std::string email = body::textOr(*body, "email");
    const auto sent = state.auth.signupCodes.find(email);
    if (sent == state.auth.signupCodes.end() || sent->second != body::textOr(*body, "code")) {
      return Reply::error(400, "invalid_code", "Wrong code");
    }
    // The form is checked between finding the code and erasing it: a user name already taken does
    // not cost the user the mailed code.
    if (auto refused = checkNewAccount(state, *body)) return *refused;
    state.auth.signupCodes.erase(sent);
    return signedIn(state, createAccount(state, *body, email), *body);
  });

  router.add("POST", "/api/auth/register", Access::Public, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    const auto invitation = state.auth.invitations.find(body::textOr(*body, "invite_code"));
    if (invitation == state.auth.invitations.end() || invitation->second.used) {
      return Reply::error(404, "invalid_invite", "Unknown or used invitation");
    }
    if (auto refused = checkNewAccount(state, *body)) return *refused;
    // Marked only after the form was accepted, so a refused registration leaves the invitation
    // open.
    invitation->second.used = true;
    // The address is that of the invitation; one sent in the form is not read.
    Account& account = createAccount(state, *body, invitation->second.email);
    // Written to the stored account through the reference: who came by invitation signs in without
    // a mailed code.
    account.loginEmailCode = false;
    return signedIn(state, account, *body);
  });

  router.add("GET", "/api/invitations/{code}", Access::Public, [](Request& request, ServerState& state) {
    const auto invitation = state.auth.invitations.find(request.pathParams.at("code"));
    if (invitation == state.auth.invitations.end() || invitation->second.used) {
      return Reply::error(404, "invalid_invite", "Unknown or used invitation");
    }
    // The inviter's account may be gone by now; the invitation still holds and the name is sent
    // empty.
    const Account* inviter = state.account(invitation->second.inviterId);
    return Reply::json(200, json::object{{"inviter_name", inviter ? inviter->displayName : std::string()},
                                         {"email", invitation->second.email}});
  });

  router.add("POST", "/api/auth/password/forgot", Access::Public, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    // The same answer whether the address is known or not, so that it tells nobody.
    if (Account* account = state.accountByEmail(body::textOr(*body, "email"))) {
      const std::string token = randomId();
      // The token leads to the account id, so the reset step needs no e-mail address.
      state.auth.resetTokens[token] = account->id;
      state.auth.send({account->email, "password_reset", token, account->locale});
    }
    return Reply::json(200, json::object{{"ok", true}});
  });

  router.add("POST", "/api/auth/password/reset", Access::Public, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    const auto token = state.auth.resetTokens.find(body::textOr(*body, "token"));
    // Null for an unknown token and also for one whose account no longer exists; both get the same
    // reply.
    Account* account = token == state.auth.resetTokens.end() ? nullptr : state.account(token->second);
    if (!account) return Reply::error(400, "invalid_reset_code", "Unknown or used reset link");
    const std::string password = body::textOr(*body, "password");
    // Checked before the token is erased, so that the same link can be tried again with a longer
    // password.
    if (password.size() < 8) return Reply::error(400, "too_simple_password", "Password too short");
    state.auth.resetTokens.erase(token);
    account->setPassword(password);
    // Sessions opened before the reset end here. The reply carries no new token: the user signs in
    // with the new password.
    state.revokeTokensOf(account->id);
    // Both stores are cleared together. Without the first the passkeys would still sign in;
    // without the second their key backups would stay behind with no passkey to open them.
    if (body::flag(*body, "remove_passkeys") == true) {
      std::erase_if(state.auth.passkeys, [&](const auto& e) { return e.second.userId == account->id; });
      std::erase_if(state.keys.passkeys, [&](const auto& e) { return e.second.userId == account->id; });
    }
    return Reply::json(200, json::object{{"ok", true}});
  });
}

}  // namespace zunt::testserver
