// Sign-in, sign-up, invited registration and password reset, and `_afterAuth`, which every
// sign-in ends with.
#include <glib.h>

#include "api/models/app_language.h"
#include "api/models/json_read.h"
#include "api/path_segment.h"
#include "crypto/base64.h"
#include "crypto/encode_fields.h"
#include "crypto/hpke.h"
#include "e2ee/e2ee_service.h"
#include "l10n/languages.h"
#include "state/app_state.h"
#include "state/request_text.h"
#include "storage/local_db.h"
#include "storage/token_store.h"

namespace zunt::state {

namespace json = boost::json;

// Each sign-in path here posts its proof (password, passkey answer or nonce opened with the
// recovery key) and moves the reply into `_afterAuth`, which checks it, closes the earlier
// session, empties the local store and starts the new one. Sign-up and registration hand their
// reply to `_startOnboarding` instead. The passkey and recovery-key paths have a second stage that
// waits for `e2eeRefresh` and then tries to open the encryption backup. A failure in that stage is
// logged and does not undo the sign-in, while a failure before it reaches the caller as an
// exception.
engine::Task<void> AppState::login(std::string email, std::string password, std::string emailCode,
                                   std::string totpCode) {
  // The password goes out exactly as typed, since spaces at its ends may belong to it; the address
  // is trimmed.
  json::object body{{"email", trimmed(email)}, {"password", password}};
  // An empty TOTP code is left out of the body, whereas `email_code` is sent even when empty.
  if (!totpCode.empty()) body["totp_code"] = totpCode;
  body["email_code"] = trimmed(emailCode);
  body["device_name"] = kDeviceName;
  body["platform"] = kPlatform;
  json::value reply = co_await api.post("/api/auth/login", std::move(body));
  co_await _afterAuth(std::move(reply));
}

// Two round trips: the first fetches a challenge, the passkey answers it, the second trades the
// answer for a session. The result speaks only of encryption: `needsApproval` still means signed
// in, and a refused sign-in throws.
engine::Task<PasskeySignIn> AppState::loginWithPasskey() {
  const json::value start = co_await api.post("/api/auth/passkey/start");
  const json::object& options = api::json_read::objectValue(start, "passkey/start");
  const std::string rpId = api::json_read::text(options, "rp_id");
  std::vector<std::uint8_t> challenge = api::json_read::bytes(options, "challenge");
  // Handed back as the JSON value it came as, whatever its type; a missing member is sent back as
  // null.
  const json::value challengeId = options.contains("challenge_id") ? options.at("challenge_id") : json::value();

  const platform::PasskeyAssertion assertion = co_await passkeys().get(rpId, std::move(challenge), std::nullopt);
  json::value reply = co_await api.post("/api/auth/passkey/finish", json::object{{"challenge_id", challengeId},
                                                                                  {"answer", assertion.answer.toJson()},
                                                                                  {"device_name", kDeviceName},
                                                                                  {"platform", kPlatform}});
  const json::object* signedIn = reply.if_object();
  const json::value* backup = signedIn ? signedIn->if_contains("passkey_backup") : nullptr;
  const json::value* tag = signedIn ? signedIn->if_contains("passkey_identity_tag") : nullptr;
  // `backup` and `tag` point into `reply`, so their texts are copied out before `reply` is moved
  // into `_afterAuth`; after that move the pointers must not be read.
  const std::optional<std::string> backupText =
      backup && backup->is_string() ? std::optional<std::string>(backup->get_string()) : std::nullopt;
  const std::optional<std::string> tagText =
      tag && tag->is_string() ? std::optional<std::string>(tag->get_string()) : std::nullopt;
  co_await _afterAuth(std::move(reply));
  // The unlock needs both the secret from the passkey and the backup from the server; with either
  // one missing there is nothing to try.
  if (!assertion.prfSecret || !backupText) co_return PasskeySignIn::needsApproval;

  // Signed in either way: a failure to unlock only leaves the device waiting for approval.
  bool unlocked = false;
  std::string failure;
  try {
    // The session's own encryption refresh has to finish first, so that the unlock does not run
    // alongside it.
    co_await e2eeRefresh.wait();
    const auto backupBytes = crypto::base64Decode(*backupText);
    if (!backupBytes) throw std::invalid_argument("passkey_backup : base64 invalide");
    // An absent tag is passed on as no value, but a tag that is present and does not decode stops
    // the unlock instead of passing for absent.
    std::optional<crypto::Bytes> tagBytes;
    if (tagText) {
      tagBytes = crypto::base64Decode(*tagText);
      if (!tagBytes) throw std::invalid_argument("passkey_identity_tag : base64 invalide");
    }
    unlocked = co_await e2ee().unlockWithPasskey(assertion.answer.credentialId, *assertion.prfSecret, *backupBytes,
                                                 tagBytes, kDeviceName, kPlatform);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    g_warning("chiffrement de bout en bout par la clé d'accès : %s", failure.c_str());
    co_return PasskeySignIn::needsApproval;
  }
  if (unlocked && store.reopenPending) store.reopenPending();
  notifyListeners();
  co_return unlocked ? PasskeySignIn::unlocked : PasskeySignIn::needsApproval;
}

// Proves possession of the recovery key without sending it: the key pair derived from the secret
// opens the sealed nonce, and the nonce becomes the answer. The user id and challenge id go into
// the HPKE info, so a box sealed for another user or another challenge does not open.
json::object AppState::_openTotpChallenge(const json::value& start, const std::vector<std::uint8_t>& secret) const {
  try {
    const json::object& challenge = api::json_read::objectValue(start, "totp-recovery/start");
    const std::int64_t userId = api::json_read::integer(challenge, "user_id");
    const std::string challengeId = api::json_read::text(challenge, "challenge_id");
    const std::vector<std::uint8_t> sealed = api::json_read::bytes(challenge, "sealed");
    const crypto::Bytes nonce =
        crypto::hpkeOpen(crypto::deriveKeyPair(secret), crypto::totpRecoveryInfo(userId, challengeId), sealed);
    return json::object{{"challenge_id", challengeId}, {"nonce", crypto::base64Encode(nonce)}};
  } catch (const std::exception&) {
    // Whether the key is wrong or the challenge malformed, the key did not prove anything.
    throw api::ApiException(401, "invalid_recovery_key", "");
  }
}

// The key serves twice: first it answers the challenge, then it opens the encryption backup. Only
// the first use decides whether the user is signed in.
engine::Task<void> AppState::loginWithRecoveryKey(std::string email, std::string password, std::string recoveryKey) {
  const std::vector<std::uint8_t> secret = recoverySecretOf(recoveryKey);
  const json::value start =
      co_await api.post("/api/auth/totp-recovery/start", json::object{{"email", trimmed(email)}, {"password", password}});
  json::object finish = _openTotpChallenge(start, secret);
  finish["device_name"] = kDeviceName;
  finish["platform"] = kPlatform;
  json::value reply = co_await api.post("/api/auth/totp-recovery/finish", std::move(finish));
  co_await _afterAuth(std::move(reply));
  std::string failure;
  try {
    // The key opens the backup for a registered device: the session's encryption refresh
    // registers this one.
    co_await e2eeRefresh.wait();
    // The returned bool is not looked at: a recovery that restores nothing leaves the user signed
    // in and logs no warning.
    co_await recoverE2EE(recoveryKey);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) g_warning("chiffrement de bout en bout après récupération : %s", failure.c_str());
}

engine::Task<bool> AppState::recoverE2EE(std::string recoveryKey) {
  // Taken before the wait, to tell afterwards whether the same session is still open. If it ended
  // meanwhile, the answer is false even when the recovery succeeded, and neither the hook nor the
  // listeners are called.
  const SessionToken session = sessionToken();
  const bool restored = co_await e2ee().recover(std::move(recoveryKey), kDeviceName, kPlatform);
  if (!session.current()) co_return false;
  if (restored && store.reopenPending) store.reopenPending();
  notifyListeners();
  co_return restored;
}

// Not a coroutine: the body, with the current `locale`, is built at the call itself and the task
// of the post is returned as it is.
engine::Task<json::value> AppState::signupStart(std::string email) {
  return api.post("/api/auth/signup/start", json::object{{"email", trimmed(email)}, {"locale", locale}});
}

// A normal return does not prove that the code was checked, because a 404 also ends that way;
// `signupFinish` sends the code again.
engine::Task<void> AppState::signupVerify(std::string email, std::string code) {
  try {
    co_await api.post("/api/auth/signup/verify", json::object{{"email", trimmed(email)}, {"code", trimmed(code)}});
  } catch (const api::ApiException& e) {
    // A server without this check answers 404: nothing to verify there.
    if (e.status != 404) throw;
  }
}

namespace {

// The members after the account's names, shared by sign-up and registration.
void addNewAccountMembers(json::object& body, const std::string& phone, std::int64_t termsVersion,
                          const std::string& password, const std::string& locale) {
  // A boolean here, while `login` sends the typed code as text under the same name.
  body["email_code"] = true;
  // Optional members are left out rather than sent empty: a phone of blanks only adds nothing, nor
  // does a terms version of 0.
  if (const std::string p = trimmed(phone); !p.empty()) body["handsfree_phone"] = p;
  if (termsVersion > 0) body["terms_version"] = termsVersion;
  body["password"] = password;
  body["locale"] = locale;
  body["device_name"] = kDeviceName;
  body["platform"] = kPlatform;
}

}  // namespace

engine::Task<void> AppState::signupFinish(std::string email, std::string code, std::string username,
                                          std::string displayName, std::string password, std::string phone) {
  json::object body{{"email", trimmed(email)},
                    {"code", trimmed(code)},
                    {"username", trimmed(username)},
                    {"display_name", trimmed(displayName)}};
  addNewAccountMembers(body, phone, signupTermsVersion, password, locale);
  json::value reply = co_await api.post("/api/auth/signup/finish", std::move(body));
  // The body already holds its own copy of the password, so the parameter can be moved. The last
  // argument is false here and true in `register_`.
  co_await _startOnboarding(std::move(reply), std::move(password), false);
}

engine::Task<void> AppState::register_(std::string inviteCode, std::string username, std::string displayName,
                                       std::string password, std::string phone) {
  // The names are trimmed, but the invitation code is sent unchanged.
  json::object body{{"invite_code", inviteCode}, {"username", trimmed(username)}, {"display_name", trimmed(displayName)}};
  addNewAccountMembers(body, phone, signupTermsVersion, password, locale);
  json::value reply = co_await api.post("/api/auth/register", std::move(body));
  co_await _startOnboarding(std::move(reply), std::move(password), true);
}

engine::Task<json::value> AppState::checkInvitation(std::string code) {
  // The code comes from a link: only the segment helper may put it into a path.
  co_return co_await api.get("/api/invitations/" + api::pathSegment(code));
}

engine::Task<json::value> AppState::forgotPassword(std::string email) {
  return api.post("/api/auth/password/forgot", json::object{{"email", trimmed(email)}});
}

// Does not sign in: the reply goes back to the caller without passing through `_afterAuth`.
// `remove_passkeys` is sent only when asked for.
engine::Task<json::value> AppState::resetPassword(std::string token, std::string password, bool removePasskeys) {
  json::object body{{"token", token}, {"password", password}};
  if (removePasskeys) body["remove_passkeys"] = true;
  return api.post("/api/auth/password/reset", std::move(body));
}

// The order carries the meaning: check the reply, end the old session, wipe, then set token,
// account and language, and start the session last, when all of these are in place.
engine::Task<void> AppState::_afterAuth(json::value reply) {
  // Read whole before anything changes: a reply that does not read leaves the state as it was.
  const json::object& signedIn = api::json_read::objectValue(reply, "sign-in");
  std::string token = api::json_read::text(signedIn, "token");
  // A token that is present but empty counts as a malformed reply, and is refused while the state
  // is still untouched.
  if (token.empty()) throw api::ModelFormatError("sign-in", "token", "jeton vide");
  api::Me account = api::json_read::inMember("user", [&] {
    return api::Me::fromJson(api::json_read::requiredObject(signedIn, "user"));
  });

  // Nothing of an earlier session may be saved into the store wiped below, and no continuation
  // of it applies anything to the account signing in.
  _advanceSession();
  // Taken after the advance, so it stands for the new session; one taken before would already be
  // stale at the check further down.
  const SessionToken session = sessionToken();
  stopRealtime();
  co_await _ensureLocalStore();
  co_await _wipeLocal();
  // Goes back to zero with the wiped store, since a position kept from the earlier session would
  // not match an empty one.
  _cursor = 0;
  api.token = token;
  co_await storage::TokenStore::write(prefs, services_.secure, token);
  // Set only once the token is written: if that write throws, the new account is not installed.
  me = std::move(account);
  if (store.applyCacheMax) store.applyCacheMax();
  // The account's language replaces the one set on this device, after being mapped to a language
  // the application supports.
  const std::string language = l10n::supportedLang(std::optional<std::string_view>(me->locale));
  setLocaleField(language);
  co_await prefs.setString("locale", language);

  std::string syncFailure;
  try {
    co_await _startSession();
  } catch (const std::exception& e) {
    syncFailure = e.what();
  }
  // Signed out again while the session started: its end has stopped everything already.
  if (!session.current()) co_return;
  if (!syncFailure.empty()) {
    // Signed in all the same: the session goes on as after an offline start, the socket retries,
    // and what the start left undone (above all the encryption refresh that registers this
    // device) runs on its first "ready".
    g_warning("synchronisation : %s", syncFailure.c_str());
    // Both flags are set before the socket starts, so that its first "ready" already finds them.
    startedOffline = true;
    sessionStartPending_ = true;
    _startRealtime();
  }
  // Reached after a complete start and after a failed one alike, but not when the session has
  // ended meanwhile.
  if (store.scheduleAutoFill) store.scheduleAutoFill();
  notifyListeners();
}

}  // namespace zunt::state
