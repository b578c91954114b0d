// The local snapshot: when it is written, what it holds, what a load takes back and refuses, and
// what a restart shows.
#include "e2ee/e2ee_service.h"
#include "state/snapshot_journal.h"
#include "tests/state/store_fixture.h"

namespace zunt::state::testing {
namespace {

using testserver::ServerMessage;

// The tests change an AppState under a clock moved by hand, then look at what its delayed save
// wrote, or restart and look at what a load takes back. A change marks what is unsaved, saveNow()
// lets the armed save run, and image() and stored() read the base and journal files folded
// together. restart() builds a new state over the same blobs, so a byte damaged in them is met by
// the next load. It also destroys the old state: references to that one must not be used
// afterwards. direct() and post() act on the server alone, and the state learns of them when it
// starts or syncs.
class SnapshotTest : public StoreTest {
 protected:
  void SetUp() override {
    alice = signedIn("alice");
    bob = server.createAccount("bob");
    fakeOpener = false;
  }

  // Lets the armed save run and its writes finish.
  void saveNow() {
    clock.advance(AppState::kSaveDelay);
    settle();
  }

  // Writes of the snapshot's files (a new base or a journal frame).
  int snapshotWrites() const {
    // The list of writes keeps growing, so a test compares this count with one taken earlier.
    return static_cast<int>(std::count(controlled->written.begin(), controlled->written.end(), "conv/journal") +
                            std::count(controlled->written.begin(), controlled->written.end(), "conv/base"));
  }

  // The snapshot as the files hold it, the journal folded into the base.
  journal::Image image() {
    const storage::LogRead base = runUntilDone(state->localDb()->readLog("conv/base", ""));
    // Without a base there is no generation to read a journal under; the empty image makes
    // stored() answer none.
    if (base.frames.empty()) return {};
    const journal::Head head = journal::parseHead(base.frames.front());
    // Journal frames are appended under the generation of their base, so the one named in the
    // base's head is needed to read them.
    const storage::LogRead log = runUntilDone(state->localDb()->readLog("conv/journal", std::to_string(head.generation)));
    return journal::imageFromFrames(base.frames, log.frames, api::Time{});
  }

  // What the snapshot holds as "meta", or as the messages of "conv/<id>" (none when none).
  std::optional<json::value> stored(const std::string& name) {
    journal::Image held = image();
    // An empty meta is taken as no snapshot at all, whatever name was asked for.
    if (held.meta.empty()) return std::nullopt;
    if (name == "meta") return json::value(held.meta);
    // Skips the five characters of "conv/", so "conv/40" gives 40.
    const std::int64_t id = std::stoll(name.substr(5));
    auto list = held.messages.find(id);
    // A conversation that is absent and one with an empty list give the same answer.
    if (list == held.messages.end() || list->second.empty()) return std::nullopt;
    json::array out;
    for (const auto& [messageId, text] : list->second) out.push_back(json::parse(text));
    return json::value(std::move(out));
  }

  // A new state over the same blobs, as after a restart; the old one leaves nothing unsaved.
  AppState& restart() {
    // dispose() saves what is still marked, so the marks and the timer are cleared first. The
    // files then stay exactly as the test left them, damage included.
    state->_dirty.clear();
    state->_dirtyMessages.clear();
    state->_metaDirty = false;
    state->_saveTimer.cancel();
    state->dispose();
    // Lets the old state's running tasks end before the object they use is destroyed.
    settle();
    state.reset();
    return makeState();
  }

  bool load(AppState& s) {
    // The state is passed as a parameter, which the coroutine keeps in its own frame, and not as a
    // capture, which would live in the lambda object. Messages in later frames may still be on
    // their way when this returns, so a test that needs them all settles afterwards.
    const bool loaded = runUntilDone([](AppState* st) -> engine::Task<bool> {
      co_await st->_ensureLocalStore();
      co_return co_await st->_loadLocal();
    }(&s));
    return loaded;
  }

  std::int64_t direct() {
    // Made on the server side, with alice and bob as its two members.
    return server.state().conversations.add({alice.account->id, bob.account->id}, "direct").id;
  }

  std::int64_t post(std::int64_t conversationId, std::string text = "salut") {
    ServerMessage m;
    m.conversationId = conversationId;
    // Bob is the sender, so for alice, whose state is under test, these are messages received.
    m.senderId = bob.account->id;
    m.text = text;
    return server.state().messages.post(std::move(m)).id;
  }

  testserver::TestServer::Session alice;
  testserver::TestServer::Session bob;
};

TEST_F(SnapshotTest, NotificationsWithinTwoSecondsMakeOneWrite) {
  AppState& s = startedState();
  // Writes out what the start itself marked, so that the count below is a steady base.
  saveNow();
  const int before = snapshotWrites();
  s.favoriteIds = {1};
  s.notifyListeners();
  clock.advance(std::chrono::milliseconds(1500));
  settle();
  s.favoriteIds = {1, 2};
  s.notifyListeners();
  // 1500 + 499 = 1999 ms after the first notification, one short of the delay. The second
  // notification must not start the delay over: if it did, the write would come at 3500 ms and not
  // at 2000.
  clock.advance(std::chrono::milliseconds(499));
  settle();
  EXPECT_EQ(snapshotWrites(), before);
  clock.advance(std::chrono::milliseconds(1));
  settle();
  EXPECT_EQ(snapshotWrites(), before + 1);
  // The one write carries both changes, since the values are read when the save runs and not when
  // it is armed.
  EXPECT_EQ(stored("meta")->at("favorite_ids"), (json::array{1, 2}));

  // Events that change nothing kept (typing, presence) rewrite nothing.
  s.notifyListeners();
  saveNow();
  EXPECT_EQ(snapshotWrites(), before + 1);
}

TEST_F(SnapshotTest, ASaveDueDuringAFlushIsWrittenByASecondFlush) {
  AppState& s = startedState();
  saveNow();
  // Writes now wait on this until it is completed, which keeps the first flush open while a second
  // change arrives.
  controlled->hold.emplace();
  s._upsertMessage(message(1, 40, bob.account->id));
  clock.advance(AppState::kSaveDelay);
  zunt::testing::drainLoop();
  EXPECT_TRUE(s._flushing);
  // Comes after the running flush has taken its marks, so it belongs to the next one.
  s._upsertMessage(message(2, 41, bob.account->id));
  clock.advance(AppState::kSaveDelay);  // comes due while the first flush waits: armed again
  zunt::testing::drainLoop();
  EXPECT_TRUE(s._saveTimer.active());
  controlled->hold->complete();
  // Taken away once completed, so that the second flush does not meet it.
  controlled->hold.reset();
  settle();
  EXPECT_TRUE(stored("conv/40"));
  // The clock has not moved since the timer was armed again, so conversation 41 is still waiting
  // for its own save.
  EXPECT_FALSE(stored("conv/41"));
  saveNow();
  EXPECT_TRUE(stored("conv/41"));
}

TEST_F(SnapshotTest, AFailedWriteKeepsWhatItTookMarked) {
  AppState& s = startedState();
  saveNow();
  controlled->failWrites = true;
  s._upsertMessage(message(1, 40, bob.account->id));
  saveNow();
  EXPECT_TRUE(logged("base locale : écriture impossible : disque plein"));
  EXPECT_TRUE(s._dirtyMessages.contains(40));
  EXPECT_TRUE(s._metaDirty);
  // The marks stay for a later flush, but the failure arms no timer: a full disk is not tried
  // again every two seconds by itself.
  EXPECT_FALSE(s._saveTimer.active());
  // Writes work again before teardown, as the state still has marks and disposing of it can save
  // them.
  controlled->failWrites = false;
}

TEST_F(SnapshotTest, AStoreWithEveryFieldSetComesBackWhole) {
  AppState& s = startedState();
  const std::int64_t me = alice.account->id;
  s.conversations.emplace(40, conversation(40, {memberJson(me), memberJson(2)}, "group"));
  s._upsertMessage(message(1, 40, 2));
  json::object withFile = messageJson(2, 40, 2, 1);
  // The attachment carries its key, which must come back with the message: the check on _fileKeys
  // after the restart depends on it.
  withFile["attachments"] = json::array{json::object{{"id", 70}, {"name", "a.png"}, {"mime", "image/png"}, {"size", 3},
                                                     {"key", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="}}};
  s._upsertMessage(api::Message::fromJson(withFile));
  s.contacts.emplace(2, api::UserInfo::fromJson(json::object{{"id", 2}, {"username", "bob"}, {"display_name", "Bob"}}));
  s._setRequests(json::object{
      {"incoming", json::array{json::object{{"id", 5},
                                            {"from", json::object{{"id", 3}, {"username", "c"}, {"display_name", "C"}}},
                                            {"to", json::object{{"id", me}, {"username", "a"}, {"display_name", "A"}}}}}}});
  s.blockedIds = {8};
  s.blockedByIds = {9};
  s.mutes[40] = api::parseIsoTime("2030-06-01T10:00:00Z").value();
  s.lockedIds = {41};
  s.lockVerifier = "v1$abc";
  s.archivedIds = {42};
  s.favoriteIds = {40};
  s.starredIds = {1};
  s.playedVoiceIds = {2};
  s.privacy.emplace(json::object{{"typing", false}});
  s.keptIds = {43};
  s.purgedFileIds = {70};
  auto turn = std::make_shared<api::AssistantTurn>();
  turn->question = "Comment ?";
  turn->answer = "Ainsi.";
  s.assistantTurns.push_back(turn);
  s._cursor = 1234;
  // Taken before the save and compared whole after the restart, which covers the fields set above
  // without checking them one by one.
  const json::object before = s._metaJson();
  const std::vector<api::Message> held = s.messages(40);
  s.notifyListeners();
  saveNow();

  // Members in the table's order, mute ends in UTC.
  const json::object written = stored("meta")->as_object();
  std::vector<std::string> keys;
  for (const auto& [k, v] : written) keys.push_back(std::string(k));
  // The comparison is exact and ordered, so a member added to the record or moved within it fails
  // here. refetch_ids is absent because no conversation has unreadable messages.
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "me", "conversations", "contacts", "contact_requests",
                                            "blocked_user_ids", "blocked_by_user_ids", "mutes", "locks",
                                            "archived_ids", "favorite_ids", "starred_ids", "played_voice_ids",
                                            "privacy", "kept_ids", "purged_file_ids", "assistant", "cursor"}));
  EXPECT_EQ(written.at("mutes").at("40").as_string().ends_with("Z"), true);

  AppState& again = restart();
  ASSERT_TRUE(load(again));
  settle();  // the messages before the last come after `ready`
  EXPECT_EQ(again._metaJson(), before);
  ASSERT_EQ(again.messages(40).size(), held.size());
  // The second message is the one with the file, compared through its JSON so that the attachment
  // is covered too.
  EXPECT_EQ(again.messages(40)[1].toJson(), held[1].toJson());
  EXPECT_TRUE(again._fileKeys.contains(70));
  EXPECT_EQ(again._cursor, 1234);
}

TEST_F(SnapshotTest, ARecordWithoutTheOptionalMembersKeepsTheHeldValues) {
  AppState& s = startedState();
  s.notifyListeners();
  saveNow();
  AppState& again = restart();
  // Set before the load, for members the saved record does not have. A load that took a missing
  // member as empty would turn {5} into an empty set.
  again.playedVoiceIds = {5};
  again.privacy.emplace(json::object{{"typing", true}});
  again.purgedFileIds = {6};
  ASSERT_TRUE(load(again));
  EXPECT_EQ(again.playedVoiceIds, (std::set<std::int64_t>{5}));
  EXPECT_TRUE(again.privacy.has_value());
  EXPECT_EQ(again.purgedFileIds, (std::set<std::int64_t>{6}));
}

TEST_F(SnapshotTest, OnlyConfirmedUnexpiredMessagesAreKept) {
  AppState& s = startedState();
  // The negative id is that of a message the server has not confirmed.
  s._upsertMessage(message(-1, 40, alice.account->id));
  s._upsertMessage(message(1, 41, bob.account->id));
  // Marked by hand, so that the record is missing because its message was filtered out and not
  // because the conversation was never looked at.
  s._markConv(40);
  saveNow();
  EXPECT_FALSE(stored("conv/40"));
  EXPECT_TRUE(stored("conv/41"));
  // Message 1 is the only one in conversation 41, so hiding it must take away the whole record.
  s._dropHidden({1});
  saveNow();
  EXPECT_FALSE(stored("conv/41"));

  // An expired message is neither written nor loaded, and its media are forgotten.
  json::object soon = messageJson(3, 42, bob.account->id);
  // One minute leaves room for the save delay: the message is still valid when written, hence the
  // two stored messages below, and has expired once the clock moves on by two minutes.
  soon["expires_at"] = api::formatIsoTime(s.nowTime() + std::chrono::minutes(1));
  soon["attachments"] = json::array{json::object{{"id", 80}, {"name", "p.png"}, {"mime", "image/png"}, {"size", 3}}};
  s._upsertMessage(api::Message::fromJson(soon));
  s._upsertMessage(message(4, 42, bob.account->id));
  saveNow();
  // The cached file is named "a" followed by the attachment's id, here 80.
  runUntilDone(s.localDb()->writeImage("a80", {1, 2, 3}));
  ASSERT_TRUE(s.localDb()->isCached("a80"));
  EXPECT_EQ(stored("conv/42")->as_array().size(), 2u);
  clock.advance(std::chrono::minutes(2));
  AppState& again = restart();
  ASSERT_TRUE(load(again));
  settle();
  EXPECT_EQ(ids(42), (std::vector<std::int64_t>{4}));
  EXPECT_FALSE(again.localDb()->isCached("a80"));
  // The load drops the expired message from memory; the mark makes the flush drop it from the
  // files as well, from two messages to one.
  again._markConv(42);
  again.me = api::Me::fromJson(json::object{{"id", alice.account->id}, {"email", "a@x"}, {"username", "alice"},
                                            {"display_name", "A"}, {"role", "user"}});
  runUntilDone(again._flushLocal());
  EXPECT_EQ(stored("conv/42")->as_array().size(), 1u);
}

TEST_F(SnapshotTest, ARecordOfAnotherVersionLoadsNothing) {
  startedState();
  const std::string other = R"({"v":3,"generation":1,"meta":{"v":1,"cursor":5},"parts":[],"messages":{}})";
  // Written through the store itself, so the frame opens and its JSON parses: the refusal is due
  // to the version, and the cursor 5 in its meta must not be taken up.
  runUntilDone(state->localDb()->writeLog("conv/base", "", {storage::Bytes(other.begin(), other.end())}));
  AppState& again = restart();
  EXPECT_FALSE(load(again));
  EXPECT_FALSE(again.me);
  EXPECT_EQ(again._cursor, 0);
}

TEST_F(SnapshotTest, AMalformedRecordClearsTheStoreAndStartsTheCursorOver) {
  AppState& s = startedState();
  s._cursor = 50;
  s._upsertMessage(message(1, 40, bob.account->id));
  s.notifyListeners();
  saveNow();
  // Valid JSON whose message id is text and not a number, so the failure comes when the message is
  // built.
  const std::string malformed = R"({"meta":{},"messages":{"41":{"put":[{"id":"x"}],"gone":[]}}})";
  // Appended at the journal's current end, with its generation and next frame number, so that it
  // is read as a regular frame and its content is what fails.
  runUntilDone(s.localDb()->appendLog("conv/journal", s._snapshotFiles->journalBytes,
                                      std::to_string(s._snapshotFiles->generation), s._snapshotFiles->nextFrame,
                                      storage::Bytes(malformed.begin(), malformed.end())));
  AppState& again = restart();
  EXPECT_FALSE(load(again));
  EXPECT_TRUE(logged("base locale illisible : "));
  EXPECT_FALSE(again.me);
  // The base and the earlier frames were good, yet nothing of them may stay. With the cursor back
  // at 0 instead of 50, the next sync starts from the beginning.
  EXPECT_TRUE(again.conversations.empty());
  EXPECT_TRUE(again._messages.empty());
  EXPECT_EQ(again._cursor, 0);
}

TEST_F(SnapshotTest, APageAppliedDuringAFlushComesAgainAfterARestart) {
  const std::int64_t c = direct();
  AppState& s = startedState();
  saveNow();
  controlled->hold.emplace();
  // An unrelated change whose purpose is to give the flush something to write and wait on.
  s._upsertMessage(message(9000, 77, bob.account->id));
  clock.advance(AppState::kSaveDelay);  // the flush takes its marks and waits on its first write
  zunt::testing::drainLoop();
  ASSERT_TRUE(s._flushing);
  const std::int64_t late = post(c);
  runUntilDone(s.sync());
  ASSERT_EQ(s.messages(c).back().id, late);
  // The cursor now stands past the late message. If the waiting flush saved this value and not the
  // one it took at its start, the message would be in no file and no later sync would ask for it.
  const std::int64_t synced = s._cursor;
  controlled->hold->complete();
  controlled->hold.reset();
  settle();

  AppState& again = restart();
  ASSERT_TRUE(load(again));
  // The flush wrote what it had taken before the page: no record of the chat yet, and the cursor of
  // then, so that the next sync asks for the page again.
  EXPECT_TRUE(again.messages(c).empty());
  EXPECT_LT(again._cursor, synced);
  runUntilDone(again.init());
  settle();
  ASSERT_FALSE(again.messages(c).empty());
  EXPECT_EQ(again.messages(c).back().id, late);
}

TEST_F(SnapshotTest, AConversationWhoseRecordDoesNotOpenIsFetchedAgainByPages) {
  const std::int64_t c = direct();
  const std::int64_t other = direct();
  for (int i = 0; i < 450; ++i) post(c, "texte " + std::to_string(i + 1));
  post(other, "ailleurs");
  AppState& s = startedState();
  ASSERT_EQ(s.messages(c).size(), 450u);
  // Read: only the last message goes with the chat list's part, the others in a later frame.
  for (api::Member& m : s.conversations.at(c).members) m.lastReadMessageId = s.messages(c).back().id;
  // The members were changed directly, which arms no save; this does.
  s.notifyListeners();
  saveNow();
  // One byte of that later frame flipped: it no longer opens, the cursor stays where it was.
  storage::Bytes& base = blobs.blobs.at("conv/base");
  // Counted from the end, because the later frames come after the chat list's part, which has to
  // stay readable for the load to succeed.
  base[base.size() - 100] ^= 0x40;

  AppState& again = restart();
  ASSERT_TRUE(load(again));
  settle();
  // What is left is the last message, which was saved with the chat list's part.
  EXPECT_EQ(again.messages(c).size(), 1u);
  EXPECT_EQ(again._lostConversations, (std::set<std::int64_t>{c}));
  // Quitting before the server answers: the next start still knows what to fetch.
  again.me = api::Me::fromJson(json::object{{"id", alice.account->id}, {"email", "a@x"}, {"username", "alice"},
                                            {"display_name", "A"}, {"role", "user"}});
  runUntilDone(again._flushLocal());
  AppState& third = restart();
  ASSERT_TRUE(load(third));
  // The list of conversations to fetch went through the files: this state never met the damage
  // itself, it read the ids saved by the one before.
  EXPECT_EQ(third._lostConversations, (std::set<std::int64_t>{c}));
  third.dispose();
  settle();
  state.reset();

  AppState& started = startedState();
  settle();
  // All 450 are back, the one that had survived not doubled, and the other conversation keeps its
  // single message.
  ASSERT_EQ(started.messages(c).size(), 450u);
  EXPECT_EQ(started.messages(c).front().text, "texte 1");
  EXPECT_EQ(started.messages(other).size(), 1u);
  EXPECT_TRUE(started._lostConversations.empty());
  EXPECT_TRUE(logged("réparation : messages illisibles rechargés dans la discussion " + std::to_string(c)));
  // Fetched: the next save no longer lists it.
  saveNow();
  EXPECT_FALSE(stored("meta")->as_object().contains("refetch_ids"));
}

TEST_F(SnapshotTest, ARestartWithTheServerDownShowsTheSameList) {
  // A new conversation for each message, so the list has 1000 entries to put in order.
  for (int i = 0; i < 1000; ++i) post(direct(), "bonjour " + std::to_string(i));
  AppState& s = startedState();
  std::vector<std::int64_t> shown;
  for (const api::Conversation* c : s.sortedConversations()) shown.push_back(c->id);
  ASSERT_EQ(shown.size(), 1000u);
  // Closing the window: the snapshot is written before the state goes.
  s.dispose();
  settle();
  state.reset();

  // An address where no server answers, so what init() shows has to come from the snapshot.
  api::ApiClient down{"http://127.0.0.1:9"};
  // The local variable hides the fixture's method of the same name, even in its own initialiser,
  // hence this->.
  AppStateServices services = this->services();
  services.desktop = &desktop;
  // Opens the same blobs as before, so the new state finds what the closed one saved.
  services.openLocalStore = [this]() -> engine::Task<std::shared_ptr<storage::LocalDb>> {
    return openMemoryStore(this);
  };
  state = std::make_unique<AppState>(down, prefs, std::move(services));
  runUntilDone(state->init());
  std::vector<std::int64_t> again;
  for (const api::Conversation* c : state->sortedConversations()) again.push_back(c->id);
  EXPECT_TRUE(state->ready);
  EXPECT_EQ(again, shown);
  // The state uses the client declared in this test, so it has to go before that client does.
  state->dispose();
  settle();
  state.reset();
}


TEST_F(SnapshotTest, ADeletedCopyForgetsTheMediaOfTheLiveOne) {
  AppState& s = startedState();
  json::object live = messageJson(5, 40, bob.account->id);
  live["attachments"] = json::array{json::object{{"id", 90}, {"name", "p.png"}, {"mime", "image/png"}, {"size", 3},
                                                 {"thumbnail_id", 91}}};
  s._upsertMessage(api::Message::fromJson(live));
  // One file for the attachment and one for its thumbnail, named after the ids 90 and 91.
  runUntilDone(s.localDb()->writeImage("a90", {1, 2, 3}));
  runUntilDone(s.localDb()->writeImage("a91", {4, 5, 6}));
  // The deleted copy lists no attachments, so the files to forget can be known only from the live
  // copy it replaces. Reading the new copy alone would leave both images in the cache.
  json::object deleted = messageJson(5, 40, bob.account->id);
  deleted["seq"] = 2;
  deleted["deleted_at"] = at(2);
  s._upsertMessage(api::Message::fromJson(deleted));
  // The files are removed by work that goes on after the message has been applied.
  settle();
  EXPECT_FALSE(s.localDb()->isCached("a90"));
  EXPECT_FALSE(s.localDb()->isCached("a91"));
}

TEST_F(SnapshotTest, TheEncryptionServiceReadsAndReloadsTheConversationsAsHeld) {
  const std::int64_t c = direct();
  AppState& s = startedState();
  e2ee::E2EEService& service = s.e2ee();
  ASSERT_TRUE(service.conversationOf);
  // The service reads the state's own conversations through this callback and gets a null pointer
  // for an id that is not held.
  EXPECT_NE(service.conversationOf(c), nullptr);
  EXPECT_EQ(service.conversationOf(999), nullptr);
  // Gone here but still on the server, so the reload has to fetch it and also put it back into the
  // state.
  s.conversations.erase(c);
  const std::optional<api::Conversation> fetched = runUntilDone(service.reloadConversation(c));
  ASSERT_TRUE(fetched);
  EXPECT_TRUE(s.conversations.contains(c));
  // An id the server does not know gives an empty result and not an exception.
  EXPECT_FALSE(runUntilDone(service.reloadConversation(999)));
}

// ---- the base and its journal ----

TEST_F(SnapshotTest, OneMessageInALongConversationAddsAFrameOfItsOwnSize) {
  AppState& s = startedState();
  for (std::int64_t id = 1; id <= 5000; ++id) s._upsertMessage(message(id, 40, bob.account->id));
  s.notifyListeners();
  saveNow();
  const std::int64_t base = s.localDb()->storedBytes("conv/base");
  const std::int64_t before = s.localDb()->storedBytes("conv/journal");
  // The base is over 500,000 bytes, so a save that rewrote the conversation could not stay within
  // the limit of one message and 1024 bytes checked below.
  ASSERT_GT(base, 5000 * 100);

  const api::Message next = message(5001, 40, bob.account->id);
  const std::size_t messageBytes = json::serialize(next.toJson()).size();
  s._upsertMessage(next);
  // Moves the cursor as a sync would, so that the frame carries it along with the message.
  s._cursor += 1;
  s.notifyListeners();
  saveNow();
  const std::int64_t grown = s.localDb()->storedBytes("conv/journal") - before;
  EXPECT_GT(grown, static_cast<std::int64_t>(messageBytes));
  EXPECT_LT(grown, static_cast<std::int64_t>(messageBytes) + 1024) << "the message, the cursor, the seal";
  EXPECT_EQ(s.localDb()->storedBytes("conv/base"), base);
  EXPECT_EQ(stored("conv/40")->as_array().size(), 5001u);
  // The files' share counts as conversations in the storage settings.
  EXPECT_GE(s.localDb()->usage().conversations, base + grown);
}

TEST_F(SnapshotTest, AFlippedByteMidJournalDropsThatFrameAndTheRestAndTheSyncBringsThemBack) {
  const std::int64_t c = direct();
  const std::int64_t first = post(c, "un");
  AppState& s = startedState();
  saveNow();
  std::vector<std::int64_t> ends;
  std::vector<std::int64_t> cursors;
  std::vector<std::int64_t> posted{first};
  for (const char* text : {"deux", "trois", "quatre"}) {
    posted.push_back(post(c, text));
    // Synced and saved one message at a time, so that each ends up in a journal frame of its own.
    runUntilDone(s.sync());
    saveNow();
    // The journal's length after this save, which is where its frame ends.
    ends.push_back(s._snapshotFiles->journalBytes);
    cursors.push_back(s._cursor);
  }
  ASSERT_EQ(s.messages(c).size(), 4u);
  // A byte in the middle of the second frame.
  storage::Bytes& log = blobs.blobs.at("conv/journal");
  // Halfway between the ends of the first and second frames: with ends at 300 and 500, byte 400.
  log[static_cast<std::size_t>((ends[0] + ends[1]) / 2)] ^= 0x01;

  AppState& again = restart();
  ASSERT_TRUE(load(again));
  settle();
  // "un" and "deux" remain. The frame of "quatre" is intact but comes after the damaged one;
  // applying it would move the cursor past "trois" and leave a gap that no sync would fill.
  EXPECT_EQ(ids(c), (std::vector<std::int64_t>{posted[0], posted[1]}));
  EXPECT_EQ(again._cursor, cursors[0]) << "the cursor of the last frame that opened";
  EXPECT_TRUE(logged("base locale : fin du journal illisible"));
  again.dispose();
  settle();
  state.reset();

  AppState& synced = startedState();
  settle();
  EXPECT_EQ(ids(c), posted);
  // The next frame goes where the readable part ends.
  saveNow();
  const std::int64_t cursor = synced._cursor;
  AppState& third = restart();
  ASSERT_TRUE(load(third));
  settle();
  // If the new frame had been put after the damaged bytes, this load would stop before reaching
  // it.
  EXPECT_EQ(ids(c), posted);
  EXPECT_EQ(third._cursor, cursor);
}

TEST_F(SnapshotTest, StoresOfThePerRecordLayoutAreConvertedOnceWithEveryRecord) {
  AppState& s = signedInState(alice.account->id);
  runUntilDone(s._ensureLocalStore());
  json::object meta = s._metaJson();
  meta["conversations"] = json::array{conversation(40, {memberJson(alice.account->id), memberJson(2)}).toJson(),
                                      conversation(41, {memberJson(alice.account->id), memberJson(3)}).toJson()};
  meta["favorite_ids"] = json::array{41};
  meta["cursor"] = 77;
  // The older layout: one record for the meta and one for each conversation, with no base and no
  // journal.
  runUntilDone(s.localDb()->writeJson("meta", meta));
  for (std::int64_t conversationId : {40, 41}) {
    json::array list;
    // Ids run from 4001 to 4030 and from 4101 to 4130, so a message put in the wrong conversation
    // would show.
    for (std::int64_t i = 1; i <= 30; ++i) list.push_back(messageJson(conversationId * 100 + i, conversationId, 2));
    runUntilDone(s.localDb()->writeJson("conv/" + std::to_string(conversationId), list));
  }
  s.me.reset();

  AppState& again = restart();
  ASSERT_TRUE(load(again));
  // No settle() is needed before this check: from these records the messages are there as soon as
  // the load returns.
  EXPECT_EQ(again.messages(40).size(), 30u);
  // Nothing was changed by the test, so the load itself leaves a save due, and that save writes
  // the base and removes the old records.
  saveNow();
  EXPECT_TRUE(blobs.blobs.contains("conv/base"));
  for (const char* old : {"meta", "conv/40", "conv/41"}) EXPECT_FALSE(blobs.blobs.contains(old)) << old;

  // The old records are gone by now, so what this state shows comes from the converted files.
  AppState& third = restart();
  ASSERT_TRUE(load(third));
  settle();
  EXPECT_EQ(third.messages(40).size(), 30u);
  EXPECT_EQ(third.messages(41).size(), 30u);
  EXPECT_EQ(third.messages(41).back().id, 4130);
  EXPECT_EQ(third.favoriteIds, (std::set<std::int64_t>{41}));
  EXPECT_EQ(third._cursor, 77);
  EXPECT_EQ(third.conversations.size(), 2u);
}

TEST_F(SnapshotTest, AnUnreadableBaseIsKeptUntilASyncHasFilledTheStoreAgain) {
  const std::int64_t c = direct();
  post(c, "gardé");
  startedState();
  saveNow();
  storage::Bytes& base = blobs.blobs.at("conv/base");
  base[20] ^= 0x01;  // inside the chat list's part
  const storage::Bytes damaged = base;

  AppState& again = restart();
  EXPECT_FALSE(load(again));
  EXPECT_TRUE(logged("base locale illisible : "));
  EXPECT_EQ(again._cursor, 0);
  // The failed load leaves the state without an account, so one is set by hand before the flush.
  again.me = api::Me::fromJson(json::object{{"id", alice.account->id}, {"email", "a@x"}, {"username", "alice"},
                                            {"display_name", "A"}, {"role", "user"}});
  again.favoriteIds = {5};
  // Gives the flush a reason to write, so that the unchanged base below shows the write was held
  // back.
  again._metaDirty = true;
  runUntilDone(again._flushLocal());
  EXPECT_EQ(blobs.blobs.at("conv/base"), damaged) << "nothing written over it before a sync";
  again.dispose();
  settle();
  state.reset();

  AppState& synced = startedState();
  settle();
  // The cursor started over from 0, so the sync brings the message again, and from then on the
  // damaged base may be replaced.
  ASSERT_EQ(synced.messages(c).size(), 1u);
  saveNow();
  EXPECT_NE(blobs.blobs.at("conv/base"), damaged);
  AppState& third = restart();
  ASSERT_TRUE(load(third));
  settle();
  EXPECT_EQ(third.messages(c).size(), 1u);
}

TEST_F(SnapshotTest, UnreadCountsAreRightFromReadyWhileTheirMessagesStillCome) {
  AppState& s = startedState();
  const std::int64_t me = alice.account->id;
  s.conversations.emplace(40, conversation(40, {memberJson(me), memberJson(2)}));
  for (api::Member& m : s.conversations.at(40).members)
    if (m.userId == me) m.lastReadMessageId = 10;
  // Read up to 10 leaves 11 to 30, which is 20 messages; number 20 is the user's own and does not
  // count, hence 19.
  for (std::int64_t id = 1; id <= 30; ++id) s._upsertMessage(message(id, 40, id == 20 ? me : 2));
  s.notifyListeners();
  saveNow();
  // Puts the 30 messages into the base, so that the changes below go to the journal and the count
  // has to combine the two.
  runUntilDone(s._compactSnapshot());
  ASSERT_EQ(s.unreadCount(40), 19);
  // After the base: one unread message deleted, two new ones.
  json::object deleted = messageJson(15, 40, 2);
  deleted["seq"] = 2;
  deleted["deleted_at"] = api::formatIsoTime(s.nowTime());
  s._upsertMessage(api::Message::fromJson(deleted));
  s._upsertMessage(message(31, 40, 2));
  s._upsertMessage(message(32, 40, 2));
  saveNow();
  // 19, less the deleted message 15, plus 31 and 32, makes 20.
  ASSERT_EQ(s.unreadCount(40), 20);

  AppState& again = restart();
  ASSERT_TRUE(load(again));
  // Checked before settling, when part of the messages may not be held yet: counting those in
  // memory alone could give too few.
  EXPECT_EQ(again.unreadCount(40), 20) << "at ready, with " << again.messages(40).size() << " held";
  settle();
  // 30 and the two new ones; the deleted message still counts as held, though not as unread.
  EXPECT_EQ(again.messages(40).size(), 32u);
  EXPECT_TRUE(again._unreadPending.empty());
  EXPECT_EQ(again.unreadCount(40), 20);
}

TEST_F(SnapshotTest, ASyncDuringTheLoadOfTheLaterFramesIsNotUndoneByThem) {
  const std::int64_t c = direct();
  std::vector<std::int64_t> posted;
  for (int i = 0; i < 200; ++i) posted.push_back(post(c, "texte " + std::to_string(i)));
  AppState& s = startedState();
  // With everything read, the last message alone goes with the chat list's part and the other 199
  // are left to later frames, among them the one hidden below.
  for (api::Member& m : s.conversations.at(c).members) m.lastReadMessageId = posted.back();
  s.notifyListeners();
  saveNow();
  // Hidden on another device: the next sync says so.
  server.state().messages.of(alice.account->id).hidden.insert(posted[3]);

  AppState& again = restart();
  ASSERT_TRUE(load(again));
  // Whether the sync really overlaps the load depends on timing, so this is reported in the
  // failure text and not required.
  const bool pending = again._snapshotRest && !again._snapshotRest->isCompleted();
  // The sync removes the hidden message while the later frames still contain it. A frame applied
  // afterwards without regard to that would bring it back, giving 200 messages and not 199.
  runUntilDone(again.sync());
  settle();
  EXPECT_EQ(again.messages(c).size(), 199u) << "later frames still to apply when the sync began: " << pending;
  for (const api::Message& m : again.messages(c)) EXPECT_NE(m.id, posted[3]);
}

TEST_F(SnapshotTest, CompactionFoldsTheJournalAndLeavesNothingOfAGoneConversation) {
  AppState& s = startedState();
  saveNow();
  s._upsertMessage(message(1, 40, bob.account->id));
  for (std::int64_t id = 2; id <= 40; ++id) s._upsertMessage(message(id, 41, bob.account->id));
  s.notifyListeners();
  saveNow();
  // Empties conversation 40 through the journal, while an earlier write still holds its message;
  // compaction must not carry that message over.
  s._dropHidden({1});
  s._upsertMessage(message(41, 41, bob.account->id));
  s.notifyListeners();
  saveNow();
  ASSERT_GT(s.localDb()->storedBytes("conv/journal"), 0);
  const journal::Image before = image();

  runUntilDone(s._compactSnapshot());
  // The journal's blob is removed, not left behind empty.
  EXPECT_FALSE(blobs.blobs.contains("conv/journal"));
  const journal::Image after = image();
  EXPECT_EQ(after.meta, before.meta);
  // Folding changes where the data is kept and not what it says, so both images must be equal.
  EXPECT_EQ(after.messages, before.messages);
  EXPECT_FALSE(after.messages.contains(40));
  // Ids 2 to 40 are 39 messages, and 41 makes 40.
  EXPECT_EQ(after.messages.at(41).size(), 40u);

  // Saves go on after it, and a restart shows them.
  s._upsertMessage(message(42, 41, bob.account->id));
  saveNow();
  AppState& again = restart();
  ASSERT_TRUE(load(again));
  settle();
  EXPECT_TRUE(again.messages(40).empty());
  // Those 40 and message 42, which was saved after the compaction into a journal that had to start
  // anew.
  EXPECT_EQ(again.messages(41).size(), 41u);
}

}  // namespace
}  // namespace zunt::state::testing
