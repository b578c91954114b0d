// The desktop notifications the conversation store raises, and the push services it tells as well
// (mobile only: here they do nothing). The notifications area overrides what it builds; until
// then the base class shows nothing, and tests record what was asked.
#pragma once

#include <cstdint>
#include <string>

#include "api/models/conversation.h"
#include "api/models/message.h"

namespace zunt::state {

class DesktopService {
 public:
  virtual ~DesktopService() = default;
  // A notification for the conversation, unless the user is looking at it. `conversation` is
  // nullptr when the store does not hold it: then the notification says nothing of the content.
  virtual void notifyMessage(const api::Message& message, const api::Conversation* conversation, bool isPrivate,
                             bool quiet, const std::string& sound) {}

  // ---- push services: nothing on the desktop ----
  virtual void webPushNotifyMessage(const api::Message&) {}
  virtual void pushResetOwnChannel(const std::string& channel) {}
};

}  // namespace zunt::state
