// The account pages of the signed-in user. Each checks what the real server checks: the password
// before an e-mail change, a two-factor change or a new passkey, the codes it mailed, the
// challenge of a passkey registration, the owner of a passkey or session, picture types and sizes.
#include <glib.h>

#include <boost/json/array.hpp>
#include <ctime>

#include "crypto/base64.h"
#include "testserver/body.h"
#include "testserver/legal_texts.h"
#include "testserver/router.h"
#include "testserver/server_state.h"
#include "testserver/totp_recovery.h"

namespace zunt::testserver {
namespace {

namespace json = boost::json;

// 10 << 20 is 10,485,760 bytes; a picture of exactly that size is still accepted.
constexpr std::size_t kMaxAvatarBytes = 10 << 20;

// Also the answer when the JSON parses but a needed field is empty, such as a passkey name or a
// support message.
Reply badBody() { return Reply::error(400, "invalid_body", "A JSON object expected"); }
Reply wrongPassword() { return Reply::error(403, "invalid_password", "Wrong password"); }

// Passkeys an account may hold.
constexpr std::size_t kMaxPasskeys = 10;
Reply tooManyPasskeys() { return Reply::error(400, "too_many_passkeys", "At most 10 passkeys"); }

// Accepts the code of the previous, the current and the next 30-second period, so a clock slightly
// off or a slow typist still gets through. At second 1000 the period is 33; 970 falls in period 32
// and 1030 in 34.
bool totpMatches(const std::string& secret, std::string_view code) {
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  for (std::int64_t step : {-30, 0, 30}) {
    if (totpCode(secret, now + step) == code) return true;
  }
  return false;
}

// The scheme and its space are 7 characters, so "Bearer abc" gives "abc". A missing header or
// another scheme gives an empty string. The session routes use the result to recognise the
// caller's own session.
std::string tokenOf(const Request& request) {
  const auto auth = request.header("Authorization");
  return auth && auth->starts_with("Bearer ") ? auth->substr(7) : std::string();
}

// Filters the passkeys of all accounts down to one user. The finish, rename and delete routes
// answer with this same list, so a client can replace what it shows after a change.
json::array passkeyList(const ServerState& state, std::int64_t userId) {
  json::array out;
  for (const auto& [id, p] : state.auth.passkeys) {
    if (p.userId == userId) out.push_back(p.toJson());
  }
  return out;
}

// Null stands for an unreadable id, an unknown one and a passkey of another account, and the
// callers turn all three into the same 404. The pointer leads into the map itself: writes through
// it are stored at once, and it dangles once the entry is erased.
AccountPasskey* ownPasskey(ServerState& state, const Request& request) {
  const auto id = request.intParam("id");
  const auto it = id ? state.auth.passkeys.find(*id) : state.auth.passkeys.end();
  return it == state.auth.passkeys.end() || it->second.userId != request.account->id ? nullptr : &it->second;
}

void addEmailAndPassword(Router& router) {
  router.add("POST", "/api/me/email/start", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    Account& me = *request.account;
    // The password comes first, so a wrong one answers 403 whatever the two-factor state is.
    if (!me.checkPassword(body::textOr(*body, "password"))) return wrongPassword();
    // An empty totpSecret means two-factor is off. When it is on, a missing code and a wrong one
    // both answer 401 but under different error names, so a client can tell when to ask and when
    // to report a mistake.
    if (!me.totpSecret.empty()) {
      const auto code = body::text(*body, "totp_code");
      if (!code) return Reply::error(401, "totp_required", "Two-factor code required");
      if (!totpMatches(me.totpSecret, *code)) return Reply::error(401, "invalid_totp", "Wrong two-factor code");
    }
    const std::string email = body::textOr(*body, "new_email");
    if (email.find('@') == std::string::npos) return Reply::error(400, "invalid_email", "Invalid e-mail");
    const Account* holder = state.accountByEmail(email);
    // accountByEmail gives a pointer to the holding account, so comparing addresses of objects is
    // enough to spot the user's own e-mail.
    if (holder == &me) return Reply::error(400, "same_email", "This is already the account's address");
    const std::string code = randomDigits(6);
    // One pending change per account: starting again replaces both address and code, and the
    // earlier code stops working.
    state.auth.emailChanges[me.id] = {email, code};
    // An address that another account holds answers as any other, so that nobody learns which
    // addresses have accounts; it gets no code, and the change cannot complete.
    if (holder == nullptr) state.auth.send({email, "email_change", code, body::textOr(*body, "locale")});
    return Reply::json(200, json::object{{"ok", true}});
  });

  router.add("POST", "/api/me/email/verify", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    const auto pending = state.auth.emailChanges.find(request.account->id);
    // The address must be the one the code was made for, not just the code. A mismatch leaves the
    // pending entry in place, so a mistyped code can be entered again.
    if (pending == state.auth.emailChanges.end() || pending->second.first != body::textOr(*body, "new_email") ||
        pending->second.second != body::textOr(*body, "code")) {
      return Reply::error(400, "invalid_code", "Wrong code");
    }
    // Looked up again because another account may have taken the address since the start. The
    // pending change is then dropped, and the user has to start over.
    if (const Account* holder = state.accountByEmail(pending->second.first); holder && holder != request.account) {
      state.auth.emailChanges.erase(pending);
      return Reply::error(409, "email_taken", "E-mail already used");
    }
    // Copy before the erase below, which destroys the string that pending refers to.
    request.account->email = pending->second.first;
    state.auth.emailChanges.erase(pending);
    return Reply::json(200, request.account->toJson());
  });

  router.add("POST", "/api/me/password", Access::SignedIn, [](Request& request, ServerState&) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    // The current password is checked before the new one is looked at, so the length error is
    // reached only by someone who knows it.
    if (!request.account->checkPassword(body::textOr(*body, "current_password"))) return wrongPassword();
    const std::string fresh = body::textOr(*body, "new_password");
    if (fresh.size() < 8) return Reply::error(400, "weak_password", "Password too short");
    request.account->setPassword(fresh);
    return Reply::json(200, json::object{{"ok", true}});
  });
}

void addTwoFactor(Router& router) {
  // The secret waits in totpPending and the account stays as it is until the enable route has seen
  // a matching code. A second set-up replaces the first, so codes from the earlier secret no
  // longer count. The raw 20 bytes are stored; base32 turns them into 32 characters for the
  // authenticator app.
  router.add("POST", "/api/me/totp/setup", Access::SignedIn, [](Request& request, ServerState& state) {
    const std::string secret = randomBytes(20);
    state.auth.totpPending[request.account->id] = secret;
    const std::string text = base32(secret);
    return Reply::json(200, json::object{{"secret", text},
                                         {"uri", "otpauth://totp/Parlivox:" + request.account->username +
                                                     "?secret=" + text + "&issuer=Parlivox"}});
  });

  router.add("POST", "/api/me/totp/enable", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    const auto pending = state.auth.totpPending.find(request.account->id);
    if (pending == state.auth.totpPending.end()) return Reply::error(400, "totp_not_started", "No set-up running");
    // A wrong code keeps the pending secret, so the user can try the next code without scanning
    // again.
    if (!totpMatches(pending->second, body::textOr(*body, "code"))) {
      return Reply::error(400, "invalid_totp", "Wrong two-factor code");
    }
    // From here on two-factor is in force, since the other routes test totpSecret for being
    // non-empty. The copy has to precede the erase of the pending entry.
    request.account->totpSecret = pending->second;
    request.account->totpEnabledAt = nowIso();
    request.account->totpLastUsedAt.reset();
    state.auth.totpPending.erase(pending);
    return Reply::json(200, json::object{{"ok", true}});
  });

  router.add("POST", "/api/me/totp/disable", Access::SignedIn, [](Request& request, ServerState&) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    Account& me = *request.account;
    if (!me.checkPassword(body::textOr(*body, "password"))) return wrongPassword();
    // Asks for a current code as well as the password. An account without two-factor gets the same
    // answer as a wrong code.
    if (me.totpSecret.empty() || !totpMatches(me.totpSecret, body::textOr(*body, "code"))) {
      return Reply::error(400, "invalid_totp", "Wrong two-factor code");
    }
    // Clearing the secret is what switches two-factor off; the two dates go with it so that no
    // trace of the old set-up shows.
    me.totpSecret.clear();
    me.totpEnabledAt.reset();
    me.totpLastUsedAt.reset();
    return Reply::json(200, json::object{{"ok", true}});
  });

  router.add("POST", "/api/me/totp/recovery/start", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    if (!request.account->checkPassword(body::textOr(*body, "password"))) return wrongPassword();
    return sealTotpRecovery(state, *request.account, false);
  });

  router.add("POST", "/api/me/totp/recovery/finish", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    Account* account = openTotpRecovery(state, *body, false);
    // Comparing with the signed-in account covers two cases at once: no account came back, or the
    // challenge belonged to someone else.
    if (account != request.account) return Reply::error(401, "invalid_recovery_key", "The challenge was not opened");
    return Reply::json(200, json::object{{"ok", true}});
  });
}

void addPasskeys(Router& router) {
  router.add("GET", "/api/me/passkeys", Access::SignedIn, [](Request& request, ServerState& state) {
    return Reply::json(200, passkeyList(state, request.account->id));
  });

  router.add("POST", "/api/me/passkeys/start", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    Account& me = *request.account;
    if (!me.checkPassword(body::textOr(*body, "password"))) return wrongPassword();
    if (!me.totpSecret.empty() && !totpMatches(me.totpSecret, body::textOr(*body, "totp_code"))) {
      return Reply::error(401, "totp_required", "Two-factor code required");
    }
    // Serves twice: its size is the number of passkeys held, and the client gets it so that an
    // authenticator already registered can be passed over.
    json::array exclude;
    for (const auto& [passkeyId, p] : state.auth.passkeys) {
      if (p.userId == me.id) exclude.push_back(json::value(p.credentialId));
    }
    if (exclude.size() >= kMaxPasskeys) return tooManyPasskeys();
    const std::string id = randomId();
    PasskeyChallenge c{me.id, randomBytes(32), true};
    // Encode before the move below, which may leave c.challenge empty.
    const std::string challenge = crypto::base64Encode(crypto::asBytes(c.challenge));
    state.auth.passkeyChallenges[id] = std::move(c);
    // The user handle: the account id as 8 bytes, most significant first.
    crypto::Bytes handle(8);
    // Byte i, counted from the lowest, goes to place 7 - i. For id 258, i = 0 writes 2 to
    // handle[7], i = 1 writes 1 to handle[6], and the rest stay 0. The cast to unsigned keeps the
    // shift free of sign bits, and the narrowing cast keeps the low 8 bits.
    for (int i = 0; i < 8; ++i) handle[7 - i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(me.id) >> (8 * i));
    return Reply::json(200, json::object{{"challenge_id", id},
                                         {"challenge", challenge},
                                         {"rp_id", "parlivox.test"},
                                         {"user_handle", crypto::base64Encode(handle)},
                                         {"user_name", me.email},
                                         {"user_display_name", me.displayName},
                                         {"algorithms", json::array{-7, -257}},
                                         {"exclude", std::move(exclude)}});
  });

  router.add("POST", "/api/me/passkeys/finish", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    const auto challenge = state.auth.passkeyChallenges.find(body::textOr(*body, "challenge_id"));
    // The registration flag keeps challenges made for another purpose out, and the user id keeps
    // out those of other accounts. The end test must come first, as the others read the entry.
    if (challenge == state.auth.passkeyChallenges.end() || !challenge->second.registration ||
        challenge->second.userId != request.account->id) {
      return Reply::error(400, "invalid_challenge", "Unknown or used challenge");
    }
    // Erased before the remaining checks, so a challenge serves one attempt: if the name or the
    // data is then refused, the client has to start again.
    state.auth.passkeyChallenges.erase(challenge);
    // Counted again because several registrations can be open at once. With 9 passkeys held, two
    // starts both pass; the first finish makes 10 and the second is stopped here.
    if (passkeyList(state, request.account->id).size() >= kMaxPasskeys) return tooManyPasskeys();
    const std::string name = body::textOr(*body, "name");
    const auto clientData = crypto::base64Decode(body::textOr(*body, "client_data"));
    const auto attestation = crypto::base64Decode(body::textOr(*body, "attestation"));
    // Text that does not decode and text that decodes to nothing are refused alike, so the
    // attestation has at least one byte below.
    if (name.empty() || !clientData || clientData->empty() || !attestation || attestation->empty()) return badBody();
    // The credential id stands in the attestation; without an authenticator it is the attestation's
    // first 16 bytes or fewer.
    const std::size_t idLength = std::min<std::size_t>(attestation->size(), 16);
    const std::string credential =
        crypto::base64Encode(crypto::ByteView(attestation->data(), idLength));
    // The number comes from a running counter, not from the map's size, so deleting a passkey does
    // not make a later one reuse its id.
    AccountPasskey p{state.auth.nextPasskeyId++, request.account->id, credential, name,
                     body::textOr(*body, "platform"), nowIso(), std::nullopt, body->contains("wrap_pub")};
    // A passkey that unlocks is also entered in state.keys under the same credential text. The
    // delete route finds that entry again by user and credential, so both sides must keep the same
    // encoding.
    if (p.unlocks) state.keys.addPasskey(request.account->id, credential, *body);
    // std::move is only a cast here: p.id is read for the key before the assignment moves the
    // record.
    state.auth.passkeys[p.id] = std::move(p);
    return Reply::json(200, passkeyList(state, request.account->id));
  });

  router.add("DELETE", "/api/me/passkeys/{id}", Access::SignedIn, [](Request& request, ServerState& state) {
    AccountPasskey* p = ownPasskey(state, request);
    if (!p) return Reply::error(404, "not_found", "No such passkey");
    // Copied because the erase on the next line destroys the record p points to, and the
    // credential is still needed to find the matching key entry.
    const std::string credential = p->credentialId;
    state.auth.passkeys.erase(p->id);
    // Both conditions count: entries of other accounts stay, and so do this account's other
    // passkeys.
    std::erase_if(state.keys.passkeys, [&](const auto& e) {
      return e.second.userId == request.account->id && e.second.credentialId == credential;
    });
    return Reply::json(200, passkeyList(state, request.account->id));
  });

  router.add("PATCH", "/api/me/passkeys/{id}", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    AccountPasskey* p = ownPasskey(state, request);
    // Ownership is tested before the body, so an unknown passkey answers 404 even when the name is
    // missing too.
    if (!p) return Reply::error(404, "not_found", "No such passkey");
    const std::string name = body ? body::textOr(*body, "name") : std::string();
    if (name.empty()) return badBody();
    p->name = name;
    return Reply::json(200, passkeyList(state, request.account->id));
  });
}

void addSessions(Router& router) {
  router.add("GET", "/api/me/sessions", Access::SignedIn, [](Request& request, ServerState& state) {
    const std::string mine = tokenOf(request);
    json::array out;
    // The map leads from token to account, so the user's sessions are found by going through all
    // of them. The answer carries the record's id and not the token; the client names that id to
    // end a session.
    for (const auto& [token, accountId] : state.tokens) {
      if (accountId != request.account->id) continue;
      const SessionRecord& r = state.auth.session(token);
      out.push_back(json::object{{"id", r.id},
                                 {"device_name", r.deviceName},
                                 {"platform", r.platform},
                                 {"created_at", r.createdAt},
                                 {"last_used_at", r.createdAt},
                                 {"current", token == mine}});
    }
    return Reply::json(200, out);
  });

  router.add("DELETE", "/api/me/sessions/{id}", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto id = request.intParam("id");
    for (const auto& [token, accountId] : state.tokens) {
      // An id that did not parse skips each entry and ends in the 404 below; testing !id first
      // also keeps *id from being read when empty. A session of another account is passed over in
      // the same way.
      if (accountId != request.account->id || !id || state.auth.session(token).id != *id) continue;
      state.auth.sessions.erase(token);
      // Revoking gets its own copy of the token, because the loop's name refers to a key inside
      // the map. The return follows at once, so the loop does not go on over a map that may have
      // changed.
      state.revokeToken(std::string(token));
      return Reply::json(200, json::object{{"ok", true}});
    }
    return Reply::error(404, "not_found", "No such session");
  });

  router.add("DELETE", "/api/me/sessions", Access::SignedIn, [](Request& request, ServerState& state) {
    const std::string mine = tokenOf(request);
    std::int64_t ended = 0;
    // Erasing invalidates the iterator, so the loop goes on from the one erase returns and steps
    // forward itself only when it keeps an entry.
    for (auto it = state.tokens.begin(); it != state.tokens.end();) {
      if (it->second == request.account->id && it->first != mine) {
        // The session record goes first, while it->first still exists to name it.
        state.auth.sessions.erase(it->first);
        it = state.tokens.erase(it);
        ++ended;
      } else {
        ++it;
      }
    }
    return Reply::json(200, json::object{{"ended", ended}});
  });
}

void addProfile(Router& router) {
  router.add("PUT", "/api/me/avatar", Access::SignedIn, [](Request& request, ServerState& state) {
    const std::string type = request.header("Content-Type").value_or("");
    // The header must match exactly: "image/png; q=1" is refused, and so is a missing header,
    // which becomes an empty string.
    if (type != "image/png" && type != "image/jpeg" && type != "image/webp" && type != "image/gif") {
      return Reply::error(400, "invalid_image", "Unsupported picture type");
    }
    if (request.body.empty() || request.body.size() > kMaxAvatarBytes) {
      return Reply::error(400, "invalid_image", "Empty or too large picture");
    }
    request.account->avatar = request.body;
    request.account->avatarType = type;
    // Counts up on removal as well, so a picture, its removal and the next picture each get a
    // different number and a client can tell its copy is old.
    ++request.account->avatarVersion;
    // Sent after the fields are set, so what is pushed is built from the new picture's state.
    pushUserChange(state, *request.account);
    return Reply::json(200, request.account->toJson());
  });

  router.add("DELETE", "/api/me/avatar", Access::SignedIn, [](Request& request, ServerState& state) {
    request.account->avatar.clear();
    ++request.account->avatarVersion;
    pushUserChange(state, *request.account);
    return Reply::json(200, request.account->toJson());
  });

  router.add("PUT", "/api/me/privacy", Access::SignedIn, [](Request& request, ServerState&) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    // Merges: keys in the body replace or add, keys left out keep their value. The answer is the
    // whole set, so the client sees the result and not just its own change.
    for (const auto& entry : *body) request.account->privacy[entry.key()] = entry.value();
    return Reply::json(200, request.account->privacy);
  });

  router.add("POST", "/api/me/terms", Access::SignedIn, [](Request& request, ServerState&) {
    const auto body = request.jsonObject();
    const auto version = body ? body::integer(*body, "version") : std::nullopt;
    // A missing or unreadable version is refused before it is read. If 3 is required, 2 is
    // refused, while 3 or a higher number is stored.
    if (!version || *version < request.account->termsRequired) {
      return Reply::error(400, "invalid_terms", "The current terms must be accepted");
    }
    request.account->termsVersion = *version;
    return Reply::json(200, request.account->toJson());
  });

  // Open to visitors who are not signed in, so the handler must not touch request.account. Without
  // a lang parameter the text is asked for in "fr".
  router.add("GET", "/api/legal/{kind}", Access::Public, [](Request& request, ServerState& state) {
    const auto lang = request.params.find("lang");
    auto document = legalDocument(request.pathParams.at("kind"), lang == request.params.end() ? "fr" : lang->second);
    if (!document) return Reply::error(404, "not_found", "No such text");
    (*document)["version"] = state.termsVersion();
    return Reply::json(200, std::move(*document));
  });
}

void addDataAndContact(Router& router) {
  router.add("GET", "/api/me/export", Access::SignedIn, [](Request& request, ServerState& state) {
    json::array sessions;
    // Lists session ids and leaves the tokens out, so the exported data cannot be used to sign in.
    for (const auto& [token, accountId] : state.tokens) {
      if (accountId == request.account->id) sessions.push_back(state.auth.session(token).id);
    }
    return Reply::json(200, json::object{{"account", request.account->toJson()},
                                         {"sessions", std::move(sessions)},
                                         {"exported_at", nowIso()}});
  });

  router.add("POST", "/api/me/delete", Access::SignedIn, [](Request& request, ServerState&) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    if (!request.account->checkPassword(body::textOr(*body, "password"))) return wrongPassword();
    // Sets a due date 30 days ahead, 2,592,000 seconds, and removes nothing here. Asking again
    // moves the date to 30 days from the new request.
    request.account->deletionDueAt = nowIso(30 * 24 * 3600);
    return Reply::json(200, json::object{{"deletion_due_at", *request.account->deletionDueAt}});
  });

  router.add("POST", "/api/support", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body || body::textOr(*body, "message").empty()) return badBody();
    json::object stored = *body;
    // Written after the copy of the body, so a user_id the client sent is overwritten by the real
    // one.
    stored["user_id"] = request.account->id;
    state.auth.supportMessages.push_back(std::move(stored));
    // The id is the length of the list after the append: the first message gets 1 and the
    // reference "T-1001". Removing messages from the list would make numbers repeat.
    const auto n = static_cast<std::int64_t>(state.auth.supportMessages.size());
    return Reply::json(200, json::object{{"id", n}, {"ref", "T-" + std::to_string(1000 + n)}});
  });

  router.add("POST", "/api/reports", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body || body->empty()) return badBody();
    json::object stored = *body;
    // As with support messages, the server's value replaces one sent in the body, and the id is
    // the report's place in the list, counted from 1.
    stored["reporter_id"] = request.account->id;
    state.auth.reports.push_back(std::move(stored));
    return Reply::json(200, json::object{{"id", static_cast<std::int64_t>(state.auth.reports.size())}});
  });
}

}  // namespace

// The groups above are private to this file and are reached through here; a new group has to be
// called here for its paths to exist.
void addAccountPageRoutes(Router& router) {
  addEmailAndPassword(router);
  addTwoFactor(router);
  addPasskeys(router);
  addSessions(router);
  addProfile(router);
  addDataAndContact(router);
}

}  // namespace zunt::testserver
