// The realtime link of the signed-in session.
#include <glib.h>

#include "api/data_usage.h"
#include "state/app_state.h"
#include "engine/worker.h"

namespace zunt::state {

void AppState::_startRealtime() {
  if (!api_.token) throw std::logic_error("_startRealtime sans jeton de session");
  watchdog_ = clock_.startPeriodic(kWatchdogPeriod, [this] { _watchdog(); });
  stopRealtime();
  realtime_ = std::make_shared<api::Realtime>(
      api_.wsUrl(), *api_.token, [this](const std::string& type, const std::optional<boost::json::value>& data) { _onEvent(type, data); },
      [this](bool up) {
        const bool changed = connected != up;
        connected = up;
        if (changed) notify();
      },
      [this] {
        if (endSession) endSession();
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

void AppState::_onEvent(const std::string& type, const std::optional<boost::json::value>&) {
  // Events are applied by the areas that own them as they join the state; until then an event
  // of a type nobody handles is ignored.
  (void)type;
}

void AppState::_watchdog() {}

}  // namespace zunt::state
