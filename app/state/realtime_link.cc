// The realtime link of the signed-in session, the events the session share handles, and the sync.
#include <glib.h>

#include "api/data_usage.h"
#include "e2ee/e2ee_service.h"
#include "engine/worker.h"
#include "state/app_state.h"

namespace zunt::state {

namespace json = boost::json;

void AppState::_startRealtime() {
  if (!api.token) throw std::logic_error("_startRealtime sans jeton de session");
  watchdog_ = clock_.startPeriodic(kWatchdogPeriod, [this] { _watchdog(); });
  stopRealtime();
  realtime_ = std::make_shared<api::Realtime>(
      api.wsUrl(), *api.token,
      [this](const std::string& type, const std::optional<json::value>& data) { _onEvent(type, data); },
      [this](bool up) { _onStatus(up); },
      [this] {
        if (me) background(_clearSession(), "_clearSession");
      },
      clock_,
      [](std::size_t sent, std::size_t received) {
        api::DataUsage::instance().add(api::DataKind::messages, static_cast<std::int64_t>(sent),
                                       static_cast<std::int64_t>(received));
      });
  realtime_->connect();
}

void AppState::stopRealtime() {
  if (!realtime_) return;
  realtime_->close();
  // Its callbacks may be what stops it (a 4001 ends the session): let it finish, drop it later.
  GMainContext* ctx = g_main_context_ref_thread_default();
  engine::detail::postToContext(ctx, [old = std::move(realtime_)] {});
  g_main_context_unref(ctx);
}

void AppState::_onStatus(bool up) {
  if (up) {
    background(_reportClient(), "_reportClient");
    background(refreshAssistant(), "refreshAssistant");
  }
  const bool changed = connected != up;
  connected = up;
  if (changed) notifyListeners();
}

namespace {

// Work started by an event whose failure changes nothing: the next event or sync tries again.
engine::Task<void> ignoringFailure(engine::Task<void> work, const char* what) {
  try {
    co_await std::move(work);
  } catch (const std::exception& e) {
    g_message("%s : %s", what, e.what());
  }
}

engine::Task<void> addWrapsOf(e2ee::E2EEService* service, json::array wraps) {
  co_await service->addWraps(std::move(wraps));
}

engine::Task<void> freshPeer(e2ee::E2EEService* service, std::int64_t user) {
  co_await service->peers({user}, true);
}

}  // namespace

void AppState::_onEvent(const std::string& type, const std::optional<json::value>& data) {
  if (type == "keys") {
    if (data && data->is_array() && !data->get_array().empty())
      background(ignoringFailure(addWrapsOf(&e2ee(), data->get_array()), "clés reçues"), "addWraps");
  } else if (type == "e2ee") {
    background(refreshE2EE(), "refreshE2EE");
  } else if (type == "e2ee_verified") {
    background(e2ee().syncVerified(), "syncVerified");
  } else if (type == "e2ee_peer") {
    const json::value* user = data && data->is_object() ? data->get_object().if_contains("user_id") : nullptr;
    if (user && user->is_int64())
      background(ignoringFailure(freshPeer(&e2ee(), user->get_int64()), "clés d'un contact"), "peers");
  } else {
    // From here on, data that is not an object reads as an empty one.
    static const json::object kEmpty;
    const json::object& object = data && data->is_object() ? data->get_object() : kEmpty;
    if (type.starts_with("call_") || type.starts_with("group_call")) {
      calls().onEvent(type, object);
    } else if (type == "ready") {
      _resendReadMarks();
      background(_onReady(), "ready");
    } else if (type == "assistant") {
      _onAssistantEvent(object);
    } else if (type == "locks") {
      // The lock state keeps its own reading: null clears it, other non-objects are ignored.
      if (data) _applyLocks(*data);
    } else {
      _onStoreEvent(type, object);
    }
  }
}

engine::Task<void> AppState::_onReady() {
  const SessionToken session = sessionToken();
  const bool resumeStart = std::exchange(sessionStartPending_, false);
  if (resumeStart) {
    // What the offline start could not do: reopen what waits for keys and start the encryption
    // refresh before the sync brings the wraps.
    if (store.reopenPending) store.reopenPending();
    _startE2EERefresh();
  }
  try {
    co_await sync();
  } catch (const std::exception& e) {
    g_message("synchronisation : %s", e.what());
  }
  if (disposed_ || !session.current()) co_return;
  calls().onRealtimeReady();
  try {
    co_await refreshMe();
  } catch (const std::exception&) {
    // The account shown stays until the next refresh.
  }
  if (disposed_ || !session.current()) co_return;
  if (resumeStart) {
    if (store.repairEmptyMessages) store.repairEmptyMessages();
    background([](AppState* self) -> engine::Task<void> { co_await self->signupOpen(); }(this), "signupOpen");
  }
  if (startedOffline) {
    startedOffline = false;
    if (!needsOnboarding()) {
      platform_->pushRegister(api);
      background(_refreshWebPush(), "_refreshWebPush");
    }
    notifyListeners();
  }
}

void AppState::_watchdog() {
  _purgeExpired();
  background(refreshAssistant(std::chrono::seconds(300)), "refreshAssistant");
  const bool now = restriction().has_value();
  if (now != restricted) {
    restricted = now;
    notifyListeners();
  }
}

}  // namespace zunt::state
