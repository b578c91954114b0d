// The conversation store: listing, order and counts; merging and opening with a fake encryption
// opener; the notification of incoming messages with a recording desktop service.
#include "tests/state/store_fixture.h"

namespace zunt::state::testing {
namespace {

using api::E2EEState;

// The member is set by assignment on a fresh memberJson copy, so it adds the key or replaces the
// value memberJson gave it. withMember(1, "left_at", ...) is user 1's own membership with a
// leaving time, the rest as memberJson made it.
json::object withMember(std::int64_t user, const char* key, json::value value) {
  json::object m = memberJson(user);
  m[key] = std::move(value);
  return m;
}

// Reduces the conversation pointers to their ids in listing order, so one comparison covers both
// which conversations are listed and how they are sorted.
std::vector<std::int64_t> listed(const AppState& s) {
  std::vector<std::int64_t> out;
  for (const api::Conversation* c : s.sortedConversations()) out.push_back(c->id);
  return out;
}

// Each case is a pair: setup fills a fresh signed-in state, check reads it. User 1 is the
// signed-in account throughout, so a membership or a sender 1 means "mine" and 2 or 3 someone
// else. The lambdas capture the fixture just where they need its helpers or its clock.
TEST_F(StoreTest, ListsOrdersAndCountsAsTheScreensRead) {
  struct Case {
    const char* name;
    std::function<void(AppState&)> setup;
    std::function<void(AppState&)> check;
  };
  const Case cases[] = {
      {"a lower confirmed id after two pending copies sorts before them, the pending in creation order",
       [](AppState& s) {
         // The last argument places the messages in time. Message 7 is merged last and carries the
         // latest value, 9, yet must come first: confirmed messages go by id, and pending ones,
         // with negative ids, follow them. Between the pending, -1 (5) precedes -2 (6), which a
         // plain sort by id would turn round.
         s._upsertMessage(message(10, 1, 2, 0));
         s._upsertMessage(message(-1, 1, 1, 5));
         s._upsertMessage(message(-2, 1, 1, 6));
         s._upsertMessage(message(7, 1, 2, 9));
       },
       [this](AppState&) { EXPECT_EQ(ids(1), (std::vector<std::int64_t>{7, 10, -1, -2})); }},
      {"a left conversation is not listed, not even as a favourite",
       [](AppState& s) {
         // The favourite mark and a message from the other member are both there on purpose:
         // either could make the conversation look worth listing, and my own leaving time has to
         // win over them.
         s.conversations.emplace(1, conversation(1, {withMember(1, "left_at", json::string(at(3))), memberJson(2)}, "group"));
         s.favoriteIds = {1};
         s._upsertMessage(message(1, 1, 2));
       },
       [](AppState& s) {
         EXPECT_TRUE(listed(s).empty());
         EXPECT_TRUE(s.favoriteChats().empty());
       }},
      {"one without my membership is not listed",
       [](AppState& s) { s.conversations.emplace(1, conversation(1, {memberJson(2), memberJson(3)}, "group")); },
       [](AppState& s) { EXPECT_TRUE(listed(s).empty()); }},
      {"a never-written direct chat is hidden until kept, a group in that state is listed",
       [](AppState& s) {
         // The two differ in id and kind alone and neither has a message, so the expected list {2}
         // shows that the hiding rule depends on the conversation being direct.
         s.conversations.emplace(1, conversation(1, {memberJson(1), memberJson(2)}));
         s.conversations.emplace(2, conversation(2, {memberJson(1), memberJson(2)}, "group"));
       },
       [](AppState& s) {
         EXPECT_EQ(listed(s), (std::vector<std::int64_t>{2}));
         s.keptIds = {1};
         EXPECT_EQ(listed(s).size(), 2u);
       }},
      {"a cleared one without messages is hidden unless kept, listed again once a message arrives",
       [](AppState& s) {
         // Everything up to message 5 is cleared and nothing is held, which hides the
         // conversation. Message 6 lies above the mark.
         s.conversations.emplace(1, conversation(1, {withMember(1, "cleared_message_id", 5), memberJson(2)}));
       },
       [](AppState& s) {
         EXPECT_TRUE(listed(s).empty());
         s.keptIds = {1};
         EXPECT_EQ(listed(s), (std::vector<std::int64_t>{1}));
         // The kept mark is taken away again before message 6 arrives, so the listing that follows
         // can come from the message alone.
         s.keptIds = {};
         s._upsertMessage(message(6, 1, 2));
         EXPECT_EQ(listed(s), (std::vector<std::int64_t>{1}));
       }},
      {"unread ignores my own, system, deleted and pending messages and counts above my last read",
       [](AppState& s) {
         // Read up to 2, so messages 1 and 2 do not count. Of the rest, 4 is my own, 5 is a system
         // message, 6 is deleted and -1 is pending. That leaves 3 and the alert 7, hence the
         // expected 2: an alert counts although its kind is not the usual one.
         s.conversations.emplace(1, conversation(1, {withMember(1, "last_read_message_id", 2), memberJson(2)}));
         s._upsertMessage(message(1, 1, 2));
         s._upsertMessage(message(2, 1, 2));
         s._upsertMessage(message(3, 1, 2));
         s._upsertMessage(message(4, 1, 1));
         json::object system = messageJson(5, 1, 2);
         system["kind"] = "system";
         s._upsertMessage(api::Message::fromJson(system));
         json::object deleted = messageJson(6, 1, 2);
         deleted["deleted_at"] = at(1);
         s._upsertMessage(api::Message::fromJson(deleted));
         s._upsertMessage(message(-1, 1, 2));
         json::object alert = messageJson(7, 1, 2);
         alert["kind"] = "alert";
         s._upsertMessage(api::Message::fromJson(alert));
       },
       [](AppState& s) { EXPECT_EQ(s.unreadCount(1), 2); }},
      {"a member's own sealed system message is an ordinary one: it counts as unread",
       [](AppState& s) {
         // Both messages have the kind "system" and an "e2ee" member; the second differs in
         // carrying "migrated_by". Message 1 therefore counts as written by a member and message 2
         // does not, which gives 1 where treating both alike would give 0 or 2.
         s.conversations.emplace(1, conversation(1, {memberJson(1), memberJson(2)}));
         json::object sealed = messageJson(1, 1, 2);
         sealed["kind"] = "system";
         sealed["e2ee"] = json::object{{"epoch", 1}, {"device_id", 3}, {"ciphertext", "AA=="}, {"signature", "AA=="}};
         s._upsertMessage(api::Message::fromJson(sealed));
         json::object migrated = messageJson(2, 1, 2);
         migrated["kind"] = "system";
         migrated["e2ee"] =
             json::object{{"epoch", 1}, {"device_id", 3}, {"ciphertext", "AA=="}, {"signature", "AA=="}, {"migrated_by", 2}};
         s._upsertMessage(api::Message::fromJson(migrated));
       },
       [](AppState& s) { EXPECT_EQ(s.unreadCount(1), 1) << "the migrated event stays the service's"; }},
      {"totalUnread skips locked and archived conversations",
       [](AppState& s) {
         // Conversations 1, 2 and 3 get one unread message each (ids 10, 20 and 30). With 2 locked
         // and 3 archived, the total must be the single one of conversation 1.
         for (std::int64_t id : {1, 2, 3}) {
           s.conversations.emplace(id, conversation(id, {memberJson(1), memberJson(2)}, "group"));
           s._upsertMessage(message(id * 10, id, 2));
         }
         s.lockedIds = {2};
         s.archivedIds = {3};
       },
       [](AppState& s) { EXPECT_EQ(s.totalUnread(), 1); }},
      {"isArchived is false for a locked conversation in archivedIds",
       [](AppState& s) {
         // Id 4 is in both sets and id 5 in the archive alone, so the check shows that the lock
         // takes precedence while the archive set itself is left as it is.
         s.lockedIds = {4};
         s.archivedIds = {4, 5};
       },
       [](AppState& s) {
         EXPECT_FALSE(s.isArchived(4));
         EXPECT_TRUE(s.isArchived(5));
       }},
      {"isSealed is false while the locked area is open",
       [](AppState& s) { s.lockedIds = {4}; },
       [](AppState& s) {
         EXPECT_TRUE(s.isSealed(4));
         EXPECT_FALSE(s.isSealed(5));
         // The set of locked ids does not change here; opening the area by this flag is enough to
         // unseal conversation 4.
         s.locksOpen = true;
         EXPECT_FALSE(s.isSealed(4));
       }},
      {"isMuted turns false by itself",
       [this](AppState& s) {
         // The end is reckoned from the state's own time, which follows the fixture's clock, so
         // the test can pass the end without waiting.
         s.mutes[1] = s.nowTime() + std::chrono::minutes(1);
         (void)this;
       },
       [this](AppState& s) {
         EXPECT_TRUE(s.isMuted(1));
         clock.advance(std::chrono::minutes(2));
         EXPECT_FALSE(s.isMuted(1));
         // The mute's entry is still in the map after its end: expiry is decided when isMuted
         // compares the times, not by removing the entry. The size of mutes is thus no count of
         // the conversations muted now.
         EXPECT_EQ(s.mutes.size(), 1u);
       }},
      {"an unknown conversation has no messages; lastActivity falls back to its creation",
       [](AppState&) {},
       [](AppState& s) {
         EXPECT_TRUE(s.messages(9).empty());
         EXPECT_EQ(s.lastMessage(9), nullptr);
         // The conversation is built here and not added to the state, so lastActivity has no
         // message to go by and must take the creation time from the object it was handed.
         const api::Conversation c = conversation(9, {memberJson(1)}, "group", 42);
         EXPECT_EQ(s.lastActivity(c), c.createdAt);
       }},
  };
  // The state is dropped only after check has run, because checks also read it through the
  // fixture. Without the reset, sets such as lockedIds or messages of one case could change the
  // result of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppState& s = signedInState();
    c.setup(s);
    c.check(s);
    state.reset();
  }
}

TEST_F(StoreTest, FiltersAndPlaceholderHaveTheirFixedForms) {
  EXPECT_EQ(chatFilterText(ChatFilter::all), "ChatFilter.all");
  EXPECT_EQ(chatFilterText(ChatFilter::groups), "ChatFilter.groups");
  EXPECT_EQ(AppState::_none().id, 0);
  AppState& s = signedInState();
  int notified = 0;
  // The observer is added after signing in, so the count of 1 belongs to selectChats alone.
  s.addObserver([&] { ++notified; });
  s.selectChats(std::set<std::int64_t>{3});
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(s.chatSelection, (std::set<std::int64_t>{3}));
}

TEST_F(StoreTest, MergeKeepsNewerCopiesAndReplacesPendingOnes) {
  AppState& s = signedInState();
  // Both copies have id 5 and the one with the lower seq arrives last. Seq 3 must keep its text
  // against seq 2: the order of arrival does not decide which copy is newer.
  json::object newer = messageJson(5, 1, 2);
  newer["seq"] = 3;
  newer["text"] = "new";
  s._upsertMessage(api::Message::fromJson(newer));
  json::object older = messageJson(5, 1, 2);
  older["seq"] = 2;
  older["text"] = "old";
  s._upsertMessage(api::Message::fromJson(older));
  EXPECT_EQ(s.messages(1).front().text, "new");

  // The pending copy and the confirmed message share the sender and the client id "c1" but no id.
  // Merging 4 must remove -1, otherwise the sent message would appear twice; the result is {4, 5},
  // with 4 placed by id although it arrived after 5.
  json::object pending = messageJson(-1, 1, 1, 9);
  pending["client_id"] = "c1";
  s._upsertMessage(api::Message::fromJson(pending));
  json::object confirmed = messageJson(4, 1, 1, 9);
  confirmed["client_id"] = "c1";
  s._upsertMessage(api::Message::fromJson(confirmed));
  EXPECT_EQ(ids(1), (std::vector<std::int64_t>{4, 5}));

  // Two server messages sharing a client id and sender (a resend stored twice) both stay.
  json::object twin = messageJson(6, 1, 1, 9);
  // By now "c1" belongs to the confirmed message 4, so the client id must not make 6 replace it.
  // Only a pending copy gives way to a message with the same client id.
  twin["client_id"] = "c1";
  s._upsertMessage(api::Message::fromJson(twin));
  EXPECT_EQ(ids(1), (std::vector<std::int64_t>{4, 5, 6}));
}

TEST_F(StoreTest, ClearedMessagesDoNotComeBack) {
  AppState& s = signedInState();
  s.conversations.emplace(1, conversation(1, {withMember(1, "cleared_message_id", 5), memberJson(2)}));
  // A reaction on an old message sends that message again with a higher seq. Its id 5 is covered
  // by the cleared mark 5, so it must be dropped in spite of being newer, while 6 is kept: the
  // mark includes its own id.
  json::object reaction = messageJson(5, 1, 2);
  reaction["seq"] = 2;
  reaction["reactions"] = json::array{json::object{{"emoji", "👍"}, {"user_ids", json::array{2}}}};
  s._upsertMessage(api::Message::fromJson(reaction));
  s._upsertMessage(message(6, 1, 2));
  EXPECT_EQ(ids(1), (std::vector<std::int64_t>{6}));
}

// The fake opener records each request with its message and an answer the test completes or fails
// by hand. Starting an opening and handling its answer both happen in the event loop, so the loop
// is drained after each merge and each answer before anything is checked.
TEST_F(StoreTest, OpeningsRunOncePerVersionAndSettleEachOutcome) {
  AppState& s = signedInState();
  // After id, conversation and sender, the arguments of sealed are the version of the content and
  // the seq. Both merges name version 0, so a single request may reach the opener.
  s._upsertMessage(sealed(1, 1, 2, 0));
  s._upsertMessage(sealed(1, 1, 2, 0));  // a quick second merge of the same version
  zunt::testing::drainLoop();
  ASSERT_EQ(opener.calls.size(), 1u);
  opener.calls.front().answer.complete(json::object{{"text", "bonjour"}});
  opener.calls.pop_front();
  zunt::testing::drainLoop();
  EXPECT_EQ(s.messages(1).front().text, "bonjour");
  EXPECT_EQ(s.messages(1).front().e2eeState, E2EEState::open);

  // The same version again keeps its text without an opening; a new version is opened.
  s._upsertMessage(sealed(1, 1, 2, 0, 2));
  // That copy has a higher seq, 2, but still version 0. It replaces the held one and takes over
  // the text already opened, so no request may be made.
  zunt::testing::drainLoop();
  EXPECT_TRUE(opener.calls.empty());
  EXPECT_EQ(s.messages(1).front().text, "bonjour");
  // Version 1 means other content, so the text of version 0 cannot be carried over and an opening
  // is asked. It is answered without a body, which leaves no request open when the table below
  // starts.
  s._upsertMessage(sealed(1, 1, 2, 1, 3));
  zunt::testing::drainLoop();
  ASSERT_EQ(opener.calls.size(), 1u);
  opener.calls.front().answer.complete(std::nullopt);
  opener.calls.clear();
  zunt::testing::drainLoop();

  // The way an opening ends decides the state. No body and a network failure leave the message
  // pending, so it can be tried again; replaced keys make it lost and record who replaced them; a
  // format error makes it failed. A null line means that no log text is checked for that case.
  struct Outcome {
    const char* name;
    std::function<void(engine::Completer<std::optional<json::object>>&)> answer;
    E2EEState state;
    const char* line;
  };
  const Outcome outcomes[] = {
      {"no body yet", [](auto& a) { a.complete(std::nullopt); }, E2EEState::pending, nullptr},
      {"keys replaced", [](auto& a) { a.fail(std::make_exception_ptr(e2ee::KeysReplacedException(7))); },
       E2EEState::lost, nullptr},
      {"format error", [](auto& a) { a.fail(std::make_exception_ptr(crypto::FormatError("signature invalide"))); },
       E2EEState::failed, "message 20 illisible : signature invalide"},
      {"network", [](auto& a) { a.fail(std::make_exception_ptr(api::ApiException(0, "network", "network"))); },
       E2EEState::pending, "message 20 : ouverture remise à plus tard : network"},
  };
  // Message id 20 is the same in every case because the expected log lines name it. A new
  // conversation per case makes it that conversation's first message, untouched by the outcome
  // before.
  std::int64_t conversationId = 10;
  for (const Outcome& o : outcomes) {
    SCOPED_TRACE(o.name);
    s._upsertMessage(sealed(20, conversationId, 2));
    zunt::testing::drainLoop();
    ASSERT_EQ(opener.calls.size(), 1u);
    o.answer(opener.calls.front().answer);
    opener.calls.clear();
    zunt::testing::drainLoop();
    const api::Message& m = s.messages(conversationId).front();
    EXPECT_EQ(m.e2eeState, o.state);
    if (o.state == E2EEState::lost) EXPECT_EQ(m.e2eeLostBy, 7);
    if (o.line) EXPECT_TRUE(logged(o.line));
    // The key is made of message id and version, without the conversation, so all the cases share
    // "20:0". It must be released after a failure as well as after an answer, since the next case
    // asks for an opening under the same key.
    EXPECT_FALSE(s._openKeys.contains("20:0"));
    ++conversationId;
  }
}

TEST_F(StoreTest, AWaitingBodyOpensOnReopenWithoutNotification) {
  AppState& s = signedInState();
  s.conversations.emplace(1, conversation(1, {memberJson(1), memberJson(2)}));
  // Unlike the merges in the other tests, this one passes true as second argument. The opening
  // then finds no body, so the message stays pending and nothing has been shown for it so far.
  s._upsertMessage(sealed(1, 1, 2), true);
  zunt::testing::drainLoop();
  opener.calls.front().answer.complete(std::nullopt);
  opener.calls.clear();
  zunt::testing::drainLoop();
  // Asks again for what is still pending; the walk runs in the loop, so the new request is there
  // only after draining. The text that comes this late is filled in, and the desktop service must
  // have been given nothing.
  s._reopenPending();
  zunt::testing::drainLoop();
  ASSERT_EQ(opener.calls.size(), 1u);
  opener.calls.front().answer.complete(json::object{{"text", "enfin"}});
  zunt::testing::drainLoop();
  EXPECT_EQ(s.messages(1).front().text, "enfin");
  EXPECT_TRUE(desktop.shown.empty());
}

// Checks the walk over pending messages step by step: it is stopped midway, the store is changed
// under it, and then the loop finishes it. Its position is a pair of conversation id and message
// id, not an iterator, so it stays usable when messages are added, erased or replaced between two
// steps.
TEST_F(StoreTest, ABulkReopenOpensEachWaitingMessageOnceWhateverChangesBetweenItsSteps) {
  AppState& s = signedInState();
  // Three conversations of pending sealed messages, put in place without asking for openings.
  for (std::int64_t c : {1, 2, 3})
    for (std::int64_t id = c * 1000; id < c * 1000 + 400; ++id) s._messages[c].push_back(sealed(id, c, 2));
  // The walk's first steps, as its first slices would take them: into the second conversation.
  s._reopenFrom.emplace(INT64_MIN, INT64_MIN);
  // Conversation 1 holds 400 messages, 1000 to 1399, so 450 steps have passed it and stand inside
  // conversation 2, with messages still to come on both sides of every change made below.
  for (int step = 0; step < 450; ++step) ASSERT_TRUE(s._openStep());
  ASSERT_EQ(s._reopenFrom->first, 2);
  // Meanwhile: a message ahead of the walk goes, one is deleted, one behind it is replaced by an
  // edit, a new one arrives (its merge asks for its own opening), the third conversation goes, and
  // a key asks for another walk.
  std::erase_if(s._messages[2], [](const api::Message& m) { return m.id == 2399; });
  // The deletion is written straight into the stored message, without a merge, so the walk has to
  // see it when it gets there. With 2399 erased and 2398 deleted, the requests for conversation
  // 2's first messages must end at 2397.
  for (api::Message& m : s._messages[2])
    if (m.id == 2398) m.deletedAt = s.nowTime();
  // The walk has already asked for 1005 in version 0. The edit is version 1 and asks for itself,
  // so both "1005:0" and "1005:1" are expected.
  s._upsertMessage(sealed(1005, 1, 2, 1, 2));
  s._upsertMessage(sealed(2500, 2, 2));
  s._forgetConversations({3});
  // This comes while the openings asked so far are unanswered. A second pass from the beginning
  // must not ask for those versions again.
  s._reopenPending();
  zunt::testing::drainLoop();

  // A multiset keeps duplicates, so a message asked twice makes the comparison fail where a set
  // would hide it. The order of the requests is left open.
  std::multiset<std::string> asked;
  for (const FakeOpener::Call& call : opener.calls)
    asked.insert(std::to_string(call.message.id) + ":" + std::to_string(call.message.e2ee->version));
  std::multiset<std::string> expected;
  // The expected total is 800: 400 from conversation 1, its one edit, 398 from conversation 2
  // (2000 to 2397) and the new 2500. Nothing of conversation 3 may appear, as it was forgotten
  // before the walk reached it.
  for (std::int64_t id = 1000; id < 1400; ++id) expected.insert(std::to_string(id) + ":0");
  expected.insert("1005:1");
  for (std::int64_t id = 2000; id < 2398; ++id) expected.insert(std::to_string(id) + ":0");
  expected.insert("2500:0");
  EXPECT_EQ(asked, expected);
  EXPECT_FALSE(s._reopenFrom);
  EXPECT_FALSE(s._openStarting);
  // Every opening is still waiting for its answer. Completing them and draining the loop lets them
  // end while the state they work on still exists.
  for (FakeOpener::Call& call : opener.calls) call.answer.complete(std::nullopt);
  zunt::testing::drainLoop();
}

// The opening was asked for the copy without a reaction, and its answer comes after that copy was
// replaced. The text must go into the copy held by then. Equal and higher seq are both tried,
// since a merge compares seq to choose between copies.
TEST_F(StoreTest, AReactionMergedWhileItsVersionOpensEndsOpenWithTheReaction) {
  for (const std::int64_t seq : {1, 2}) {
    SCOPED_TRACE(seq == 1 ? "equal seq" : "higher seq");
    AppState& s = signedInState();
    // The opener belongs to the fixture and keeps the first round's answered request, which would
    // break the count of one in the second round.
    opener.calls.clear();
    s._upsertMessage(sealed(1, 1, 2));
    zunt::testing::drainLoop();
    ASSERT_EQ(opener.calls.size(), 1u);
    api::Message reacted = sealed(1, 1, 2, 0, seq);
    reacted.reactions.push_back(api::Reaction{"👍", {3}});
    s._upsertMessage(reacted);
    zunt::testing::drainLoop();
    // The reaction leaves the version at 0, so the opening under way serves the new copy too.
    EXPECT_EQ(opener.calls.size(), 1u);
    opener.calls.front().answer.complete(json::object{{"text", "salut"}});
    zunt::testing::drainLoop();
    const api::Message& m = s.messages(1).front();
    EXPECT_EQ(m.e2eeState, E2EEState::open);
    EXPECT_EQ(m.text, "salut");
    EXPECT_EQ(m.reactions.size(), 1u);
    state.reset();
  }
}

// Message 1 is first held in plain form with the text "m1", then arrives sealed with migratedBy
// set. Because a readable text is already there, a failed check ends differently from an ordinary
// sealed message: it stays open and is flagged, instead of becoming failed.
TEST_F(StoreTest, AMigratedMessageWhoseCheckFailsKeepsItsTextAndIsMarkedUnverified) {
  AppState& s = signedInState();
  s._upsertMessage(message(1, 1, 2));
  api::Message migrated = sealed(1, 1, 2, 0, 2);
  migrated.e2ee->migratedBy = 2;
  s._upsertMessage(migrated);
  // Checked before the loop is drained: the merge itself keeps the text, without waiting for the
  // opening.
  EXPECT_EQ(s.messages(1).front().text, "m1");
  zunt::testing::drainLoop();
  ASSERT_EQ(opener.calls.size(), 1u);
  opener.calls.front().answer.fail(std::make_exception_ptr(crypto::FormatError("contenu migré modifié")));
  zunt::testing::drainLoop();
  const api::Message& m = s.messages(1).front();
  EXPECT_EQ(m.text, "m1");
  EXPECT_EQ(m.e2eeState, E2EEState::open);
  EXPECT_TRUE(m.e2eeUnverified);
  // Saved, then loaded by the next start: it comes back with its text and the flag.
  runUntilDone([](AppState* st) -> engine::Task<void> {
    // The local store has to be in place before the flush, which writes to it. The lambda takes
    // the state as a parameter and captures nothing: a coroutine keeps its parameters in its
    // frame, whereas captures live in the lambda object, which may be gone when it resumes.
    co_await st->_ensureLocalStore();
    co_await st->_flushLocal();
  }(&s));
  disposeState();
  AppState& again = makeState();
  // The second state is made after the first is disposed of and has received no message, so
  // whatever it holds was read back from the local store.
  ASSERT_TRUE(runUntilDone([](AppState* st) -> engine::Task<bool> {
    co_await st->_ensureLocalStore();
    co_return co_await st->_loadLocal();
  }(&again)));
  ASSERT_EQ(again.messages(1).size(), 1u);
  const api::Message& reread = again.messages(1).front();
  EXPECT_EQ(reread.text, "m1");
  EXPECT_TRUE(reread.e2eeUnverified);
  EXPECT_EQ(reread.e2eeState, E2EEState::open);
}

TEST_F(StoreTest, ForgottenMediaLeaveMemoryWithOrWithoutALocalStore) {
  for (const bool withStore : {false, true}) {
    SCOPED_TRACE(withStore ? "with a local store" : "without one");
    AppState& s = signedInState();
    if (withStore) runUntilDone(s._ensureLocalStore());
    // Makes sure the round really is what its trace says before anything else depends on it.
    ASSERT_EQ(s.localDb() != nullptr, withStore);
    json::object withFile = messageJson(30, 1, 2);
    withFile["attachments"] = json::array{{{"id", 900}, {"name", "v.mp4"}, {"mime", "video/mp4"}, {"thumbnail_id", 901}}};
    s._upsertMessage(api::Message::fromJson(withFile));
    // A copy, not a reference: the message that owns the attachment is dropped further down, and
    // the attachment is still needed for the last check.
    const api::AttachmentRef file = s.messages(1).front().attachments.front();
    // Its plain bytes and poster held in memory, the file purged on the server since.
    for (const std::int64_t id : {900, 901}) {
      // Both entries are completed, so they stand for content already fetched, for the video 900
      // as well as its thumbnail 901.
      s._attachmentFutures[id].result.complete(std::make_shared<const files::Bytes>(files::Bytes{1, 2, 3}));
      s._posterFutures[id].complete(std::nullopt);
    }
    // Being purged on the server does not make the file expired as long as its bytes are in
    // memory. Once message 30 is dropped, the entries of both 900 and 901 must go, and the same
    // question gets the opposite answer.
    s._onPurged({900});
    EXPECT_FALSE(s.mediaExpired(file)) << "still held in memory";
    s._dropHidden({30});
    EXPECT_TRUE(s._attachmentFutures.empty());
    EXPECT_TRUE(s._posterFutures.empty());
    EXPECT_TRUE(s.mediaExpired(file));
    disposeState();
  }
}

TEST_F(StoreTest, IncomingNotificationsFollowMutesSettingsAndLocks) {
  // The last three values are the expectation: whether a notification appears, whether its
  // conversation is held in the state, and whether it is private. When nothing is shown the last
  // two are not checked.
  struct Case {
    const char* name;
    std::function<void(AppState&)> setup;
    std::int64_t conversationId;
    bool shown;
    bool held;
    bool isPrivate;
  };
  const Case cases[] = {
      {"plain", [](AppState&) {}, 1, true, true, false},
      {"muted", [](AppState& s) { s.mutes[1] = s.nowTime() + std::chrono::hours(1); }, 1, false, false, false},
      {"notif_off", [](AppState& s) { runUntilDone(s.prefs.setBool("notif_off", true)); }, 1, false, false, false},
      {"groups off", [](AppState& s) { runUntilDone(s.prefs.setBool("notify_groups", false)); }, 2, false, false,
       false},
      {"direct off", [](AppState& s) { runUntilDone(s.prefs.setBool("notify_direct", false)); }, 1, false, false,
       false},
      {"locked is private", [](AppState& s) { s.lockedIds = {1}; }, 1, true, true, true},
      {"not held: no content", [](AppState&) {}, 3, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Preferences outlive the state that is reset after each case, so the switch turned off by one
    // case would silence the next.
    for (const char* key : {"notif_off", "notify_groups", "notify_direct"}) runUntilDone(prefs.remove(key));
    desktop.shown.clear();
    AppState& s = signedInState();
    // Conversation 1 is direct and 2 is a group, which lets the two settings be tested apart.
    // Conversation 3 is deliberately absent: its message is still announced, but as not held.
    s.conversations.emplace(1, conversation(1, {memberJson(1), memberJson(2)}));
    s.conversations.emplace(2, conversation(2, {memberJson(1), memberJson(2)}, "group"));
    c.setup(s);
    s._notifyIncoming(message(5, c.conversationId, 2));
    // An assertion rather than an expectation, because the lines below index the first
    // notification and must not run when there is none.
    ASSERT_EQ(desktop.shown.size(), c.shown ? 1u : 0u);
    if (c.shown) {
      EXPECT_EQ(desktop.shown[0].held, c.held);
      EXPECT_EQ(desktop.shown[0].isPrivate, c.isPrivate);
    }
    state.reset();
  }
}


TEST_F(StoreTest, TheCacheMaximumIsKeptWithoutALocalStore) {
  AppState& s = signedInState();
  runUntilDone(s._applyCacheMax());
  // The expected value comes from the limit function without a chosen value, so the test ties the
  // stored preference to the default and not to a particular number.
  EXPECT_EQ(prefs.getInt("cache_account_max"), storage::LocalDb::accountLimit(std::nullopt));
}

}  // namespace
}  // namespace zunt::state::testing
