// The incremental sync: the account's changes since a cursor, page by page from the server's
// change log, with the account's whole state (contacts, requests, sets, locks) on every page.
#include <set>

#include "testserver/message_store.h"
#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {

namespace json = boost::json;

namespace {

json::array idArray(const std::vector<std::int64_t>& ids) {
  json::array out;
  for (const std::int64_t id : ids) out.push_back(id);
  return out;
}

// The last-seen time goes out only to contacts, and only when it is known; otherwise the key is
// left out rather than sent as null.
json::object userJson(const Account& account, bool contact) {
  json::object user{{"id", account.id},
                    {"username", account.username},
                    {"display_name", account.displayName},
                    {"status", account.status},
                    {"avatar_version", account.avatarVersion},
                    {"is_contact", contact}};
  if (contact && account.lastSeenAt) user["last_seen_at"] = *account.lastSeenAt;
  return user;
}

}  // namespace

void addSyncRoutes(Router& router) {
  router.add("GET", "/api/sync", Access::SignedIn, [](Request& request, ServerState& state) {
    MessageStore& store = state.messages;
    store.catchUp(state);
    const std::optional<std::int64_t> since = queryNumber(request, "since");
    // Taken once, after catchUp has had its chance to add to the log. It bounds both the loop and
    // has_more, so they agree.
    const auto total = static_cast<std::int64_t>(store.log.size());
    // A cursor equal to the log size is valid and means nothing new: with 120 entries, 120 gives
    // an empty set of changes and 121 is refused. Without a cursor, reading starts at 0.
    if ((since && *since < 0) || (since && *since > total))
      return Reply::error(400, "invalid_since", "since: a cursor the server gave");
    const std::int64_t me = request.account->id;

    json::array conversations;
    json::array messages;
    json::array keyWraps;
    std::set<std::int64_t> conversationsTaken;
    std::map<std::int64_t, std::size_t> messageAt;  // a message changed twice in a page goes once
    std::int64_t cursor = since.value_or(0);
    std::size_t counted = 0;
    // Only visible messages fill a page; conversations, wraps and skipped entries move the cursor
    // for free. With a page size of 2 and the entries message 7, a conversation, message 7,
    // message 9, the loop stops at cursor 3: message 7 counted twice but sits in the array once.
    for (; cursor < total && counted < store.syncPageSize; ++cursor) {
      const ChangeEntry& entry = store.log[static_cast<std::size_t>(cursor)];
      switch (entry.kind) {
        case ChangeEntry::Kind::message: {
          const ServerMessage* message = store.find(entry.id);
          // This break leaves the switch, not the loop, so the cursor still passes an entry the
          // account may not see.
          if (!message || !store.visibleTo(state, *message, me)) break;
          ++counted;
          if (auto at = messageAt.find(message->id); at != messageAt.end()) {
            messages[at->second] = message->toJson();
          } else {
            messageAt.emplace(message->id, messages.size());
            messages.push_back(message->toJson());
          }
          break;
        }
        case ChangeEntry::Kind::conversation: {
          const ServerConversation* c = conversationOf(state, entry.id);
          // Membership is tested before the insert, so the set holds just what was sent. It lasts
          // for one request: a later page may carry the same conversation again.
          if (c && c->member(me) && conversationsTaken.insert(c->id).second)
            conversations.push_back(c->toJson(state));
          break;
        }
        case ChangeEntry::Kind::wrap: {
          // Here the entry's id is a position in the wraps vector, not a key to look up, so wraps
          // must keep their places once logged.
          const ServerWrap& w = state.keys.wraps[static_cast<std::size_t>(entry.id)];
          if (w.userId == me) keyWraps.push_back(w.toJson());
          break;
        }
      }
    }

    const AccountSets& sets = store.of(me);
    json::array contacts;
    // An id whose account no longer resolves is left out of the contacts.
    for (const std::int64_t id : sets.contacts)
      if (const Account* account = state.account(id)) contacts.push_back(userJson(*account, true));
    json::object mutes;
    // JSON object keys have to be strings, hence the conversion of the ids.
    for (const auto& [id, until] : sets.mutes) mutes[std::to_string(id)] = until;
    json::array conversationIds;
    // A logged conversation that the account does not belong to is skipped above, so this full
    // list is where a lost membership shows.
    for (const auto& [id, c] : state.conversations.items)
      if (c.member(me)) conversationIds.push_back(id);
    json::array hidden;
    for (const std::int64_t id : sets.hidden) hidden.push_back(id);

    // The cursor sent is the position of the next unread entry, which the client passes back as
    // since.
    json::object reply{
        {"key_wraps", std::move(keyWraps)},
        {"conversations", std::move(conversations)},
        {"messages", std::move(messages)},
        {"contacts", std::move(contacts)},
        {"contact_requests", json::object{{"incoming", sets.incomingRequests}, {"outgoing", sets.outgoingRequests}}},
        {"blocked_user_ids", idArray(sets.blocked)},
        {"blocked_by_user_ids", idArray(sets.blockedBy)},
        {"mutes", std::move(mutes)},
        {"locks", state.chatLocks.toJson(me)},
        {"archived_ids", idArray(sets.archived)},
        {"favorite_ids", idArray(sets.favorites)},
        {"starred_ids", idArray(sets.starred)},
        {"kept_ids", idArray(sets.kept)},
        {"privacy", request.account->privacy},
        {"purged_file_ids", idArray(sets.purgedFiles)},
        {"hidden_ids", std::move(hidden)},
        {"conversation_ids", std::move(conversationIds)},
        {"cursor", cursor},
        {"has_more", cursor < total},
    };
    return Reply::json(200, reply);
  });
}

}  // namespace zunt::testserver
