/*
 * Finds a user's picture version and badge. Each lookup stops at the first source that knows the
 * user, even if the value there is 0 or empty: a contact without a badge gives "" although a
 * conversation member entry might carry one.
 */
#include "state/people_lookup.h"

namespace zunt::state {

namespace {

// The pointer refers into the held conversations, so it is read at once and not kept.
const api::Member* firstMember(const PeopleSources& people, std::int64_t userId) {
  for (const auto& [id, conversation] : people.conversations) {
    if (const api::Member* m = conversation.member(userId)) return m;
  }
  return nullptr;
}

}  // namespace

std::int64_t avatarVersionOf(const PeopleSources& people, std::int64_t userId) {
  if (people.me && people.me->id == userId) return people.me->avatarVersion;
  if (auto it = people.contacts.find(userId); it != people.contacts.end()) return it->second.avatarVersion;
  if (const api::Member* m = firstMember(people, userId)) return m->avatarVersion;
  return 0;
}

std::string badgeOf(const PeopleSources& people, std::int64_t userId) {
  if (people.me && people.me->id == userId) return people.me->badge();
  if (auto it = people.contacts.find(userId); it != people.contacts.end()) return it->second.badge;
  if (const api::Member* m = firstMember(people, userId)) return m->badge;
  return {};
}

}  // namespace zunt::state
