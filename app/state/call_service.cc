/*
 * Without a real call service, starting a one-to-one or group call fails with the same
 * ApiException.
 */
#include "state/call_service.h"

#include "api/api_exception.h"

namespace zunt::state {

namespace {

// The unreachable co_return makes this a coroutine, so the throw surfaces through the task, not at
// the call itself.
engine::Task<void> unavailable() {
  throw api::ApiException(0, "call_unavailable", "appel indisponible");
  co_return;
}

}  // namespace

engine::Task<void> IdleCallService::startCall(std::int64_t, std::int64_t, bool) { return unavailable(); }

engine::Task<void> callGroup(std::int64_t, bool) { return unavailable(); }

}  // namespace zunt::state
