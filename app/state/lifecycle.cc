// The lifecycle hooks, the desktop call integration, the client report and the update check.
#include <glib.h>

#include "api/path_segment.h"
#include "state/app_state.h"

namespace zunt::state {

namespace json = boost::json;

// Brings the app up to date after it returns to the front. The connection is woken whether or not
// an account is loaded, while the call and notification steps that need one test `me`. The store
// hooks are optional and may be unset.
void AppState::_onResume() {
  if (realtime_) realtime_->wake();
  if (me && !needsOnboarding()) background(tellNotify(), "tellNotify");
  calls().onAppResumed();
  if (me) calls().onRealtimeReady();
  _lockAppIfAway();
  if (store.scheduleAutoFill) store.scheduleAutoFill();
  if (store.scheduleStorage) store.scheduleStorage();
  background(_loadFooter(), "_loadFooter");
  checkForUpdate();
}

void AppState::_onHide() {
  // Local data is flushed before the app is marked as left.
  if (store.flushLocal) store.flushLocal();
  _leftApp();
}

void AppState::_onPause() {
  if (store.flushLocal) store.flushLocal();
  _leftApp();
}

// Builds a full picture of the call state each time instead of a change, so the platform side
// needs no earlier update to make sense of this one.
void AppState::_syncCallPlatform() {
  CallService& service = calls();
  CallPlatformUpdate update;
  update.call = service.call();
  update.language = locale;
  update.outcome = service.outcome();
  update.title = update.call && store.callTitle ? store.callTitle(*update.call) : std::string();
  update.phase = service.phase();
  // The view counts as hidden only when the call is minimised without picture-in-picture;
  // minimised with it is still visible.
  update.viewVisible = !(service.minimised() && !service.pictureInPicture());
  update.privatePreviews = notifPrivate();
  update.speakerOn = service.speakerOn();
  update.videoShown = service.videoShown();
  update.resumed = _lifecycle->resumed();
  platform_->callPlatformUpdate(update);
}

// Hangs up when the id is that of the live call. Any other id, including that of a call already
// ended here, is declined on the server instead, provided there is a token to ask with.
void AppState::endCallFromSystem(const std::string& callId) {
  CallService& service = calls();
  const std::optional<Call> current = service.call();
  const CallPhase phase = service.phase();
  if (current && current->id == callId && phase != CallPhase::idle && phase != CallPhase::ended) {
    service.hangup();
    return;
  }
  if (!callId.empty() && api.token) background(_declineFromSystem(callId), "endCallFromSystem");
}

engine::Task<void> AppState::_declineFromSystem(std::string callId) {
  const std::string segment = api::pathSegment(callId);
  // The id doesn't tell which kind of call it is, so the one-to-one address is tried first and the
  // group one after a failure. The flag carries the outcome out of the handler, because co_await
  // is not allowed inside a catch block.
  bool declined = false;
  try {
    co_await api.post("/api/calls/" + segment + "/decline");
    declined = true;
  } catch (...) {
  }
  if (declined) co_return;
  try {
    co_await api.post("/api/group-calls/" + segment + "/decline");
  } catch (...) {
    // The call ends by itself on the caller's side.
  }
}

void AppState::onCallPush() {
  if (realtime_) realtime_->wake();
  if (me) calls().onRealtimeReady();
}

engine::Task<void> AppState::_reportClient() {
  const std::optional<std::string> token = api.token;
  if (!token || token == _reportedToken) co_return;
  // Recorded before the first wait, so a second call made meanwhile for the same token returns at
  // once.
  _reportedToken = token;
  const auto [model, os] = co_await platform_->readClientInfo();
  // Reading the client details takes time; if the token changed, the report would go out under the
  // wrong one.
  if (api.token != token) co_return;
  try {
    co_await api.put("/api/me/client",
                     json::object{{"version", kClientVersion}, {"build", kClientBuild}, {"model", model}, {"os", os}});
  } catch (const api::ApiException& e) {
    // Not reached: report again at the next connection. Refused: never again for this token.
    if (e.status == 0 && _reportedToken == token) _reportedToken.reset();
  } catch (const std::exception& e) {
    g_warning("client: %s", e.what());
  }
}

void AppState::checkForUpdate() {
  const engine::WallTime now = clock_.now();
  if (_lastUpdateCheck && now - *_lastUpdateCheck < kUpdateInterval) return;
  // Stamped when the check starts, not when it succeeds, so a failed check also waits out the
  // interval and quick resumes don't start several.
  _lastUpdateCheck = now;
  background(_checkForUpdate(), "checkForUpdate");
}

engine::Task<void> AppState::_checkForUpdate() {
  const std::optional<AppUpdate> offer = co_await platform_->checkUpdate(api);
  const std::optional<std::int64_t> held = updateOffer ? std::optional(updateOffer->build) : std::nullopt;
  const std::optional<std::int64_t> fresh = offer ? std::optional(offer->build) : std::nullopt;
  // Builds alone are compared. Held 41 and fresh 42 replaces the offer, held 41 and none clears
  // it, and two equal builds or two missing ones notify nobody.
  if (held == fresh) co_return;
  updateOffer = offer;
  notifyListeners();
}

}  // namespace zunt::state
