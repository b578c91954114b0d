// Contacts, requests, invitations and blocks: one REST call each, then the held people state
// changed in one step so that the screens show the result before the next sync. A step that
// resumes after the server answered applies nothing once the session changed meanwhile.
#include <glib.h>

#include "api/models/json_read.h"
#include "api/path_segment.h"
#include "state/app_state.h"

namespace zunt::state {

namespace json = boost::json;

namespace {

// Request 7 gives "/api/contact-requests/7", and with the tail "/accept" the path of that action.
// The tail brings its own slash.
std::string requestPath(const api::ContactRequest& request, std::string_view tail = "") {
  return "/api/contact-requests/" + std::to_string(request.id) + std::string(tail);
}

// A missing key, null, the number 1 or the text "true" all count as false; only a JSON true
// passes, so an unexpected reply never switches something on.
bool exactlyTrue(const json::object& reply, std::string_view key) {
  const json::value* v = reply.if_contains(key);
  return v && v->is_bool() && v->get_bool();
}

// Strips these four ASCII characters only and keeps inner ones. For " a@b " first is 1 and last is
// 3, so 3 characters are kept; a text of blanks alone gives an empty string.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Reads a whole reply as a list of T. An exception from one element leaves the function, so the
// caller gets the full list or none of it.
template <typename T>
std::vector<T> listOf(const json::value& reply, const char* what) {
  const json::array* list = reply.if_array();
  // The status is 200 because the request itself went through; it is the body that has the wrong
  // shape.
  if (!list) throw api::ApiException(200, "invalid_reply", std::string(what) + " : liste attendue");
  std::vector<T> out;
  for (const json::value& v : *list) out.push_back(T::fromJson(v));
  return out;
}

}  // namespace

// Only looks the link up: no held state changes, so no session check is needed. Fields that are
// missing or of another type leave a default instead of failing the call.
engine::Task<AppState::ContactLinkInfo> AppState::readContactLink(std::string token) {
  const json::value reply = co_await api.get("/api/contact-links/" + api::pathSegment(token));
  const json::object& o = api::json_read::objectValue(reply, "contact-link");
  ContactLinkInfo info;
  info.contact = exactlyTrue(o, "contact");
  const json::value* name = o.if_contains("display_name");
  info.name = name && name->is_string() ? std::string(name->get_string()) : std::string();
  info.self = exactlyTrue(o, "self");
  const json::value* user = o.if_contains("user_id");
  // Without an integer here userId keeps the value ContactLinkInfo starts with.
  if (user && user->is_int64()) info.userId = user->get_int64();
  co_return info;
}

// Renewing is a POST and plain reading a GET on the same path; both replies are read alike, and
// one without a text "url" gives nullopt.
engine::Task<std::optional<std::string>> AppState::contactLink(bool renew) {
  const json::value reply =
      renew ? co_await api.post("/api/me/contact-link") : co_await api.get("/api/me/contact-link");
  // The type is checked before get_object(), since any JSON value may come back.
  const json::value* url = reply.is_object() ? reply.get_object().if_contains("url") : nullptr;
  co_return url && url->is_string() ? std::optional<std::string>(std::string(url->get_string())) : std::nullopt;
}

engine::Task<void> AppState::useContactLink(std::string token) {
  // Taken before the first co_await, so it stands for the session that asked. Taken after the
  // reply it would describe whichever session is there by then, and the check would prove nothing.
  // The other methods here that change held state do the same.
  const SessionToken session = sessionToken();
  json::value reply = co_await api.post("/api/contact-links/" + api::pathSegment(token));
  if (!session.current()) co_return;
  // Using a link and asking by user id end in the same step, which gets the server's reply to
  // apply.
  co_await _contactRequested(std::move(reply));
}

engine::Task<void> AppState::requestContact(std::int64_t userId) {
  const SessionToken session = sessionToken();
  json::value reply = co_await api.post("/api/contact-requests", json::object{{"user_id", userId}});
  if (!session.current()) co_return;
  co_await _contactRequested(std::move(reply));
}

// Moves the person from the incoming requests to the contacts, tells the listeners, then starts a
// sync without waiting for it. The task is therefore done before the sync is, unlike the
// "accepted" case of addByEmail.
engine::Task<void> AppState::acceptRequest(api::ContactRequest request) {
  const SessionToken session = sessionToken();
  co_await api.post(requestPath(request, "/accept"));
  if (!session.current()) co_return;
  // Matched by id in the list as it is now, which may have changed during the await; if the
  // request is already gone, nothing is removed.
  std::erase_if(incomingRequests, [&](const api::ContactRequest& r) { return r.id == request.id; });
  // An entry already held for this person is overwritten with the one from the request.
  contacts.insert_or_assign(request.from.id, request.from);
  notifyListeners();
  background(sync(), "sync");
}

engine::Task<void> AppState::declineRequest(api::ContactRequest request) {
  const SessionToken session = sessionToken();
  co_await api.post(requestPath(request, "/decline"));
  if (!session.current()) co_return;
  std::erase_if(incomingRequests, [&](const api::ContactRequest& r) { return r.id == request.id; });
  notifyListeners();
}

namespace {

// The reply takes the place of the entry with its id, where there is one.
void replaceOutgoing(std::vector<api::ContactRequest>& list, api::ContactRequest fresh) {
  // Returning at the first match matters: `fresh` has been moved from by then, so its id must not
  // be compared again. An unknown id changes nothing and adds no entry.
  for (api::ContactRequest& r : list) {
    if (r.id != fresh.id) continue;
    r = std::move(fresh);
    return;
  }
}

}  // namespace

// Archiving keeps the request in the outgoing list; the server's version replaces the held one, so
// the new state comes from the reply and not from `archived`.
engine::Task<void> AppState::archiveRequest(api::ContactRequest request, bool archived) {
  const SessionToken session = sessionToken();
  const json::value reply = co_await api.put(requestPath(request, "/archive"), json::object{{"archived", archived}});
  if (!session.current()) co_return;
  replaceOutgoing(outgoingRequests, api::ContactRequest::fromJson(reply));
  notifyListeners();
}

// Deletes the request itself, hence the path without a tail, and drops it from the outgoing list.
engine::Task<void> AppState::cancelRequest(api::ContactRequest request) {
  const SessionToken session = sessionToken();
  co_await api.del(requestPath(request));
  if (!session.current()) co_return;
  std::erase_if(outgoingRequests, [&](const api::ContactRequest& r) { return r.id == request.id; });
  notifyListeners();
}

engine::Task<void> AppState::resendRequest(api::ContactRequest request) {
  const SessionToken session = sessionToken();
  const json::value reply = co_await api.post(requestPath(request, "/resend"));
  if (!session.current()) co_return;
  replaceOutgoing(outgoingRequests, api::ContactRequest::fromJson(reply));
  notifyListeners();
}

// The "result" text of the reply decides what is updated: a new outgoing request, a full sync or
// the own account. Any other text changes no data but still notifies. The result is filled before
// the first session check, so the caller gets the server's answer even when nothing is applied.
engine::Task<AppState::AddByEmailResult> AppState::addByEmail(std::string email) {
  const SessionToken session = sessionToken();
  const json::value reply =
      co_await api.post("/api/contacts/add-by-email", json::object{{"email", trimmed(email)}, {"locale", locale}});
  const json::object& o = api::json_read::objectValue(reply, "add-by-email");
  AddByEmailResult result;
  const json::value* text = o.if_contains("result");
  result.result = text && text->is_string() ? std::string(text->get_string()) : std::string();
  result.emailSent = exactlyTrue(o, "email_sent");
  const json::value* invitation = o.if_contains("invitation");
  if (invitation && invitation->is_object()) result.invitation = api::Invitation::fromJson(*invitation);
  if (!session.current()) co_return result;
  if (result.result == "request") {
    _putOutgoing(api::ContactRequest::fromJson(api::json_read::requiredObject(o, "request")));
  } else if (result.result == "accepted") {
    // Awaited, so the synced state is in place before the listeners are told and the caller
    // resumes.
    co_await sync();
  } else if (result.result == "invitation") {
    co_await refreshMe();
  }
  // sync() and refreshMe() suspend as well, so the session may have changed since the first check.
  if (!session.current()) co_return result;
  notifyListeners();
  co_return result;
}

// Returned to the caller and not held here, so neither a session check nor a notification follows.
engine::Task<std::vector<api::Invitation>> AppState::listInvitations() {
  co_return listOf<api::Invitation>(co_await api.get("/api/me/invitations"), "invitations");
}

engine::Task<json::value> AppState::archiveInvitation(std::int64_t invitationId, bool archived) {
  co_return co_await api.put("/api/me/invitations/" + std::to_string(invitationId) + "/archive",
                             json::object{{"archived", archived}});
}

// No invitation list is held here to edit; the account is fetched again instead, and only for the
// session that revoked.
engine::Task<void> AppState::revokeInvitation(std::int64_t invitationId) {
  const SessionToken session = sessionToken();
  co_await api.del("/api/me/invitations/" + std::to_string(invitationId));
  if (session.current()) co_await refreshMe();
}

// The pair holds the invitation as the server now has it and whether an email went out; the flag
// is false unless the reply says exactly true.
engine::Task<std::pair<api::Invitation, bool>> AppState::resendInvitation(std::int64_t invitationId) {
  const json::value reply = co_await api.post("/api/me/invitations/" + std::to_string(invitationId) + "/resend",
                                              json::object{{"locale", locale}});
  const json::object& o = api::json_read::objectValue(reply, "invitation");
  co_return std::pair{api::Invitation::fromJson(api::json_read::requiredObject(o, "invitation")),
                      exactlyTrue(o, "email_sent")};
}

// Besides adding the id, drops the pending requests in both directions. The contacts map is left
// as it is here.
engine::Task<void> AppState::blockUser(std::int64_t userId) {
  const SessionToken session = sessionToken();
  co_await api.post("/api/blocks", json::object{{"user_id", userId}});
  if (!session.current()) co_return;
  // The change is made on a copy and then assigned whole; a user already blocked leaves the set
  // equal.
  std::set<std::int64_t> blocked = blockedIds;
  blocked.insert(userId);
  blockedIds = std::move(blocked);
  // The other person is the sender of an incoming request but the receiver of an outgoing one,
  // hence `from` here and `to` below.
  std::erase_if(incomingRequests, [&](const api::ContactRequest& r) { return r.from.id == userId; });
  std::erase_if(outgoingRequests, [&](const api::ContactRequest& r) { return r.to.id == userId; });
  notifyListeners();
}

// Lifts the block only: requests that blockUser removed are not put back here.
engine::Task<void> AppState::unblockUser(std::int64_t userId) {
  const SessionToken session = sessionToken();
  co_await api.del("/api/blocks/" + std::to_string(userId));
  if (!session.current()) co_return;
  std::set<std::int64_t> blocked = blockedIds;
  blocked.erase(userId);
  blockedIds = std::move(blocked);
  notifyListeners();
}

engine::Task<std::vector<api::UserInfo>> AppState::listBlocked() {
  co_return listOf<api::UserInfo>(co_await api.get("/api/blocks"), "blocks");
}

engine::Task<void> AppState::removeContact(std::int64_t userId) {
  const SessionToken session = sessionToken();
  co_await api.del("/api/contacts/" + std::to_string(userId));
  if (!session.current()) co_return;
  // Erasing an id that is not held does nothing, so a sync that removed it first does no harm.
  contacts.erase(userId);
  notifyListeners();
}

}  // namespace zunt::state
