// What an opening attempt means for a message: the end-to-end state it leaves the message in.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "api/models/message.h"
#include "e2ee/e2ee_service.h"

namespace zunt::e2ee {

struct OpenOutcome {
  zunt::api::E2EEState state = zunt::api::E2EEState::pending;
  // The opened content when `state` is open.
  std::optional<boost::json::object> content;
  // With lost: the user whose replaced keys made it unreadable (none: the account's own).
  std::optional<std::int64_t> lostBy;
  // Why it failed or was put off; empty when it opened or simply waits for its key.
  std::string error;
};

// Opens the message and sorts every outcome: a content object is open; no key yet is pending; keys
// replaced since is lost; a format error (bad signature, unknown device, a re-sealing by someone who
// is not in the conversation, a body that cannot be what it claims) is failed for good; any other
// error (network, a cipher that refused the tag, a malformed key record) leaves it pending for a
// later attempt.
Task<OpenOutcome> openOutcome(E2EEService& service, Message message);

}  // namespace zunt::e2ee
