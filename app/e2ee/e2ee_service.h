// The end-to-end key material of the signed-in account on this device, what the device learnt of
// other users' keys, and every key operation.
//
// The application state owns one service for the whole run: it builds it with the REST client and
// a loader and a saver of the local-store record "e2ee", sets `onReopen` and `onChanged`, sets
// `userId` at the start of every session, awaits `restore`, and calls `reset` at sign-out.
//
// The operations are spread over one source file per concern:
//   e2ee_service.cc  construction, the account record (`_readMe`), device keys, `reset`
//   e2ee_state.cc    the persisted document, `restore`, `_persist`
//   peer_keys.cc     the peer key directory (`peers`, `_checkPeer`, `_deviceSignPub`)
//   chat_keys.cc     chat keys by epoch (`newEpoch`, `addWraps`, `checkCanSend`)
//   message_seal.cc  sealing and opening messages (`seal`, `open`)
//   devices.cc       `refresh`, device registration, key bundles, approval and revocation
//   identity.cc      the account identity (`activate`, `startReset`) and user-key rotation
//   recovery.cc      the recovery key and passkey backups (`newRecoveryKey`, `recover`, ...)
//   marks.cc         verification marks, their sealed copy on the server, `checkPeer`
//   call_signer.cc   signing and checking call descriptions (see call_signer.h)
//
// Everything runs on the main loop; operations interleave only at their waits.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/models/conversation.h"
#include "api/models/message.h"
#include "api/api_client.h"
#include "crypto/bytes.h"
#include "crypto/keys.h"
#include "e2ee/e2ee_records.h"
#include "e2ee/loop_budget.h"
#include "e2ee/ordered.h"
#include "engine/clock.h"
#include "engine/completer.h"
#include "engine/task.h"
#include "engine/task_scope.h"

namespace zunt::e2ee {

// The member named `api` hides the namespace inside the class, hence these names.
using ApiClient = zunt::api::ApiClient;
using ApiException = zunt::api::ApiException;
using Conversation = zunt::api::Conversation;
using Message = zunt::api::Message;

template <typename T>
using Task = engine::Task<T>;

class E2EEService {
 public:
  // Reads the persisted document; none when there is none. Must throw when a document exists but
  // cannot be read, so that the service never takes "unreadable" for "empty".
  using Loader = std::function<Task<std::optional<boost::json::value>>()>;
  using Saver = std::function<Task<void>(boost::json::value)>;
  // The conversation as the application holds it; nullptr when it holds none.
  using HeldConversation = std::function<const Conversation*(std::int64_t)>;
  // Fetches the conversation again (and lets the application keep the newer copy); none when the
  // server says it does not exist for this account.
  using ConversationReload = std::function<Task<std::optional<Conversation>>(std::int64_t)>;

  E2EEService(ApiClient& api, Loader load, Saver save, engine::Clock& clock = engine::Clock::system());
  E2EEService(const E2EEService&) = delete;
  E2EEService& operator=(const E2EEService&) = delete;

  // ---- fields, in the order of the state they describe ----
  ApiClient& api;
  Loader load;
  Saver save;
  std::function<void()> onReopen;
  std::function<void()> onChanged;
  E2EEStatus status = E2EEStatus::unknown;
  std::vector<E2EEDevice> devices;
  bool rotationRequested = false;
  std::optional<Bytes> recoveryPub;
  std::optional<Bytes> recoverySig;
  bool recoveryUnsigned = false;
  InsertionSet<std::int64_t> badDevices;
  std::optional<Bytes> accountIdentity;
  std::optional<Bytes> serverIdentity;
  bool replaced = false;
  bool bundleRefused = false;
  bool recoveryUntagged = false;
  std::optional<Bytes> pairSecret;
  std::vector<PasskeyWrap> passkeyWraps;
  std::optional<std::int64_t> userId;
  std::optional<crypto::AgreementKey> deviceKey;
  std::optional<crypto::SigningKey> deviceSigningKey;
  std::optional<std::int64_t> deviceId;
  std::optional<crypto::SigningKey> identityKey;
  InsertionMap<std::int64_t, crypto::AgreementKey> userKeys;
  InsertionMap<std::int64_t, InsertionMap<std::int64_t, Bytes>> chatKeys;
  std::vector<boost::json::object> pendingWraps;
  InsertionMap<std::int64_t, std::string> pinned;
  InsertionSet<std::int64_t> changed;
  InsertionMap<std::int64_t, std::vector<std::int64_t>> keyChanges;
  InsertionMap<std::int64_t, VerifiedMark> marks;
  std::int64_t marksVersion = 0;
  bool marksDirty = false;
  InsertionSet<std::string> fetchedEpochs;
  InsertionMap<std::string, std::optional<std::int64_t>> lostEpochs;
  InsertionMap<std::int64_t, PeerKeys> peerCache;
  InsertionMap<std::int64_t, engine::WallTime> peerFetchedAt;
  engine::Signal saveChain;
  std::int64_t userKeyGeneration = 0;
  bool rotating = false;
  bool rotateAgain = false;
  engine::Signal verifiedChain;

  // Where the membership of a chat-key creator or of a migrating user is checked. Unset, nothing
  // is held and the conversation is fetched from the server.
  HeldConversation conversationOf;
  ConversationReload reloadConversation;

  // ---- state and persistence ----

  // Merges the persisted document into memory. A document that is absent, not an object or of
  // another version changes nothing. A mistyped value throws TypeError; what was merged before it
  // stays, and the restore counts as done. A loader failure passes on and the restore does not count.
  Task<void> restore();
  // Queues one write of the document as it will be when the earlier writes are done. Before the
  // account's state was restored nothing is written (an empty state would replace the stored keys):
  // the write then happens right after `restore`.
  Task<void> _persist();
  // Starts `_persist` without waiting; its failure is only logged.
  void _persistSoon();
  // Runs `restore` when it has not run for the signed-in account; throws crypto::StateError when it
  // cannot. Operations that create or adopt keys call it first, before they drop or replace any key
  // (a restore after that would merge the stored keys back). `_ensureDeviceKeys` calls it.
  Task<void> _ensureRestored();
  bool restored() const { return _restored && _restoredUser == userId; }

  boost::json::object _document() const;
  boost::json::object _secretsJson() const;
  boost::json::object _marksJson() const;
  void _setSecrets(const boost::json::object& secrets);

  // Reads an account record of the server (GET "/api/e2ee/me" and the calls that change the account).
  void _readMe(const boost::json::object& record);
  Task<void> _ensureDeviceKeys();
  // Forgets the account's material in memory; neither saves nor notifies.
  void reset();
  // The pair code of this device while it waits for the account keys.
  std::optional<std::string> pairCode() const;
  void _notify();

  // ---- peer key directory ----

  // The tested keys of the requested users that have keys, fetched when not cached within the last
  // 10 minutes or when `fresh`.
  Task<InsertionMap<std::int64_t, PeerKeys>> peers(std::vector<std::int64_t> ids, bool fresh = false);
  Task<std::optional<PeerKeys>> _checkPeer(boost::json::object record);
  bool _verifiedIs(std::int64_t user, std::string_view identityText) const;
  Task<std::optional<Bytes>> _deviceSignPub(std::int64_t user, std::int64_t device);

  // ---- chat keys by epoch ----

  // Makes the conversation's next epoch, wraps its key for every active member and hands the wraps
  // to the server. The server's updated conversation record.
  Task<boost::json::value> newEpoch(Conversation conversation);
  // Opens the wraps addressed to this account; keeps those that cannot be opened yet. True when a
  // chat key was added. A malformed element is logged and skipped; the others are still opened or
  // kept.
  Task<bool> addWraps(boost::json::array wraps);
  Task<bool> _openWrap(boost::json::object wrap);
  Task<void> _openRawWraps();
  Task<void> checkCanSend(Conversation conversation);
  // Whether this device holds the chat key of the conversation's epoch.
  bool holdsChatKey(std::int64_t conversationId, std::int64_t epoch) const {
    return _chatKey(conversationId, epoch).has_value();
  }

  // ---- sealing and opening messages ----

  Task<boost::json::object> seal(Conversation conversation, boost::json::object content, std::string clientId,
                                 std::string kind, std::int64_t version = 0);
  // The content object, or none while the chat key is not available. Throws KeysReplacedException,
  // crypto::FormatError for a message that can never be opened, or the errors of its calls.
  Task<std::optional<boost::json::object>> open(Message message);
  // `open` in its two steps. The turn comes before any work of the opening's own, and the
  // opening's working state is made only once the turn is granted: thousands of openings started
  // together then cost the loop that starts them little more than queueing them. `message` must
  // outlive the task (the caller awaits it at once, holding the message in its own frame).
  LoopBudget::Turn _openTurn() { return _budget.turn(); }
  Task<std::optional<boost::json::object>> _openInTurn(const Message& message, LoopBudget::SliceId slice);
  bool _onlyForReplacedKeys(const boost::json::array& wraps) const;
  Task<std::optional<std::int64_t>> _signedByFormerDevice(boost::json::array wraps);

  // ---- devices: registration, approval, refresh ----

  // Reads the account's record, registers this device when the server does not know it, takes a key
  // bundle waiting for it, and sets the status. One run at a time: a call made while another runs
  // waits for it and then runs.
  Task<void> refresh(std::string name, std::string platform);
  // Sends the account keys to another device of the account, after checking the pair code it shows.
  // Throws crypto::StateError("appareil non autorisé") unless this device is ready, and
  // WrongPairCodeException, before anything is sent, when the code does not belong to the device.
  Task<void> approve(E2EEDevice device, std::string code);
  Task<void> revoke(E2EEDevice device);
  // Devices waiting for approval: not signed, not revoked, not this one.
  std::vector<E2EEDevice> pendingDevices() const;
  // The signed, unrevoked devices whose signature verifies; the others become `badDevices`.
  Task<std::vector<E2EEDevice>> _signedDevices(crypto::SigningKey identity);
  Task<std::optional<Bytes>> _signedRecoveryKey(crypto::SigningKey identity);
  Task<void> _openBundle(Bytes bundle, std::optional<Bytes> tag);
  Task<void> _take(boost::json::object secrets, Bytes identity);
  Task<Bytes> _identityOf(boost::json::object secrets);
  Task<void> _approve(E2EEDevice device, crypto::SigningKey identity, Bytes secrets,
                      std::optional<Bytes> identityTag = std::nullopt);

  // ---- account identity and user keys ----

  // Creates the account's identity on this device (or replaces it after a reset request) and
  // answers the new recovery key text. On failure the previous identity and user keys are back.
  Task<std::string> activate(std::string name, std::string platform, bool reset = false,
                             std::optional<std::string> resetChallenge = std::nullopt,
                             std::optional<std::string> resetCode = std::nullopt);
  // Asks the server for a reset code: (challenge id, method by which the code was sent).
  Task<std::pair<std::string, std::string>> startReset(std::string password);
  Task<void> _newUserKey();
  Task<void> _rotateUserKey();
  void _dropUnknownKeys();
  std::int64_t _maxGeneration() const;

  // ---- recovery key and passkeys ----

  // Whether the keys of a backup are proven to belong to the identity with this public key.
  using IdentityProof = std::function<bool(const Bytes& identityPub)>;

  Task<std::string> newRecoveryKey(std::string password);
  // False when the text is not a recovery key or the backup does not open with it; throws
  // UnprovenKeysException when the backup's keys are not proven to be the account's.
  Task<bool> recover(std::string text, std::string name, std::string platform);
  // The members a passkey registration carries to let that passkey unlock the account keys.
  Task<boost::json::object> passkeyWrap(Bytes credentialId, Bytes secret);
  Task<bool> unlockWithPasskey(Bytes credentialId, Bytes secret, Bytes backup, std::optional<Bytes> tag,
                               std::string name, std::string platform);
  Task<void> _adopt(Bytes plaintext, std::string name, std::string platform, IdentityProof proof);

  // ---- verification marks and peer checks ----

  using Marks = InsertionMap<std::int64_t, VerifiedMark>;

  bool isVerified(std::int64_t user) const;
  Task<void> markVerified(std::int64_t user, bool on);
  Task<void> acknowledgeChange(std::int64_t user);
  void _mark(std::int64_t user, std::optional<std::string> identity, bool on);
  // Runs one synchronisation of the marks with the server after the earlier ones; never fails.
  Task<void> syncVerified();
  Task<void> _syncVerified();
  Task<void> _checkMarks();
  Task<std::optional<Marks>> _openMarks(Bytes key, Bytes data, Bytes blob);
  bool _mergeMarks(const Marks& remote);
  // The plaintext of the server's copy of the marks: their JSON, padded with spaces to whole KiB so
  // that its size tells little about how many contacts were verified.
  std::string _marksPlaintext() const;
  static std::string _padBlob(std::string text);
  Task<PeerCheck> checkPeer(std::int64_t user);

  // ---- call descriptions (E2EECallSigner forwards to these) ----

  Task<boost::json::object> _signCall(std::string callId, std::string signal, boost::json::object payload);
  Task<boost::json::object> _signGroupCall(std::string callId, std::int64_t recipient, std::string signal,
                                           boost::json::object payload);
  Task<bool> _verifyCall(std::int64_t peer, std::string callId, std::string signal, boost::json::object payload);
  Task<bool> _verifyGroupCall(std::int64_t sender, std::string callId, std::string signal, boost::json::object payload);

  // ---- work nobody waits for ----

  // Starts an operation without waiting for it; its failure is logged and otherwise ignored. It
  // ends with the service: one still waiting when the service goes is destroyed, not resumed.
  void _startBackground(Task<void> task, std::string name);
  // Operations started so and still running.
  int backgroundTasks() const { return *_background; }

 private:
  // `interrupted`: a check of the wrap could not be made (no answer from the server while learning
  // its creator's membership or device key). Unlike a refusal, it proves nothing about the wrap.
  enum class WrapOutcome { added, notYet, interrupted, refused };
  enum class Membership { member, notMember, unknown };
  // Conversations fetched again during one addWraps call, so that each is fetched at most once.
  struct ReloadResult {
    std::exception_ptr failure;  // no answer: membership unknown
    std::optional<Conversation> conversation;
  };
  using Reloaded = std::map<std::int64_t, ReloadResult>;
  // What one addWraps call learnt on the way: the conversations fetched again, and the first
  // failure that interrupted the checks of a wrap.
  struct WrapChecks {
    Reloaded reloaded;
    std::exception_ptr interruption;
  };

  Task<bool> _addWraps(boost::json::array wraps, WrapChecks& checks);
  Task<WrapOutcome> _openWrapOutcome(boost::json::object wrap, WrapChecks& checks);
  // `failure` receives why the membership is unknown.
  Task<Membership> _membership(std::int64_t conversationId, std::int64_t user, Reloaded* reloaded,
                               std::exception_ptr* failure = nullptr);
  Task<std::optional<Conversation>> _reload(std::int64_t conversationId);
  void _mergeDocument(const boost::json::object& document);
  Task<void> _runRestore();
  std::optional<Bytes> _chatKey(std::int64_t conversationId, std::int64_t epoch) const;
  Task<void> _runRefresh(std::string name, std::string platform);
  // Registers new keys for this device; the account record of the reply.
  Task<boost::json::object> _registerDevice(std::string name, std::string platform);
  Bytes _secretsBytes() const;

  engine::Clock& _clock;
  LoopBudget _budget;
  bool _restored = false;
  std::optional<std::int64_t> _restoredUser;
  bool _persistAfterRestore = false;
  std::optional<engine::Signal> _restoring;
  engine::Signal _refreshChain;
  std::shared_ptr<int> _background = std::make_shared<int>(0);
  // Last, so destroyed first: no operation resumes into members already gone.
  engine::TaskScope _tasks;
};

}  // namespace zunt::e2ee
