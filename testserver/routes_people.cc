// Users, contacts, contact requests, contact links, blocks and e-mail invitations. Each route
// checks what the real server checks (no request to oneself, to a contact or across a block; only
// the recipient answers a request, only its sender cancels, archives or resends it) and pushes
// the events the change causes to every socket of the accounts concerned.
#include <glib.h>

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <cctype>

#include "testserver/body.h"
#include "testserver/people_store.h"
#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {
namespace {

namespace json = boost::json;

// Serves the people routes from the maps in state.people, with state.auth holding the registration
// codes of invitations. Requests made by user id, by e-mail or through a contact link all pass
// through sendRequest and meet the same refusals; acceptBetween is the shared way to become
// contacts. An e-mail invitation and its entry in state.auth.invitations share one code, and
// markUsed carries use of that code back before invitations are listed or changed. The routes are
// registered through MirroringRouter, which refreshes the sync sets after a successful reply.
Reply badBody() { return Reply::error(400, "invalid_body", "A JSON object expected"); }
// Used when a contact request exists but the caller is on the wrong side of it. Invitations of
// another account are answered with 404 instead.
Reply forbidden() { return Reply::error(403, "forbidden", "Not allowed"); }

// Without a push function the event is dropped, so handlers call this without checking first.
void push(ServerState& state, std::int64_t account, const std::string& type, const json::value& data) {
  if (state.push) state.push(account, type, data);
}

// {"user_ids", "blocked_by_user_ids"} of the account.
json::object blocksOf(ServerState& state, std::int64_t account) {
  // The map is keyed by who blocks, so finding who blocked this account takes a walk over all
  // entries. With 1 blocking 2 and 3 blocking 1, account 1 gets user_ids [2] and
  // blocked_by_user_ids [3].
  json::array mine;
  json::array byOthers;
  for (const auto& [blocker, users] : state.people.blocks) {
    for (const std::int64_t user : users) {
      if (blocker == account) mine.push_back(user);
      if (user == account) byOthers.push_back(blocker);
    }
  }
  return {{"user_ids", std::move(mine)}, {"blocked_by_user_ids", std::move(byOthers)}};
}

// The request with this id; nullptr when there is none.
ServerContactRequest* requestOf(Request& request, ServerState& state) {
  const auto id = request.intParam("id");
  // A malformed id takes the same way out as an unknown one. The pointer returned leads into the
  // map, so handlers change the stored request directly.
  const auto it = id ? state.people.requests.find(*id) : state.people.requests.end();
  return it == state.people.requests.end() ? nullptr : &it->second;
}

// Why `from` may not ask `to`; none when it may.
std::optional<Reply> refuseRequest(ServerState& state, std::int64_t from, std::int64_t to) {
  // The order decides which error is seen when several apply: an unknown user is reported before
  // any block is looked up, and a block before an existing contact.
  if (from == to) return Reply::error(400, "self", "You cannot ask yourself");
  if (state.account(to) == nullptr) return Reply::error(404, "not_found", "No such user");
  if (state.people.blockedEitherWay(from, to)) return Reply::error(403, "blocked", "Blocked");
  if (state.people.areContacts(from, to)) return Reply::error(409, "already_contact", "Already a contact");
  return std::nullopt;
}

// A new pending request from `from` to `to` (or the one already open from `from`), told to `to`.
Reply sendRequest(ServerState& state, std::int64_t from, std::int64_t to) {
  if (auto refusal = refuseRequest(state, from, to)) return *refusal;
  // The search covers both directions. The caller's own open request is returned as it is, with no
  // new event and no new sending time; one from the other side is a conflict, to be answered
  // rather than mirrored.
  if (ServerContactRequest* open = state.people.pendingBetween(from, to)) {
    if (open->fromId != from) return Reply::error(409, "request_exists", "This user already asked you");
    return Reply::json(200, open->toJson(state));
  }
  ServerContactRequest r;
  r.id = state.people.nextRequestId++;
  r.fromId = from;
  r.toId = to;
  r.lastSentAt = isoNow();
  // The reference is to the copy in the map, so the event and the reply describe what was stored.
  ServerContactRequest& stored = state.people.requests[r.id] = r;
  json::object event = stored.toJson(state);
  push(state, to, "contact_request", event);
  return Reply::json(200, event);
}

// Makes the two contacts and tells both: the sender learns its request was accepted.
void acceptBetween(ServerState& state, ServerContactRequest& r) {
  // The caller has to make sure the request is pending; nothing here checks it.
  r.status = "accepted";
  state.people.connect(r.fromId, r.toId);
  const Account* from = state.account(r.fromId);
  const Account* to = state.account(r.toId);
  // The contact is already made at this point. If either account is gone, just the events are
  // skipped.
  if (from == nullptr || to == nullptr) return;
  // Each side receives the other's user. The accepted flag is true for the sender alone, which
  // tells "your request was accepted" from "you accepted one".
  push(state, r.fromId, "contact",
       json::object{{"user", userJson(state, *to, r.fromId)}, {"status", "accepted"}, {"accepted", true}});
  push(state, r.toId, "contact",
       json::object{{"user", userJson(state, *from, r.toId)}, {"status", "accepted"}, {"accepted", false}});
}

std::string trimmedLower(std::string text) {
  // The parameter is unsigned char because std::isspace is undefined for negative char values,
  // which bytes outside ASCII can be.
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
  // Searching from the back finds the last character to keep, and base() turns that into the
  // position just after it. "  AbC " becomes "abc"; a text of spaces is already empty here and
  // stays so.
  text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Mails the invitation with the location that opens it, unless a test made mails fail; then the
// link is handed to the inviter only when the test says so. Whether the mail went out.
bool mailInvitation(ServerState& state, ServerEmailInvitation& invitation, const std::string& locale) {
  const InvitationMail how = state.people.invitationMail;
  // True when mail works, whatever the second setting says; when mail fails it follows
  // how.withLink. It is written to the caller's invitation, so the caller must store or show the
  // invitation after this call.
  invitation.withLink = !how.fail || how.withLink;
  if (how.fail) return false;
  state.auth.send({invitation.email, "invitation", invitation.code, locale});
  return true;
}

// Invitations whose registration code was used read "used".
void markUsed(ServerState& state) {
  // Use is noticed when invitations are read, not when the code is spent, so the routes below call
  // this first. Only pending ones change: a revoked invitation keeps its status, and one whose
  // code is not found is left alone.
  for (auto& [id, invitation] : state.people.invitations) {
    const auto code = state.auth.invitations.find(invitation.code);
    if (invitation.status == "pending" && code != state.auth.invitations.end() && code->second.used) {
      invitation.status = "used";
    }
  }
}

// After a people route changed something, every account's sync sets are copied again from the
// people store (the loopback server holds a handful of accounts).
class MirroringRouter {
 public:
  explicit MirroringRouter(Router& router) : router_(router) {}
  void add(std::string method, std::string pattern, Access access, Handler handler) {
    // The wrapper captures the handler alone and not this object, so the routes go on working
    // after the MirroringRouter is gone.
    router_.add(std::move(method), std::move(pattern), access,
                [handler = std::move(handler)](Request& request, ServerState& state) {
                  Reply reply = handler(request, state);
                  // A refused request skips the copying. Successful reads go through it too, as
                  // the wrapper does not know which handlers changed something.
                  if (reply.status < 300) {
                    // One change can concern several accounts, such as both sides of a new
                    // contact, so the caller's sets alone would not do.
                    for (const auto& [id, account] : state.accounts) mirrorPeople(state, id);
                  }
                  return reply;
                });
  }

 private:
  Router& router_;
};

void addUsersAndContacts(MirroringRouter& router) {
  router.add("GET", "/api/users/{id}", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto id = request.intParam("id");
    Account* user = id ? state.account(*id) : nullptr;
    if (user == nullptr) return Reply::error(404, "not_found", "No such user");
    // The caller's id goes along because the user is described for that account.
    return Reply::json(200, userJson(state, *user, request.account->id));
  });

  router.add("DELETE", "/api/contacts/{id}", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto id = request.intParam("id");
    const std::int64_t me = request.account->id;
    if (!id || !state.people.areContacts(me, *id)) return Reply::error(404, "not_found", "Not a contact");
    // The contact is removed before the events are built, so userJson works from the new state.
    state.people.disconnect(me, *id);
    // The caller's event needs the other user's data, so it is skipped if that account no longer
    // exists.
    if (const Account* other = state.account(*id)) {
      push(state, me, "contact", json::object{{"user", userJson(state, *other, me)}, {"status", "removed"}});
    }
    push(state, *id, "contact", json::object{{"user", userJson(state, *request.account, *id)}, {"status", "removed"}});
    return Reply::noContent();
  });

  router.add("POST", "/api/contacts/add-by-email", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return badBody();
    // The normalised form serves for the account lookup and is what the invitation stores, so
    // letter case and stray spaces do not make a second address.
    const std::string email = trimmedLower(body::textOr(*body, "email"));
    // The "@" is the whole of the format check.
    if (email.find('@') == std::string::npos) return Reply::error(400, "invalid_email", "E-mail address expected");
    Account& me = *request.account;
    Account* other = state.accountByEmail(email);
    if (other != nullptr && other->id == me.id) return Reply::error(400, "self", "You cannot add yourself");
    if (other != nullptr && state.people.areContacts(me.id, other->id)) {
      return Reply::error(409, "already_contacts", "Already a contact");
    }
    // Every add by e-mail counts against the weekly quota, existing users included; closed
    // invitations only stop addresses without an account.
    if (me.inviteQuota >= 0 && me.invitesUsed() >= me.inviteQuota) {
      return Reply::error(429, "quota_exceeded", "Weekly invitation quota reached");
    }
    if (other == nullptr && me.invitesClosed) return Reply::error(403, "invites_closed", "Invitations are closed");
    if (other != nullptr) {
      ServerContactRequest* open = state.people.pendingBetween(me.id, other->id);
      // The other side has already asked, so this add counts as the answer to that request. It
      // returns before emailAdds is touched and costs no quota.
      if (open && open->toId == me.id) {
        acceptBetween(state, *open);
        return Reply::json(200, json::object{{"result", "accepted"}, {"email_sent", false}});
      }
      Reply sent = sendRequest(state, me.id, other->id);
      // A refusal, for instance across a block, is passed on before the add is recorded, so it
      // does not use up quota.
      if (sent.status != 200) return sent;
      // GLib gives microseconds; the division makes them Unix seconds.
      me.emailAdds.push_back(g_get_real_time() / G_USEC_PER_SEC);
      // The reply body is already serialised text. Parsing it puts the request into the answer as
      // an object rather than as a quoted string.
      return Reply::json(
          200, json::object{{"result", "request"}, {"request", json::parse(sent.body)}, {"email_sent", false}});
    }
    ServerEmailInvitation invitation;
    invitation.id = state.people.nextInvitationId++;
    invitation.inviterId = me.id;
    invitation.email = email;
    // The id is negated so that invitation 7 asks for the link of -7 and not for that of account
    // 7.
    invitation.code = state.people.linkOf(-invitation.id);  // a fresh random code
    invitation.createdAt = isoNow();
    invitation.expiresAt = g_get_real_time() / G_USEC_PER_SEC + ServerEmailInvitation::kLifetimeSeconds;
    // Makes the code usable for registration. markUsed later finds the entry under this same code.
    state.auth.invitations[invitation.code] = Invitation{me.id, false, email};
    me.emailAdds.push_back(g_get_real_time() / G_USEC_PER_SEC);
    // Has to come before the invitation is copied into the map, because it sets withLink on this
    // local copy.
    const bool mailed = mailInvitation(state, invitation, me.locale);
    const auto& stored = state.people.invitations[invitation.id] = invitation;
    return Reply::json(
        200, json::object{{"result", "invitation"}, {"invitation", stored.toJson()}, {"email_sent", mailed}});
  });
}

void addRequests(MirroringRouter& router) {
  router.add("POST", "/api/contact-requests", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    const auto user = body ? body::integer(*body, "user_id") : std::nullopt;
    if (!user) return Reply::error(400, "invalid_body", "user_id expected");
    return sendRequest(state, request.account->id, *user);
  });

  // Only the recipient answers.
  for (const char* answer : {"accept", "decline"}) {
    // Settled at registration and captured by value, so the handler does not compare strings on
    // each request.
    const bool accept = std::string_view(answer) == "accept";
    router.add("POST", std::string("/api/contact-requests/{id}/") + answer, Access::SignedIn,
               [accept](Request& request, ServerState& state) {
                 ServerContactRequest* r = requestOf(request, state);
                 if (r == nullptr) return Reply::error(404, "not_found", "No such request");
                 // The checks run from existence to role to status, so a stranger learns 403 and
                 // not whether the request was answered.
                 if (r->toId != request.account->id) return forbidden();
                 // Keeps a request from being answered twice, or accepted after it was cancelled.
                 if (r->status != "pending") return Reply::error(409, "not_pending", "Already answered");
                 if (accept) {
                   acceptBetween(state, *r);
                 } else {
                   // A decline pushes nothing, unlike an acceptance, which tells both sides.
                   r->status = "declined";
                 }
                 return Reply::json(200, r->toJson(state));
               });
  }

  // Only the sender cancels, archives or resends.
  router.add("DELETE", "/api/contact-requests/{id}", Access::SignedIn, [](Request& request, ServerState& state) {
    ServerContactRequest* r = requestOf(request, state);
    if (r == nullptr) return Reply::error(404, "not_found", "No such request");
    if (r->fromId != request.account->id) return forbidden();
    if (r->status != "pending") return Reply::error(409, "not_pending", "Already answered");
    r->status = "cancelled";
    // Built after the status change, so the recipient's event already says "cancelled".
    push(state, r->toId, "contact_request", r->toJson(state));
    return Reply::noContent();
  });

  router.add("PUT", "/api/contact-requests/{id}/archive", Access::SignedIn, [](Request& request, ServerState& state) {
    ServerContactRequest* r = requestOf(request, state);
    if (r == nullptr) return Reply::error(404, "not_found", "No such request");
    if (r->fromId != request.account->id) return forbidden();
    const auto body = request.jsonObject();
    // The flag must be given: true archives and false brings the request back. There is no toggle.
    const auto archived = body ? body::flag(*body, "archived") : std::nullopt;
    if (!archived) return Reply::error(400, "invalid_body", "archived expected");
    // Neither the status is checked nor the recipient told, so an answered request can be archived
    // too.
    r->archived = *archived;
    return Reply::json(200, r->toJson(state));
  });

  router.add("POST", "/api/contact-requests/{id}/resend", Access::SignedIn, [](Request& request, ServerState& state) {
    ServerContactRequest* r = requestOf(request, state);
    if (r == nullptr) return Reply::error(404, "not_found", "No such request");
    if (r->fromId != request.account->id) return forbidden();
    if (r->status != "pending") return Reply::error(409, "not_pending", "Already answered");
    if (state.people.blockedEitherWay(r->fromId, r->toId)) return Reply::error(403, "blocked", "Blocked");
    r->lastSentAt = isoNow();
    // A resend brings an archived request back among the sender's active ones.
    r->archived = false;
    // Built last, so that the event and the reply carry the new sending time.
    json::object event = r->toJson(state);
    push(state, r->toId, "contact_request", event);
    return Reply::json(200, event);
  });
}

void addLinks(MirroringRouter& router) {
  for (const char* method : {"GET", "POST"}) {
    // GET hands out the current link, while POST passes renew and asks for a new one.
    const bool renew = std::string_view(method) == "POST";
    router.add(method, "/api/me/contact-link", Access::SignedIn, [renew](Request& request, ServerState& state) {
      return Reply::json(
          200, json::object{{"url", "https://parlivox.test/c/" + state.people.linkOf(request.account->id, renew)}});
    });
  }

  router.add("GET", "/api/contact-links/{token}", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto it = state.people.links.find(request.pathParams.at("token"));
    // A link whose account is gone is treated like an unknown token.
    Account* owner = it == state.people.links.end() ? nullptr : state.account(it->second);
    if (owner == nullptr) return Reply::error(404, "not_found", "Unknown contact link");
    const std::int64_t me = request.account->id;
    // Shows whose link it is without sending anything; the request goes out with the POST below.
    // Opening one's own link is allowed here and reported through self.
    return Reply::json(200, json::object{{"user_id", owner->id},
                                         {"display_name", owner->displayName},
                                         {"contact", state.people.areContacts(me, owner->id)},
                                         {"self", owner->id == me}});
  });

  router.add("POST", "/api/contact-links/{token}", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto it = state.people.links.find(request.pathParams.at("token"));
    if (it == state.people.links.end() || state.account(it->second) == nullptr) {
      return Reply::error(404, "not_found", "Unknown contact link");
    }
    // The link merely stands for the user id, so sendRequest's rules apply: one's own link gives
    // the "self" error, and a contact's link gives a conflict.
    return sendRequest(state, request.account->id, it->second);
  });
}

void addBlocks(MirroringRouter& router) {
  router.add("GET", "/api/blocks", Access::SignedIn, [](Request& request, ServerState& state) {
    json::array users;
    // Uses find because the index operator would add an empty entry for an account that has
    // blocked nobody.
    const auto it = state.people.blocks.find(request.account->id);
    if (it != state.people.blocks.end()) {
      for (const std::int64_t id : it->second) {
        // A blocked user whose account no longer exists is left out of the list.
        if (const Account* user = state.account(id)) users.push_back(userJson(state, *user, request.account->id));
      }
    }
    return Reply::json(200, users);
  });

  router.add("POST", "/api/blocks", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    const auto user = body ? body::integer(*body, "user_id") : std::nullopt;
    const std::int64_t me = request.account->id;
    if (!user) return Reply::error(400, "invalid_body", "user_id expected");
    if (*user == me) return Reply::error(400, "self", "You cannot block yourself");
    if (state.account(*user) == nullptr) return Reply::error(404, "not_found", "No such user");
    // Recorded first, so the events built below already reflect the block.
    state.people.blocks[me].insert(*user);
    // A block ends what was pending between the two, and their contact both ways.
    while (ServerContactRequest* open = state.people.pendingBetween(me, *user)) open->status = "cancelled";
    // The "removed" events go out only if the two were contacts; the block events below are sent
    // either way.
    if (state.people.areContacts(me, *user)) {
      state.people.disconnect(me, *user);
      // Not null here, since the account was looked up above.
      const Account* other = state.account(*user);
      push(state, me, "contact", json::object{{"user", userJson(state, *other, me)}, {"status", "removed"}});
      push(state, *user, "contact", json::object{{"user", userJson(state, *request.account, *user)}, {"status", "removed"}});
    }
    // A block shows in both accounts' lists, as user_ids for one and blocked_by_user_ids for the
    // other, so both receive a full new copy.
    push(state, me, "blocks", blocksOf(state, me));
    push(state, *user, "blocks", blocksOf(state, *user));
    // The user_id names the one who blocked, not the account receiving the event.
    push(state, *user, "block_status", json::object{{"user_id", me}, {"blocked", true}});
    return Reply::noContent();
  });

  router.add("DELETE", "/api/blocks/{id}", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto user = request.intParam("id");
    const std::int64_t me = request.account->id;
    // Checks the caller's direction alone. If 1 and 2 block each other, 1 can lift its own block
    // and the one by 2 stays.
    if (!user || !state.people.blocked(me, *user)) return Reply::error(404, "not_found", "Not blocked");
    // Lifting a block does not bring back the contact or the requests that the block ended.
    state.people.blocks[me].erase(*user);
    push(state, me, "blocks", blocksOf(state, me));
    push(state, *user, "blocks", blocksOf(state, *user));
    push(state, *user, "block_status", json::object{{"user_id", me}, {"blocked", false}});
    return Reply::noContent();
  });
}

void addInvitations(MirroringRouter& router) {
  router.add("GET", "/api/me/invitations", Access::SignedIn, [](Request& request, ServerState& state) {
    // Comes before the list is built, so a code spent since the last look already reads "used".
    markUsed(state);
    json::array list;
    for (const auto& [id, invitation] : state.people.invitations) {
      if (invitation.inviterId == request.account->id) list.push_back(invitation.toJson());
    }
    return Reply::json(200, list);
  });

  // Finds an invitation of the caller, with its status brought up to date. One that belongs to
  // another account is answered like a missing one. The lambda captures nothing, so the handlers
  // below can each keep a copy.
  const auto own = [](Request& request, ServerState& state) -> ServerEmailInvitation* {
    markUsed(state);
    const auto id = request.intParam("id");
    const auto it = id ? state.people.invitations.find(*id) : state.people.invitations.end();
    if (it == state.people.invitations.end() || it->second.inviterId != request.account->id) return nullptr;
    return &it->second;
  };

  router.add("PUT", "/api/me/invitations/{id}/archive", Access::SignedIn, [own](Request& request, ServerState& state) {
    ServerEmailInvitation* invitation = own(request, state);
    if (invitation == nullptr) return Reply::error(404, "not_found", "No such invitation");
    const auto body = request.jsonObject();
    const auto archived = body ? body::flag(*body, "archived") : std::nullopt;
    if (!archived) return Reply::error(400, "invalid_body", "archived expected");
    // Allowed in any status, so a used or revoked invitation can be put away too.
    invitation->archived = *archived;
    return Reply::json(200, invitation->toJson());
  });

  // A revoked invitation stays listed; its registration code stops working.
  router.add("DELETE", "/api/me/invitations/{id}", Access::SignedIn, [own](Request& request, ServerState& state) {
    ServerEmailInvitation* invitation = own(request, state);
    if (invitation == nullptr) return Reply::error(404, "not_found", "No such invitation");
    // Thanks to markUsed in own, a code that has just been spent is refused here rather than
    // revoked.
    if (invitation->status != "pending") return Reply::error(409, "not_pending", "No longer pending");
    // Once this entry is gone markUsed no longer finds the code, so the invitation stays
    // "revoked".
    state.auth.invitations.erase(invitation->code);
    invitation->status = "revoked";
    return Reply::noContent();
  });

  // A resend mails the invitation again and gives it a fresh week.
  router.add("POST", "/api/me/invitations/{id}/resend", Access::SignedIn, [own](Request& request, ServerState& state) {
    ServerEmailInvitation* invitation = own(request, state);
    if (invitation == nullptr) return Reply::error(404, "not_found", "No such invitation");
    // An expired invitation may be revived, while a used or revoked one may not.
    if (invitation->status != "pending" && invitation->status != "expired") {
      return Reply::error(409, "not_pending", "No longer pending");
    }
    // Closed invitations stop resends too. The weekly quota is not consulted; resendsLeft is the
    // limit here.
    if (request.account->invitesClosed) return Reply::error(403, "invites_closed", "Invitations are closed");
    if (invitation->resendsLeft <= 0) return Reply::error(429, "too_many_resends", "No resend left");
    // Spent before mailing, so a mail that fails costs a resend as well. From 1 it drops to 0, and
    // the next try gets 429.
    --invitation->resendsLeft;
    invitation->status = "pending";
    // Counted from now, not added to the old expiry, so time left over is not carried on.
    invitation->expiresAt = g_get_real_time() / G_USEC_PER_SEC + ServerEmailInvitation::kLifetimeSeconds;
    // The body is optional: without one, or with an empty locale, the mail uses the account's own
    // locale.
    const auto body = request.jsonObject();
    const std::string locale = body ? body::textOr(*body, "locale") : std::string();
    const bool mailed = mailInvitation(state, *invitation, locale.empty() ? request.account->locale : locale);
    return Reply::json(200, json::object{{"invitation", invitation->toJson()}, {"email_sent", mailed}});
  });
}

}  // namespace

// The wrapper lives only for this call. A people route added to plain directly would skip the
// refresh of the sync sets.
void addPeopleRoutes(Router& plain) {
  MirroringRouter router(plain);
  addUsersAndContacts(router);
  addRequests(router);
  addLinks(router);
  addBlocks(router);
  addInvitations(router);
}

}  // namespace zunt::testserver
