/*
 * Keeps the latest share in one process-wide object and tells the listeners, then the frame, that
 * it came; a newer share replaces an unread one.
 */
#include "state/share_intent_service.h"

#include <algorithm>

namespace zunt::state {

ShareIntentService& ShareIntentService::shared() {
  static ShareIntentService service;
  return service;
}

void ShareIntentService::receive(std::string text, std::vector<OutgoingFile> files) {
  pending_ = std::make_shared<const PendingShare>(PendingShare{std::move(text), std::move(files)});
  std::erase_if(listeners_, [](const Listener& listener) { return listener.alive.expired(); });
  // A copy: a listener may add or drop listeners while it is told.
  const std::vector<Listener> listeners = listeners_;
  // Checked again for each call, because an earlier listener may have ended the owner of a later
  // one.
  for (const Listener& listener : listeners)
    if (!listener.alive.expired() && listener.call) listener.call();
  if (onChanged) onChanged();
}

void ShareIntentService::addListener(std::function<void()> listener, std::weak_ptr<bool> alive) {
  listeners_.push_back({std::move(listener), std::move(alive)});
}

}  // namespace zunt::state
