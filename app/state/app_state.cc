#include "state/app_state.h"

#include <glib.h>

#include <boost/json.hpp>

#include <stdexcept>

#include "api/models/app_language.h"
#include "e2ee/call_signer.h"
#include "e2ee/e2ee_service.h"
#include "l10n/languages.h"
#include "storage/local_db.h"

namespace zunt::state {

AppState::AppState(api::ApiClient& api, platform::Preferences& prefs, AppStateServices services)
    : api(api),
      prefs(prefs),
      messagePace(services.clock ? *services.clock : engine::Clock::system(), std::chrono::seconds(180)),
      reactionPace(services.clock ? *services.clock : engine::Clock::system(), std::chrono::seconds(30)),
      services_(std::move(services)),
      clock_(services_.clock ? *services_.clock : engine::Clock::system()),
      platform_(services_.platform ? services_.platform : &ownPlatform_),
      activity_(services_.activity ? *services_.activity : platform::ExternalActivity::instance()) {
  e2eeRefresh.complete();
  if (prefs.getBool("hide_content").value_or(false)) device().applyScreen();

  api.onRestricted = [this] {
    if (me && !me->restriction(api::timeNow())) {
      background(refreshMe(), "refreshMe");
    }
  };
  api.onUnauthorized = [this] {
    if (me) background(_clearSession(), "_clearSession");
  };

  const std::optional<std::string> stored = prefs.getString("locale");
  setLocaleField(l10n::supportedLang(stored ? std::optional<std::string_view>(*stored)
                                            : std::optional<std::string_view>(systemLanguage())));

  const std::string theme = prefs.getString("theme").value_or("");
  themeMode = theme == "light" ? ThemeMode::light : theme == "dark" ? ThemeMode::dark : ThemeMode::system;
  accent = _storedAccent().value_or(_defaultAccent());

  appLock = prefs.getBool("app_lock").value_or(false);
  appLockDelay = prefs.getInt("app_lock_delay").value_or(0);
  appLocked = appLock;

  _lifecycle = std::make_unique<AppLifecycleListener>([this] { _onResume(); }, [this] { _onHide(); },
                                                      [this] { _onPause(); });
  _lifecycle->onFocus = [this] { refreshUi(); };

  _wireStore();
  _wireAttachments();

  // Nothing to suspend in the background on the desktop: only the call integration listens.
  callListener_ = calls().addListener([this] { _syncCallPlatform(); });
  store.closeLocks = [this] { closeLocks(); };
}

AppState::~AppState() {
  if (!disposed_) dispose();
  // Before any member goes: a reply, timer or posted continuation that comes later must find no
  // task of ours to resume.
  tasks_.cancel();
}

DeviceSettings& AppState::device() {
  if (!device_) device_ = std::make_unique<DeviceSettings>(prefs, [this] { notifyListeners(); }, clock_);
  return *device_;
}

e2ee::E2EEService& AppState::e2ee() {
  if (!e2ee_) {
    e2ee_ = std::make_unique<e2ee::E2EEService>(
        api, [this] { return loadE2EE(); }, [this](boost::json::value document) { return saveE2EE(std::move(document)); },
        clock_);
    e2ee_->onReopen = [this] {
      if (store.reopenPending) store.reopenPending();
    };
    e2ee_->onChanged = [this] { notifyListeners(); };
    _wireEncryption(*e2ee_);
  }
  return *e2ee_;
}

CallService& AppState::calls() {
  if (!calls_) {
    signer_ = std::make_unique<e2ee::E2EECallSigner>(e2ee());
    CallServiceDeps deps{
        api,
        []() -> engine::Task<bool> { co_return true; },
        [this] { return connected; },
        [this] { return me ? me->id : std::int64_t{0}; },
        [this] { return device().callLowData(); },
        [this] { return device().callRelay(); },
        [this](const std::string& text) {
          if (!realtime_) return;
          boost::system::error_code ec;
          boost::json::value value = boost::json::parse(text, ec);
          if (!ec && value.is_object()) realtime_->send(value.get_object());
        },
        *signer_,
        false,
    };
    calls_ = services_.makeCalls ? services_.makeCalls(std::move(deps)) : std::make_unique<IdleCallService>();
  }
  return *calls_;
}

void AppState::notifyListeners() {
  ++storeChanges_;
  notifyTransient();
}

void AppState::notifyTransient() {
  // A socket that was still completing its handshake may report after the state was disposed;
  // its observers may be gone by then.
  if (disposed_) return;
  // A session that is ending saves nothing more.
  if (me && !signingOut) {
    _metaDirty = true;
    _saveSoon();
  }
  // Observers may add observers while running; iterate over what was there.
  const auto observers = observers_;
  for (const auto& observer : observers) observer();
  std::erase_if(ownedObservers_, [](const auto& entry) { return entry.first.expired(); });
  const auto owned = ownedObservers_;
  for (const auto& [owner, observer] : owned) {
    if (!owner.expired()) observer();
  }
}

void AppState::background(engine::Task<void> task, const char* name) { tasks_.spawn(std::move(task), name); }

// The encryption service's record. Only an absent record means "no stored keys": one that is
// there but cannot be read now fails the load, so the service neither restores nor writes over it.
// So does a store that did not open while a token is held (the keyring refused its key, an index
// could not be read): the record may well be there, and taking it for none would register a new
// device, have the approved one revoked and drop the account's keys.
engine::Task<std::optional<boost::json::value>> AppState::loadE2EE() {
  std::shared_ptr<storage::LocalDb> db = localDb_;
  if (!db && api.token) throw storage::ReadError("base locale non ouverte : trousseau verrouillé ou copie illisible");
  if (!db) co_return std::nullopt;
  const storage::JsonRead read = co_await db->readJson("e2ee");
  if (read.state == storage::JsonRead::State::notJson) {
    // Sealed under our key yet not JSON: damaged beyond use, like a record that does not open.
    g_warning("clés de chiffrement illisibles : %s", read.error.c_str());
    co_return std::nullopt;
  }
  co_return read.valueOrThrow();
}

engine::Task<void> AppState::saveE2EE(boost::json::value document) {
  std::shared_ptr<storage::LocalDb> db = localDb_;
  // Between sessions (and from the start of a session end on) nothing is written: the store is
  // being wiped, and a late write would bring the old account's keys back.
  if (!db || e2eeGeneration_ != sessionGeneration_) co_return;
  co_await db->writeJson("e2ee", std::move(document));
}

void AppState::setLocaleField(std::string language) {
  locale = std::move(language);
  api::setAppLanguage(locale);
}

void AppState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (calls_) {
    calls_->removeListener(callListener_);
    calls_->dispose();
  }
  _lifecycle->dispose();
  stopRealtime();
  watchdog_.cancel();
  _notifyTimer.cancel();
  api.onRestricted = nullptr;
  api.onUnauthorized = nullptr;
  // Closing the window or quitting: the snapshot is on disk before the process may end. The loop
  // runs meanwhile, so nothing else may reach the observers any more, and nothing that resumes
  // from here on (a sync page, an opening, a refresh) applies anything.
  _flushBeforeExit();
  platform_->onPictureInPicture = nullptr;
  platform_->onHangUp = nullptr;
  platform_->telecomEnd = nullptr;
  platform_->telecomSpeaker = nullptr;
}

}  // namespace zunt::state
