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
//   people_pictures.cc  who has which picture, and the pictures themselves
// The conversation store's share, by concern:
//   store.cc         the fields' getters, predicates, message order, selection, the session end
//   merge.cc         merging messages, opening sealed bodies, repair, notifications, forgetting
//   sync.cc          the incremental sync and its appliers
//   snapshot.cc      the local snapshot: save, flush, load
//   people.cc        typing, names, who has which picture version and badge
// The conversation store joins it through `store` (ConversationStoreHooks) until it is built.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <deque>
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
#include "api/models/my_storage.h"
#include "api/models/message.h"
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
#include "state/cache_fill.h"
#include "state/media_services.h"
#include "state/message_lists.h"
#include "state/outgoing_file.h"
#include "state/raw_download.h"
#include "storage/media_kind.h"
#include "state/call_service.h"
#include "state/chat_filter.h"
#include "state/desktop_service.h"
#include "state/device_settings.h"
#include "state/onboarding_step.h"
#include "state/platform_services.h"
#include "state/season.h"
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

namespace zunt::state::journal {
struct Knowledge;
}

namespace zunt::state {

enum class ThemeMode { system, light, dark };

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
  // The desktop notifications; null: none shown.
  DesktopService* desktop = nullptr;
  // The platform's passkeys and device-owner authentication; null: the desktop's (unavailable).
  platform::Passkeys* passkeys = nullptr;
  platform::DeviceAuth* deviceAuth = nullptr;
  // Where saved texts go; null: saving fails (the entry point gives the GTK dialog).
  platform::SaveDialog* saveDialog = nullptr;
  // The media area's services; null: the desktop's own (MediaServices).
  MediaServices* media = nullptr;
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
  // The same for a change that leaves the store as it was (someone typing): `storeChanges` stays.
  void notifyTransient();
  // Counts every notification but the transient ones, and every message or conversation put in
  // the store: what a view derived from the store holds while it is unchanged (the chat list
  // keeps its lists over 10,000 conversations through a typing event).
  std::uint64_t storeChanges() const { return storeChanges_; }

  // ---- fields of the session share ----
  api::ApiClient& api;
  platform::Preferences& prefs;
  DeviceSettings& device();
  platform::ExternalActivity& externalActivity() { return activity_; }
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
  // When the user left, on the clock that counts suspended time and never goes back.
  std::optional<engine::Duration> _leftAt;
  e2ee::E2EEService& e2ee();
  CallService& calls();

  // ---- the conversation store's share that the session uses ----
  ConversationStoreHooks store;
  // The store's collections that the building blocks read too (who has which picture version and
  // badge); the conversation store fills and owns them.
  std::map<std::int64_t, api::UserInfo> contacts;
  std::map<std::int64_t, api::Conversation> conversations;
  // People's and groups' pictures, memoised for the session (people_pictures.cc).
  engine::Task<PictureBytes> avatarBytes(std::int64_t userId, std::int64_t version);
  engine::Task<PictureBytes> groupAvatarBytes(std::int64_t conversationId, std::int64_t version);
  AvatarPictures& avatarPictures();
  // The incremental sync's cursor: only grows within a session.
  std::int64_t _cursor = 0;
  // Sends refused with "too_fast" wait here: messages and forwards, and reactions.
  api::SendPace messagePace;
  api::SendPace reactionPace;
  std::shared_ptr<storage::LocalDb> localDb() const { return localDb_; }
  // Advanced first by every session end: a save that began under another generation writes nothing.
  std::uint64_t sessionGeneration() const { return sessionGeneration_; }

  // The session a continuation belongs to: taken before a wait, asked after it. Every step that
  // resumes after a wait (a reply, a worker, a file) and then writes anything (`me`, the store's
  // collections, the local store, the media cache, a request in the account's name) asks it first.
  // A session ends when its sign-out begins and is replaced when a sign-in adopts its account; a
  // token taken while a sign-out runs belongs to no session. Signed out counts as a session too:
  // a step begun signed out stays current until someone signs in.
  class SessionToken {
   public:
    // Whether the session that took the token is still the one in force.
    bool current() const { return live_ && state_->sessionGeneration_ == generation_; }
    // Throws what a request of an ended session meets (ApiException 401 "unauthorized") unless the
    // token is current: for steps whose caller must learn that nothing was done.
    void check() const;

   private:
    friend class AppState;
    SessionToken(const AppState& state, std::uint64_t generation, bool live)
        : state_(&state), generation_(generation), live_(live) {}
    const AppState* state_;
    std::uint64_t generation_;
    bool live_;
  };
  SessionToken sessionToken() const { return SessionToken(*this, sessionGeneration_, !signingOut); }
  // The snapshot's "meta" record must be rewritten.
  bool _metaDirty = false;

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
  // Empties the local store (or its folder when none is open). When something stays on disk:
  // `localCopyNotErased`, the store is closed for the rest of the run and the preference
  // kWipePending makes the next start finish the wipe before anything is written.
  engine::Task<void> _wipeLocal();
  // Opens the local store unless one is open; none while an unfinished wipe cannot be finished.
  engine::Task<void> _ensureLocalStore();
  // Signed in (a token is held) and no local store open: the keyring refused the store's key or
  // an index could not be read. The stored keys are not loaded meanwhile, and nothing is written.
  bool localStoreUnreadable() const { return api.token.has_value() && !localDb_; }
  // Opens the local store again (the keyring may be unlocked now) and, when it opens, restores
  // the stored keys and runs the encryption refresh the failed open held back. Whether it opened.
  engine::Task<bool> retryLocalStore();
  // Finishes a wipe noted by kWipePending; false when the data is still there.
  engine::Task<bool> _finishPendingWipe();
  engine::Task<void> _noteWipePending(bool pending);
  std::filesystem::path _localStoreFolder() const;
  // The sign-out request with the session's token, after the session ended here; waited for at
  // most kLogoutWait, its failure logged.
  engine::Task<void> _endServerSession(std::string token);
  static constexpr const char* kWipePending = "local_wipe_pending";
  static constexpr engine::Duration kLogoutWait = std::chrono::seconds(5);
  // The last wipe of the local copy left data on disk (the sign-out says so).
  bool localCopyNotErased = false;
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
  // A greeting effect to play in a conversation (conversation id, effect); the decorations area
  // emits it, the conversation screen draws it.
  SeasonEffects& seasonEffects() { return seasonEffects_; }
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
  // A chat-locked conversation is never shown as archived.
  bool isArchived(std::int64_t conversationId) const {
    return archivedIds.contains(conversationId) && !isLocked(conversationId);
  }
  void openLocks();
  void closeLocks();
  // Counts every closing of the locked area (idle relock, hidden window), even of one already
  // closed: a chat its screen kept shown after locking it there is sealed again from then on.
  std::uint64_t lockEpoch = 0;
  // Conversation screens keeping a chat shown that way: closing an already closed area notifies
  // only for them.
  int chatsKeptOpen = 0;
  // A chat locked from a page that shows it (the group page) stays shown there and on its
  // conversation screen without opening the locked area, until the user leaves the chat
  // (`keepChatsShownOnly` with the chat of the new location) or the area is closed again.
  void keepChatShown(std::int64_t conversationId);
  void releaseChatShown(std::int64_t conversationId);
  bool chatKeptShown(std::int64_t conversationId) const;
  // Releases every kept chat but `conversationId`.
  void keepChatsShownOnly(std::optional<std::int64_t> conversationId);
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
  // Time left before another code may be tried; zero when none. While the process runs it counts
  // down on the monotonic clock, so moving the wall clock neither ends nor lengthens a wait; after
  // a restart the stored deadline holds, never longer than the stored failure count's wait.
  engine::Duration lockCodeWait() const;
  // The monotonic end of the wait armed by this process; none before its first wrong code.
  std::optional<engine::Duration> _lockWaitEnd;
  // The wait after the given count of consecutive failures (none before the 5th).
  static engine::Duration lockWaitAfter(std::int64_t failures);

  // ---- the conversation store (store.cc) ----
  // The placeholder of "no message": id 0 sorts below every real id.
  static const api::Message& _none();
  // `conversations` and `contacts` are declared with the session's share above.
  // Each conversation's held messages, always in message order.
  MessageLists _messages;
  // Open contact requests addressed to me, newest first (the shell's contacts badge).
  std::vector<api::ContactRequest> incomingRequests;
  std::vector<api::ContactRequest> outgoingRequests;
  std::set<std::int64_t> blockedIds;
  std::set<std::int64_t> blockedByIds;
  std::map<std::int64_t, api::Time> mutes;
  std::set<std::int64_t> favoriteIds;
  std::set<std::int64_t> starredIds;
  std::set<std::int64_t> playedVoiceIds;
  std::optional<api::PrivacyChoices> privacy;
  std::set<std::int64_t> keptIds;
  std::set<std::int64_t> purgedFileIds;
  // Who is typing where, until when on the clock's monotonic time.
  std::map<std::int64_t, std::map<std::int64_t, engine::Duration>> typing;
  std::map<std::int64_t, std::set<std::int64_t>> recording;
  std::map<std::int64_t, std::vector<std::uint8_t>> _fileKeys;
  // "<message id>:<payload version>" of the openings under way.
  std::set<std::string> _openKeys;
  bool _syncing = false;
  std::set<std::int64_t> _dirty;
  // Messages changed one by one (conversation → ids): a save writes only these of the conversation.
  std::map<std::int64_t, std::set<std::int64_t>> _dirtyMessages;
  // What the snapshot's files hold, as this session knows it; none: not known yet.
  std::shared_ptr<journal::Knowledge> _snapshotFiles;
  // Set while a load applies the base's later frames; saves wait for it.
  std::optional<engine::Signal> _snapshotRest;
  // Until those frames are applied: per conversation, the ids of its unread messages they hold.
  std::map<std::int64_t, std::vector<std::int64_t>> _unreadPending;
  bool _flushing = false;
  engine::Timer _saveTimer;
  bool _repaired = false;
  // Conversations whose stored messages could not be read at load: their messages are fetched
  // again from the server, page by page, and the ids are kept in the snapshot until that is done.
  std::set<std::int64_t> _lostConversations;
  std::string listSearch;
  ChatFilter listFilter = ChatFilter::all;
  // The chat list's multi-selection (the shell hides its bar meanwhile); none when not selecting.
  std::optional<std::set<std::int64_t>> chatSelection;
  std::optional<std::pair<std::int64_t, std::int64_t>> _messageJump;
  std::optional<std::int64_t> _chatSearchRequest;
  // Opens a sealed body: the encryption service's `open` unless a test puts another here.
  std::function<engine::Task<std::optional<boost::json::object>>(api::Message)> opener;
  // Where the store's debug lines go; null: the log at debug level.
  std::function<void(const std::string&)> storeLog;

  const std::vector<api::Message>& messages(std::int64_t conversationId) const;
  const api::Message* lastMessage(std::int64_t conversationId) const;
  api::Time lastActivity(const api::Conversation& conversation) const;
  // The listed conversations, newest activity first; valid until the store changes.
  std::vector<const api::Conversation*> sortedConversations() const;
  std::vector<const api::Conversation*> favoriteChats() const;
  // Whether `m` speaks in the service's voice, with the kind of the conversation that holds it: a
  // member's own sealed "system" or "alert" message counts as an ordinary message (unread, receipts,
  // notifications).
  bool fromService(const api::Message& m) const;
  std::int64_t unreadCount(std::int64_t conversationId) const;
  // The unread total over the listed conversations neither locked nor archived (the shell's and
  // the tray's count).
  std::int64_t totalUnread() const;
  bool neverWritten(const api::Conversation& conversation) const;
  bool isSealed(std::int64_t conversationId) const { return isLocked(conversationId) && !locksOpen; }
  bool isMuted(std::int64_t conversationId) const;
  bool isFavorite(std::int64_t conversationId) const { return favoriteIds.contains(conversationId); }
  bool isBlocked(std::int64_t userId) const { return blockedIds.contains(userId); }
  bool blockedMe(std::int64_t userId) const { return blockedByIds.contains(userId); }
  bool isStarred(std::int64_t messageId) const { return starredIds.contains(messageId); }
  void selectChats(std::optional<std::set<std::int64_t>> selection);
  void _markConv(std::int64_t conversationId);
  void _markMessage(std::int64_t conversationId, std::int64_t messageId);
  // The bytes the snapshot holds for a conversation's messages.
  std::int64_t _storedMessageBytes(std::int64_t conversationId) const;
  static bool _compareMessages(const api::Message& a, const api::Message& b);
  // My user id; 0 when signed out.
  std::int64_t myId() const { return me ? me->id : 0; }
  api::Time nowTime() const;
  void _maybeEffect(std::int64_t conversationId, const std::string& text);
  void _storeDebug(const std::string& line);

  // ---- merge and opening (merge.cc) ----
  void _upsertMessage(api::Message message, bool notify = false);
  void _rememberFileKeys(const api::Message& message);
  void _scheduleOpen(const api::Message& message, bool notify = false);
  void _reopenPending();
  // Openings are started in slices of loop time, never many in one stretch: a sync page asks for
  // hundreds at once, a key that arrives may reopen tens of thousands.
  struct OpenRequest {
    std::string key;
    std::int64_t conversationId = 0;
    std::int64_t messageId = 0;
    bool notify = false;
    bool mergedOpen = false;
  };
  // Asked for by merges, not started yet.
  std::deque<OpenRequest> _openQueue;
  // The next (conversation id, message id) that `_reopenPending`'s walk over the held messages
  // looks at; none when no walk is under way.
  std::optional<std::pair<std::int64_t, std::int64_t>> _reopenFrom;
  bool _openStarting = false;
  void _startOpenings();
  // Starts at most one opening, or looks at a bounded number of held messages; false when nothing
  // is left to start.
  bool _openStep();
  engine::Task<void> _repairEmptyMessages();
  void _notifyIncoming(const api::Message& message);
  engine::Task<void> _applyCacheMax();
  void _forgetConversations(const std::set<std::int64_t>& ids);
  void _forgetMedia(const std::vector<api::Message>& messages);
  void _onPurged(const std::set<std::int64_t>& ids);
  // (Re)arms the automatic cache fill.
  void _scheduleAutoFill(engine::Duration delay = std::chrono::seconds(3));
  int autoFillRequests = 0;

  // ---- attachments: the media cache (media_cache.cc) ----
  // Plain bytes shared by every holder, never copied.
  using SharedBytes = std::shared_ptr<const files::Bytes>;
  struct BytesMemo {
    engine::Completer<SharedBytes> result;
    std::uint64_t serial = 0;
  };
  std::map<std::int64_t, BytesMemo> _attachmentFutures;
  std::map<std::int64_t, engine::Completer<std::optional<SharedBytes>>> _posterFutures;
  std::map<std::string, std::shared_ptr<RawDownload>> _rawDownloads;
  engine::Task<SharedBytes> attachmentBytes(std::int64_t id, bool keep = false);
  engine::Task<SharedBytes> documentBytes(api::AttachmentRef attachment);
  engine::Task<SharedBytes> audioBytes(api::AttachmentRef attachment);
  engine::Task<std::optional<SharedBytes>> videoPoster(api::AttachmentRef attachment);
  engine::Task<void> keepVideoPoster(api::AttachmentRef attachment, files::Bytes jpeg);
  // The path of a playable plain copy in the private temporary folder.
  engine::Task<std::string> openVideoSource(api::AttachmentRef attachment,
                                            std::function<void(double)> onProgress = {});
  bool hasLocalCopy(const api::AttachmentRef& attachment) const;
  bool mediaExpired(const api::AttachmentRef& attachment) const;
  // "photo", "video", "audio" or "document".
  static std::string mediaKindOf(const api::AttachmentRef& attachment);
  // Throws crypto::StateError("clé du fichier <id> inconnue").
  files::Bytes _keyOf(const api::AttachmentRef& attachment) const;
  engine::Task<SharedBytes> _download(std::int64_t id);
  engine::Task<SharedBytes> _cachedImage(std::string name, std::function<engine::Task<SharedBytes>()> fetch);
  engine::Task<bool> _ensureMedia(api::AttachmentRef attachment, std::function<bool()> cancelled = {},
                                  std::function<void(std::int64_t)> onBytes = {},
                                  std::function<void(double)> onProgress = {});
  files::ByteStreamPtr _cachedPlain(api::AttachmentRef attachment);
  files::ByteStreamPtr _plainStream(api::AttachmentRef attachment);
  engine::Task<std::optional<SharedBytes>> _cachedBytes(api::AttachmentRef attachment);
  engine::Task<bool> _storeAttachment(api::AttachmentRef attachment, std::function<bool()> cancelled,
                                      std::function<void(std::int64_t)> onBytes);
  static files::ByteStreamPtr _counted(files::ByteStreamPtr stream, std::int64_t length,
                                       std::function<void(double)> onFraction);
  static bool _keepable(const api::AttachmentRef& attachment) { return keepable(attachment); }
  // The media area's services as the store uses them.
  MediaServices& media() { return *media_; }
  // Memoises a fetch under the id; a failure leaves no entry, so the next call fetches again.
  engine::Task<SharedBytes> _memoBytes(std::int64_t id, std::function<engine::Task<SharedBytes>()> fetch);
  // Stops once every caller that joined the download has cancelled (RawDownload::cancelled).
  engine::Task<void> _runRawDownload(std::shared_ptr<RawDownload> download, api::AttachmentRef attachment);
  // Forgets the attachments' session state (session end).
  void _clearAttachments();
  void _wireAttachments();

  // ---- attachments: storage operations (storage_ops.cc) ----
  struct ChatUsage {
    std::int64_t convId = 0;
    std::int64_t count = 0;
    std::int64_t files = 0;
    std::int64_t messages = 0;
  };
  engine::Timer _storageTimer;
  engine::Task<api::MyStorage> myStorage();
  engine::Task<api::MyStorage> setAutoClean(std::optional<std::int64_t> days,
                                            std::optional<std::vector<std::string>> kinds, std::optional<bool> on);
  std::optional<std::int64_t> storagePct() const;
  engine::Task<std::vector<api::StoredFile>> myFiles(std::string kind, std::int64_t offset, std::string sort);
  engine::Task<void> deleteMyFiles(std::vector<std::int64_t> ids);
  engine::Task<std::optional<api::AttachmentRef>> attachmentOf(api::StoredFile file);
  std::vector<ChatUsage> storageByChat() const;
  std::optional<storage::LocalUsage> localUsage() const;
  engine::Task<void> clearLocalMedia();
  void cancelCacheFill();
  engine::Task<void> setCacheLimit(std::int64_t limit);
  // Arms the storage summary's refresh 2 s later (when the account has a plan).
  void _scheduleStorage();
  api::MyStorage _keepStorage(const boost::json::value& reply);

  // ---- attachments: cache fill and automatic downloads (cache_fill.cc) ----
  static constexpr engine::Duration kAutoFillDelay = std::chrono::seconds(3);
  static constexpr engine::Duration kAutoFillRetry = std::chrono::seconds(15);
  FillProgressHolder cacheFill;
  // The cancel flag of the running fill; each fill has its own.
  std::shared_ptr<FillRun> _fillRun;
  engine::Timer _autoFillTimer;
  CachePlan cachePlan(std::optional<std::set<std::string>> kinds = std::nullopt, bool automatic = false) const;
  engine::Task<CacheFillResult> fillCache(std::optional<std::set<std::string>> kinds = std::nullopt,
                                          bool automatic = false);
  AutoDownload autoDownload(const std::string& kind) const;
  engine::Task<void> _autoFill();
  void _publishFill(const FillRun& run, const CacheFillProgress& progress);

  // ---- attachments: saving and the gallery (saving.cc) ----
  std::map<std::int64_t, double> _saveProgress;
  bool _gallerySaving = false;
  engine::Task<bool> saveAttachment(api::AttachmentRef attachment);
  std::optional<double> saving(const api::AttachmentRef& attachment) const;
  engine::Task<void> saveToGallery();
  std::vector<std::pair<api::Message, api::AttachmentRef>> galleryCandidates();
  files::ByteStreamPtr _galleryBytes(api::AttachmentRef attachment);
  void _setSaving(std::int64_t id, std::optional<double> fraction);

  // ---- attachments: uploads and the copy of sent files (attachment_upload.cc) ----
  struct SendProgress {
    double fraction = 0;
    bool compressing = false;
  };
  // Files up to this are read once and sealed from memory.
  static constexpr std::int64_t kSealFromMemoryBytes = 16777216;
  // A sent video's poster is taken from memory only up to this.
  static constexpr std::int64_t kPosterFromMemoryBytes = 104857600;
  std::map<std::string, SendProgress> _sendProgress;
  std::optional<SendProgress> sendProgress(const api::Message& message) const;
  std::int64_t uploadLimit(const std::string& fileName) const;
  static std::string mimeFor(const std::string& fileName);
  // "thumbnail" for a poster, else "photo", "video", "audio" or "document" by type.
  static std::string uploadCategory(const std::string& mime, bool thumbnail);
  // "image" for the four image types, "video" for video types, else "file".
  static std::string messageKindOf(const std::string& mime);
  // The send source of a file as it is uploaded: pictures of the filtered types without their
  // metadata (ApiException 400 "invalid_image" when the filter cannot read them), videos through
  // withoutVideoMetadata. ApiException 413 "too_large" above the name's limit.
  engine::Task<files::SendSourcePtr> _preparedSource(OutgoingFile file, std::string kind, std::string mime);
  engine::Task<boost::json::object> _uploadSource(std::int64_t conversationId, std::string name, std::string mime,
                                                  files::SendSourcePtr source, std::int64_t durationMs = 0,
                                                  std::function<void(double)> onProgress = {},
                                                  bool thumbnail = false);
  engine::Task<boost::json::object> _uploadEncrypted(std::int64_t conversationId, std::string name, std::string mime,
                                                     files::Bytes bytes, std::int64_t durationMs = 0,
                                                     bool thumbnail = false);
  // Copies a file sent from memory into the cache while `session` (the upload's) is in force.
  engine::Task<void> _keepSentFile(std::int64_t conversationId, api::AttachmentRef attachment, SharedBytes plain,
                                   std::shared_ptr<const std::vector<files::ByteSlice>> sealed,
                                   SessionToken session);
  engine::Task<boost::json::object> _videoThumbnail(std::int64_t conversationId, files::SendSourcePtr source,
                                                    std::string mime, std::optional<std::string> path);
  void _setSendProgress(const std::string& clientId, std::optional<double> fraction, bool compressing = false);
  // Whether a sent file of that conversation may be kept in the cache (no disappearing messages).
  bool _keepsSentFiles(std::int64_t conversationId) const;

  // ---- attachments: sending files and voice messages (sending_files.cc) ----
  // One after another; throws the first failure (the files after it get no pending copy).
  // `hdVideo` is accepted and changes nothing: videos travel at the quality they have.
  engine::Task<void> sendFiles(std::int64_t conversationId, std::vector<OutgoingFile> files, std::string caption = "",
                               std::optional<std::vector<std::string>> captions = std::nullopt, bool hdVideo = false);
  engine::Task<void> sendVoice(std::int64_t conversationId, files::Bytes bytes, std::string mime, std::string name,
                               std::int64_t durationMs, std::optional<std::int64_t> replyToId, std::vector<int> wave);
  engine::Task<void> _sendFile(std::int64_t conversationId, api::Message pending, OutgoingFile file, std::string kind,
                               std::string caption, bool hdVideo);
  engine::Task<void> _sendVoice(std::int64_t conversationId, api::Message pending, files::Bytes bytes,
                                std::string mime, std::string name, std::int64_t durationMs, std::vector<int> wave);

  // ---- sync (sync.cc) ----
  void _setRequests(const boost::json::object& requests);
  static std::set<std::int64_t> _ids(const boost::json::value& value);
  static std::map<std::int64_t, api::Time> _mutes(const boost::json::object& map);
  void _upsertConversation(api::Conversation conversation);
  void _dropHidden(const std::set<std::int64_t>& ids);
  // Every message hidden for this account in this session: the server may still send one of them
  // later (a reaction, an edit), and a hidden message never comes back.
  std::set<std::int64_t> _hiddenIds;
  // What a sync page may replace, as held when the page was asked for. A change made while the
  // page was on its way is newer than the page: the page leaves that field alone. Conversations
  // that arrived meanwhile are not among `conversationIds`, so the page never removes them.
  struct SyncAsked {
    std::uint64_t locks = 0;
    std::set<std::int64_t> conversationIds;
    // Each contact's record without presence (it changes all the time).
    std::map<std::int64_t, boost::json::object> contacts;
    std::set<std::int64_t> blockedIds, blockedByIds, archivedIds, favoriteIds, starredIds, keptIds;
    std::map<std::int64_t, api::Time> mutes;
    std::optional<boost::json::object> privacy;
  };
  SyncAsked _syncAsked() const;
  // One page, its messages already read (the page's own "messages" member is not read again).
  void _applySyncPage(const boost::json::object& page, std::vector<api::Message> messages, const SyncAsked& asked);

  // ---- local snapshot (snapshot.cc) ----
  static constexpr engine::Duration kSaveDelay = std::chrono::seconds(2);
  void _saveSoon();
  engine::Task<void> _flushLocal();
  boost::json::object _metaJson() const;
  engine::Task<bool> _loadLocal();
  // The per-record layout of earlier versions, read once and converted by the next save.
  engine::Task<bool> _loadRecords();
  // The base's frames after the chat list's part, applied after `ready`.
  engine::Task<void> _loadSnapshotRest(std::shared_ptr<const std::vector<std::uint8_t>> head,
                                       std::vector<std::vector<std::int64_t>> parts, std::set<std::int64_t> emptied,
                                       std::map<std::int64_t, std::set<std::int64_t>> touched);
  engine::Task<void> _compactSnapshot();

  // ---- sending (sending.cc) ----
  // Repeats a whole send, uploads or copies included.
  using RetryAction = std::function<engine::Task<void>()>;
  // Runs one sealed request with the conversation as held (or as fetched, or after a new epoch).
  using EpochAction = std::function<engine::Task<boost::json::value>(api::Conversation)>;
  // Counts the pending copies made since start: the local ids -1, -2, ...
  std::int64_t _pendingCounter = 0;
  // The body of every send that reached posting and is not confirmed, by client id.
  std::map<std::string, boost::json::object> _pendingBodies;
  std::map<std::string, RetryAction> _retryActions;
  engine::Task<void> sendText(std::int64_t conversationId, std::string text,
                              std::optional<std::int64_t> replyToId = std::nullopt);
  // Only my own sealed messages; no pending state, no pacer.
  engine::Task<void> editMessage(api::Message message, std::string text);
  // Only a failed copy with a kept body or action; a second call while one runs does nothing.
  engine::Task<void> retry(api::Message message);
  bool canRetry(const api::Message& message) const;
  void discardFailed(const api::Message& message);
  api::Message _addPending(std::int64_t conversationId, std::string kind, std::string text,
                           std::optional<std::int64_t> replyToId = std::nullopt);
  // Microseconds since 1970, "-", a secure random number below 2^31 - 1.
  std::string _newClientId() const;
  engine::Task<void> _postMessage(std::int64_t conversationId, api::Message message, boost::json::object body);
  engine::Task<boost::json::value> _sendBody(std::int64_t conversationId, boost::json::object body);
  engine::Task<boost::json::value> _withEpoch(std::int64_t conversationId, EpochAction action);
  engine::Task<void> _checkCanSend(std::int64_t conversationId);
  // The conversation as the server has it now, kept in the store; a session ended meanwhile fails it.
  engine::Task<api::Conversation> _reloadToSend(std::int64_t conversationId);
  // The send fields go on the copy held under the local id now; none held (the server's copy
  // replaced it), nothing is marked.
  void _sendFailed(const api::Message& message, std::exception_ptr error);
  void _sendWaits(const api::Message& message, bool waiting);
  api::Message* _heldCopy(std::int64_t conversationId, std::int64_t localId);
  // The server's copy replaced the local one of this client id.
  void _sendConfirmed(const std::string& clientId);
  // The server's copy of a send whose body is still kept, given the content it was sealed from,
  // as its reply shows it; false (unchanged) when no body is kept for the client id.
  bool _takeSentContent(api::Message& serverCopy, const std::string& clientId) const;
  // The session end: kept bodies and actions forgotten.
  void _clearSending();

  // ---- conversation flags (flags.cc) ----
  static constexpr std::size_t kMaxPlayedVoice = 3000;
  // `playedVoiceIds` in the order they were added (ids loaded from the snapshot first, by id).
  std::vector<std::int64_t> _playedOrder;
  engine::Task<void> clearConversation(std::int64_t conversationId, bool keep = false);
  // Seconds: 0 ends a mute, -1 mutes without end.
  engine::Task<void> setMute(std::int64_t conversationId, std::int64_t seconds);
  engine::Task<void> setArchived(std::int64_t conversationId, bool archived);
  engine::Task<void> setFavorite(std::int64_t conversationId, bool favorite);
  engine::Task<void> setEphemeral(std::int64_t conversationId, std::int64_t seconds);
  bool canWriteIn(const api::Conversation& conversation) const;
  void markVoicePlayed(std::int64_t messageId);

  // ---- reactions, stars, hiding and deletion (reactions.cc) ----
  static constexpr const char* kReactionUsageKey = "reaction_usage";
  static constexpr std::size_t kMaxReactionUsage = 30;
  static const std::vector<std::string>& defaultReactions();
  engine::Task<void> toggleReaction(api::Message message, std::string emoji);
  std::vector<std::string> frequentReactions() const;
  // The usage map, highest count first (equal counts in stored order).
  std::vector<std::pair<std::string, std::int64_t>> _reactionUsage() const;
  engine::Task<void> _countReaction(std::string emoji);
  engine::Task<void> setStarred(std::int64_t messageId, bool starred);
  std::vector<api::Message> starredMessages(std::optional<std::int64_t> conversationId = std::nullopt) const;
  engine::Task<void> hideMessage(api::Message message);
  engine::Task<void> deleteMessage(api::Message message);
  engine::Task<std::vector<api::MessageReceipt>> messageReceipts(std::int64_t messageId);

  // ---- forwarding (forwarding.cc) ----
  engine::Task<void> forward(api::Message message, std::int64_t targetId);
  engine::Task<void> _forward(api::Message message, std::int64_t targetId, api::Message pending);

  // ---- the store's realtime events (store_events.cc, people_events.cc) ----
  // The events after the session share's own, data already read as an object.
  void _onStoreEvent(const std::string& type, const boost::json::object& data);
  void _onMessageEvent(const boost::json::object& data);
  void _onReceiptEvent(const boost::json::object& data);
  void _onTypingEvent(const boost::json::object& data);
  void _onPresenceEvent(const boost::json::object& data);
  void _onContactEvent(const boost::json::object& data);
  void _onContactRequestEvent(const boost::json::object& data);
  void _onUserEvent(const boost::json::object& data);
  void _onBlockStatus(std::int64_t userId, bool blocked);
  engine::Task<void> _blockStatusNamed(std::int64_t userId, bool blocked);
  std::optional<std::string> _knownName(std::int64_t userId) const;
  void _notifyReaction(const boost::json::object& data);
  engine::Task<void> _contactRequested(boost::json::value reply);
  // Installed by the root view: shows the block-status bar for the name and the flag.
  std::function<void(const std::string& name, bool blocked)> _blockStatusListener;
  // The own account has a restriction in force; compared by the watchdog.
  bool restricted = false;
  // Calls of the server storage summary's refresh (storage_ops.cc).
  int storageRefreshRequests = 0;

  // ---- receipts and expiry (receipts.cc) ----
  static constexpr engine::Duration kDeliveredDelay = std::chrono::seconds(1);
  static constexpr engine::Duration kTypingStep = std::chrono::seconds(2);
  static constexpr engine::Duration kTypingLife = std::chrono::seconds(6);
  std::map<std::int64_t, engine::Timer> _deliveredTimers;
  engine::Timer _typingTimer;
  // Per conversation, the read mark that the server has not accepted yet: sent again by the next
  // `markRead` and the next "ready" until it is.
  std::map<std::int64_t, std::int64_t> _readToSend;
  // Conversations whose read mark is on its way: a second `markRead` meanwhile sends nothing.
  std::set<std::int64_t> _readSending;
  engine::Task<void> _sendReadMark(std::int64_t conversationId);
  // The last held message with an id above 0, or `_none()`.
  const api::Message& _lastConfirmed(std::int64_t conversationId) const;
  void _scheduleDelivered(std::int64_t conversationId);
  engine::Task<void> markRead(std::int64_t conversationId);
  void _resendReadMarks();
  void _expireTyping();
  void _purgeExpired();
  // The session end's share: the delivered timers, the typing timer, the read marks to send.
  void _clearReceipts();

  // ---- typing and people (people.cc) ----
  static constexpr engine::Duration kTypingResend = std::chrono::seconds(3);
  std::map<std::int64_t, engine::Duration> _typingSentAt;
  std::map<std::int64_t, bool> _typingSentRecording;
  void sendTyping(std::int64_t conversationId, bool recording = false);
  std::optional<std::string> typingKey(std::int64_t conversationId) const;
  std::vector<std::string> typingNames(std::int64_t conversationId) const;
  std::string memberName(std::int64_t conversationId, std::optional<std::int64_t> userId) const;
  std::string callTitle(const Call& call) const;
  std::int64_t avatarVersionOf(std::int64_t userId) const;
  std::string badgeOf(std::int64_t userId) const;
  const api::Conversation* directWith(std::int64_t userId) const;
  engine::Task<api::UserInfo> loadUser(std::int64_t userId);
  std::vector<api::UserInfo> frequentContacts() const;
  // The times of my own sends held in a conversation, oldest first, as of its list's revision:
  // what `frequentContacts` counts, so that a call walks only the lists changed since the last.
  struct _SentTimes {
    std::uint64_t revision = 0;
    std::int64_t me = 0;
    std::vector<api::Time> times;
  };
  mutable std::map<std::int64_t, _SentTimes> _sentTimes;
  const std::vector<api::Time>& _sentTimesIn(std::int64_t conversationId) const;
  std::vector<api::UserInfo> sortedContacts() const;
  const api::Message* findMessage(std::int64_t conversationId, std::int64_t messageId) const;
  void openMessage(std::int64_t conversationId, std::int64_t messageId);
  std::optional<std::int64_t> takeMessageJump(std::int64_t conversationId);
  void openChatSearch(std::int64_t conversationId);
  bool takeChatSearch(std::int64_t conversationId);

  // ---- contacts, requests, invitations and blocks (contacts.cc) ----
  struct ContactLinkInfo {
    bool contact = false;
    std::string name;
    bool self = false;
    std::optional<std::int64_t> userId;
  };
  struct AddByEmailResult {
    std::string result;
    bool emailSent = false;
    std::optional<api::Invitation> invitation;
  };
  engine::Task<ContactLinkInfo> readContactLink(std::string token);
  engine::Task<std::optional<std::string>> contactLink(bool renew = false);
  engine::Task<void> useContactLink(std::string token);
  engine::Task<void> requestContact(std::int64_t userId);
  engine::Task<void> acceptRequest(api::ContactRequest request);
  engine::Task<void> declineRequest(api::ContactRequest request);
  engine::Task<void> archiveRequest(api::ContactRequest request, bool archived);
  engine::Task<void> cancelRequest(api::ContactRequest request);
  engine::Task<void> resendRequest(api::ContactRequest request);
  engine::Task<AddByEmailResult> addByEmail(std::string email);
  engine::Task<std::vector<api::Invitation>> listInvitations();
  engine::Task<boost::json::value> archiveInvitation(std::int64_t invitationId, bool archived);
  engine::Task<void> revokeInvitation(std::int64_t invitationId);
  engine::Task<std::pair<api::Invitation, bool>> resendInvitation(std::int64_t invitationId);
  engine::Task<void> blockUser(std::int64_t userId);
  engine::Task<void> unblockUser(std::int64_t userId);
  engine::Task<std::vector<api::UserInfo>> listBlocked();
  engine::Task<void> removeContact(std::int64_t userId);
  // Puts the reply's request first in `outgoingRequests`, replacing the entry with its id.
  void _putOutgoing(api::ContactRequest request);

  // ---- groups and members (groups.cc) ----
  static constexpr std::size_t kMaxGroupPictureBytes = 5242880;
  engine::Task<std::int64_t> openDirect(std::int64_t userId);
  engine::Task<std::int64_t> createGroup(std::string title, std::vector<std::int64_t> memberIds, std::string description,
                                         std::optional<std::filesystem::path> picture = std::nullopt);
  engine::Task<void> updateGroup(std::int64_t conversationId, std::string title, std::string description);
  engine::Task<void> setGroupPhoto(std::int64_t conversationId, std::filesystem::path picture);
  engine::Task<void> deleteGroupPhoto(std::int64_t conversationId);
  engine::Task<void> addMembers(std::int64_t conversationId, std::vector<std::int64_t> userIds);
  engine::Task<void> removeMember(std::int64_t conversationId, std::int64_t userId);
  engine::Task<void> transferOwnership(std::int64_t conversationId, std::int64_t userId);
  engine::Task<void> setMemberRole(std::int64_t conversationId, std::int64_t userId, std::string role);
  // Stores the reply as the conversation and notifies while `session` is current; the
  // conversation's id.
  std::int64_t _storeConversationReply(const boost::json::value& reply, SessionToken session);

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
  // The assistant conversation, also kept in the snapshot.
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
  // The session-owned state of the sign-in, account and assistant shares, reset at the session end.
  void _clearAccountShare();
  // Reads a passkey list reply; the count is kept only while `session` is current.
  engine::Task<std::vector<api::PasskeyInfo>> _passkeyList(boost::json::value reply, SessionToken session);
  // The opened two-factor recovery challenge of a start reply (`nonce` in base64).
  boost::json::object _openTotpChallenge(const boost::json::value& start, const std::vector<std::uint8_t>& secret) const;

  AppStateServices services_;
  engine::Clock& clock_;
  PlatformServices ownPlatform_;
  PlatformServices* platform_;
  platform::ExternalActivity& activity_;
  std::vector<Observer> observers_;
  std::uint64_t storeChanges_ = 0;
  std::vector<std::pair<std::weak_ptr<const void>, Observer>> ownedObservers_;
  std::unique_ptr<DeviceSettings> device_;
  SeasonEffects seasonEffects_;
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
  // Ends the session in force for every continuation (SessionToken): a sign-out begins, a sign-in
  // adopts its account, or the state is disposed of.
  void _advanceSession();
  // The generation whose "e2ee" record the encryption service may write; none between sessions.
  std::optional<std::uint64_t> e2eeGeneration_;
  // A sync asked while one ran: it runs once more, and whoever asked waits for that run.
  std::optional<engine::Completer<std::monostate>> syncAgain_;
  engine::Task<void> _syncFollowUps(std::uint64_t generation);
  // No sync runs any more for this session: the flag is free and whoever waited is let go.
  void _releaseSync();
  void _wireStore();
  // The encryption service checks wraps and migrations against the conversations as held.
  void _wireEncryption(e2ee::E2EEService& service);
  // The conversation as the server has it now, kept in the store while the session that asked lasts.
  engine::Task<api::Conversation> _fetchConversation(std::int64_t conversationId);
  // The same, with none for a conversation gone or closed to me.
  engine::Task<std::optional<api::Conversation>> _reloadConversation(std::int64_t conversationId);
  void _clearStore();
  engine::Task<void> _openOne(api::Message message, std::string key, bool notify, bool mergedOpen,
                              std::uint64_t generation);
  // Ends the last session's work and writes the snapshot now, running the loop until it is on
  // disk: the process may end next.
  void _flushBeforeExit();
  DesktopService ownDesktop_;
  DesktopService* desktop_ = nullptr;
  bool disposed_ = false;
  // The session-start steps an offline start skipped, run on the first "ready".
  bool sessionStartPending_ = false;
  // A retry of the local store's open is under way: a second one waits for nothing and opens nothing.
  bool storeRetrying_ = false;
  std::unique_ptr<platform::Passkeys> ownPasskeys_;
  MediaServices ownMedia_;
  MediaServices* media_ = &ownMedia_;
  std::unique_ptr<platform::DeviceAuth> ownDeviceAuth_;
  bool lockStateKnown_ = false;
  // Chats kept shown after being locked where they were shown, with the lock epoch of that moment.
  std::map<std::int64_t, std::uint64_t> _keptShown;
  std::uint64_t lockChanges_ = 0;
  engine::Signal lockStateSignal_;
  // The state's background tasks; cancelled first in the destructor.
  engine::TaskScope tasks_;
};

}  // namespace zunt::state
