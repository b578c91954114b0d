// Start-up, the start and the end of a signed-in session, sign-out and the refreshes.
#include <glib.h>
#include <string.h>

#include "api/models/app_language.h"
#include "e2ee/e2ee_service.h"
#include "engine/task_scope.h"
#include "state/app_state.h"
#include "state/message_search.h"
#include "storage/local_db.h"
#include "storage/token_store.h"

namespace zunt::state {

namespace json = boost::json;

engine::Task<void> AppState::init() {
  offline = false;
  // A wipe that did not finish (it failed, or the process ended during it) ends before anything
  // of this run is written.
  co_await _finishPendingWipe();
  const std::string notedLocale = locale;
  followSystemLanguage();
  api.token = co_await storage::TokenStore::read(prefs, services_.secure);

  platform_->onPictureInPicture = [this](bool on) { calls().setPictureInPicture(on); };
  platform_->onHangUp = [this] { calls().hangup(); };
  platform_->telecomEnd = [this](const std::string& id) { endCallFromSystem(id); };
  platform_->telecomSpeaker = [this](const std::string& id, bool on) { calls().speakerFromSystem(id, on); };

  checkForUpdate();
  background(_loadFooter(), "_loadFooter");
  background(
      [](AppState* self) -> engine::Task<void> {
        const bool supported = co_await self->platform_->gallerySupported();
        if (supported == self->gallerySupported) co_return;
        self->gallerySupported = supported;
        self->notifyListeners();
      }(this),
      "gallerySupported");

  if (api.token) {
    e2eeLoaded = false;
    co_await _ensureLocalStore();
    co_await _loadWallpaper();
    platform_->cleanVideoSources();
    if (!me && store.loadLocal && co_await store.loadLocal()) {
      ready = true;
      notifyListeners();
    }

    std::optional<api::ApiException> failure;
    bool otherFailure = false;
    // Signing out while the account is asked for (the chat list shows from the snapshot already)
    // ends this start: its reply, and whatever failed, belong to no session any more.
    const SessionToken session = sessionToken();
    try {
      const json::value reply = co_await api.get("/api/me");
      session.check();
      me = api::Me::fromJson(reply);
      if (store.applyCacheMax) store.applyCacheMax();
      if (locale != notedLocale && me->locale != locale) background(setLocale(locale), "setLocale");
      co_await _startSession();
    } catch (const api::ApiException& e) {
      failure = e;
    } catch (const std::exception& e) {
      // A reply of the wrong shape: the server is not usable now, as with a server error.
      g_warning("démarrage : %s", e.what());
      otherFailure = true;
    }
    if (!session.current()) {
      // Ended meanwhile: the session end has done what there is to do.
    } else if (failure && failure->status == 401) {
      co_await _clearSession();
    } else if (failure || otherFailure) {
      if (!me) {
        offline = true;
      } else {
        // Running from the local copy: its keys are restored now (from the local store only), and
        // what the session start left undone runs when the link reports "ready".
        startedOffline = true;
        sessionStartPending_ = true;
        if (!e2eeLoaded) co_await _restoreE2EE();
        _startRealtime();
      }
    }
  }

  ready = true;
  notifyListeners();
}

engine::Task<void> AppState::_ensureLocalStore() {
  if (localDb_) co_return;
  // Never open a store that still holds an earlier account's data: without a finished wipe the
  // session runs without a local copy.
  if (!co_await _finishPendingWipe()) co_return;
  if (services_.openLocalStore) {
    localDb_ = co_await services_.openLocalStore();
  } else {
    storage::LocalDb::OpenOptions options;
    options.directory = services_.localStoreDirectory;
    options.clock = &clock_;
    localDb_ = co_await storage::LocalDb::open(prefs, services_.secure, options);
  }
}

engine::Task<bool> AppState::retryLocalStore() {
  if (!localStoreUnreadable()) co_return localDb_ != nullptr;
  if (storeRetrying_) co_return false;
  const SessionToken session = sessionToken();
  storeRetrying_ = true;
  try {
    co_await _ensureLocalStore();
  } catch (...) {
    storeRetrying_ = false;
    throw;
  }
  storeRetrying_ = false;
  if (!session.current()) co_return false;
  notifyListeners();
  if (!localDb_) co_return false;
  co_await _loadWallpaper();
  // The keys the failed open left unread: merged into what the session holds, then written (the
  // service writes right after its restore), and the refresh that waited for them runs now.
  co_await _restoreE2EE();
  if (!session.current()) co_return true;
  if (store.applyCacheMax) store.applyCacheMax();
  if (store.reopenPending) store.reopenPending();
  _startE2EERefresh();
  notifyListeners();
  co_return true;
}

engine::Task<void> AppState::_restoreE2EE() {
  e2ee().userId = me ? std::optional<std::int64_t>(me->id) : std::nullopt;
  e2eeGeneration_ = sessionGeneration_;
  e2eeLoaded = false;
  try {
    co_await e2ee().restore();
  } catch (const std::exception& e) {
    g_warning("clés de chiffrement illisibles : %s", e.what());
  }
  e2eeLoaded = true;
}

engine::Task<void> AppState::_startSession() {
  const SessionToken session = sessionToken();
  co_await _restoreE2EE();
  if (!session.current()) co_return;
  if (store.reopenPending) store.reopenPending();
  co_await sync();
  // A sign-out during the sync ends this start: nothing is started for an account that left.
  if (!session.current()) co_return;
  _startE2EERefresh();
  if (store.repairEmptyMessages) store.repairEmptyMessages();
  background(
      [](AppState* self) -> engine::Task<void> { co_await self->signupOpen(); }(this), "signupOpen");
  _startRealtime();
  if (!needsOnboarding()) {
    platform_->pushRegister(api);
    background(_refreshWebPush(), "_refreshWebPush");
  }
}

void AppState::_startE2EERefresh() {
  engine::Signal done;
  e2eeRefresh = done;
  background(
      [](AppState* self, engine::Signal signal) -> engine::Task<void> {
        co_await self->refreshE2EE();
        signal.complete();
      }(this, done),
      "refreshE2EE");
}

engine::Task<void> AppState::_clearSession() {
  if (signingOut) co_return;
  signingOut = true;
  notifyListeners();
  std::exception_ptr failure;
  try {
    co_await _endSession();
  } catch (...) {
    failure = std::current_exception();
  }
  signingOut = false;
  notifyListeners();
  if (failure) std::rethrow_exception(failure);
}

engine::Task<void> AppState::_endSession() {
  // From here on no saver writes: neither the snapshot nor the "e2ee" record of this account, and
  // no continuation of the session applies anything.
  _advanceSession();
  e2eeGeneration_.reset();
  sessionStartPending_ = false;

  // The frame being drawn ends first.
  co_await engine::yieldNow();
  calls().reset();
  if (store.dropPendingSave) store.dropPendingSave();
  _metaDirty = false;
  startedOffline = false;
  // No event may arrive while the store is wiped.
  stopRealtime();
  watchdog_.cancel();

  co_await _wipeLocal();
  platform_->cleanVideoSources();

  {
    engine::Signal disabled;
    background(
        [](AppState* self, engine::Signal signal) -> engine::Task<void> {
          try {
            co_await self->platform_->webPushDisable(self->prefs);
          } catch (const std::exception& e) {
            g_warning("web push : %s", e.what());
          }
          signal.complete();
        }(this, disabled),
        "webPushDisable");
    co_await disabled.waitFor(clock_, kWebPushWait);
  }

  api.token.reset();
  co_await storage::TokenStore::clear(prefs, services_.secure);
  co_await platform_->pushUnregister();
  _notifyTimer.cancel();
  _notifySent.reset();
  co_await platform_->appleClearKeyring();
  co_await _endOnboarding();

  me.reset();
  connected = false;
  if (store.clear) store.clear();
  _clearAccountShare();
  appLocked = false;
  if (store.closeLocks) store.closeLocks();
  _resetLocks();
  messagePace.clear();
  reactionPace.clear();
  e2ee().reset();
  _cursor = 0;
  notifyListeners();
}

void AppState::SessionToken::check() const {
  if (!current()) throw api::ApiException(401, "unauthorized", "session terminée");
}

void AppState::_advanceSession() {
  ++sessionGeneration_;
  // Pictures on their way belong to the session that asked: they fill neither the next one's
  // memo nor the store.
  if (avatarPictures_) avatarPictures_->clear();
  // The folded texts of the search are the account's message texts.
  clearFoldedTexts();
}

std::filesystem::path AppState::_localStoreFolder() const {
  return services_.localStoreDirectory.empty() ? storage::localStoreDirectory() : services_.localStoreDirectory;
}

engine::Task<bool> AppState::_finishPendingWipe() {
  if (!prefs.getBool(kWipePending).value_or(false)) co_return true;
  if (localDb_) {
    // Not reached through the session's own paths (a failed wipe closes the store).
    try {
      co_await localDb_->wipe();
    } catch (const std::exception& e) {
      g_warning("copie locale non effacée : %s", e.what());
      localDb_.reset();
      co_return false;
    }
  } else if (!co_await storage::LocalDb::eraseUnopened(_localStoreFolder())) {
    co_return false;
  }
  co_await _noteWipePending(false);
  co_return true;
}

engine::Task<void> AppState::_noteWipePending(bool pending) {
  try {
    if (pending) {
      co_await prefs.setBool(kWipePending, true);
    } else {
      co_await prefs.remove(kWipePending);
    }
  } catch (const std::exception& e) {
    g_warning("copie locale : %s", e.what());
  }
}

engine::Task<void> AppState::_wipeLocal() {
  // Noted first, so that a wipe that fails or is cut short by the end of the process is finished
  // at the next start.
  co_await _noteWipePending(true);
  bool wiped = true;
  if (!localDb_) {
    wiped = co_await storage::LocalDb::eraseUnopened(_localStoreFolder());
  } else {
    try {
      co_await localDb_->wipe();
    } catch (const std::exception& e) {
      g_warning("copie locale non effacée : %s", e.what());
      wiped = false;
    }
  }
  localCopyNotErased = !wiped;
  if (wiped) {
    co_await _noteWipePending(false);
  } else {
    // What stayed on disk belongs to the account that is leaving: no later session reads it or
    // writes beside it. The session goes on without a local copy.
    localDb_.reset();
  }
  wallpaperPhoto.reset();
  if (device().wallpaper() == "photo") co_await setWallpaper("");
  if (device().saveToGallery()) co_await device().setSaveToGallery(false);
}

engine::Task<void> AppState::_endOnboarding() {
  // The sign-up password leaves memory with the onboarding that needed it.
  if (onboardingPassword) explicit_bzero(onboardingPassword->data(), onboardingPassword->size());
  onboardingPassword.reset();
  for (const char* key :
       {"onboarding_user", "onboarding_done", "onboarding_invited", "onboarding_passkey", "onboarding_terms"}) {
    co_await prefs.remove(key);
  }
}

engine::Task<void> AppState::logout() {
  // Signed out here first, whatever the server does: the token is kept aside for its request.
  std::optional<std::string> token = api.token;
  std::exception_ptr failure;
  try {
    co_await _clearSession();
  } catch (...) {
    failure = std::current_exception();
  }
  if (token) background(_endServerSession(std::move(*token)), "logout");
  if (failure) std::rethrow_exception(failure);
}

engine::Task<void> AppState::_endServerSession(std::string token) {
  engine::Signal answered;
  // Ended with this step: a request still waiting when the bound passes is dropped.
  engine::TaskScope request;
  request.spawn(
      [](api::ApiClient& client, std::string bearer, engine::Signal done) -> engine::Task<void> {
        try {
          co_await client.postWithToken(std::move(bearer), "/api/auth/logout");
        } catch (const std::exception& e) {
          g_message("déconnexion du serveur : %s", e.what());
        }
        done.complete();
      }(api, std::move(token), answered),
      "logout request");
  if (!co_await answered.waitFor(clock_, kLogoutWait)) g_message("déconnexion du serveur : pas de réponse");
}

engine::Task<void> AppState::refreshMe() {
  const SessionToken session = sessionToken();
  const json::value reply = co_await api.get("/api/me");
  // The account of a session that ended is nobody's now: neither signed out nor another account.
  if (!session.current()) co_return;
  me = api::Me::fromJson(reply);
  if (store.applyCacheMax) store.applyCacheMax();
  notifyListeners();
  background(refreshAssistant(std::chrono::seconds(20)), "refreshAssistant");
}

engine::Task<void> AppState::refreshE2EE() {
  if (!e2eeLoaded) co_return;
  try {
    co_await e2ee().refresh("linux", "linux");
  } catch (const std::exception& e) {
    g_warning("chiffrement de bout en bout : %s", e.what());
  }
  notifyListeners();
}

std::optional<api::Restriction> AppState::restriction() const {
  if (!me) return std::nullopt;
  const json::value* entry = me->raw.if_contains("restriction");
  if (!entry) return std::nullopt;
  try {
    return api::Restriction::maybe(*entry, api::timeNow());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

engine::Task<bool> AppState::signupOpen() {
  json::value reply;
  try {
    reply = co_await api.get("/api/auth/signup");
  } catch (const std::exception&) {
    co_return false;
  }
  const json::object* info = reply.if_object();
  if (!info) co_return false;
  const auto isTrue = [info](const char* key) {
    const json::value* v = info->if_contains(key);
    return v && v->is_bool() && v->get_bool();
  };
  const json::value* invites = info->if_contains("invites");
  const json::value* terms = info->if_contains("terms");
  std::int64_t termsVersion = 0;
  if (terms && terms->is_int64()) termsVersion = terms->get_int64();
  if (terms && terms->is_uint64()) termsVersion = static_cast<std::int64_t>(terms->get_uint64());
  if (terms && terms->is_double()) {
    const double d = terms->get_double();
    // A number of any kind is truncated; one no integer can hold reads as none.
    termsVersion = d > -9.2e18 && d < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
  }

  const bool passkeys = isTrue("passkeys");
  const bool passkeysChanged = passkeys != passkeysOffered;
  passkeysOffered = passkeys;
  invitesOpen = !(invites && invites->is_bool() && !invites->get_bool());
  signupTermsVersion = termsVersion;
  callRelayForced = isTrue("call_relay");
  if (passkeysChanged) notifyListeners();
  co_return isTrue("open");
}

bool AppState::needsOnboarding() const {
  if (onboardingStarting) return true;
  if (!me) return false;
  return prefs.getInt("onboarding_user") == me->id;
}

}  // namespace zunt::state
