// The end-to-end key routes: the account's record, device registration, approval and removal, the
// account identity and its reset, user-key generations, the recovery backup, the sealed list of
// verified contacts, other users' published keys, and chat-key wraps by conversation and epoch.
// Each checks what the real server checks (session, password, membership, device ownership and
// approval, sizes, generations, epochs, versions).
#include <glib.h>

#include <boost/json/array.hpp>
#include <charconv>
#include <set>
#include <string>
#include <string_view>

#include "testserver/conversation_store.h"
#include "testserver/key_store.h"
#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {
namespace {

namespace json = boost::json;

// The error text of GET /api/e2ee/users repeats this number; change both together.
constexpr std::size_t kMaxIdsPerRequest = 100;
// 1,048,576, compared with the length of the base64 text and not of the bytes in it, so it admits
// at most 786,432 decoded bytes.
constexpr std::size_t kMaxVerifiedBlobBytes = 1 << 20;

// The decoded length of standard base64 text; none when it is not base64.
std::optional<std::size_t> base64Size(std::string_view text) {
  // Standard base64 comes in groups of four characters, padding included; unpadded text is refused
  // here unless its length happens to fit.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    // Once an "=" was seen, a plain character no longer passes and falls through to the refusal,
    // so padding can only stand at the end.
    if (plain && padding == 0) continue;
    // Padding is allowed in the last two places only: "A===" fails at its first "=", because index
    // 1 plus 2 is still below 4.
    if (c == '=' && i + 2 >= text.size()) {
      ++padding;
      continue;
    }
    return std::nullopt;
  }
  // Four characters carry three bytes, less one for each "=": "QUI=" gives 4 / 4 * 3 - 1 = 2.
  // Empty text gives 0, which b64Member refuses.
  return text.size() / 4 * 3 - padding;
}

// A base64 text member of the given decoded size (0: any non-empty size).
std::optional<std::string> b64Member(const json::object& o, std::string_view key, std::size_t size = 0) {
  const json::value* v = o.if_contains(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  std::string text(v->get_string());
  const auto decoded = base64Size(text);
  // Missing, not a text, malformed and of the wrong size all end in none. A caller that treats the
  // member as optional therefore takes a malformed one as absent.
  if (!decoded || *decoded == 0 || (size != 0 && *decoded != size)) return std::nullopt;
  // Returns the text as it came, not the decoded bytes: keys are stored, compared and sent back as
  // base64.
  return text;
}

// Accepts JSON integers only: "3" as text or 3.0 gives none.
std::optional<std::int64_t> intMember(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (v == nullptr || !v->is_int64()) return std::nullopt;
  return v->get_int64();
}

// For members that may be left out, such as a device name: a missing one and one of another kind
// both read as empty.
std::string textMember(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && v->is_string() ? std::string(v->get_string()) : std::string();
}

// The token is the key under which sessionDevices and unlockedSessions know the session. The
// prefix must match exactly, capital and space included; anything else gives an empty token.
std::string sessionToken(const Request& request) {
  const auto auth = request.header("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  return auth && auth->starts_with(kBearer) ? auth->substr(kBearer.size()) : std::string();
}

// The session's registered device, while it still belongs to the account.
std::optional<std::int64_t> currentDevice(const Request& request, KeyStore& keys) {
  // The entry can outlive its device, which may have been erased since, so the device is looked up
  // anew and its owner compared. A revoked device is still returned: routes that need one in good
  // standing go through approvedDevice.
  const auto it = keys.sessionDevices.find(sessionToken(request));
  if (it == keys.sessionDevices.end()) return std::nullopt;
  const ServerDevice* d = keys.device(it->second);
  if (d == nullptr || d->userId != request.account->id) return std::nullopt;
  return d->id;
}

// The reply shared by the routes that change the account's keys: the whole record, with the
// session's device, as it stands after the change.
Reply accountRecord(const Request& request, KeyStore& keys) {
  return Reply::json(200, keys.accountRecord(request.account->id, currentDevice(request, keys)));
}

// The session's device when it holds the account keys (signed by the identity, not removed).
const ServerDevice* approvedDevice(const Request& request, KeyStore& keys) {
  const auto id = currentDevice(request, keys);
  const ServerDevice* d = id ? keys.device(*id) : nullptr;
  return d != nullptr && d->signature && !d->revokedAt ? d : nullptr;
}

// Asked in addition to the session before a reset is started or the recovery key is replaced. A
// missing password or one that is not a text counts as wrong.
bool rightPassword(const Request& request, const json::object& body) {
  const json::value* given = body.if_contains("password");
  return given != nullptr && given->is_string() && request.account->checkPassword(given->get_string());
}

// Each group adds eight digits, padded with zeros: 0x1f becomes "0000001f". The buffer has a ninth
// place for the terminating zero. Two groups make an id of 16 digits.
std::string randomHex(int groups) {
  std::string out;
  for (int i = 0; i < groups; ++i) {
    char part[9];
    g_snprintf(part, sizeof part, "%08x", g_random_int());
    out += part;
  }
  return out;
}

// The device a session registered before: one never approved is dropped (nobody holds its keys any
// more), one that held the account keys is removed from them.
void forgetPreviousDevice(const Request& request, KeyStore& keys) {
  const auto previous = currentDevice(request, keys);
  ServerDevice* old = previous ? keys.device(*previous) : nullptr;
  if (old == nullptr) return;
  if (old->signature) {
    keys.revokeDevice(*old);
  } else {
    keys.devices.erase(old->id);
  }
}

std::optional<std::vector<std::int64_t>> parseIds(const std::string& text) {
  std::vector<std::int64_t> ids;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Without a further comma find() gives npos, and the smaller value is the end of the text, so
    // the last number is read like the others.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    std::int64_t id = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + comma;
    auto [ptr, ec] = std::from_chars(first, last, id);
    // An empty piece, an overflow or a leftover character voids the whole list: "3,x", "3x" and
    // "3,,4" are refused.
    if (first == last || ec != std::errc() || ptr != last) return std::nullopt;
    ids.push_back(id);
    // For "3,15" the start goes 0, 2, 5 and the loop ends, as 5 is past the length 4. For "3," it
    // becomes 2, equal to the length, so the loop runs once more, finds an empty piece and
    // refuses. An empty text fails the same way.
    start = comma + 1;
  }
  return ids;
}

}  // namespace

// The usual path: a session registers a device, and that device gets its signature either by
// making the identity or by being approved. Only then are new user keys, a new recovery key and
// chat-key wraps accepted from it. Handlers check the members they require before they replace
// stored keys, so a refused request leaves those as they were.
void addKeyRoutes(Router& router) {
  router.add("GET", "/api/e2ee/me", Access::SignedIn,
             [](Request& request, ServerState& state) { return accountRecord(request, state.keys); });

  router.add("POST", "/api/e2ee/devices", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return Reply::error(400, "invalid_body", "JSON object expected");
    const auto enc = b64Member(*body, "enc_pub", 32);
    const auto sign = b64Member(*body, "sign_pub", 32);
    if (!enc || !sign) return Reply::error(400, "invalid_keys", "Device keys must be 32 bytes");
    // Comes after the checks, so that malformed keys do not cost the session its old device, and
    // before the session is bound to the new one, since it finds the old device through that
    // binding.
    forgetPreviousDevice(request, state.keys);
    ServerDevice& d = state.keys.addDevice(request.account->id, *enc, *sign, textMember(*body, "name"),
                                           textMember(*body, "platform"));
    // Optional and of any size: without a well-formed tag the device is registered all the same.
    d.pairTag = b64Member(*body, "pair_tag");
    // From here on the session speaks for this device. It still has no approval; identity or
    // approve has to give it that.
    state.keys.sessionDevices[sessionToken(request)] = d.id;
    return accountRecord(request, state.keys);
  });

  router.add("POST", "/api/e2ee/identity", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return Reply::error(400, "invalid_body", "JSON object expected");
    // Creates an empty record on first use. A record may therefore exist without an identity,
    // which is why the other routes test for both.
    KeyAccount& account = state.keys.accounts[request.account->id];
    const json::value* resetFlag = body->if_contains("reset");
    // Only a literal true asks for a reset; 1 or "true" counts as no reset, and an existing
    // identity is then a conflict.
    const bool reset = resetFlag != nullptr && resetFlag->is_bool() && resetFlag->get_bool();
    if (account.identity && !reset) {
      return Reply::error(409, "identity_exists", "The account already has an identity");
    }
    const auto identityPub = b64Member(*body, "identity_pub", 32);
    const auto recoveryPub = b64Member(*body, "recovery_pub", 32);
    const auto recoverySig = b64Member(*body, "recovery_sig", 64);
    const auto backup = b64Member(*body, "backup");
    const json::value* userKey = body->if_contains("user_key");
    const json::value* device = body->if_contains("device");
    if (!identityPub || !recoveryPub || !recoverySig || !backup || userKey == nullptr || !userKey->is_object() ||
        device == nullptr || !device->is_object()) {
      return Reply::error(400, "invalid_identity", "Incomplete identity");
    }
    const json::object& uk = userKey->get_object();
    const auto generation = intMember(uk, "generation");
    const auto userPub = b64Member(uk, "public_key", 32);
    const auto userSig = b64Member(uk, "signature", 64);
    const json::object& dev = device->get_object();
    const auto enc = b64Member(dev, "enc_pub", 32);
    const auto sign = b64Member(dev, "sign_pub", 32);
    const auto deviceSig = b64Member(dev, "signature", 64);
    const auto bundle = b64Member(*body, "bundle");
    // The identity, the first user key and the signed device come in one request and are required
    // together, so no account is left with an identity that no device can use. Generations start
    // at 1.
    if (!generation || *generation < 1 || !userPub || !userSig || !enc || !sign || !deviceSig || !bundle) {
      return Reply::error(400, "invalid_identity", "Incomplete identity");
    }
    if (reset) {
      // A new identity takes the account only with the code sent to its owner.
      const std::string challengeId = textMember(*body, "reset_challenge");
      const std::string code = textMember(*body, "reset_code");
      // An empty code stops here. This matters for authenticator challenges, which are stored with
      // an empty code of their own.
      if (challengeId.empty() || code.empty()) {
        return Reply::error(403, "reset_proof_required", "A reset code is required");
      }
      const auto challenge = state.keys.resetChallenges.find(challengeId);
      // An account with two-factor sign-in proves itself with its authenticator, not by mail.
      const bool proven = challenge != state.keys.resetChallenges.end() &&
                          challenge->second.userId == request.account->id &&
                          (challenge->second.method == "totp" ? totpMatchesNow(request.account->totpSecret, code)
                                                              : challenge->second.code == code);
      // A wrong code does not use up the challenge; it can be answered again.
      if (!proven) {
        return Reply::error(403, "invalid_reset_code", "Wrong or expired reset code");
      }
      // The number keeps growing across a reset: if the old key was generation 4, the new one must
      // be at least 5. A chat-key wrap made for the old key can then not pass for one made for the
      // new key.
      if (account.userKey && *generation <= account.userKey->generation) {
        return Reply::error(409, "user_key_conflict", "The user key generation must grow");
      }
      // Used up only now, with the other checks passed: a conflict over the generation does not
      // cost the owner the code.
      state.keys.resetChallenges.erase(challenge);
      // Nothing made under the old identity speaks for the account any more.
      for (auto& [deviceId, d] : state.keys.devices) {
        if (d.userId != request.account->id) continue;
        // The devices stay on the account but fall back to unapproved, the session's own included;
        // that one is signed again below, the others need a new approval.
        d.signature.reset();
        d.bundle.reset();
        d.identityTag.reset();
      }
      // Removes the sealed key backups only. The passkeys in state.auth stay and still sign in,
      // but then without a backup in the reply.
      std::erase_if(state.keys.passkeys,
                    [&request](const auto& item) { return item.second.userId == request.account->id; });
    }
    // The activating device: the session's own when its keys match, else a new one for the session.
    ServerDevice* target = nullptr;
    if (const auto current = currentDevice(request, state.keys)) {
      ServerDevice* d = state.keys.device(*current);
      // The keys are compared as base64 text. A revoked device is not brought back even when its
      // keys match; the session gets a new one instead.
      if (d->encPub == *enc && d->signPub == *sign && !d->revokedAt) target = d;
    }
    if (target == nullptr) {
      target =
          &state.keys.addDevice(request.account->id, *enc, *sign, textMember(dev, "name"), textMember(dev, "platform"));
      // Binds the session to the new device, so that the record returned below and the requests
      // that follow refer to it.
      state.keys.sessionDevices[sessionToken(request)] = target->id;
    }
    // Making the identity approves the device at once: it now has both signature and bundle, with
    // no other device involved.
    target->signature = deviceSig;
    target->bundle = bundle;
    // recovery_tag is optional here, and a malformed one counts as absent; replacing the recovery
    // key later requires it at 32 bytes.
    account.identity =
        ServerIdentity{*identityPub, *recoveryPub, *recoverySig, b64Member(*body, "recovery_tag"), *backup, false};
    account.userKey = ServerUserKey{*generation, *userPub, *userSig};
    return accountRecord(request, state.keys);
  });

  router.add("POST", "/api/e2ee/devices/{id}/approve", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto id = request.intParam("id");
    ServerDevice* d = id ? state.keys.device(*id) : nullptr;
    // Another account's device and a removed one get the same reply as an unknown id.
    if (d == nullptr || d->userId != request.account->id || d->revokedAt) {
      return Reply::error(404, "not_found", "No such device");
    }
    const auto account = state.keys.accounts.find(request.account->id);
    if (account == state.keys.accounts.end() || !account->second.identity) {
      return Reply::error(409, "no_identity", "The account has no identity");
    }
    // Only says which device the session has. Whether it may approve depends on the case below:
    // itself after fetching the backup, or another one if it is approved itself.
    const auto approver = currentDevice(request, state.keys);
    if (!approver) return Reply::error(403, "device_not_approved", "device_not_approved");
    const auto body = request.jsonObject();
    const auto signature = body ? b64Member(*body, "signature", 64) : std::nullopt;
    const auto bundle = body ? b64Member(*body, "bundle") : std::nullopt;
    std::optional<std::string> identityTag;
    // The device has no signature yet, so approval cannot be asked of it; having fetched the
    // backup in this session takes its place.
    if (*approver == d->id) {
      // A device approving itself restored the keys from a backup this session opened.
      if (!state.keys.unlockedSessions.contains(sessionToken(request))) {
        return Reply::error(403, "recovery_key_required", "Open a backup of the account keys first");
      }
      if (!signature || !bundle) return Reply::error(400, "invalid_body", "signature and bundle expected");
    } else {
      // Approving another device takes one that holds the account keys: signed by the identity and
      // not revoked.
      if (approvedDevice(request, state.keys) == nullptr) {
        return Reply::error(403, "device_not_approved", "device_not_approved");
      }
      // Only a device approved by another one carries this tag, and there it is required. When a
      // device approves itself the value stays empty and clears an earlier tag below.
      identityTag = body ? b64Member(*body, "identity_tag", 32) : std::nullopt;
      if (!signature || !bundle || !identityTag) {
        return Reply::error(400, "invalid_body", "signature, bundle and identity_tag expected");
      }
    }
    // Written only after both cases have passed their checks; the signature is what approvedDevice
    // looks for from now on.
    d->signature = signature;
    d->bundle = bundle;
    d->identityTag = identityTag;
    // Every device of the account learns that the key state changed.
    if (state.push) state.push(request.account->id, "e2ee", nullptr);
    return accountRecord(request, state.keys);
  });

  router.add("DELETE", "/api/e2ee/devices/{id}", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto id = request.intParam("id");
    ServerDevice* d = id ? state.keys.device(*id) : nullptr;
    if (d == nullptr || d->userId != request.account->id) return Reply::error(404, "not_found", "No such device");
    // Goes through revokeDevice whether the device was approved or not, unlike
    // forgetPreviousDevice, which simply erases one that never was.
    state.keys.revokeDevice(*d);
    // The other sessions of the account are told as well, as after an approval, so that they can
    // fetch the changed record.
    if (state.push) state.push(request.account->id, "e2ee", nullptr);
    return Reply::noContent();
  });

  router.add("POST", "/api/e2ee/identity/reset", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return Reply::error(400, "invalid_body", "JSON object expected");
    if (!rightPassword(request, *body)) return Reply::error(403, "invalid_password", "Wrong password");
    const auto account = state.keys.accounts.find(request.account->id);
    if (account == state.keys.accounts.end() || !account->second.identity) {
      return Reply::error(404, "not_found", "The account has no identity to reset");
    }
    const std::string challengeId = randomHex(2);
    // Decides how the owner proves the reset. With two-factor sign-in no code is made or mailed
    // and the stored one stays empty, as the answer is checked against the authenticator.
    const std::string method = request.account->totpSecret.empty() ? "email" : "totp";
    std::string code;
    if (method == "email") {
      code = randomDigits(6);
      state.auth.send(Mail{request.account->email, "identity_reset", code, request.account->locale});
    }
    // The method is kept with the challenge, so turning two-factor sign-in on or off in between
    // does not change how this one is answered.
    state.keys.resetChallenges[challengeId] = ResetChallenge{request.account->id, code, method};
    // The reply says where to find the code, by mail or in the authenticator, but does not contain
    // it.
    return Reply::json(200, json::object{{"challenge_id", challengeId}, {"method", method}});
  });

  router.add("POST", "/api/e2ee/user-keys", Access::SignedIn, [](Request& request, ServerState& state) {
    if (approvedDevice(request, state.keys) == nullptr) {
      return Reply::error(403, "device_not_approved", "device_not_approved");
    }
    const std::int64_t me = request.account->id;
    const auto found = state.keys.accounts.find(me);
    if (found == state.keys.accounts.end() || !found->second.identity) {
      return Reply::error(409, "no_identity", "The account has no identity");
    }
    KeyAccount& account = found->second;
    const auto body = request.jsonObject();
    if (!body) return Reply::error(400, "invalid_body", "JSON object expected");
    const json::value* userKey = body->if_contains("user_key");
    const json::value* bundles = body->if_contains("bundles");
    const json::value* passkeyBackups = body->if_contains("passkey_backups");
    const auto backup = b64Member(*body, "backup");
    if (userKey == nullptr || !userKey->is_object() || bundles == nullptr || !bundles->is_array() ||
        passkeyBackups == nullptr || !passkeyBackups->is_array() || !backup) {
      return Reply::error(400, "invalid_body", "user_key, backup, bundles and passkey_backups expected");
    }
    const json::object& uk = userKey->get_object();
    const auto generation = intMember(uk, "generation");
    const auto publicKey = b64Member(uk, "public_key", 32);
    const auto signature = b64Member(uk, "signature", 64);
    if (!generation || !publicKey || !signature) return Reply::error(400, "invalid_body", "Malformed user key");
    // An account without a user key counts as generation 0, so its first one is 1.
    const std::int64_t current = account.userKey ? account.userKey->generation : 0;
    // Must be exactly the next one. If two devices both see 4 and send 5, the first is stored and
    // the second gets the conflict, since 6 is now due. A reset is less strict and only asks that
    // the number grow.
    if (*generation != current + 1) {
      return Reply::error(409, "user_key_conflict", "Another generation was made meanwhile");
    }

    // The new bundles are collected first and written only when the whole request has been
    // checked, so one bad entry leaves the old key and its bundles in force. The pointers stay
    // good because no device is added or erased in between.
    std::vector<std::pair<ServerDevice*, std::string>> deviceBundles;
    for (const json::value& item : bundles->get_array()) {
      const auto id = item.is_object() ? intMember(item.get_object(), "device_id") : std::nullopt;
      const auto sealed = item.is_object() ? b64Member(item.get_object(), "bundle") : std::nullopt;
      ServerDevice* d = id ? state.keys.device(*id) : nullptr;
      // An item that is no object has neither id nor bundle and ends here too. A removed device is
      // refused, so that it does not receive the new key.
      if (d == nullptr || d->userId != me || d->revokedAt || !sealed) {
        return Reply::error(400, "invalid_body", "Bundles for devices of the account expected");
      }
      deviceBundles.emplace_back(d, *sealed);
    }
    // The same for the passkey backups: pointers and texts now, the writing below.
    std::vector<std::pair<ServerPasskey*, std::string>> passkeyUpdates;
    for (const json::value& item : passkeyBackups->get_array()) {
      const auto id = item.is_object() ? intMember(item.get_object(), "id") : std::nullopt;
      const auto sealed = item.is_object() ? b64Member(item.get_object(), "backup") : std::nullopt;
      const auto passkey = id ? state.keys.passkeys.find(*id) : state.keys.passkeys.end();
      if (passkey == state.keys.passkeys.end() || passkey->second.userId != me || !sealed) {
        return Reply::error(400, "invalid_body", "Backups for passkeys of the account expected");
      }
      passkeyUpdates.emplace_back(&passkey->second, *sealed);
    }

    // From here on nothing can fail: key, recovery backup, bundles and passkey backups change
    // together. A device or passkey the request does not mention keeps what it had.
    account.userKey = ServerUserKey{*generation, *publicKey, *signature};
    account.identity->backup = *backup;
    // The rotation that this flag asks for has just been done.
    account.identity->rotateUserKey = false;
    for (auto& [d, sealed] : deviceBundles) d->bundle = sealed;
    for (auto& [passkey, sealed] : passkeyUpdates) {
      passkey->backup = sealed;
      // Notes the generation of the user key with which this backup was made.
      passkey->generation = *generation;
    }
    return accountRecord(request, state.keys);
  });

  router.add("GET", "/api/e2ee/backup", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto account = state.keys.accounts.find(request.account->id);
    if (account == state.keys.accounts.end() || !account->second.identity) {
      return Reply::error(404, "no_recovery_key", "The account has no recovery key");
    }
    const ServerIdentity& identity = *account->second.identity;
    // Fetching the backup marks the session, and approve later lets a marked session sign its own
    // device. This is how a new device gets in with the recovery key when no other device is at
    // hand.
    state.keys.unlockedSessions.insert(sessionToken(request));
    json::object reply{{"backup", identity.backup}};
    if (identity.recoveryTag) reply["recovery_tag"] = *identity.recoveryTag;
    return Reply::json(200, reply);
  });

  router.add("PUT", "/api/e2ee/recovery", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return Reply::error(400, "invalid_body", "JSON object expected");
    if (!rightPassword(request, *body)) return Reply::error(403, "invalid_password", "Wrong password");
    // The password alone is not enough: the session's device must also hold the account keys, from
    // which the new backup is made.
    if (approvedDevice(request, state.keys) == nullptr) {
      return Reply::error(403, "device_not_approved", "device_not_approved");
    }
    const auto account = state.keys.accounts.find(request.account->id);
    if (account == state.keys.accounts.end() || !account->second.identity) {
      return Reply::error(409, "no_identity", "The account has no identity");
    }
    const auto recoveryPub = b64Member(*body, "recovery_pub", 32);
    const auto recoverySig = b64Member(*body, "recovery_sig", 64);
    const auto recoveryTag = b64Member(*body, "recovery_tag", 32);
    const auto backup = b64Member(*body, "backup");
    if (!recoveryPub || !recoverySig || !recoveryTag || !backup) {
      return Reply::error(400, "invalid_body", "recovery_pub, recovery_sig, recovery_tag and backup expected");
    }
    // Only the recovery side is replaced, its four parts together, since the backup belongs to the
    // key sent with it. The identity, the user key and the approved devices stay as they are.
    ServerIdentity& identity = *account->second.identity;
    identity.recoveryPub = *recoveryPub;
    identity.recoverySig = *recoverySig;
    identity.recoveryTag = recoveryTag;
    identity.backup = *backup;
    return accountRecord(request, state.keys);
  });

  router.add("GET", "/api/e2ee/verified", Access::SignedIn, [](Request& request, ServerState& state) {
    // Creates the record if there is none, so an account that never stored a list gets a version
    // without a blob and not an error. The client sends that version back as `base` when it first
    // writes.
    const VerifiedBlob& verified = state.keys.accounts[request.account->id].verified;
    json::object reply{{"version", verified.version}};
    if (verified.blob) reply["blob"] = *verified.blob;
    return Reply::json(200, reply);
  });

  router.add("PUT", "/api/e2ee/verified", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    const auto base = body ? intMember(*body, "base") : std::nullopt;
    const auto blob = body ? b64Member(*body, "blob") : std::nullopt;
    if (!base || !blob) return Reply::error(400, "invalid_body", "base and blob expected");
    if (blob->size() > kMaxVerifiedBlobBytes) return Reply::error(413, "too_large", "too_large");
    VerifiedBlob& verified = state.keys.accounts[request.account->id].verified;
    // Written over a version the client did not read: it must merge the newer one first.
    if (*base != verified.version) return Reply::error(409, "verified_conflict", "verified_conflict");
    // With version 3 stored, two devices may both send base 3: the first makes it 4, the second
    // gets the conflict, reads 4, merges and sends base 4.
    verified.version += 1;
    verified.blob = *blob;
    // The account's other devices merge the new marks without waiting for a restart.
    if (state.push) state.push(request.account->id, "e2ee_verified", json::object{{"version", verified.version}});
    return Reply::json(200, json::object{{"version", verified.version}});
  });

  router.add("GET", "/api/e2ee/users", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto param = request.params.find("ids");
    const auto ids = param == request.params.end() ? std::nullopt : parseIds(param->second);
    if (!ids) return Reply::error(400, "invalid_ids", "ids: decimal user ids joined by commas");
    // Counted as sent, so an id given twice counts twice.
    if (ids->size() > kMaxIdsPerRequest) return Reply::error(400, "too_many_ids", "At most 100 ids");
    json::array records;
    for (const std::int64_t id : *ids) {
      // A user without published keys is left out, so the reply may be shorter than the list asked
      // for and its positions need not match the ids.
      if (auto record = state.keys.publishedKeys(id)) records.push_back(std::move(*record));
    }
    return Reply::json(200, records);
  });

  router.add("POST", "/api/conversations/{id}/keys", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto id = request.intParam("id");
    ServerConversation* c = id ? state.conversations.find(*id) : nullptr;
    const std::int64_t me = request.account->id;
    // A former member is told that it is no longer one (403), while someone who never belonged
    // gets the 404 of an unknown conversation.
    if (c == nullptr || c->member(me) == nullptr) return Reply::error(404, "not_found", "No such conversation");
    if (!c->isActiveMember(me)) return Reply::error(403, "not_member", "Not a member of this conversation");
    const auto body = request.jsonObject();
    if (!body) return Reply::error(400, "invalid_body", "JSON object expected");
    const auto epoch = intMember(*body, "epoch");
    const auto deviceId = intMember(*body, "device_id");
    const json::value* wraps = body->if_contains("wraps");
    if (!epoch || !deviceId || wraps == nullptr || !wraps->is_array()) {
      return Reply::error(400, "invalid_body", "epoch, device_id and wraps expected");
    }
    const ServerDevice* device = state.keys.device(*deviceId);
    // The device is the one named in the body, not the one bound to the session; it must belong to
    // the caller, be signed and not be revoked.
    if (device == nullptr || device->userId != me || device->revokedAt || !device->signature) {
      return Reply::error(403, "device_not_approved", "device_not_approved");
    }
    // Exactly the next epoch is taken: at epoch 2 two members may both send 3, and the later one
    // gets the conflict and has to look at the new state first.
    if (*epoch != c->keyEpoch + 1) return Reply::error(409, "epoch_conflict", "epoch_conflict");

    // Collected here and stored only at the end, so that a refusal leaves no part of an epoch
    // behind.
    std::vector<ServerWrap> incoming;
    std::set<std::int64_t> recipients;
    for (const json::value& item : wraps->get_array()) {
      if (!item.is_object()) return Reply::error(400, "invalid_wraps", "Wrap objects expected");
      const json::object& w = item.get_object();
      const auto user = intMember(w, "user_id");
      const auto generation = intMember(w, "generation");
      const auto wrapped = b64Member(w, "wrapped");
      const auto signature = b64Member(w, "signature", 64);
      if (!user || !generation || !wrapped || !signature || base64Size(*wrapped).value_or(0) < 48) {
        return Reply::error(400, "invalid_wraps", "Malformed wrap");
      }
      // insert() reports whether the id was new. Without this test a second wrap would vanish in
      // the comparison of sets below and still be stored.
      if (!recipients.insert(*user).second) return Reply::error(400, "invalid_wraps", "Two wraps for one member");
      incoming.push_back(ServerWrap{c->id, *epoch, *user, *generation, *wrapped, *signature, me, device->id});
    }
    // The key must reach exactly the members of now, each under their current user key; anything
    // else means the sender's view is stale and a new epoch has to be made.
    const auto active = c->activeMemberIds();
    // Compared as sets, so the order does not matter. With members 1, 2 and 3 active, wraps for 1
    // and 2 alone fail, as do wraps that include someone who has left; the sender needs one too.
    bool complete = recipients == std::set<std::int64_t>(active.begin(), active.end());
    for (const ServerWrap& w : incoming) {
      const auto account = state.keys.accounts.find(w.userId);
      // A member without a user key, or with a newer one than the wrap names, makes the whole
      // epoch fail, since that member could not open the key.
      const bool current = account != state.keys.accounts.end() && account->second.userKey &&
                           account->second.userKey->generation == w.generation;
      complete = complete && current;
    }
    if (!complete) return Reply::error(409, "key_rotation_needed", "key_rotation_needed");

    // Each member hears of the new epoch with the wrap made for them.
    for (ServerWrap& w : incoming) {
      // The JSON has to be made before the wrap is moved into the store on the next line. It goes
      // out as an array of one, the form in which GET returns wraps.
      if (state.push) state.push(w.userId, "keys", json::array{w.toJson()});
      state.keys.wraps.push_back(std::move(w));
    }
    // Raised only once the wraps are in the store, after which the next sender must offer the
    // epoch that follows. The conversation counts as end-to-end encrypted from its first epoch on.
    c->keyEpoch = *epoch;
    c->e2ee = true;
    return Reply::json(200, c->toJson(state));
  });

  router.add("GET", "/api/conversations/{id}/keys", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto id = request.intParam("id");
    ServerConversation* c = id ? state.conversations.find(*id) : nullptr;
    const std::int64_t me = request.account->id;
    // Asks for member() and not isActiveMember(), so someone who has left can still fetch the
    // wraps made for them.
    if (c == nullptr || c->member(me) == nullptr) return Reply::error(404, "not_found", "No such conversation");
    std::optional<std::int64_t> epoch;
    if (const auto param = request.params.find("epoch"); param != request.params.end()) {
      std::int64_t value = 0;
      const std::string& text = param->second;
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      // The number must fill the whole text: "12x" and an empty value are errors, while a
      // parameter left out means all epochs.
      if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) {
        return Reply::error(400, "invalid_epoch", "epoch: a decimal number");
      }
      epoch = value;
    }
    json::array out;
    for (const ServerWrap& w : state.keys.wraps) {
      // Returns the caller's own wraps only. Without an epoch those of earlier ones come too, in
      // the order in which they were stored.
      if (w.conversationId == c->id && w.userId == me && (!epoch || w.epoch == *epoch)) out.push_back(w.toJson());
    }
    return Reply::json(200, out);
  });
}

}  // namespace zunt::testserver
