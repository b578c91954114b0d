// The assistant: whether it is available and online, questions with their short history, ratings,
// and the tip shown once onboarding ends.
#include <glib.h>

#include "state/app_state.h"
#include "state/request_text.h"

namespace zunt::state {

namespace json = boost::json;

bool AppState::assistantAvailable() const { return me && me->assistantAvailable(); }

bool AppState::assistantAllowed() const { return me && me->assistantAllowed(); }

// The last known server state is not enough on its own: losing the connection or the account's
// availability turns this false while `_assistantUp` keeps its value.
bool AppState::assistantOnline() const { return assistantAvailable() && connected && _assistantUp; }

// The preference holds an account id rather than a flag, so the tip stays hidden for a different
// account signed in on the same device.
bool AppState::assistantTip() const {
  return assistantAvailable() && prefs.getInt("assistant_tip") == me->id;
}

void AppState::_setAssistantOnline(bool value) {
  if (_assistantUp == value) return;
  _assistantUp = value;
  notifyListeners();
}

engine::Task<void> AppState::refreshAssistant(engine::Duration atMost) {
  if (!assistantAvailable() || !api.token) co_return;
  const engine::WallTime now = clock_.now();
  // With `atMost` at five minutes, a check made two minutes ago ends the call here, while one
  // exactly five minutes old lets it go on.
  if (_assistantCheckedAt && now - *_assistantCheckedAt < atMost) co_return;
  // Stamped before the request, so calls arriving during the wait are held back too, and a failed
  // check counts like a successful one.
  _assistantCheckedAt = now;
  const SessionToken session = sessionToken();
  bool online = false;
  try {
    const json::value reply = co_await api.get("/api/assistant");
    const json::object* o = reply.if_object();
    const json::value* flag = o ? o->if_contains("online") : nullptr;
    // Anything but a JSON `true` counts as offline, including a missing or mistyped field.
    online = flag && flag->is_bool() && flag->get_bool();
  } catch (const std::exception&) {
    online = false;
  }
  if (session.current()) _setAssistantOnline(online);
}

void AppState::_onAssistantEvent(const json::object& data) {
  const json::value* available = data.if_contains("available");
  const json::value* online = data.if_contains("online");
  // A missing or non-boolean `available` leaves the account's flag as it was, whereas a missing
  // `online` below means offline.
  if (me && available && available->is_bool()) me->setAssistantAvailable(available->get_bool());
  _assistantUp = online && online->is_bool() && online->get_bool();
  // A pushed event counts as a check and so postpones the next request of refreshAssistant.
  _assistantCheckedAt = clock_.now();
  notifyListeners();
}

void AppState::addAssistantTurn(std::shared_ptr<api::AssistantTurn> turn) {
  assistantTurns = api::withTurn(assistantTurns, std::move(turn));
  notifyListeners();
}

engine::Task<void> AppState::askAssistant(std::string question) {
  if (assistantBusy) co_return;
  const SessionToken session = sessionToken();
  // Built before the new turn is added, so the question travels once, in `question`, and not again
  // among `turns`.
  json::array history = api::assistantHistory(assistantTurns);
  auto turn = std::make_shared<api::AssistantTurn>();
  turn->question = question;
  addAssistantTurn(turn);
  assistantBusy = true;

  std::string failure;
  try {
    const json::value reply = co_await api.post("/api/assistant", json::object{{"question", question},
                                                                               {"turns", std::move(history)},
                                                                               {"locale", locale},
                                                                               {"device", kDeviceName}});
    turn->take(api::json_read::objectValue(reply, "assistant"));
    _assistantUp = true;
  } catch (const api::ApiException& e) {
    turn->error = e.error;
    // Other API errors, such as `assistant_not_allowed`, say nothing about the service being down
    // and leave the online state alone.
    if (e.error == "assistant_unavailable" || e.status == 0) _assistantUp = false;
  } catch (const std::exception& e) {
    turn->error = "assistant_unavailable";
    failure = e.what();
  }
  if (!failure.empty()) g_warning("assistant : %s", failure.c_str());

  // Signed out meanwhile (or in again, even as the same account): the session end has reset
  // everything already, and this answer belongs to no conversation held now.
  if (!session.current()) co_return;
  // Lowered only past the session check, since the flag may by now belong to a question asked in a
  // newer session.
  assistantBusy = false;
  // This refusal shows that the account flags held here are out of date, so they are reloaded
  // before listeners are told.
  if (turn->error == "assistant_not_allowed") {
    try {
      co_await refreshMe();
    } catch (const std::exception&) {
      // The screen learns the account's flags at the next refresh.
    }
  }
  notifyListeners();
}

engine::Task<void> AppState::allowAssistant(bool allowed) {
  const SessionToken session = sessionToken();
  // A failed request throws to the caller, with the account and the conversation unchanged.
  const json::value reply = co_await api.put("/api/me/assistant", json::object{{"allowed", allowed}});
  if (!session.current()) co_return;
  me = api::Me::fromJson(reply);
  if (!allowed) assistantTurns.clear();
  notifyListeners();
}

engine::Task<void> AppState::rateAssistant(std::shared_ptr<api::AssistantTurn> turn, std::string value) {
  if (value == "useful" || value == "not_useful") {
    // The first verdict stands; it is recorded before the request, so a second tap during the wait
    // ends here.
    if (!turn->rated.empty()) co_return;
    turn->rated = value;
    notifyListeners();
  }
  if (turn->topic.empty() || turn->local) co_return;
  try {
    co_await api.post("/api/assistant/rate", json::object{{"topic", turn->topic}, {"value", value}});
  } catch (const std::exception&) {
    // A rating that does not arrive changes nothing for the user.
  }
}

void AppState::clearAssistant() {
  assistantTurns.clear();
  notifyListeners();
}

// Hands the draft over and empties the field, so a second call returns nothing.
std::optional<std::string> AppState::takeAssistantDraft() { return std::exchange(assistantDraft, std::nullopt); }

engine::Task<void> AppState::endAssistantTip() {
  if (!prefs.contains("assistant_tip")) co_return;
  co_await prefs.remove("assistant_tip");
  notifyListeners();
}

void AppState::_clearAccountShare() {
  assistantTurns.clear();
  // askAssistant returns without lowering this flag when its session has ended; left set, it would
  // block every later question.
  assistantBusy = false;
  assistantDraft.reset();
  _assistantUp = false;
  // Without a previous time, the next refreshAssistant is not held back by the last account's
  // check.
  _assistantCheckedAt.reset();
  passkeyCount.reset();
  if (avatarPictures_) avatarPictures_->clear();
  lockVerifier.reset();
}

// A supplied service takes precedence; otherwise one is created on first use and reused by later
// calls.
platform::Passkeys& AppState::passkeys() {
  if (services_.passkeys) return *services_.passkeys;
  if (!ownPasskeys_) ownPasskeys_ = std::make_unique<platform::DesktopPasskeys>();
  return *ownPasskeys_;
}

platform::DeviceAuth& AppState::deviceAuth() {
  if (services_.deviceAuth) return *services_.deviceAuth;
  if (!ownDeviceAuth_) ownDeviceAuth_ = std::make_unique<platform::DesktopDeviceAuth>();
  return *ownDeviceAuth_;
}

}  // namespace zunt::state
