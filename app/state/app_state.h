// The application state: one change-notifying object that every screen observes.
//
// So far it holds the realtime link of the signed-in session; the session, the conversation
// store and the services join it as they are built.
#pragma once

#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/api_client.h"
#include "api/realtime.h"
#include "api/send_pace.h"
#include "engine/clock.h"

namespace zunt::state {

class AppState {
 public:
  static constexpr engine::Duration kWatchdogPeriod = std::chrono::seconds(15);

  explicit AppState(api::ApiClient& api, engine::Clock& clock = engine::Clock::system());
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Change notification: every observer runs after each change.
  using Observer = std::function<void()>;
  void addObserver(Observer observer) { observers_.push_back(std::move(observer)); }
  void notify();

  // True while the realtime socket is accepted by the server.
  bool connected = false;

  // Sends refused with "too_fast" wait here: messages and forwards, and reactions.
  api::SendPace messagePace;
  api::SendPace reactionPace;

  // Ends the signed-in session; the session share of the state fills it.
  std::function<void()> endSession;

  // (Re)starts the realtime link of the signed-in session. Needs the client's token.
  void _startRealtime();
  // Applies one realtime event.
  void _onEvent(const std::string& type, const std::optional<boost::json::value>& data);
  // Runs every 15 s while the link is up.
  void _watchdog();

  api::Realtime* realtime() { return realtime_.get(); }
  void stopRealtime();

 private:
  api::ApiClient& api_;
  engine::Clock& clock_;
  std::vector<Observer> observers_;
  std::shared_ptr<api::Realtime> realtime_;
  engine::Timer watchdog_;
};

}  // namespace zunt::state
