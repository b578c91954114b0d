// The application state: one change-notifying object that every screen observes.
//
// The entry point builds it with the REST client, the preferences store and the services below,
// hands it to the root view and starts `init`. It lives for the whole run: tasks it started may
// still be waiting when a screen goes. The tasks it starts itself (`background`) end with it: its
// destruction destroys those still waiting, so none resumes into a state that is gone (tests build
// and drop a state per case). Everything runs on the main loop.
//
// The session share is spread over one source file per concern:
//   app_state.cc     construction, the services built on first use, notifyListeners, dispose
//   session.cc       init, the start and the end of a session, sign-out, the refreshes
//   realtime_link.cc the realtime link, its events and the sync
//   preferences.cc   language, theme, accent, seasons, swipes, notifications, wallpaper, footer
//   app_lock.cc      the app lock and its timing
//   lifecycle.cc     the lifecycle hooks, the call integration, the client report, updates
//   auth.cc          sign-in, sign-up, invited registration, password reset, `_afterAuth`
//   onboarding.cc    onboarding steps, gates, terms and legal texts
//   account.cc       the account pages' operations (e-mail, password, two-factor, passkeys,
//                    sessions, devices, profile, photo, privacy, export, deletion, support)
//   assistant.cc     the assistant's availability, questions and ratings
//   chat_locks.cc    the chat lock: locked conversations, the verifier, the code check and its waits
//   people.cc        who has which picture and badge, and the pictures themselves
// The conversation store joins it through `store` (ConversationStoreHooks) until it is built.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/api_client.h"
#include "api/models/assistant_turn.h"
#include "api/models/conversation.h"
#include "api/models/me.h"
#include "api/models/passkey_info.h"
#include "api/models/privacy_choices.h"
#include "api/models/session_info.h"
#include "api/models/user_info.h"
#include "api/realtime.h"
#include "api/send_pace.h"
#include "engine/clock.h"
#include "engine/completer.h"
#include "engine/task.h"
#include "engine/task_scope.h"
#include "platform/external_activity.h"
#include "platform/passkeys.h"
#include "platform/preferences.h"
#include "platform/system_locales.h"
#include "state/accent_color.h"
#include "state/app_lifecycle.h"
#include "state/avatar_pictures.h"
#include "state/call_service.h"
#include "state/device_settings.h"
#include "state/onboarding_step.h"
#include "state/platform_services.h"
#include "state/swipe_action.h"

namespace zunt::e2ee {
class E2EEService;
class E2EECallSigner;
struct E2EEDevice;
}  // namespace zunt::e2ee
namespace zunt::platform {
class SaveDialog;
}
namespace zunt::secure_storage {
class SecureStore;
}
namespace zunt::storage {
class LocalDb;
}

namespace zunt::state {

enum class ThemeMode { system, light, dark };

// The rules of automatic downloads, stored by name under "auto_dl_" + the media kind.
enum class AutoDownload { always, wifi, never };

// What the conversation store does when the session calls on it. Each slot does nothing (or
// answers "nothing loaded") until the store fills it.
struct ConversationStoreHooks {
  // Reads the snapshot, sets `me` and the collections; true when it loaded.
  std::function<engine::Task<bool>()> loadLocal;
  // Arms the snapshot's save (2 s later) unless one is armed.
  std::function<void()> saveSoon;
  // Writes the dirty records now.
  std::function<void()> flushLocal;
  // Drops an armed save and the dirty records: nothing of the old account is saved later.
  std::function<void()> dropPendingSave;
  std::function<void()> applyCacheMax;
  std::function<void()> reopenPending;
  std::function<void()> repairEmptyMessages;
  std::function<void()> scheduleAutoFill;
  std::function<void()> scheduleStorage;
  std::function<void()> closeLocks;
  // The sync reply after the key wraps went to the encryption service.
  std::function<void(const boost::json::object& reply)> applySync;
  // Events the session share does not handle.
  std::function<void(const std::string& type, const std::optional<boost::json::value>& data)> onEvent;
  // Empties the conversations, messages, contacts and the rest at the session end.
  std::function<void()> clear;
  std::function<std::string(const Call& call)> callTitle;
};

// Where the state's services come from. Tests replace what they need.
struct AppStateServices {
  secure_storage::SecureStore& secure;
  engine::Clock* clock = nullptr;  // null: the system clock
  PlatformServices* platform = nullptr;  // null: the desktop's own
  platform::ExternalActivity* activity = nullptr;  // null: the process-wide one
  platform::SystemLocales systemLocales = platform::desktopLocales;
  // The local store's folder; empty: the standard one.
  std::filesystem::path localStoreDirectory;
  // Opens the local store (none when it cannot be opened); null: LocalDb::open on the folder.
  std::function<engine::Task<std::shared_ptr<storage::LocalDb>>()> openLocalStore;
  // Builds the call service; null: IdleCallService.
  CallServiceFactory makeCalls;
  // The platform's passkeys and device-owner authentication; null: the desktop's (unavailable).
  platform::Passkeys* passkeys = nullptr;
  platform::DeviceAuth* deviceAuth = nullptr;
  // Where saved texts go; null: saving fails (the entry point gives the GTK dialog).
  platform::SaveDialog* saveDialog = nullptr;
};

class AppState {
 public:
  static constexpr engine::Duration kWatchdogPeriod = std::chrono::seconds(15);
  static constexpr engine::Duration kNotifyDebounce = std::chrono::milliseconds(600);
  static constexpr engine::Duration kUpdateInterval = std::chrono::hours(1);
  static constexpr engine::Duration kFrameWait = std::chrono::milliseconds(300);
  static constexpr engine::Duration kWebPushWait = std::chrono::seconds(10);
  static constexpr std::int64_t kDefaultMaxUpload = 104857600;
  static constexpr const char* kDefaultFooter = "© 2026 Brelwood";

  AppState(api::ApiClient& api, platform::Preferences& prefs, AppStateServices services);
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // ---- change notification ----
  using Observer = std::function<void()>;
  void addObserver(Observer observer) { observers_.push_back(std::move(observer)); }
  // An observer that goes with its owner: dropped at the first notification after the owner died
  // (pages come and go; the state stays for the whole run).
  void addObserver(Observer observer, std::weak_ptr<const void> owner) {
    ownedObservers_.push_back({std::move(owner), std::move(observer)});
  }
  // Marks the snapshot dirty and arms its save when signed in, then runs every observer.
  void notifyListeners();

  // ---- fields of the session share ----
  api::ApiClient& api;
  platform::Preferences& prefs;
  DeviceSettings& device();
  std::optional<api::Me> me;
  bool ready = false;
  bool offline = false;
  std::string locale = "fr";
  ThemeMode themeMode = ThemeMode::system;
  AccentColor accent = AccentColor::blue;
  bool connected = false;
  bool signingOut = false;
  bool startedOffline = false;
  std::optional<AppUpdate> updateOffer;
  std::optional<engine::WallTime> _lastUpdateCheck;
  bool invitesOpen = true;
  bool callRelayForced = false;
  bool passkeysOffered = false;
  std::int64_t signupTermsVersion = 0;
  bool onboardingStarting = false;
  std::optional<std::string> onboardingPassword;
  bool e2eeLoaded = true;
  // The encryption refresh of the last session start; completed when none runs.
  engine::Signal e2eeRefresh;
  std::optional<std::string> _notifySent;
  engine::Timer _notifyTimer;
  std::optional<std::string> _reportedToken;
  bool gallerySupported = false;
  std::optional<std::vector<std::uint8_t>> wallpaperPhoto;
  bool appLock = false;
  std::int64_t appLockDelay = 0;
  bool appLocked = false;
  std::optional<engine::WallTime> _leftAt;
  e2ee::E2EEService& e2ee();
  CallService& calls();

  // ---- the conversation store's share that the session uses ----
  ConversationStoreHooks store;
  // The least of the store's collections that the building blocks read (who has which picture
  // version and badge); the conversation store fills and owns them.
  std::map<std::int64_t, api::UserInfo> contacts;
  std::map<std::int64_t, api::Conversation> conversations;
  // People's and groups' pictures, memoised for the session (people.cc).
  engine::Task<PictureBytes> avatarBytes(std::int64_t userId, std::int64_t version);
  engine::Task<PictureBytes> groupAvatarBytes(std::int64_t conversationId, std::int64_t version);
  // The picture version and level badge the state knows for a user: the account, then the
  // contacts, then the held conversations' members.
  std::int64_t avatarVersionOf(std::int64_t userId) const;
  std::string badgeOf(std::int64_t userId) const;
  AvatarPictures& avatarPictures();
  std::int64_t syncCursor = 0;
  // Sends refused with "too_fast" wait here: messages and forwards, and reactions.
  api::SendPace messagePace;
  api::SendPace reactionPace;
  std::shared_ptr<storage::LocalDb> localDb() const { return localDb_; }
  // Advanced first by every session end: a save that began under another generation writes nothing.
  std::uint64_t sessionGeneration() const { return sessionGeneration_; }
  // The snapshot holds changes not yet saved.
  bool snapshotDirty = false;

  // ---- start-up and session (session.cc) ----
  engine::Task<void> init();
  engine::Task<void> refreshMe();
  engine::Task<void> refreshE2EE();
  engine::Task<void> logout();
  std::optional<api::Restriction> restriction() const;
  // GET "/api/auth/signup": whether sign-up is open; false on any failure, fields untouched.
  engine::Task<bool> signupOpen();
  bool needsOnboarding() const;
  engine::Task<void> _startSession();
  engine::Task<void> _clearSession();
  engine::Task<void> _endSession();
  engine::Task<void> _wipeLocal();
  engine::Task<void> _endOnboarding();
  void dispose();

  // ---- realtime and sync (realtime_link.cc) ----
  void _startRealtime();
  void _onEvent(const std::string& type, const std::optional<boost::json::value>& data);
  void _onStatus(bool up);
  void _watchdog();
  engine::Task<void> sync();
  api::Realtime* realtime() { return realtime_.get(); }
  void stopRealtime();

  // ---- preferences (preferences.cc) ----
  void followSystemLanguage();
  engine::Task<void> setLocale(std::string language);
  engine::Task<void> setThemeMode(ThemeMode mode);
  engine::Task<void> setAccent(AccentColor color);
  bool seasonalDecor() const;
  bool christmas() const;
  engine::Task<void> setSeasonalDecor(bool on);
  SwipeAction swipeLeft() const;
  SwipeAction swipeRight() const;
  engine::Task<void> setSwipeAction(SwipeAction action, bool right);
  bool notifOff() const;
  bool notifPrivate() const;
  engine::Task<void> setNotifOff(bool on);
  engine::Task<void> setNotifPrivate(bool on);
  void notifyChanged();
  engine::Task<void> tellNotify();
  engine::Task<void> _refreshWebPush();
  engine::Task<void> _refreshApplePush();
  std::string shownWallpaper();
  engine::Task<void> setWallpaper(std::string value);
  engine::Task<void> setWallpaperPhoto(std::vector<std::uint8_t> bytes);
  std::string footerText() const;
  std::int64_t maxUploadBytes() const;
  engine::Task<void> setAutoDownload(std::string kind, AutoDownload choice);
  static std::vector<AutoDownload> autoDownloadChoices() { return {AutoDownload::always, AutoDownload::never}; }
  engine::Task<void> _loadWallpaper();
  engine::Task<void> _loadFooter();
  engine::Task<void> setFooter(std::optional<std::string> text);
  engine::Task<void> setMaxUpload(std::optional<std::int64_t> mebibytes);
  // The system's language among the four, or none.
  std::optional<std::string> systemLanguage() const;
  std::optional<AccentColor> _storedAccent() const;
  AccentColor _defaultAccent() const;

  // ---- app lock (app_lock.cc) ----
  engine::Task<void> setAppLock(bool on);
  engine::Task<void> setAppLockDelay(std::int64_t seconds);
  void unlockApp();
  void _leftApp();
  void _lockAppIfAway();

  // ---- chat lock (chat_locks.cc) ----
  static constexpr const char* kLockedConversationsKey = "locked_conversations";
  static constexpr const char* kLockFailuresKey = "lock_code_failures";
  static constexpr const char* kLockWaitUntilKey = "lock_code_wait_until";
  // The conversation store's share that the frame reads, empty until that store fills it: the
  // unread total over the conversations neither locked nor archived, the open contact requests
  // addressed to this user, and the chat list's multi-selection (none while not selecting).
  std::int64_t totalUnread = 0;
  std::vector<api::ContactRequest> incomingRequests;
  std::optional<std::set<std::int64_t>> chatSelection;
  // The ids of the chat-locked conversations, as the server's lock state gave them.
  std::set<std::int64_t> lockedIds;
  // The archived conversations; the conversation store keeps them.
  std::set<std::int64_t> archivedIds;
  // The account's secret-code verifier; none while the account has no code.
  std::optional<std::string> lockVerifier;
  // True while the locked area is open.
  bool locksOpen = false;
  // Filled by the idle watch of the locked area; called on typing in a chat and on a file drop.
  std::function<void()> activityHook;
  // Whether the account's lock state was applied since the session started. Until then a missing
  // verifier says nothing: it may be an account with a code whose state has not arrived yet.
  bool lockStateKnown() const { return lockStateKnown_; }
  // Completes once the lock state is known (at once when it is).
  engine::Task<void> lockStateReady();
  bool isLocked(std::int64_t conversationId) const { return lockedIds.contains(conversationId); }
  bool isArchived(std::int64_t conversationId) const { return archivedIds.contains(conversationId); }
  void openLocks();
  void closeLocks();
  // Applies a lock state {"conversation_ids", "verifier"}; null: no locks and no code.
  void _setLocks(const boost::json::object* locks);
  // The "locks" member of a sync page or the data of the "locks" event; anything but an object or
  // null is ignored (with a warning). Notifies.
  void _applyLocks(const boost::json::value& locks);
  // The same for a sync page asked for when `lockChanges()` was `askedAt`: a page asked before a
  // newer state arrived (an event or a lock answer) carries an older one, and is not applied.
  void _applySyncLocks(const boost::json::value& locks, std::uint64_t askedAt);
  // Counts the lock states applied from events and answers.
  std::uint64_t lockChanges() const { return lockChanges_; }
  // Forgets the account's lock state at the session end.
  void _resetLocks();
  engine::Task<void> setLocked(std::int64_t conversationId, bool locked);
  engine::Task<void> setLockCode(std::string code);
  // Counts failures and sets waits; false at once, counting nothing, without a verifier or
  // during a wait.
  engine::Task<bool> checkLockCode(std::string code);
  // Time left before another code may be tried; zero when none.
  engine::Duration lockCodeWait() const;
  // The wait after the given count of consecutive failures (none before the 5th).
  static engine::Duration lockWaitAfter(std::int64_t failures);

  // ---- lifecycle and platform wiring (lifecycle.cc) ----
  AppLifecycleListener& lifecycle() { return *_lifecycle; }
  void _onResume();
  void _onHide();
  void _onPause();
  void _syncCallPlatform();
  void endCallFromSystem(const std::string& callId);
  void onCallPush();
  void refreshUi() { notifyListeners(); }
  engine::Task<void> _reportClient();
  void checkForUpdate();


  // ---- sign-in and sign-up (auth.cc) ----
  // An empty two-factor code is not sent; the e-mail code always is, also empty.
  engine::Task<void> login(std::string email, std::string password, std::string emailCode = "",
                           std::string totpCode = "");
  engine::Task<PasskeySignIn> loginWithPasskey();
  engine::Task<void> loginWithRecoveryKey(std::string email, std::string password, std::string recoveryKey);
  engine::Task<bool> recoverE2EE(std::string recoveryKey);
  engine::Task<boost::json::value> signupStart(std::string email);
  engine::Task<void> signupVerify(std::string email, std::string code);
  engine::Task<void> signupFinish(std::string email, std::string code, std::string username, std::string displayName,
                                  std::string password, std::string phone);
  // Registration by invitation ("register" itself is a C++ keyword).
  engine::Task<void> register_(std::string inviteCode, std::string username, std::string displayName,
                               std::string password, std::string phone);
  engine::Task<boost::json::value> checkInvitation(std::string code);
  engine::Task<boost::json::value> forgotPassword(std::string email);
  engine::Task<boost::json::value> resetPassword(std::string token, std::string password, bool removePasskeys);
  // Adopts the token and account of a sign-in reply and starts the session.
  engine::Task<void> _afterAuth(boost::json::value reply);

  // ---- onboarding and gates (onboarding.cc) ----
  // The gates read `lockVerifier` of the chat-lock share.
  std::vector<OnboardingStep> onboardingStepsFor(bool invited) const;
  std::vector<OnboardingStep> onboardingSteps() const;
  std::optional<OnboardingStep> onboardingStep() const;
  engine::Task<void> nextOnboardingStep(OnboardingStep step);
  engine::Task<void> prepareOnboarding(bool first = false);
  engine::Task<void> _startOnboarding(boost::json::value reply, std::string password, bool invited);
  engine::Task<void> _requireSecretCode();
  bool needsTerms() const;
  bool needsSecretCode() const;
  bool needsE2EESetup() const;
  bool recoveryKeyUnconfirmed() const;
  engine::Task<void> setRecoveryKeyUnconfirmed(bool unconfirmed);
  engine::Task<void> acceptTerms();
  engine::Task<boost::json::value> legalText(std::string kind);

  // ---- account (account.cc) ----
  // (user id of `me` at the time or none, number of rows) of the last passkey list read.
  std::optional<std::pair<std::optional<std::int64_t>, std::size_t>> passkeyCount;
  std::optional<api::PrivacyChoices> privacyChoices;
  engine::Task<boost::json::value> emailChangeStart(std::string password, std::string newEmail, std::string totpCode);
  engine::Task<void> emailChangeVerify(std::string newEmail, std::string code);
  engine::Task<boost::json::value> changePassword(std::string current, std::string fresh);
  engine::Task<boost::json::value> totpSetup();
  engine::Task<void> totpEnable(std::string code);
  engine::Task<void> totpDisable(std::string password, std::string code);
  engine::Task<void> totpDisableWithRecoveryKey(std::string password, std::string recoveryKey);
  engine::Task<std::vector<api::PasskeyInfo>> addPasskey(std::string password, std::string name,
                                                         std::optional<std::string> totpCode = std::nullopt);
  engine::Task<std::vector<api::PasskeyInfo>> listPasskeys();
  engine::Task<std::vector<api::PasskeyInfo>> removePasskey(std::int64_t id);
  engine::Task<std::vector<api::PasskeyInfo>> renamePasskey(std::int64_t id, std::string name);
  engine::Task<void> loadPasskeyCount();
  engine::Task<std::vector<api::SessionInfo>> listSessions();
  engine::Task<boost::json::value> revokeSession(std::int64_t id);
  engine::Task<std::int64_t> revokeOtherSessions();
  engine::Task<void> approveDevice(e2ee::E2EEDevice device, std::string pairCode);
  engine::Task<void> revokeDevice(e2ee::E2EEDevice device);
  engine::Task<std::string> activateE2EE(bool reset = false, std::optional<std::string> resetChallenge = std::nullopt,
                                         std::optional<std::string> resetCode = std::nullopt);
  struct ProfileChange {
    std::optional<std::string> displayName;
    std::optional<std::string> status;
    std::optional<std::string> handsfreePhone;
    std::optional<bool> handsfreeHidden;
    std::optional<bool> hideBadge;
  };
  engine::Task<void> updateProfile(ProfileChange change);
  // The picture file at `path`; its name gives the type.
  engine::Task<void> uploadAvatar(std::filesystem::path path);
  engine::Task<void> deleteAvatar();
  engine::Task<void> setPrivacy(boost::json::object choices);
  engine::Task<void> exportMyData();
  // "Parlivox - <user name or export> - YYYY-MM-DD.json" for the local date of `now`.
  std::string exportFileName(engine::WallTime now) const;
  engine::Task<bool> saveTextFile(std::string fileName, std::string text);
  engine::Task<std::optional<engine::WallTime>> deleteAccount(std::string password);
  engine::Task<std::string> contactTeam(std::string subject, std::string message);
  engine::Task<void> sendReport(boost::json::object report);

  // ---- assistant (assistant.cc) ----
  std::optional<std::string> assistantDraft;
  bool _assistantUp = false;
  std::optional<engine::WallTime> _assistantCheckedAt;
  api::AssistantTurns assistantTurns;
  bool assistantBusy = false;
  bool assistantAvailable() const;
  bool assistantAllowed() const;
  bool assistantOnline() const;
  bool assistantTip() const;
  engine::Task<void> refreshAssistant(engine::Duration atMost = engine::Duration::zero());
  void _setAssistantOnline(bool value);
  engine::Task<void> askAssistant(std::string question);
  void addAssistantTurn(std::shared_ptr<api::AssistantTurn> turn);
  engine::Task<void> allowAssistant(bool allowed);
  engine::Task<void> rateAssistant(std::shared_ptr<api::AssistantTurn> turn, std::string value);
  void clearAssistant();
  std::optional<std::string> takeAssistantDraft();
  engine::Task<void> endAssistantTip();
  // The "assistant" realtime event.
  void _onAssistantEvent(const boost::json::object& data);

  platform::Passkeys& passkeys();
  platform::DeviceAuth& deviceAuth();

  // The services the state was built with.
  PlatformServices& platformServices() { return *platform_; }
  engine::Clock& clock() { return clock_; }

 private:
  bool signedIn() const { return me.has_value(); }
  // Starts a task of the state that nobody awaits; what escapes it is logged. It ends with the state.
  void background(engine::Task<void> task, const char* name);
  void setLocaleField(std::string language);
  engine::Task<std::optional<boost::json::value>> loadE2EE();
  engine::Task<void> saveE2EE(boost::json::value document);
  engine::Task<void> _runSync();
  engine::Task<void> _onReady();
  engine::Task<void> _declineFromSystem(std::string callId);
  engine::Task<void> _checkForUpdate();
  void _startE2EERefresh();
  // Steps 1 and 2 of the session start: the user id, then the stored keys.
  engine::Task<void> _restoreE2EE();
  // Opens the local store unless one is open.
  engine::Task<void> _ensureLocalStore();
  // The session-owned state of the sign-in, account and assistant shares, reset at the session end.
  void _clearAccountShare();
  engine::Task<std::vector<api::PasskeyInfo>> _passkeyList(boost::json::value reply);
  // The opened two-factor recovery challenge of a start reply (`nonce` in base64).
  boost::json::object _openTotpChallenge(const boost::json::value& start, const std::vector<std::uint8_t>& secret) const;

  AppStateServices services_;
  engine::Clock& clock_;
  PlatformServices ownPlatform_;
  PlatformServices* platform_;
  platform::ExternalActivity& activity_;
  std::vector<Observer> observers_;
  std::vector<std::pair<std::weak_ptr<const void>, Observer>> ownedObservers_;
  std::unique_ptr<DeviceSettings> device_;
  std::unique_ptr<AppLifecycleListener> _lifecycle;
  std::unique_ptr<e2ee::E2EEService> e2ee_;
  std::unique_ptr<e2ee::E2EECallSigner> signer_;
  std::unique_ptr<CallService> calls_;
  std::unique_ptr<AvatarPictures> avatarPictures_;
  int callListener_ = 0;
  std::shared_ptr<storage::LocalDb> localDb_;
  std::shared_ptr<api::Realtime> realtime_;
  engine::Timer watchdog_;
  std::uint64_t sessionGeneration_ = 0;
  // The generation whose "e2ee" record the encryption service may write; none between sessions.
  std::optional<std::uint64_t> e2eeGeneration_;
  bool syncing_ = false;
  bool disposed_ = false;
  // The session-start steps an offline start skipped, run on the first "ready".
  bool sessionStartPending_ = false;
  std::unique_ptr<platform::Passkeys> ownPasskeys_;
  std::unique_ptr<platform::DeviceAuth> ownDeviceAuth_;
  bool lockStateKnown_ = false;
  std::uint64_t lockChanges_ = 0;
  engine::Signal lockStateSignal_;
  // The state's background tasks; cancelled first in the destructor.
  engine::TaskScope tasks_;
};

}  // namespace zunt::state
