// The operations of the account pages: e-mail, password, two-factor sign-in, passkeys, sessions,
// encryption devices, profile, photo, privacy, export, deletion, the contact form and reports.
#include <glib.h>

#include <boost/json/serialize.hpp>
#include <ctime>

#include "api/models/json_read.h"
#include "crypto/base64.h"
#include "crypto/primitives.h"
#include "e2ee/e2ee_service.h"
#include "engine/worker.h"
#include "media/image_metadata.h"
#include "media/mime_for.h"
#include "platform/save_dialog.h"
#include "state/app_state.h"
#include "state/picture_file.h"
#include "state/pretty_json.h"
#include "state/request_text.h"

namespace zunt::state {

namespace json = boost::json;
using Bytes = std::vector<std::uint8_t>;

// The new address is trimmed but the password goes as typed, since blanks can belong to it. The
// server's reply is handed to the caller unread.
engine::Task<json::value> AppState::emailChangeStart(std::string password, std::string newEmail,
                                                     std::string totpCode) {
  json::object body{{"password", password}};
  // A code of blanks only counts as no code: the field is then left out rather than sent empty.
  if (const std::string code = trimmed(totpCode); !code.empty()) body["totp_code"] = code;
  body["new_email"] = trimmed(newEmail);
  body["locale"] = locale;
  co_return co_await api.post("/api/me/email/start", std::move(body));
}

// Second step after emailChangeStart. The address is sent again with the code and trimmed the same
// way, so that both requests carry the same text.
engine::Task<void> AppState::emailChangeVerify(std::string newEmail, std::string code) {
  const SessionToken session = sessionToken();
  const json::value reply =
      co_await api.post("/api/me/email/verify", json::object{{"new_email", trimmed(newEmail)}, {"code", trimmed(code)}});
  // The account may have changed while the request was under way; storing this reply would then
  // put the old account's data in the place of the new one's.
  if (!session.current()) co_return;
  me = api::Me::fromJson(reply);
  notifyListeners();
}

// Not a coroutine: the request's own task is returned, and both passwords go untrimmed.
engine::Task<json::value> AppState::changePassword(std::string current, std::string fresh) {
  return api.post("/api/me/password", json::object{{"current_password", current}, {"new_password", fresh}});
}

engine::Task<json::value> AppState::totpSetup() { return api.post("/api/me/totp/setup"); }

// The reply is not used; the account is read again through refreshMe instead. A request that
// throws skips that reading, so the held account stays as it was.
engine::Task<void> AppState::totpEnable(std::string code) {
  const SessionToken session = sessionToken();
  co_await api.post("/api/me/totp/enable", json::object{{"code", code}});
  if (session.current()) co_await refreshMe();
}

engine::Task<void> AppState::totpDisable(std::string password, std::string code) {
  const SessionToken session = sessionToken();
  co_await api.post("/api/me/totp/disable", json::object{{"password", password}, {"code", code}});
  if (session.current()) co_await refreshMe();
}

// Turns two-factor sign-in off without a code, in two requests: the first, with the password,
// brings a challenge, and the second sends what _openTotpChallenge makes of it with the recovery
// secret. The secret is worked out first, so a key that makes recoverySecretOf throw stops
// everything before a request is sent.
engine::Task<void> AppState::totpDisableWithRecoveryKey(std::string password, std::string recoveryKey) {
  const Bytes secret = recoverySecretOf(recoveryKey);
  const SessionToken session = sessionToken();
  const json::value start = co_await api.post("/api/me/totp/recovery/start", json::object{{"password", password}});
  // The second step speaks in the account's name: not in another's.
  session.check();
  co_await api.post("/api/me/totp/recovery/finish", _openTotpChallenge(start, secret));
  if (session.current()) co_await refreshMe();
}

// Registers a passkey in three stages: the server gives the creation options, the platform creates
// the credential, and the server receives the result. When a PRF secret was obtained and
// encryption is ready, the last request also carries the wrap made with that secret; otherwise the
// passkey is registered without it.
engine::Task<std::vector<api::PasskeyInfo>> AppState::addPasskey(std::string password, std::string name,
                                                                 std::optional<std::string> totpCode) {
  json::object body{{"password", password}};
  if (totpCode) {
    if (const std::string code = trimmed(*totpCode); !code.empty()) body["totp_code"] = code;
  }
  const SessionToken session = sessionToken();
  const json::value start = co_await api.post("/api/me/passkeys/start", std::move(body));
  const json::object& options = api::json_read::objectValue(start, "passkeys/start");
  // Kept as the JSON value it came as, whatever its type, to be returned unchanged in the
  // finishing request; null when the options have none.
  const json::value challengeId = options.contains("challenge_id") ? options.at("challenge_id") : json::value();
  platform::PasskeyCredential created = co_await passkeys().create(options);

  // Read once, after the creation dialog, so that the extra assertion and the wrap below rest on
  // the same answer.
  const bool e2eeReady = e2ee().status == e2ee::E2EEStatus::ready;
  std::optional<Bytes> secret = created.prfSecret;
  if (!secret && created.prfSupported && e2eeReady) {
    // Some authenticators give the PRF secret only to an assertion: ask for one at once.
    std::string refused;
    // Only a PasskeyException is absorbed: the secret stays empty and registration goes on without
    // a wrap. Any other exception ends the whole addition before the finishing request.
    try {
      // The challenge is random bytes made here because this assertion is never sent to the
      // server; only its PRF secret is used. Naming the new credential's id keeps the request to
      // the key just created.
      const platform::PasskeyAssertion assertion = co_await passkeys().get(
          api::json_read::text(options, "rp_id"), crypto::randomBytes(32), created.credentialId);
      secret = assertion.prfSecret;
    } catch (const platform::PasskeyException& e) {
      refused = e.what();
    }
    if (!refused.empty()) g_warning("clé d'accès sans secret : %s", refused.c_str());
  }

  const std::string given = trimmed(name);
  // Binary parts travel as base64 text, and a name that is blank after trimming is replaced by the
  // device name.
  json::object finish{{"challenge_id", challengeId},
                      {"client_data", crypto::base64Encode(created.clientData)},
                      {"attestation", crypto::base64Encode(created.attestation)},
                      {"name", given.empty() ? std::string(kDeviceName) : given},
                      {"platform", kPlatform}};
  if (secret && e2eeReady) {
    const json::object wrap = co_await e2ee().passkeyWrap(created.credentialId, *secret);
    // The wrap's entries are merged at the top level of the request, where an entry with the same
    // key as a field set above would replace it.
    for (const auto& entry : wrap) finish[entry.key()] = entry.value();
  }
  // The platform's dialog may have stayed open across a sign-out: the key is the old account's.
  session.check();
  json::value reply = co_await api.post("/api/me/passkeys/finish", std::move(finish));
  co_return co_await _passkeyList(std::move(reply), session);
}

// Shared ending of adding, listing, removing and renaming: each of those replies is the list of
// passkeys. The count is stored only after every row has been read, so a malformed reply throws
// and leaves the former count in place.
engine::Task<std::vector<api::PasskeyInfo>> AppState::_passkeyList(json::value reply, SessionToken session) {
  const json::array* rows = reply.if_array();
  if (!rows) throw api::ModelFormatError("PasskeyInfo", "", "liste attendue");
  std::vector<api::PasskeyInfo> list;
  for (const json::value& row : *rows) list.push_back(api::PasskeyInfo::fromJson(row));
  // The count of an account that left is nobody's.
  if (!session.current()) co_return list;
  // The count is kept with the id of the account it belongs to: three rows for account 7 give the
  // pair (7, 3). Without a loaded account the id is empty.
  passkeyCount = std::pair{me ? std::optional<std::int64_t>(me->id) : std::nullopt, list.size()};
  notifyListeners();
  co_return list;
}

engine::Task<std::vector<api::PasskeyInfo>> AppState::listPasskeys() {
  const SessionToken session = sessionToken();
  json::value reply = co_await api.get("/api/me/passkeys");
  co_return co_await _passkeyList(std::move(reply), session);
}

// The deletion's reply is itself read as the list, so no second request is needed to bring the
// count up to date.
engine::Task<std::vector<api::PasskeyInfo>> AppState::removePasskey(std::int64_t id) {
  const SessionToken session = sessionToken();
  json::value reply = co_await api.del("/api/me/passkeys/" + std::to_string(id));
  co_return co_await _passkeyList(std::move(reply), session);
}

engine::Task<std::vector<api::PasskeyInfo>> AppState::renamePasskey(std::int64_t id, std::string name) {
  const SessionToken session = sessionToken();
  json::value reply = co_await api.patch("/api/me/passkeys/" + std::to_string(id), json::object{{"name", trimmed(name)}});
  co_return co_await _passkeyList(std::move(reply), session);
}

// The returned list is dropped: what matters is that _passkeyList stores the count on the way.
// Nothing is requested when passkeys are not offered.
engine::Task<void> AppState::loadPasskeyCount() {
  if (!passkeysOffered) co_return;
  try {
    co_await listPasskeys();
  } catch (const std::exception&) {
    // The page shows no count until the next read.
  }
}

// Nothing of the reply is kept in the state, so no session token is needed here. One row that
// cannot be read fails the whole list.
engine::Task<std::vector<api::SessionInfo>> AppState::listSessions() {
  const json::value reply = co_await api.get("/api/me/sessions");
  const json::array* rows = reply.if_array();
  if (!rows) throw api::ModelFormatError("SessionInfo", "", "liste attendue");
  std::vector<api::SessionInfo> sessions;
  for (const json::value& row : *rows) sessions.push_back(api::SessionInfo::fromJson(row));
  co_return sessions;
}

engine::Task<json::value> AppState::revokeSession(std::int64_t id) {
  return api.del("/api/me/sessions/" + std::to_string(id));
}

// Uses the collection's path without an id, unlike revokeSession. The number is read leniently: a
// missing or non-integer "ended" gives 0, so 0 does not prove that no session was closed.
engine::Task<std::int64_t> AppState::revokeOtherSessions() {
  const json::value reply = co_await api.del("/api/me/sessions");
  const json::object* o = reply.if_object();
  const json::value* ended = o ? o->if_contains("ended") : nullptr;
  co_return ended && ended->is_int64() ? ended->get_int64() : 0;
}

// The encryption state is refreshed whether or not the approval succeeded. C++ forbids co_await
// inside a catch block, so the exception is held, the refresh runs after the block, and the
// failure is then thrown again for the caller.
engine::Task<void> AppState::approveDevice(e2ee::E2EEDevice device, std::string pairCode) {
  std::exception_ptr failure;
  try {
    co_await e2ee().approve(std::move(device), std::move(pairCode));
  } catch (...) {
    failure = std::current_exception();
  }
  co_await refreshE2EE();
  if (failure) std::rethrow_exception(failure);
}

// Same order as approveDevice: hold the failure, refresh, rethrow. A 404 counts as success because
// the device is already gone, while a 403, for example, still reaches the caller after the
// refresh.
engine::Task<void> AppState::revokeDevice(e2ee::E2EEDevice device) {
  std::exception_ptr failure;
  try {
    co_await e2ee().revoke(std::move(device));
  } catch (const api::ApiException& e) {
    // Revoked elsewhere already.
    if (e.status != 404) failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  co_await refreshE2EE();
  if (failure) std::rethrow_exception(failure);
}

// Listeners are told only after activation has succeeded; an exception passes straight to the
// caller. The text that activate returns is handed on unchanged.
engine::Task<std::string> AppState::activateE2EE(bool reset, std::optional<std::string> resetChallenge,
                                                 std::optional<std::string> resetCode) {
  std::string text =
      co_await e2ee().activate(kDeviceName, kPlatform, reset, std::move(resetChallenge), std::move(resetCode));
  notifyListeners();
  co_return text;
}

// Only the fields that are set go into the request. A set but blank text is still sent, as an
// empty string, which differs from leaving the field out: a status of " busy " alone sends just
// "status" with "busy".
engine::Task<void> AppState::updateProfile(ProfileChange change) {
  json::object body;
  if (change.displayName) body["display_name"] = trimmed(*change.displayName);
  if (change.status) body["status"] = trimmed(*change.status);
  if (change.handsfreePhone) body["handsfree_phone"] = trimmed(*change.handsfreePhone);
  if (change.handsfreeHidden) body["handsfree_hidden"] = *change.handsfreeHidden;
  if (change.hideBadge) body["hide_badge"] = *change.hideBadge;
  const SessionToken session = sessionToken();
  const json::value reply = co_await api.patch("/api/me", std::move(body));
  if (!session.current()) co_return;
  me = api::Me::fromJson(reply);
  // The hook may be unset. It runs once the new account data is in place and before listeners hear
  // of the change.
  if (store.applyCacheMax) store.applyCacheMax();
  notifyListeners();
}

// The token is taken before the file is read, as both the reading and the upload can outlast the
// session. A change before the upload stops it; a change during it only discards the reply.
engine::Task<void> AppState::uploadAvatar(std::filesystem::path path) {
  const SessionToken session = sessionToken();
  PictureFile picture = co_await readStrippedPicture(std::move(path));
  const std::string mime = picture.mime;
  Bytes stripped = std::move(picture.bytes);
  // Chosen by the account that was signed in when the file was picked.
  session.check();
  // The bytes are passed without being moved, since they are needed again below for the picture
  // store.
  const json::value reply = co_await api.putBytes("/api/me/avatar", mime, stripped);
  if (!session.current()) co_return;
  me = api::Me::fromJson(reply);
  // Must follow the assignment of me: the picture is filed under the version the reply brought,
  // and earlier it would go under the previous one.
  avatarPictures().put(me->id, me->avatarVersion, std::move(stripped));
  notifyListeners();
}

engine::Task<void> AppState::deleteAvatar() {
  const SessionToken session = sessionToken();
  const json::value reply = co_await api.del("/api/me/avatar");
  if (!session.current()) co_return;
  me = api::Me::fromJson(reply);
  notifyListeners();
}

engine::Task<void> AppState::setPrivacy(json::object choices) {
  const SessionToken session = sessionToken();
  const json::value reply = co_await api.put("/api/me/privacy", std::move(choices));
  // The reply is the whole map; anything else leaves the held choices as they were.
  const json::object* map = reply.if_object();
  // Tested before the session, so an unreadable reply is reported as an error even with status 200
  // and even if the account has left.
  if (map == nullptr) throw api::ApiException(200, "invalid_reply", "confidentialité : réponse illisible");
  if (!session.current()) co_return;
  privacy.emplace(*map);
  notifyListeners();
}

// Uses the local calendar day, not UTC, so near midnight the name matches the user's own date. The
// ten characters of the day and the closing null fit the buffer. Without a loaded account,
// "export" stands in for the username.
std::string AppState::exportFileName(engine::WallTime now) const {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  return "Parlivox - " + (me ? me->username : std::string("export")) + " - " + day + ".json";
}

engine::Task<void> AppState::exportMyData() {
  const SessionToken session = sessionToken();
  const json::value reply = co_await api.get("/api/me/export");
  // An account that left: its data is offered to nobody, least of all the next account.
  if (!session.current()) co_return;
  // The name is built after the session check, so the username in it is that of the account whose
  // data was fetched.
  co_await saveTextFile(exportFileName(clock_.now()), prettyJson(reply) + "\n");
}

engine::Task<bool> AppState::saveTextFile(std::string fileName, std::string text) {
  if (services_.saveDialog == nullptr) throw std::logic_error("aucune fenêtre d'enregistrement");
  platform::SaveDialog* dialog = services_.saveDialog;
  // The bytes and the file name are locals of this coroutine, which stays suspended until the
  // dialog's task ends; that keeps the lambda's references valid. The lambda moves both away, so
  // it can be run only once.
  Bytes bytes(text.begin(), text.end());
  // The window hides behind the dialog: that is no departure for the app lock.
  co_return co_await activity_.run<bool>(
      [dialog, &fileName, &bytes] { return dialog->save(std::move(fileName), std::move(bytes)); });
}

// Returns when the deletion falls due, or none if the reply has no such text or it does not parse
// as a time. The held account is not touched here, nor is anyone signed out.
engine::Task<std::optional<engine::WallTime>> AppState::deleteAccount(std::string password) {
  const json::value reply = co_await api.post("/api/me/delete", json::object{{"password", password}});
  const json::object* o = reply.if_object();
  const json::value* due = o ? o->if_contains("deletion_due_at") : nullptr;
  if (!due || !due->is_string()) co_return std::nullopt;
  const auto when = api::parseIsoTime(due->get_string());
  if (!when) co_return std::nullopt;
  co_return std::chrono::time_point_cast<engine::WallTime::duration>(*when);
}

// Returns the reference to show for the message: "ref" if present and not null, else "id", else an
// empty string. An empty result therefore means a reply without a reference, not a failed request.
engine::Task<std::string> AppState::contactTeam(std::string subject, std::string message) {
  const json::value reply =
      co_await api.post("/api/support", json::object{{"subject", subject}, {"message", message}});
  const json::object* o = reply.if_object();
  for (const char* key : {"ref", "id"}) {
    const json::value* v = o ? o->if_contains(key) : nullptr;
    if (v && !v->is_null()) co_return api::json_read::textForm(*v);
  }
  co_return std::string();
}

// A coroutine only so that the reply can be dropped; exceptions from the request still reach the
// caller.
engine::Task<void> AppState::sendReport(json::object report) { co_await api.post("/api/reports", std::move(report)); }

}  // namespace zunt::state
