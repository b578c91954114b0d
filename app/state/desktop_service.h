// The desktop notifications the conversation store raises, and the push services it tells as well
// (mobile only: here they do nothing). The notifications area overrides what it builds; until
// then the base class shows nothing, and tests record what was asked.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "api/models/conversation.h"
#include "api/models/message.h"
#include "api/models/user_info.h"

namespace zunt::state {

class DesktopService {
 public:
  virtual ~DesktopService() = default;
  // A notification for the conversation, unless the user is looking at it. `conversation` is
  // nullptr when the store does not hold it: then the notification says nothing of the content.
  virtual void notifyMessage(const api::Message& message, const api::Conversation* conversation, bool isPrivate,
                             bool quiet, const std::string& sound) {}

  // A reaction notification for the conversation (its own identifier, the conversation's route),
  // unless the user is looking at it.
  virtual void notifyReaction(std::int64_t conversationId, const std::string& title, const std::string& body,
                              bool quiet, const std::string& sound) {}
  // `notif_blocked`/`notif_unblocked` with the name, or their "_generic" texts when private.
  virtual void notifyBlockStatus(std::int64_t userId, const std::string& name, bool blocked, bool isPrivate,
                                 bool quiet) {}
  virtual void notifyContactAccepted(const api::UserInfo& user, bool isPrivate, bool quiet) {}
  // Skipped while the user looks at the contacts.
  virtual void notifyContactRequest(const api::UserInfo& sender, bool isPrivate, bool quiet) {}
  // Removes the conversation's message and reaction notifications; failures ignored.
  virtual void clearConversation(std::int64_t conversationId) {}
  // The main window is visible, not minimised and focused; always true where there is no window.
  virtual bool userIsLooking() const { return true; }

  // ---- push services: nothing on the desktop ----
  virtual void webPushNotifyMessage(const api::Message&) {}
  virtual void webPushNotifyReaction(std::int64_t conversationId) {}
  virtual void pushClearConversation(std::int64_t conversationId) {}
  virtual void pushResetOwnChannel(const std::string& channel) {}
};

// The title and body of a reaction notification: in a group the group's title and
// `notif_reaction_group` with the reactor's name, else the name and `notif_reaction`.
std::pair<std::string, std::string> reactionNotification(const std::string& language,
                                                         const api::Conversation& conversation, std::int64_t me,
                                                         const std::string& reactorName, const std::string& emoji);

}  // namespace zunt::state
