// The incremental sync and the repair of empty messages against the loopback server, and what an
// ended session's late answers may not do to the next account.
#include "tests/state/store_fixture.h"

namespace zunt::state::testing {
namespace {

using testserver::ServerMessage;
using testserver::ScriptedReply;

// A page with the required members and `extra` laid over them.
std::string page(json::object extra) {
  json::object p{{"conversations", json::array{}},
                 {"messages", json::array{}},
                 {"contacts", json::array{}},
                 {"contact_requests", json::object{{"incoming", json::array{}}, {"outgoing", json::array{}}}},
                 {"cursor", 0}};
  // Assignment replaces whole top-level members and merges nothing inside them, so a test giving
  // "contact_requests" must give both its lists. The basic cursor 0 is lower than a cursor already
  // held and so does not move it, and the empty "contacts" stands for a list without anyone, not
  // for a missing one.
  for (auto& [k, v] : extra) p[k] = v;
  return json::serialize(p);
}

// The state under test talks to the loopback server over real requests as alice; bob is the other
// side. A test changes the server's data directly, or scripts one reply when it needs a page the
// server would not produce by itself. The real opener is used unless a test turns the fake one on
// before the state is started.
class SyncTest : public StoreTest {
 protected:
  void SetUp() override {
    alice = signedIn("alice");
    bob = server.createAccount("bob");
    fakeOpener = false;
  }

  // Every call adds another conversation, so a test keeps the result instead of calling twice,
  // except where it wants two separate ones.
  testserver::ServerConversation& direct() {
    return server.state().conversations.add({alice.account->id, bob.account->id}, "direct");
  }

  // Returns the id given by the server, which is what the tests later look for in the client's
  // store.
  std::int64_t post(std::int64_t conversationId, std::int64_t sender, std::string text = "salut") {
    ServerMessage m;
    m.conversationId = conversationId;
    m.senderId = sender;
    m.text = text;
    return server.state().messages.post(std::move(m)).id;
  }

  // The reply serves a single request; later syncs get the server's own answer again. A delay
  // keeps the request open on the client's side, which gives a test time to change things while
  // the page is under way.
  void answerSyncOnce(std::string body, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    ScriptedReply reply;
    reply.method = "GET";
    reply.path = "/api/sync";
    reply.body = std::move(body);
    reply.delay = delay;
    reply.times = 1;
    server.script(reply);
  }

  // Gives the query strings in the order the requests came, so the last element is the latest
  // request and an earlier size marks where a new run begins.
  std::vector<std::string> queriesTo(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      if (r.path == path) out.push_back(r.query);
    return out;
  }

  testserver::TestServer::Session alice;
  testserver::TestServer::Session bob;
};

TEST_F(SyncTest, PagesFollowTheCursorUntilNoMore) {
  const std::int64_t c = direct().id;
  for (int i = 0; i < 5; ++i) post(c, bob.account->id);
  // Five messages in pages of two need at least three requests (2, 2 and 1). The check is a lower
  // bound because starting may trigger further syncs.
  server.state().messages.syncPageSize = 2;
  AppState& s = startedState();
  EXPECT_EQ(s.messages(c).size(), 5u);
  EXPECT_GE(requestsTo(server, "GET", "/api/sync"), 3);
  EXPECT_GE(s.autoFillRequests, 1);
  // The cursor stands right after what was received: the next run asks from there and gets exactly
  // the one message posted since, in one page.
  const std::string since = "since=" + std::to_string(s._cursor);
  const std::int64_t later = post(c, bob.account->id);
  const int runs = requestsTo(server, "GET", "/api/sync");
  runUntilDone(s.sync());
  EXPECT_EQ(requestsTo(server, "GET", "/api/sync"), runs + 1);
  EXPECT_EQ(queriesTo("/api/sync").back(), since);
  ASSERT_EQ(s.messages(c).size(), 6u);
  EXPECT_EQ(s.messages(c).back().id, later);

  // A lower cursor leaves the held one.
  const std::int64_t held = s._cursor;
  // 1 is below the cursor held after six messages. Accepting it would make the next run fetch
  // again what is already here.
  answerSyncOnce(page({{"cursor", 1}}));
  runUntilDone(s.sync());
  EXPECT_EQ(s._cursor, held);
}

TEST_F(SyncTest, APageThatDoesNotMoveTheCursorEndsTheRun) {
  AppState& s = startedState();
  const std::int64_t held = s._cursor;
  // The page promises more but its cursor is the one just sent, so following it would ask the same
  // question for ever. The run has to stop, and the log line shows that it stopped for this
  // reason.
  answerSyncOnce(page({{"cursor", held}, {"has_more", true}}));
  runUntilDone(s.sync());
  EXPECT_TRUE(logged("le curseur n'avance pas"));
}

TEST_F(SyncTest, ConversationsTheServerNoLongerListsAreForgotten) {
  AppState& s = startedState();
  // Conversation 99 exists on the client alone. It gets a message and an entry in each of the
  // per-conversation collections, so that anything left behind by the forgetting is noticed.
  s.conversations.emplace(99, conversation(99, {memberJson(alice.account->id), memberJson(5)}));
  s._upsertMessage(message(900, 99, 5));
  s.mutes[99] = s.nowTime() + std::chrono::hours(1);
  s.archivedIds = {99};
  s.favoriteIds = {99};
  s.keptIds = {99};
  // 98 is locked without being held as a conversation. Forgetting takes away the locks of the
  // conversations it removes, not every lock without a conversation, so 98 must survive.
  s.lockedIds = {99, 98};
  json::object fresh = conversation(50, {memberJson(alice.account->id), memberJson(5)}).toJson();
  // The list of ids is empty while the page itself brings conversation 50. What a page delivers is
  // kept even when its list does not name it; 99, neither delivered nor named, goes.
  answerSyncOnce(page({{"conversations", json::array{fresh}}, {"conversation_ids", json::array{}}, {"cursor", 1}}));
  runUntilDone(s.sync());
  EXPECT_FALSE(s.conversations.contains(99));
  EXPECT_TRUE(s.messages(99).empty());
  EXPECT_FALSE(s.mutes.contains(99));
  EXPECT_TRUE(s.archivedIds.empty() && s.favoriteIds.empty() && s.keptIds.empty());
  EXPECT_EQ(s.lockedIds, (std::set<std::int64_t>{98}));
  EXPECT_TRUE(s.conversations.contains(50));
  // The conversation is gone from memory, yet its id must still be marked as changed.
  EXPECT_TRUE(s._dirty.contains(99));
}

TEST_F(SyncTest, AClearedIdDropsWhatItCoversAndKeepsTheRest) {
  testserver::ServerConversation& c = direct();
  AppState& s = startedState();
  // With the mark set to 57 below, 55 and 57 go and 58 and 60 stay. The pending -1 is numerically
  // below the mark but must stay too: the comparison concerns confirmed ids only.
  for (std::int64_t id : {55, 57, 58, 60}) s._upsertMessage(message(id, c.id, bob.account->id));
  s._upsertMessage(message(-1, c.id, alice.account->id));
  // The mark belongs to alice's own membership. Changing it does not by itself put the
  // conversation into the next page, so the change is announced to the server's bookkeeping
  // afterwards.
  for (auto& m : c.members)
    if (m.userId == alice.account->id) m.clearedMessageId = 57;
  server.state().messages.conversationChanged(c.id);
  runUntilDone(s.sync());
  EXPECT_EQ(ids(c.id), (std::vector<std::int64_t>{58, 60, -1}));
}

TEST_F(SyncTest, TheAccountStateOfEachPageIsAppliedByItsRules) {
  // What the server itself answers between the scripted pages (a sync after "ready") agrees.
  server.state().messages.of(alice.account->id).mutes[3] = "2030-01-01T00:00:00Z";
  AppState& s = startedState();
  const json::object user{{"id", 7}, {"username", "carol"}, {"display_name", "Carol"}};
  // Of the three mutes one is usable: "x" is not a conversation id and "demain" is not a time. Bad
  // entries are skipped one by one, so they cost neither the good entry 3 nor the rest of the
  // page.
  answerSyncOnce(page({{"contacts", json::array{user}},
                       {"purged_file_ids", json::array{1, 2}},
                       {"mutes", json::object{{"3", "2030-01-01T00:00:00Z"}, {"x", "2030-01-01T00:00:00Z"},
                                              {"4", "demain"}}},
                       {"cursor", 0}}));
  runUntilDone(s.sync());
  EXPECT_TRUE(s.contacts.contains(7));
  EXPECT_EQ(s.purgedFileIds, (std::set<std::int64_t>{1, 2}));
  EXPECT_EQ(s.mutes.size(), 1u);
  EXPECT_TRUE(s.mutes.contains(3));

  // Contacts are replaced whole, purged ids only added, no "mutes" keeps them.
  answerSyncOnce(page({{"purged_file_ids", json::array{3}}, {"cursor", 0}}));
  // This page has no "mutes" member, whereas its contact list is present and empty. Hence carol
  // disappears and the mute stays, and purged id 3 joins 1 and 2.
  runUntilDone(s.sync());
  EXPECT_TRUE(s.contacts.empty());
  EXPECT_EQ(s.purgedFileIds, (std::set<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(s.mutes.size(), 1u);

  // An empty "mutes" clears them.
  answerSyncOnce(page({{"mutes", json::object{}}, {"cursor", 0}}));
  // Absent and empty mean different things for the mutes: absent says nothing about them, empty
  // says there are none left.
  runUntilDone(s.sync());
  EXPECT_TRUE(s.mutes.empty());
}

// A page describes the server as it was when the page was made. Whatever a push changed after the
// request left is newer and must not be undone when the page is applied, neither for conversations
// nor for mutes, favourites, archives and contacts.
TEST_F(SyncTest, WhatArrivesWhileAPageIsOnItsWayOutlivesThePage) {
  const testserver::ServerConversation& chat = direct();
  AppState& s = startedState();
  const std::int64_t carolId = 7;
  s.contacts.emplace(carolId, api::UserInfo::fromJson(json::object{{"id", carolId}, {"username", "carol"}}));
  s.archivedIds = {chat.id};
  // The page as the server made it before the group existed: it names only the direct chat, an
  // archive set and a contact list of then.
  const json::object user{{"id", carolId}, {"username", "carol"}, {"display_name", "Carol"}};
  // Each member contradicts one of the later pushes: the id list lacks the group, the contacts
  // still have carol, the archive still has the chat and the favourites are empty. The delay of
  // 300 ms leaves room for the pushes to arrive first.
  answerSyncOnce(page({{"conversation_ids", json::array{chat.id}},
                       {"contacts", json::array{user}},
                       {"archived_ids", json::array{chat.id}},
                       {"favorite_ids", json::array{}},
                       {"cursor", s._cursor}}),
                 std::chrono::milliseconds(300));
  const int before = requestsTo(server, "GET", "/api/sync");
  bool done = false;
  engine::spawn([](AppState* st, bool* finished) -> engine::Task<void> {
    co_await st->sync();
    *finished = true;
  }(&s, &done));
  // Waits until the request has reached the server. Pushing earlier could put the changes before
  // the request, and then the page would rightly win.
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return requestsTo(server, "GET", "/api/sync") == before + 1; }));

  // Meanwhile a group is created by bob, its first message arrives, alice mutes and favours it,
  // unarchives the chat and carol stops being a contact: each pushed as it happens.
  testserver::ServerConversation& group =
      server.state().conversations.add({alice.account->id, bob.account->id}, "group");
  server.state().push(alice.account->id, "conversation", group.toJson(server.state()));
  const std::int64_t first = post(group.id, bob.account->id, "bienvenue");
  server.state().push(alice.account->id, "message", server.state().messages.find(first)->toJson());
  server.state().push(alice.account->id, "mutes", json::object{{std::to_string(group.id), "2999-01-01T00:00:00Z"}});
  server.state().push(alice.account->id, "favorites", json::object{{"conversation_ids", json::array{group.id}}});
  server.state().push(alice.account->id, "archives", json::object{{"conversation_ids", json::array{}}});
  server.state().push(alice.account->id, "contact",
                      json::object{{"user", json::object{{"id", carolId}, {"username", "carol"}}}, {"status", "removed"}});
  // The contact's removal is the last push, so once it shows, those sent before it have arrived as
  // well. Only then does the test wait for the page.
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return !s.contacts.contains(carolId); }));
  ASSERT_TRUE(s.conversations.contains(group.id));
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return done; }));

  // From here on the page has been applied. Each check would fail if it had simply overwritten the
  // state.
  EXPECT_TRUE(s.conversations.contains(group.id));
  EXPECT_EQ(ids(group.id), (std::vector<std::int64_t>{first}));
  EXPECT_TRUE(s.isMuted(group.id));
  EXPECT_EQ(s.favoriteIds, (std::set<std::int64_t>{group.id}));
  EXPECT_TRUE(s.archivedIds.empty());
  EXPECT_FALSE(s.contacts.contains(carolId));

  // The next page, asked after all that, applies as usual.
  answerSyncOnce(page({{"conversation_ids", json::array{chat.id, group.id}},
                       {"contacts", json::array{user}},
                       {"favorite_ids", json::array{}},
                       {"cursor", s._cursor}}));
  // The same kinds of contradiction now take effect: carol is back and the favourites are emptied.
  // The protection covers changes made during one request and does not shield an entry from later
  // pages.
  runUntilDone(s.sync());
  EXPECT_TRUE(s.contacts.contains(carolId));
  EXPECT_TRUE(s.favoriteIds.empty());
}

TEST_F(SyncTest, AFailureKeepsTheCursorAndReachesTheCallerAfterTheNotification) {
  AppState& s = startedState();
  const std::int64_t held = s._cursor;
  int notified = 0;
  s.addObserver([&] { ++notified; });
  ScriptedReply failing;
  failing.method = "GET";
  failing.path = "/api/sync";
  failing.status = 500;
  failing.body = R"({"error":"boom","message":"panne"})";
  failing.times = 1;
  server.script(failing);
  // -1 stands for "no exception seen". If the failure did not reach the caller, the value would
  // stay and the check for at least 1 would fail.
  int notifiedAtFailure = -1;
  // The count is copied inside the handler, at the moment the caller learns of the failure.
  // Reading it later would also accept a notification sent after the exception.
  runUntilDone([](AppState* st, int* count, int* seen) -> engine::Task<void> {
    try {
      co_await st->sync();
    } catch (const api::ApiException&) {
      *seen = *count;
    }
  }(&s, &notified, &notifiedAtFailure));
  EXPECT_GE(notifiedAtFailure, 1);
  // The failed page brought nothing, so the next run has to ask from the same place; moving on
  // would skip messages.
  EXPECT_EQ(s._cursor, held);
  settle();
  EXPECT_FALSE(s._syncing);
}

TEST_F(SyncTest, ASyncAskedDuringARunRunsAgainAndItsCallerSeesThatRun) {
  const std::int64_t c = direct().id;
  AppState& s = startedState();
  const int before = requestsTo(server, "GET", "/api/sync");
  // The first run's page is empty and held back for 100 ms, so the second call falls inside that
  // run.
  answerSyncOnce(page({{"cursor", s._cursor}}), std::chrono::milliseconds(100));
  bool firstDone = false;
  engine::spawn([](AppState* st, bool* done) -> engine::Task<void> {
    co_await st->sync();
    *done = true;
  }(&s, &firstDone));
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return requestsTo(server, "GET", "/api/sync") == before + 1; }));
  // A change after the running page was fetched.
  const std::int64_t late = post(c, bob.account->id);
  // The message was posted after the running page was fixed, so that page cannot contain it. This
  // call must not simply join the run: it returns after a further one, which is why the message is
  // here and the first caller is already done.
  runUntilDone(s.sync());
  EXPECT_TRUE(firstDone);
  ASSERT_FALSE(s.messages(c).empty());
  EXPECT_EQ(s.messages(c).back().id, late);
  settle();
  EXPECT_FALSE(s._syncing);
}

TEST_F(SyncTest, TheServerSendsMembersOnlyWhatTheyMaySee) {
  testserver::ServerConversation& c = direct();
  const std::int64_t seen = post(c.id, bob.account->id);
  const std::int64_t hidden = post(c.id, bob.account->id);
  // The hidden set belongs to alice's account, so the message still exists on the server and is
  // merely left out of her pages.
  server.state().messages.of(alice.account->id).hidden.insert(hidden);
  auto carol = server.createAccount("carol");
  testserver::ServerConversation& other = server.state().conversations.add({bob.account->id, carol.account->id});
  post(other.id, carol.account->id);
  AppState& s = startedState();
  EXPECT_EQ(ids(c.id), (std::vector<std::int64_t>{seen}));
  EXPECT_FALSE(s.conversations.contains(other.id));
  EXPECT_TRUE(s.messages(other.id).empty());

  // After leaving, what is sent later stays on the server.
  server.state().conversations.leave(c.id, alice.account->id);
  // Puts the conversation with alice's leaving into her next page.
  server.state().messages.conversationChanged(c.id);
  ServerMessage later;
  later.conversationId = c.id;
  later.senderId = bob.account->id;
  // A time far ahead lies after the leaving whatever the clock says, so the test does not depend
  // on two close timestamps being in the right order.
  later.createdAt = "2999-01-01T00:00:00.000000Z";
  const std::int64_t afterLeaving = server.state().messages.post(std::move(later)).id;
  runUntilDone(s.sync());
  for (const api::Message& m : s.messages(c.id)) EXPECT_NE(m.id, afterLeaving);

  // Every change raises the sequence number.
  testserver::ServerMessage* m = server.state().messages.find(seen);
  const std::int64_t seq = m->seq;
  // The client relies on this: a change that kept its number would lie at or below a cursor
  // already held and would not be sent again.
  server.state().messages.changed(seen);
  EXPECT_EQ(m->seq, seq + 1);
}

TEST_F(SyncTest, RepairAsksPagesBeforeTheLargestEmptyIdDownToTheSmallest) {
  testserver::ServerConversation& c = direct();
  for (int i = 0; i < 450; ++i) post(c.id, bob.account->id, "texte " + std::to_string(i + 1));
  server.state().messages.syncPageSize = 1;  // the first sync brings one message: the store is seeded below
  AppState& s = startedState();
  // Drops what the first sync brought, so the two empty messages added next, 5 and 420, are all
  // the repair has to work from.
  s._messages.clear();
  for (std::int64_t id : {5, 420}) {
    api::Message empty = message(id, c.id, bob.account->id);
    empty.text.clear();
    s._upsertMessage(empty);
  }
  // The start has already been through the repair, so the flag is taken back for the direct call
  // below to do its work.
  s._repaired = false;
  const std::size_t asked = queriesTo("/api/conversations/" + std::to_string(c.id) + "/messages").size();
  runUntilDone(s._repairEmptyMessages());
  const auto queries = queriesTo("/api/conversations/" + std::to_string(c.id) + "/messages");
  ASSERT_EQ(queries.size() - asked, 3u);
  // "before" excludes its own id, so the first page asks before 421 to include 420 and brings 221
  // to 420. The next two ask before 221 and before 21; the last holds 1 to 20 and so covers 5, the
  // smallest empty id, which ends the loop after three requests.
  EXPECT_EQ(queries[asked], "before=421&limit=200");
  EXPECT_EQ(queries[asked + 1], "before=221&limit=200");
  EXPECT_EQ(queries[asked + 2], "before=21&limit=200");
  EXPECT_EQ(s.messages(c.id).front().text, "texte 1");
  EXPECT_TRUE(logged("réparation : 2 message(s) vide(s) rechargé(s) dans la discussion " + std::to_string(c.id)));
}

TEST_F(SyncTest, AFailingRepairIsLoggedTheOthersGoOnAndTheNextStartTriesAgain) {
  testserver::ServerConversation& broken = direct();
  testserver::ServerConversation& fine = direct();
  const std::int64_t kept = post(fine.id, bob.account->id, "plein");
  AppState& s = startedState();
  for (auto [conversationId, id] : {std::pair{broken.id, std::int64_t{1}}, std::pair{fine.id, kept}}) {
    api::Message empty = message(id, conversationId, bob.account->id);
    empty.text.clear();
    // The full copy is removed first, so that the empty one is what the store holds and the repair
    // has something to fetch.
    s._messages[conversationId].clear();
    s._upsertMessage(empty);
  }
  ScriptedReply failing;
  failing.method = "GET";
  failing.path = "/api/conversations/" + std::to_string(broken.id) + "/messages";
  failing.status = 503;
  failing.body = R"({"error":"down","message":"indisponible"})";
  // The reply has no limit on its uses and matches the broken conversation's path alone, so the
  // other one is answered by the server as usual.
  server.script(failing);
  s._repaired = false;
  runUntilDone(s._repairEmptyMessages());
  EXPECT_TRUE(logged("réparation de la discussion " + std::to_string(broken.id) + " : "));
  EXPECT_EQ(s.messages(fine.id).front().text, "plein");
  // One conversation was repaired, but the flag stays down as long as any failed; otherwise the
  // broken one would not be tried at the next start.
  EXPECT_FALSE(s._repaired);
}

TEST_F(SyncTest, LateAnswersOfAnEndedSessionLeaveTheNextAccountAlone) {
  // Has to be set before the state is started. The fake opener is needed to hold alice's opening
  // back until carol is signed in.
  fakeOpener = true;
  const std::int64_t c = direct().id;
  AppState& s = startedState();
  // A sync page, an opening and a repair page of alice's session, all still waiting.
  api::Message leftover = message(1, c, bob.account->id);
  leftover.text.clear();
  s._upsertMessage(leftover);
  s._upsertMessage(sealed(2, c, bob.account->id));
  zunt::testing::drainLoop();
  ASSERT_EQ(opener.calls.size(), 1u);
  json::object stray = messageJson(777, c, bob.account->id);
  // Cursor 99999 and message 777 are easy to recognise: if this page were applied after the change
  // of account, carol would show one or the other.
  answerSyncOnce(page({{"messages", json::array{stray}}, {"cursor", 99999}}), std::chrono::milliseconds(300));
  ScriptedReply repair;
  repair.method = "GET";
  repair.path = "/api/conversations/" + std::to_string(c) + "/messages";
  repair.body = json::serialize(json::array{messageJson(1, c, bob.account->id)});
  repair.delay = std::chrono::milliseconds(300);
  repair.times = 1;
  server.script(repair);
  s._repaired = false;
  const int syncsBefore = requestsTo(server, "GET", "/api/sync");
  // Both are spawned and not awaited, so that they are still waiting for their delayed answers
  // when alice logs out.
  engine::spawn(s.sync());
  engine::spawn(s._repairEmptyMessages());
  ASSERT_TRUE(zunt::testing::runLoopUntil([&] { return requestsTo(server, "GET", "/api/sync") > syncsBefore; }));

  runUntilDone(s.logout());
  auto carol = server.createAccount("carol");
  // The same state object goes on with carol's token. Late answers therefore find a living object,
  // and its existence cannot tell them that their session is over.
  runUntilDone(secure.write("token", carol.token));
  const int carolSyncsBefore = requestsTo(server, "GET", "/api/sync");
  runUntilDone(s.init());
  EXPECT_GT(requestsTo(server, "GET", "/api/sync"), carolSyncsBefore + 0);
  const std::int64_t carolCursor = s._cursor;
  // Carol's session is running by now. The text belongs to alice's message and must not be written
  // anywhere.
  opener.calls.front().answer.complete(json::object{{"text", "secret d'alice"}});
  // Until the old session's delayed answers have come and gone.
  const gint64 until = g_get_monotonic_time() + 600000;
  // Turns the main loop for 600 ms, counted in microseconds, which is twice the 300 ms delay of
  // the scripted replies. The short sleep keeps the non-blocking iterations from using the
  // processor all the time.
  while (g_get_monotonic_time() < until) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  settle();
  EXPECT_EQ(s.me->id, carol.account->id);
  // The repair page and the sync page both name this conversation, so an empty list rules out
  // both, and the unchanged cursor rules out the rest of the page.
  EXPECT_TRUE(s.messages(c).empty());
  EXPECT_EQ(s._cursor, carolCursor);
  EXPECT_TRUE(s._openKeys.empty());
}


TEST_F(SyncTest, ARepairPageThatDoesNotGoBackEndsItsLoop) {
  testserver::ServerConversation& c = direct();
  AppState& s = startedState();
  api::Message empty = message(3, c.id, bob.account->id);
  empty.text.clear();
  s._upsertMessage(empty);
  api::Message other = message(9, c.id, bob.account->id);
  other.text.clear();
  s._upsertMessage(other);
  ScriptedReply stuck;
  stuck.method = "GET";
  stuck.path = "/api/conversations/" + std::to_string(c.id) + "/messages";
  // The empties are 3 and 9, so the repair asks before 10. Message 12 is not below that, and
  // taking it as the next starting point would not bring the loop nearer to 3.
  stuck.body = json::serialize(json::array{messageJson(12, c.id, bob.account->id)});
  server.script(stuck);
  s._repaired = false;
  runUntilDone(s._repairEmptyMessages());
  // The reply is not limited in its uses, so a loop that went on would be seen here as a second
  // request.
  EXPECT_EQ(queriesTo(stuck.path).size(), 1u);
  EXPECT_TRUE(logged("réparation de la discussion " + std::to_string(c.id) + " : la page ne recule pas"));
}

}  // namespace
}  // namespace zunt::state::testing
