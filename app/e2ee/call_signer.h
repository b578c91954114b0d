// What the call service may do with the account's keys, and nothing more: sign the session
// descriptions it sends and check those it receives against the keys the peer's identity vouches
// for. Only the call id, the signal name and "sdp" are signed; other members of a payload are not
// covered. Signals named "ice" are neither signed nor checked by the call service.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <string>

#include "e2ee/e2ee_service.h"

namespace zunt::e2ee {

class E2EECallSigner {
 public:
  explicit E2EECallSigner(E2EEService& e2ee) : service(e2ee) {}

  // The payload with "sig" added, or unchanged (unsigned) while this device is not approved.
  Task<boost::json::object> sign(std::string callId, std::string signal, boost::json::object payload) {
    return service._signCall(std::move(callId), std::move(signal), std::move(payload));
  }
  Task<boost::json::object> signGroup(std::string callId, std::int64_t recipient, std::string signal,
                                      boost::json::object payload) {
    return service._signGroupCall(std::move(callId), recipient, std::move(signal), std::move(payload));
  }
  // False for a bad or malformed signature, a device the peer's identity does not vouch for, or an
  // unsigned payload from a user who has (or once had) keys. Failures of the key lookup pass on.
  Task<bool> verify(std::int64_t peer, std::string callId, std::string signal, boost::json::object payload) {
    return service._verifyCall(peer, std::move(callId), std::move(signal), std::move(payload));
  }
  Task<bool> verifyGroup(std::int64_t sender, std::string callId, std::string signal, boost::json::object payload) {
    return service._verifyGroupCall(sender, std::move(callId), std::move(signal), std::move(payload));
  }

  E2EEService& service;
};

}  // namespace zunt::e2ee
