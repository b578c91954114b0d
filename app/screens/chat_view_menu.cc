// The conversation menu's entries, run after the menu closed: information, search, media, mute,
// disappearing messages, lock, favourite, archive, delete.
#include "l10n/tr.h"
#include "screens/chat_view.h"
#include "screens/forward_screen.h"
#include "state/app_state.h"
#include "toolkit/navigator.h"
#include "widgets/chat_lock.h"
#include "screens/chat_settings_pages.h"
#include "widgets/chat_actions.h"
#include "widgets/user_profile.h"
#include "widgets/dialogs.h"
#include "widgets/media_views.h"

namespace zunt::screens {

using l10n::tr;

// Runs the one entry named by `value`; an unknown value does nothing. The arguments come by value
// because the coroutine is suspended while dialogs and requests run, and references into the state
// could go stale meanwhile.
engine::Task<void> ChatView::_onMenu(std::string value, api::Conversation conversation,
                                     std::optional<api::Member> member) {
  // Made before the first co_await: after a dialog the view may be gone, so the lock and delete
  // branches ask this object before they touch the view again.
  auto mounted = std::make_shared<widgets::MountedView>(*this);
  const std::int64_t id = conversation.id;
  if (value == "view") {
    if (conversation.isGroup()) {
      if (routing_.push) routing_.push("/c/" + std::to_string(id) + "/info");
    } else if (member) {
      // From the menu the profile offers the message button too: only the header opens it "from the chat".
      co_await widgets::showUserProfile(*this, state_, member->userId, false);
    }
  } else if (value == "search") {
    _startSearch();
  } else if (value == "media") {
    pushPage(std::make_unique<widgets::ChatMediaScreen>(state_, id));
  } else if (value == "mute") {
    // A duration of 0 lifts the mute, so a muted chat needs no picker.
    if (state_.isMuted(id))
      co_await widgets::runAction(*this, state_.setMute(id, 0));
    else
      co_await _pickMute();
  } else if (value == "ephemeral") {
    _pickEphemeral(conversation);
  } else if (value == "lock") {
    // ensureLockCode() suspends and may end without a code; then, or when the view is gone by that
    // time, the chat stays unlocked.
    if (state_.isLocked(id)) {
      co_await widgets::unlockChat(*this, state_, id);
    } else if (co_await widgets::ensureLockCode(*this, state_) && mounted->mounted()) {
      // Locking must not open the whole locked area to whoever sits at the client: this chat stays
      // shown until the user leaves it or the area is closed again; the others still ask.
      if (!state_.locksOpen) keepOpen(true);
      // keepOpen(true) comes before this request so that keptOpen() already holds when the lock
      // takes effect. If the request fails, the next line gives the exemption back.
      const bool locked = co_await widgets::runAction(*this, state_.setLocked(id, true), tr("chat_locked_done"));
      if (!locked && mounted->mounted()) keepOpen(false);
    }
  } else if (value == "favorite") {
    // Read once, so that the value sent and the notice shown describe the same toggle.
    const bool favorite = state_.isFavorite(id);
    co_await widgets::runAction(*this, state_.setFavorite(id, !favorite),
                                tr(favorite ? "favorite_removed" : "favorite_added"));
  } else if (value == "archive") {
    const bool archived = state_.archivedIds.contains(id);
    co_await widgets::runAction(*this, state_.setArchived(id, !archived),
                                tr(archived ? "chat_unarchived" : "chat_archived"));
  } else if (value == "delete") {
    // The order of the tests matters: routing_ belongs to the view and may be read only after
    // mounted() has confirmed that the view is still there.
    if (co_await widgets::deleteChat(*this, state_, id) && mounted->mounted() && routing_.go) routing_.go("/");
  }
}

// Gives back this view's share of chatsKeptOpen before it takes a new one, so the view counts at
// most once: from 0, two calls with true go to 1, then to 0 and back to 1. A call with false and
// no share held changes nothing.
void ChatView::keepOpen(bool on) {
  if (keptOpenEpoch_) --state_.chatsKeptOpen;
  keptOpenEpoch_.reset();
  if (!on) return;
  // Ties the exemption to the current lock epoch: once state_.lockEpoch has moved on, the stored
  // number no longer matches in keptOpen().
  keptOpenEpoch_ = state_.lockEpoch;
  ++state_.chatsKeptOpen;
}

// The widgets:: qualifier is needed here and in the wrappers below, because the plain name would
// find the member function itself.
engine::Task<void> ChatView::_showActions(api::Message message) {
  co_await widgets::_showActions(state_, *this, std::move(message));
}
engine::Task<void> ChatView::_onSwipe(api::Message message, state::SwipeAction action) {
  co_await widgets::_onSwipe(state_, *this, std::move(message), action);
}
engine::Task<void> ChatView::_pickReaction(api::Message message) {
  co_await widgets::_pickReaction(state_, *this, std::move(message));
}
engine::Task<void> ChatView::_forward(api::Message message) {
  co_await widgets::_forward(state_, *this, std::move(message));
}
engine::Task<void> ChatView::_showAlertActions(api::Message message) {
  // A conversation that is not in the state counts as an ordinary one.
  const auto it = state_.conversations.find(_id);
  co_await widgets::_showAlertActions(state_, *this, std::move(message),
                                      it != state_.conversations.end() && it->second.isSystem());
}

Gtk::Widget& ChatView::actionsView() { return static_cast<Gtk::Box&>(*this); }

engine::Task<std::optional<std::vector<std::int64_t>>> ChatView::forwardPage(api::Message message) {
  co_return co_await forwardMessage(*this, state_, std::move(message));
}

void ChatView::openConversation(std::int64_t conversationId) {
  if (routing_.go) routing_.go("/c/" + std::to_string(conversationId));
}

// A stored epoch alone is not enough, it must equal the current one.
bool ChatView::keptOpen() const {
  // Also when it was locked from its group page.
  return (keptOpenEpoch_.has_value() && *keptOpenEpoch_ == state_.lockEpoch) || state_.chatKeptShown(_id);
}

engine::Task<void> ChatView::_pickMute() {
  auto mounted = std::make_shared<widgets::MountedView>(*this);
  const auto seconds = co_await widgets::pickMuteDuration(*this);
  // Tests whether a duration was picked, not its value, so a picked 0 would still be passed on.
  if (!seconds || !mounted->mounted()) co_return;
  co_await widgets::runAction(*this, state_.setMute(_id, *seconds));
}

void ChatView::_pickEphemeral(const api::Conversation& conversation) {
  pushPage(std::make_unique<EphemeralPage>(state_, conversation.id));
}

}  // namespace zunt::screens
