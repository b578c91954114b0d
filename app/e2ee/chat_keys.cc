// Chat keys by epoch: making an epoch and wrapping its key for every active member, opening the wraps
// addressed to this account, and the check before a first send.
#include <glib.h>

#include <string>

#include "crypto/bounds.h"
#include "crypto/encode_fields.h"
#include "crypto/hpke.h"
#include "crypto/keys.h"
#include "crypto/primitives.h"
#include "e2ee/e2ee_service.h"
#include "e2ee/json_fields.h"

namespace zunt::e2ee {

namespace json = boost::json;
using namespace fields;

namespace {

ApiException refusal(int status, const char* code) { return ApiException(status, code, code); }

// Order follows activeMembers(), and newEpoch creates its wraps in this same order.
std::vector<std::int64_t> activeMemberIds(const Conversation& conversation) {
  std::vector<std::int64_t> ids;
  for (const auto& member : conversation.activeMembers()) ids.push_back(member.userId);
  return ids;
}

// Lenient: pending wraps restored from an older document may miss members.
bool sameEpoch(const json::object& wrap, std::int64_t conversationId, std::int64_t epoch) {
  const json::value* c = wrap.if_contains("conversation_id");
  const json::value* e = wrap.if_contains("epoch");
  return c != nullptr && e != nullptr && c->is_int64() && e->is_int64() && c->get_int64() == conversationId &&
         e->get_int64() == epoch;
}

// A wrap no longer waits once it is settled: its key is held, or it was refused for good.
void settleEpoch(std::vector<json::object>& pending, std::int64_t conversationId, std::int64_t epoch) {
  // Every wrap of the pair goes, whatever its generation or creator: once the key of (7, 4) is
  // held, no other wrap for (7, 4) is of use.
  std::erase_if(pending, [&](const json::object& wrap) { return sameEpoch(wrap, conversationId, epoch); });
}

// Compares the whole value, so only exact copies of this wrap go. Another creator's wrap for the
// same epoch keeps waiting.
void settleWrap(std::vector<json::object>& pending, const json::value& wrap) {
  std::erase_if(pending, [&](const json::object& held) { return json::value(held) == wrap; });
}

}  // namespace

// Makes the key that follows conversation.keyEpoch, seals it once per active member and posts all
// wraps in one request. The server's reply is returned as it came.
Task<json::value> E2EEService::newEpoch(Conversation conversation) {
  if (status != E2EEStatus::ready || !deviceId || !deviceSigningKey) throw refusal(403, "device_not_approved");
  const std::vector<std::int64_t> members = activeMemberIds(conversation);
  const InsertionMap<std::int64_t, PeerKeys> keys = co_await peers(members, true);
  // One active member without a public key or generation stops the whole epoch, before any key is
  // made or anything is sent. The second loop relies on this when it dereferences both.
  for (const std::int64_t member : members) {
    const PeerKeys* peer = keys.find(member);
    if (peer == nullptr || !peer->userPub || !peer->generation) throw refusal(409, "member_without_keys");
  }
  // Checked again because the account's state may have changed while peers() was awaited, and both
  // optionals are dereferenced below.
  if (status != E2EEStatus::ready || !deviceId || !deviceSigningKey) throw refusal(403, "device_not_approved");

  const std::int64_t conversationId = conversation.id;
  const std::int64_t epoch = conversation.keyEpoch + 1;
  const Bytes chatKey = crypto::randomBytes(crypto::kAeadKeyBytes);
  // Signer and device id are copied out of the service, so each wrap is signed with the same
  // device key even if the members change during the awaits in the loop.
  const crypto::SigningKey signer = *deviceSigningKey;
  const std::int64_t device = *deviceId;
  json::array entries;
  for (const std::int64_t member : members) {
    const PeerKeys& peer = *keys.find(member);
    const std::int64_t generation = *peer.generation;
    co_await _budget.turn();
    // The HPKE info ties the ciphertext to conversation, epoch, recipient and generation.
    // _openWrapOutcome must build the same info from the same four values, or opening fails.
    const Bytes wrapped =
        crypto::hpkeSeal(*peer.userPub, crypto::ckInfo(conversationId, epoch, member, generation), chatKey);
    // The signature covers the same four values plus the sealed bytes, so a wrap cannot be moved
    // to another epoch or recipient without failing the check in _openWrapOutcome.
    const Bytes signature = signer.sign(crypto::wrapSigInput(conversationId, epoch, member, generation, wrapped));
    entries.push_back(json::object{
        {"user_id", member}, {"generation", generation}, {"wrapped", _e64(wrapped)}, {"signature", _e64(signature)}});
  }
  json::object body{{"epoch", epoch}, {"device_id", device}, {"wraps", std::move(entries)}};
  json::value reply =
      co_await api.post("/api/conversations/" + std::to_string(conversationId) + "/keys", json::value(std::move(body)));
  // The key is kept only after the post has succeeded. If the request throws, this device holds no
  // key for an epoch the request did not confirm.
  chatKeys.at(conversationId).set(epoch, chatKey);
  co_await _persist();
  co_return reply;
}

// Each call starts with fresh checks: conversation reloads are shared between the wraps of one
// call and forgotten afterwards, so a later replay asks the server again.
Task<bool> E2EEService::addWraps(json::array wraps) {
  WrapChecks checks;
  co_return co_await _addWraps(std::move(wraps), checks);
}

// Returns true if at least one new key was stored. Each wrap is settled or left in pendingWraps by
// its outcome, then the state is saved once for the whole batch. The caller must keep checks alive
// until the task ends.
Task<bool> E2EEService::_addWraps(json::array wraps, WrapChecks& checks) {
  bool added = false;
  // Errors are carried out of the handlers as pointers because C++ does not allow co_await inside
  // a catch block, and _persist still has to run.
  std::exception_ptr failure;
  try {
    for (const json::value& item : wraps) {
      std::int64_t conversationId = 0;
      std::int64_t epoch = 0;
      try {
        const json::object& wrap = objectOf(item, "clé de conversation");
        conversationId = intOf(wrap, "conversation_id");
        epoch = intOf(wrap, "epoch");
        // The results of these two reads are dropped on purpose: the calls are there to throw
        // TypeError on a missing or mistyped member before the wrap is tried.
        intOf(wrap, "generation");
        bytesOf(wrap, "wrapped");
      } catch (const TypeError& e) {
        // Never openable, so never kept: one bad element must not cost the others their turn.
        g_message("clé de conversation mal formée ignorée : %s", e.what());
        settleWrap(pendingWraps, item);
        continue;
      }
      const json::object& wrap = item.get_object();
      // The first key stored for an epoch stays. A second wrap for epoch 3 carrying another key is
      // not even opened, and whatever still waited for epoch 3 is dropped.
      if (const auto* held = chatKeys.find(conversationId); held != nullptr && held->contains(epoch)) {
        settleEpoch(pendingWraps, conversationId, epoch);
        continue;
      }
      const WrapOutcome outcome = co_await _openWrapOutcome(wrap, checks);
      switch (outcome) {
        case WrapOutcome::added:
          added = true;
          settleEpoch(pendingWraps, conversationId, epoch);
          break;
        case WrapOutcome::notYet:
        case WrapOutcome::interrupted: {
          // A wrap is appended only if none waits for its conversation and epoch. This also keeps
          // a replay from _openRawWraps from doubling entries, since the originals are still in
          // the list.
          bool waiting = false;
          for (const json::object& pending : pendingWraps)
            waiting = waiting || sameEpoch(pending, conversationId, epoch);
          if (!waiting) pendingWraps.push_back(wrap);
          break;
        }
        case WrapOutcome::refused:
          // Only this wrap is removed, not the epoch: a wrap from a real member for the same epoch
          // may still be waiting.
          settleWrap(pendingWraps, item);
          break;
      }
    }
  } catch (...) {
    // What was opened before the failure is kept, saved and used all the same.
    failure = std::current_exception();
  }
  std::exception_ptr saveFailure;
  try {
    co_await _persist();
  } catch (...) {
    saveFailure = std::current_exception();
  }
  // Runs even when the save failed, because the new keys are already usable in memory.
  if (added && onReopen) onReopen();
  // The failure of the batch takes precedence. If the save failed as well, that second error is
  // not reported.
  if (failure) std::rethrow_exception(failure);
  if (saveFailure) std::rethrow_exception(saveFailure);
  co_return added;
}

// Tries a single wrap without touching pendingWraps or saving. False covers the three other
// outcomes alike: not yet, interrupted and refused.
Task<bool> E2EEService::_openWrap(json::object wrap) {
  WrapChecks checks;
  const WrapOutcome outcome = co_await _openWrapOutcome(std::move(wrap), checks);
  co_return outcome == WrapOutcome::added;
}

// Goes from local checks to ones that may need the network: user key held, creator fields present,
// creator a member, device key known, signature valid, and only then the opening. Only a creator
// who is not a member gives refused; the other obstacles leave the wrap waiting.
Task<E2EEService::WrapOutcome> E2EEService::_openWrapOutcome(json::object wrap, WrapChecks& checks) {
  const std::optional<std::int64_t> wrapGeneration = optInt(wrap, "generation");
  const crypto::AgreementKey* held = wrapGeneration ? userKeys.find(*wrapGeneration) : nullptr;
  if (held == nullptr || !userId) co_return WrapOutcome::notYet;
  // Copied, because the pointer into userKeys might not outlive the awaits below if the map
  // changes meanwhile.
  const crypto::AgreementKey userKey = *held;
  const std::int64_t me = *userId;

  const std::int64_t conversationId = intOf(wrap, "conversation_id");
  const std::int64_t epoch = intOf(wrap, "epoch");
  const std::int64_t generation = intOf(wrap, "generation");
  const Bytes wrapped = bytesOf(wrap, "wrapped");

  std::optional<std::int64_t> creator;
  std::optional<std::int64_t> creatorDevice;
  std::optional<Bytes> signature;
  try {
    creator = optInt(wrap, "creator_user_id");
    creatorDevice = optInt(wrap, "creator_device_id");
    signature = optBytes(wrap, "signature");
  } catch (const TypeError&) {
    co_return WrapOutcome::notYet;
  }
  if (!creator || !creatorDevice || !signature) co_return WrapOutcome::notYet;

  // Only the first reason is kept in checks, while every interrupted wrap gets the same outcome.
  const auto interrupted = [&checks](std::exception_ptr why) {
    if (!checks.interruption) checks.interruption = std::move(why);
    return WrapOutcome::interrupted;
  };

  // The server relays wraps: without this check a stranger, with the server's help, could plant the
  // key of a new epoch of a conversation that is not theirs.
  std::exception_ptr unknownBecause;
  const Membership membership = co_await _membership(conversationId, *creator, &checks.reloaded, &unknownBecause);
  if (membership == Membership::unknown) co_return interrupted(unknownBecause);
  if (membership == Membership::notMember) {
    g_message("clé de conversation refusée (conversation %lld, époque %lld) : l'utilisateur %lld n'en est pas membre",
              static_cast<long long>(conversationId), static_cast<long long>(epoch), static_cast<long long>(*creator));
    co_return WrapOutcome::refused;
  }

  std::optional<Bytes> signPub;
  // A lookup that throws counts as interrupted and its reason is recorded. One that answers
  // without a key gives notYet below.
  try {
    signPub = co_await _deviceSignPub(*creator, *creatorDevice);
  } catch (const std::exception&) {
    co_return interrupted(std::current_exception());
  }
  if (!signPub) co_return WrapOutcome::notYet;

  co_await _budget.turn();
  // The input is built with this account's own id, not one read from the wrap, so a wrap signed
  // for another member does not verify here.
  if (!crypto::verifySignature(*signPub, crypto::wrapSigInput(conversationId, epoch, me, generation, wrapped),
                               *signature)) {
    co_return WrapOutcome::notYet;
  }
  Bytes chatKey;
  try {
    chatKey = crypto::hpkeOpen(userKey, crypto::ckInfo(conversationId, epoch, me, generation), wrapped);
  } catch (const std::exception&) {
    co_return WrapOutcome::notYet;
  }
  // A correctly signed and sealed value can still have the wrong length: 31 bytes decrypt well but
  // are no AEAD key, so the wrap stays pending.
  if (chatKey.size() != crypto::kAeadKeyBytes) co_return WrapOutcome::notYet;
  chatKeys.at(conversationId).set(epoch, std::move(chatKey));
  co_return WrapOutcome::added;
}

// A yes from the local copy is enough, but a no is not, since that copy may be older than the
// creator's arrival. In that case a fresh copy decides.
Task<E2EEService::Membership> E2EEService::_membership(std::int64_t conversationId, std::int64_t user,
                                                       Reloaded* reloaded, std::exception_ptr* failure) {
  if (conversationOf) {
    const Conversation* held = conversationOf(conversationId);
    if (held != nullptr && held->member(user) != nullptr) co_return Membership::member;
  }
  // Stands in when the caller passes no cache, so the code below has one path. It lasts for this
  // call only.
  Reloaded once;
  Reloaded& seen = reloaded != nullptr ? *reloaded : once;
  // Failures are remembered like answers: two wraps from the same outsider cost one reload, and
  // after a failed reload the rest of the batch does not ask again.
  if (!seen.contains(conversationId)) {
    ReloadResult result;
    try {
      result.conversation = co_await _reload(conversationId);
    } catch (const ApiException& e) {
      // The server says the account has no such conversation: nobody there can be vouched for.
      if (e.status != 403 && e.status != 404) result.failure = std::current_exception();
    } catch (const std::exception&) {
      result.failure = std::current_exception();
    }
    seen.emplace(conversationId, std::move(result));
  }
  // An empty result without a failure, as left by a 403 or 404, falls through to notMember. Other
  // errors give unknown, so the wrap waits.
  const ReloadResult& result = seen.at(conversationId);
  if (result.failure) {
    if (failure != nullptr) *failure = result.failure;
    co_return Membership::unknown;
  }
  if (result.conversation && result.conversation->member(user) != nullptr) co_return Membership::member;
  co_return Membership::notMember;
}

// The hook takes precedence when it is set, and may return no conversation. Otherwise the
// conversation is fetched from the API and parsed.
Task<std::optional<Conversation>> E2EEService::_reload(std::int64_t conversationId) {
  if (reloadConversation) {
    std::optional<Conversation> fetched = co_await reloadConversation(conversationId);
    co_return fetched;
  }
  json::value reply = co_await api.get("/api/conversations/" + std::to_string(conversationId));
  co_return Conversation::fromJson(reply);
}

Task<void> E2EEService::_openRawWraps() {
  if (pendingWraps.empty()) co_return;
  // Copies: each wrap stays pending, and in every save made while the replay waits on the network,
  // until it is settled (opened or refused).
  json::array retry;
  for (const json::object& wrap : pendingWraps) retry.push_back(wrap);
  co_await addWraps(std::move(retry));
}

// Refuses with 403 if this device is not ready and 409 if an active member has no public key. A
// conversation already end-to-end passes without any lookup of its members.
Task<void> E2EEService::checkCanSend(Conversation conversation) {
  if (status != E2EEStatus::ready || !deviceId) throw refusal(403, "device_not_approved");
  if (conversation.e2ee) co_return;
  const std::vector<std::int64_t> members = activeMemberIds(conversation);
  const InsertionMap<std::int64_t, PeerKeys> keys = co_await peers(members, true);
  for (const std::int64_t member : members) {
    const PeerKeys* peer = keys.find(member);
    if (peer == nullptr || !peer->userPub) throw refusal(409, "member_without_keys");
  }
}

}  // namespace zunt::e2ee
