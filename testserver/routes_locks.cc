// The chat-lock routes: the account's verifier and the locked conversations. Each change answers
// the whole lock state and sends it as the realtime event "locks" to the account's sockets, so its
// other devices follow.
#include <boost/json/array.hpp>

#include <string_view>

#include "testserver/chat_locks.h"
#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {
namespace {

namespace json = boost::json;

// A longer text is refused before it is split; exactly 256 bytes still passes.
constexpr std::size_t kMaxVerifierBytes = 256;

// Tests characters and decodes nothing. The '-' and '_' of the URL alphabet and the padding '='
// pass, while the '+' and '/' of plain base64 fail, as does an empty field.
bool base64url(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '=';
    if (!ok) return false;
  }
  return true;
}

// "pbkdf2-sha256$<count>$<salt>$<hash>": the server keeps what cannot give the code back, and
// refuses anything else (a code sent by mistake, above all).
bool verifierShaped(std::string_view text) {
  if (text.size() > kMaxVerifierBytes) return false;
  std::string_view fields[4];
  std::size_t n = 0;
  std::size_t start = 0;
  // Cuts the text at each '$' into views of the caller's text, without copying. A plain code such
  // as "1234" has no '$', so it ends with n == 1 and is refused below.
  for (;;) {
    const std::size_t end = text.find('$', start);
    // Must stand before the write: a fifth field would land past the end of the array. "a$b$c$d$e"
    // stops here with n at 4.
    if (n == 4) return false;
    fields[n++] = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // The count field holds 1 to 8 characters, and the loop below lets digits alone through, so
  // "600000" passes while "6e5" or "-1" fails.
  if (n != 4 || fields[0] != "pbkdf2-sha256" || fields[1].empty() || fields[1].size() > 8) return false;
  for (const char c : fields[1])
    if (c < '0' || c > '9') return false;
  return base64url(fields[2]) && base64url(fields[3]);
}

// Call this after the change is stored: it reads the state afresh, and the same object goes to the
// sockets and into the reply.
Reply changed(ServerState& state, std::int64_t accountId) {
  json::object locks = state.chatLocks.toJson(accountId);
  // The push hook may be unset, and calling an empty one would fail; the reply is sent either way.
  if (state.push) state.push(accountId, "locks", locks);
  return Reply::json(200, locks);
}

}  // namespace

// Looks up with find, so reading adds no entry. An account without one answers an empty list and a
// null verifier, and so does a stored record with no ids and an empty verifier.
json::object ChatLockStore::toJson(std::int64_t accountId) const {
  json::array ids;
  json::value verifier = nullptr;
  if (const auto found = accounts.find(accountId); found != accounts.end()) {
    for (const std::int64_t id : found->second.conversationIds) ids.push_back(id);
    if (!found->second.verifier.empty()) verifier = found->second.verifier;
  }
  return json::object{{"conversation_ids", std::move(ids)}, {"verifier", std::move(verifier)}};
}

void addChatLockRoutes(Router& router) {
  router.add("PUT", "/api/me/chat-lock-code", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    const json::value* verifier = body ? body->if_contains("verifier") : nullptr;
    // The tests run left to right: a missing body or field and a value of another type stop before
    // get_string is reached.
    if (verifier == nullptr || !verifier->is_string() || !verifierShaped(verifier->get_string())) {
      return Reply::error(400, "invalid_verifier", "verifier: pbkdf2-sha256$count$salt$hash");
    }
    state.chatLocks.of(request.account->id).verifier = std::string(verifier->get_string());
    return changed(state, request.account->id);
  });

  router.add("PUT", "/api/conversations/{id}/lock", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto id = request.intParam("id");
    ServerConversation* c = id ? state.conversations.find(*id) : nullptr;
    // An unknown id, an unreadable one and a conversation the user is not an active member of
    // share one 404, so the answer does not tell them apart.
    if (c == nullptr || !c->isActiveMember(request.account->id)) {
      return Reply::error(404, "not_found", "No such conversation");
    }
    const auto body = request.jsonObject();
    const json::value* locked = body ? body->if_contains("locked") : nullptr;
    if (locked == nullptr || !locked->is_bool()) return Reply::error(400, "invalid_locked", "locked: a flag");
    auto& ids = state.chatLocks.of(request.account->id).conversationIds;
    // The body names the wanted state and does not toggle it, so a repeated request leaves the
    // same result.
    if (locked->get_bool()) {
      ids.insert(*id);
    } else {
      ids.erase(*id);
    }
    return changed(state, request.account->id);
  });
}

}  // namespace zunt::testserver
