/*
 * Turns the conversation, the held messages and the app state into plain values for the screen to
 * draw. For the list, shownMessages() picks the messages that get a row, rowKey() names the rows,
 * and rowPlan() compares neighbours and places the notes that keyNotes() has sorted. The subtitle,
 * the bottom region and the header buttons rest on otherMember(), which gives null for groups and
 * the system conversation. Nothing is stored here between calls, but takeHandOff() takes pending
 * requests out of the state, so its result should be used, not asked for again.
 */
#include "screens/chat_view_model.h"

#include <algorithm>
#include <ctime>

#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "state/app_state.h"
#include "state/device_settings.h"
#include "widgets/formatters.h"

namespace zunt::screens {

// With ids 3, 7, 9 and a cut-off of 8, the scan stops at 7 and the first two messages are kept.
// The result points into `held`, so it must not outlive that vector or a change to it.
ShownMessages shownMessages(const std::vector<api::Message>& held, std::optional<std::int64_t> cutAfter,
                            const std::function<bool(const api::Message&)>& blank) {
  ShownMessages shown;
  std::size_t end = held.size();
  if (cutAfter) {
    std::size_t cut = 0;
    // A negative id marks a pending message. With one at the end the scan is skipped, `cut` stays
    // 0 and the cut-off is cleared, so a message just sent is not hidden.
    if (held.empty() || held.back().id >= 0) {
      for (std::size_t i = held.size(); i > 0; --i) {
        const std::int64_t id = held[i - 1].id;
        if (id >= 1 && id <= *cutAfter) {
          cut = i;
          break;
        }
      }
    }
    // 0 means that nothing was found up to the cut-off, the full size that nothing would be
    // hidden. With ids 3, 7, 9 these are the cut-offs 2 and 9.
    if (cut == 0 || cut == held.size()) {
      shown.cutCleared = true;
    } else {
      end = cut;
    }
  }
  shown.messages.reserve(end);
  for (std::size_t i = 0; i < end; ++i) {
    if (!blank(held[i])) shown.messages.push_back(&held[i]);
  }
  return shown;
}

std::string rowKey(const api::Message& message) {
  // The prefixes keep the two kinds of key apart: client id "42" gives "c42", message id 42 gives
  // "i42".
  if (message.clientId && !message.clientId->empty()) return "c" + *message.clientId;
  return "i" + std::to_string(message.id);
}

std::vector<KeyNote> keyNotes(const api::Conversation& conversation, std::int64_t myId, bool enabled,
                              const std::function<std::vector<std::int64_t>(std::int64_t)>& changes) {
  std::vector<KeyNote> notes;
  if (!enabled || conversation.isSystem()) return notes;
  for (const api::Member& member : conversation.activeMembers()) {
    if (member.userId == myId) continue;
    for (const std::int64_t ms : changes(member.userId)) {
      notes.push_back({api::Time(std::chrono::milliseconds(ms)), member.userId,
                       member.displayName.empty() ? member.username : member.displayName});
    }
  }
  // The sort is stable, so notes with equal times stay in member order and don't swap places
  // between two calls.
  std::stable_sort(notes.begin(), notes.end(), [](const KeyNote& a, const KeyNote& b) { return a.time < b.time; });
  return notes;
}

bool sameLocalDay(api::Time a, api::Time b) {
  const auto local = [](api::Time t) {
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    std::tm tm{};
    localtime_r(&seconds, &tm);
    // The day of the year alone would match the same day of another year, so the year is compared
    // too.
    return std::tuple(tm.tm_year, tm.tm_yday);
  };
  return local(a) == local(b);
}

// `position` must be a valid index into `shown`. Without a previous message newDay is true, and
// the || in the next test then stops before `p` is dereferenced.
RowPlan rowPlan(const std::vector<const api::Message*>& shown, std::size_t position, const std::vector<KeyNote>& notes) {
  RowPlan plan;
  const api::Message& m = *shown[position];
  const api::Message* p = position == 0 ? nullptr : shown[position - 1];
  plan.newDay = p == nullptr || !sameLocalDay(p->createdAt, m.createdAt);
  plan.startsRun = plan.newDay || p->senderId != m.senderId || p->isSystem();
  for (const KeyNote& note : notes) {
    // The interval is open at the start and closed at the end. Between messages at 10:00 and
    // 10:10, a note of 10:10 goes before the second, while one of 10:00 belongs to the first, so a
    // note on the boundary isn't shown twice.
    if ((p == nullptr || p->createdAt < note.time) && note.time <= m.createdAt) plan.before.push_back(note);
    if (position + 1 == shown.size() && note.time > m.createdAt) plan.after.push_back(note);
  }
  return plan;
}

// The first match wins, so the order is the priority: a block outranks my own restriction, and
// both outrank the missing contact. A member who has left falls through to the composer.
BottomRegion bottomRegion(const state::AppState& state, const api::Conversation& conversation) {
  if (conversation.isSystem()) return BottomRegion::readOnly;
  const api::Member* other = otherMember(conversation, state.myId());
  if (other != nullptr && state.isBlocked(other->userId)) return BottomRegion::blocked;
  if (other != nullptr && state.blockedMe(other->userId)) return BottomRegion::blockedByThem;
  if (state.restriction()) return BottomRegion::restricted;
  if (other != nullptr && !conversation.isGroup() && !other->leftAt && !state.contacts.contains(other->userId))
    return BottomRegion::notContact;
  return BottomRegion::composer;
}

// An incoming request wins over an outgoing one. Outgoing requests count while "pending"; with any
// other status the user can add the contact again.
NotContactAction notContactAction(const state::AppState& state, std::int64_t otherId) {
  for (const api::ContactRequest& request : state.incomingRequests)
    if (request.from.id == otherId) return NotContactAction::accept;
  for (const api::ContactRequest& request : state.outgoingRequests)
    if (request.to.id == otherId && request.status == "pending") return NotContactAction::sent;
  return NotContactAction::add;
}

const api::Member* otherMember(const api::Conversation& conversation, std::int64_t myId) {
  if (conversation.isGroup() || conversation.isSystem()) return nullptr;
  return conversation.other(myId);
}

std::string subtitleText(const state::AppState& state, const api::Conversation& conversation) {
  if (const auto key = state.typingKey(conversation.id)) {
    const std::vector<std::string> names = state.typingNames(conversation.id);
    // An entry may expire between the two look-ups: then the next rule speaks.
    if (!names.empty()) return l10n::tr(*key, {{"name", names.front()}});
  }
  if (conversation.isSystem()) return l10n::tr("system_chat_subtitle");
  if (conversation.isGroup())
    return l10n::tr("members_count", {{"n", std::to_string(conversation.activeMembers().size())}});
  const api::Member* other = otherMember(conversation, state.myId());
  if (other != nullptr) {
    const auto contact = state.contacts.find(other->userId);
    if (contact != state.contacts.end()) {
      // An unset online flag counts as offline. A contact with neither a presence nor a last-seen
      // time falls through to the username, as does someone who is not a contact.
      if (contact->second.online.value_or(false)) return l10n::tr("online");
      if (contact->second.lastSeenAt) return l10n::tr("last_seen", {{"when", widgets::formatRelative(*contact->second.lastSeenAt)}});
    }
  }
  return "@" + (other != nullptr ? other->username : std::string());
}

bool showsVerificationMark(state::AppState& state, const api::Conversation& conversation) {
  return !state.typingKey(conversation.id) && otherMember(conversation, state.myId()) != nullptr && conversation.e2ee &&
         state.e2ee().status == e2ee::E2EEStatus::ready;
}

std::string backLocation(const state::AppState& state, std::int64_t conversationId) {
  // A chat that is both locked and archived leads back to the locked list.
  if (state.isLocked(conversationId)) return "/locked";
  if (state.isArchived(conversationId)) return "/archived";
  return "/";
}

HeaderButtons headerButtons(const state::AppState& state, const api::Conversation& conversation) {
  HeaderButtons buttons;
  const bool restricted = state.restriction().has_value();
  const api::Member* other = otherMember(conversation, state.myId());
  if (other != nullptr) {
    buttons.calls = true;
    buttons.callsEnabled = !restricted && !state.isBlocked(other->userId) && !state.blockedMe(other->userId) &&
                           state.contacts.contains(other->userId);
  } else if (conversation.isGroup()) {
    buttons.groupCall = true;
    buttons.groupCallEnabled = !restricted;
  }
  buttons.menu = other == nullptr;
  return buttons;
}

HandOff takeHandOff(state::AppState& state, std::int64_t conversationId, bool cutSet) {
  HandOff handOff;
  handOff.openSearch = state.takeChatSearch(conversationId);
  handOff.jump = state.takeMessageJump(conversationId);
  // A jump or a cut-off puts the view into the history, where the newest messages may be off
  // screen, so the conversation isn't marked read.
  handOff.markRead = !handOff.jump && !cutSet;
  return handOff;
}

// The offset is measured from the newest end. With a viewport of 800 the button appears above 480,
// and its tap jumps above 2400.
bool downShown(double offset, double viewport, bool cutSet) { return cutSet || offset > 0.6 * viewport; }

bool downJumps(double offset, double viewport) { return offset > 3 * viewport; }

}  // namespace zunt::screens
