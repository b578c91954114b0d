// Receipts, read marks, typing and expiry on the fake clock, against the loopback server: what
// leaves for the server, when, and what the store keeps.
#include <gtest/gtest.h>

#include "tests/state/store_fixture.h"

namespace zunt::state::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using zunt::testing::runLoopUntil;
using zunt::testing::runUntilDone;

// Feeds the store events through _onEvent and awaits its calls, then checks the outcome in the
// store's own maps, on the fake desktop and in the server's request log. Each test begins with
// started(), because alice, bob and chat are zero until then. A message made by fromBob exists in
// the client alone, so a test that wants the server to accept a read mark first puts the same id
// into server.state().messages.items. Delays move with clock.advance, while runLoopUntil and pause
// give the real loopback traffic time to arrive.
class ReceiptsTest : public StoreTest {
 protected:
  // Alice signed in and started against the server, in a direct chat with Bob.
  AppState& started() {
    alice = signedIn("alice");
    bob = server.createAccount("bob");
    // The chat is made before the state starts, so the start itself brings the conversation into
    // the store.
    chat = server.state().conversations.add({alice.account->id, bob.account->id}, "direct").id;
    AppState& s = startedState();
    // Both conditions matter: typing frames need the socket, and the tests reach into
    // s.conversations.at(chat), which throws while the chat is missing.
    EXPECT_TRUE(runLoopUntil([&] { return s.connected && s.conversations.contains(chat); }));
    s.addObserver([this] { ++notified; });
    return s;
  }
  // The extra fields are written after the basic ones, so they add to them or replace them. The
  // expiry test passes expires_at and attachments this way.
  json::object fromBob(std::int64_t id, json::object extra = {}) {
    json::object m = messageJson(id, chat, bob.account->id);
    for (auto& [key, value] : extra) m[key] = value;
    return m;
  }
  // Gives the message ids of the posts to this path in the order the server logged them. Refused
  // posts are counted too, which is how the tests tell a second attempt from none.
  std::vector<std::int64_t> posted(const std::string& tail) const {
    std::vector<std::int64_t> ids;
    const std::string path = "/api/conversations/" + std::to_string(chat) + tail;
    for (const auto& r : server.requests())
      if (r.method == "POST" && r.path == path) ids.push_back(json::parse(r.body).at("message_id").as_int64());
    return ids;
  }
  // Reads what has reached the server, so a frame the client just sent shows up once the loop has
  // carried it over.
  std::vector<json::object> typingFrames() const {
    std::vector<json::object> out;
    for (const auto& frame : server.realtime().received())
      if (frame.at("type") == "typing") out.push_back(frame);
    return out;
  }
  // Notifications made by the call before it first waits (the store's own, not the loop's), then
  // runs it to its end.
  int notifiedBy(engine::Task<void> call) {
    notified = 0;
    call.start();
    // The count is copied before the loop runs, because events arriving from the server during the
    // wait notify the same observer.
    const int count = notified;
    runLoopUntil([&] { return call.done(); });
    call.result();
    return count;
  }
  // Runs the loop a little without moving the fake clock.
  void pause() {
    // GLib's monotonic time is in microseconds, so this is 50 ms of real time. It goes before
    // checks that nothing was sent: without it, an unwanted post might still be on its way and the
    // check would pass by luck.
    const gint64 until = g_get_monotonic_time() + 50000;
    runLoopUntil([&] { return g_get_monotonic_time() > until; });
  }

  testserver::TestServer::Session alice{}, bob{};
  std::int64_t chat = 0;
  int notified = 0;
};

TEST_F(ReceiptsTest, ABurstOfMessagesGetsOneDeliveredReceiptASecondAfterTheLast) {
  AppState& s = started();
  s._onEvent("message", fromBob(101));
  clock.advance(milliseconds(400));
  s._onEvent("message", fromBob(102));
  clock.advance(milliseconds(400));
  s._onEvent("message", fromBob(103));
  // The messages came at 0, 400 and 800 ms, and each one restarts the wait. At 1799 ms nothing has
  // left, and the millisecond below reaches 1800. A delay counted from the first message would
  // have posted at 1000 ms.
  clock.advance(milliseconds(999));
  pause();
  EXPECT_TRUE(posted("/delivered").empty());
  clock.advance(milliseconds(1));
  ASSERT_TRUE(runLoopUntil([&] { return posted("/delivered").size() == 1; }));
  // The newest id stands for the whole burst, so 101 and 102 get no receipt of their own.
  EXPECT_EQ(posted("/delivered"), std::vector<std::int64_t>{103});
  // The same id again does not notify, but still asks for a receipt.
  const auto shown = desktop.shown.size();
  s._onEvent("message", fromBob(103));
  EXPECT_EQ(desktop.shown.size(), shown);
  EXPECT_TRUE(s._deliveredTimers.at(chat).active());
}

TEST_F(ReceiptsTest, OnlyPendingMessagesSendNoReceipt) {
  AppState& s = started();
  // A negative id marks a local copy the server has not confirmed, so there is no server id that a
  // receipt could name.
  api::Message pending(-1, chat, "text", "brouillon", s.nowTime());
  pending.senderId = alice.account->id;
  pending.clientId = "1-1";
  s._upsertMessage(pending);
  s._scheduleDelivered(chat);
  // Twice the one second delay, so a receipt that was going to leave would have left by now.
  clock.advance(seconds(2));
  pause();
  EXPECT_TRUE(posted("/delivered").empty());
}

TEST_F(ReceiptsTest, ReadMarksGoWhileLookingAndAgainUntilAccepted) {
  AppState& s = started();
  s._onEvent("message", fromBob(201));
  // Looks the conversation up again on each call, as the store may have replaced the member's data
  // in between. The result is optional, and empty means nothing has been read yet.
  const auto mine = [&] { return s.conversations.at(chat).member(alice.account->id)->lastReadMessageId; };

  // While the user is not looking, markRead does nothing at all: no local mark, no cleared
  // notification and no post.
  desktop.looking = false;
  EXPECT_EQ(notifiedBy(s.markRead(chat)), 0);
  EXPECT_FALSE(mine());
  EXPECT_TRUE(desktop.cleared.empty());
  EXPECT_TRUE(posted("/read").empty());

  desktop.looking = true;
  const std::string path = "/api/conversations/" + std::to_string(chat) + "/read";
  // The scripted 500 answers one post. The next one reaches the server's real handler.
  server.script({.method = "POST", .path = path, .status = 500, .body = R"({"error":"server_error"})", .times = 1});
  EXPECT_EQ(notifiedBy(s.markRead(chat)), 1);
  EXPECT_EQ(mine(), 201) << "the local mark moves at once";
  EXPECT_EQ(desktop.cleared, std::vector<std::int64_t>{chat});
  EXPECT_EQ(posted("/read").size(), 1u);

  // The mark is equal now, but the server never took it: the next markRead sends it again.
  server.state().messages.items[201] =
      testserver::ServerMessage{.id = 201, .conversationId = chat, .senderId = bob.account->id};
  EXPECT_EQ(notifiedBy(s.markRead(chat)), 0);
  // The first 201 is the refused post and the second is the one the server took.
  EXPECT_EQ(posted("/read"), (std::vector<std::int64_t>{201, 201}));
  EXPECT_EQ(server.state().conversations.find(chat)->member(alice.account->id)->lastReadMessageId, 201);
  // Accepted: nothing left to send.
  runUntilDone(s.markRead(chat));
  EXPECT_EQ(posted("/read").size(), 2u);
  EXPECT_TRUE(s._readToSend.empty());

  // A failed mark goes again on the next "ready".
  s._onEvent("message", fromBob(202));
  server.state().messages.items[202] =
      testserver::ServerMessage{.id = 202, .conversationId = chat, .senderId = bob.account->id};
  server.script({.method = "POST", .path = path, .status = 503, .body = "{}", .times = 1});
  runUntilDone(s.markRead(chat));
  // A refused mark stays here under its conversation until a post of it succeeds.
  EXPECT_EQ(s._readToSend.at(chat), 202);
  s._onEvent("ready", json::object{});
  ASSERT_TRUE(runLoopUntil([&] { return s._readToSend.empty(); }));
  EXPECT_EQ(posted("/read").back(), 202);
}

TEST_F(ReceiptsTest, AMarkAskedDuringAPostGoesAfterItAndMyMarkNeverGoesBack) {
  AppState& s = started();
  // Both messages must exist on the server, so that the post of 212 passes the real handler and
  // moves the server's mark.
  for (std::int64_t id : {211, 212})
    server.state().messages.items[id] =
        testserver::ServerMessage{.id = id, .conversationId = chat, .senderId = bob.account->id};
  const auto mine = [&] { return s.conversations.at(chat).member(alice.account->id)->lastReadMessageId; };
  const std::string path = "/api/conversations/" + std::to_string(chat) + "/read";
  s._onEvent("message", fromBob(211));
  // The first mark's post takes its time and is answered without the server taking it.
  server.script({.method = "POST", .path = path, .body = "{}", .delay = milliseconds(300), .times = 1});
  bool firstDone = false;
  // The lambda captures nothing and takes its values as parameters. Parameters are copied into the
  // coroutine's frame, whereas captures would live in the lambda object, which is gone after this
  // statement while the coroutine still runs.
  engine::spawn([](AppState* st, std::int64_t id, bool* done) -> engine::Task<void> {
    co_await st->markRead(id);
    *done = true;
  }(&s, chat, &firstDone));
  // The first post has to be on its way before 212 arrives, or both marks would go out as one.
  ASSERT_TRUE(runLoopUntil([&] { return posted("/read").size() == 1; }));
  s._onEvent("message", fromBob(212));
  // This call moves the local mark and returns without posting, since the first call still has its
  // post open and will send the newer mark itself.
  runUntilDone(s.markRead(chat));
  EXPECT_EQ(mine(), 212);
  EXPECT_EQ(posted("/read").size(), 1u) << "one post at a time";
  ASSERT_TRUE(runLoopUntil([&] { return firstDone; }));
  EXPECT_EQ(posted("/read"), (std::vector<std::int64_t>{211, 212})) << "the newest mark goes once the post ends";
  EXPECT_TRUE(s._readToSend.empty());
  // The scripted reply kept 211 from the handler, so the server's 212 comes from the second post.
  EXPECT_EQ(server.state().conversations.find(chat)->member(alice.account->id)->lastReadMessageId, 212);

  // A receipt of the earlier mark, or a record of the conversation made before, never moves it back.
  s._onEvent("receipt", json::object{{"conversation_id", chat}, {"user_id", alice.account->id},
                                     {"last_read_message_id", 211}, {"last_delivered_message_id", 211}});
  EXPECT_EQ(mine(), 212);
  api::Conversation older = s.conversations.at(chat);
  // The older mark is set on both members, so one upsert shows the two rules: my own mark keeps
  // the higher 212 while Bob's takes 211.
  for (api::Member& m : older.members) m.lastReadMessageId = 211;
  s._upsertConversation(older);
  EXPECT_EQ(mine(), 212);
  EXPECT_EQ(s.conversations.at(chat).member(bob.account->id)->lastReadMessageId, 211) << "others' marks follow";
}

TEST_F(ReceiptsTest, AMarkRefusedForGoodOrForAConversationNoLongerHeldIsDropped) {
  AppState& s = started();
  const std::string path = "/api/conversations/" + std::to_string(chat) + "/read";
  for (const guint status : {403u, 404u}) {
    SCOPED_TRACE(status);
    // Gives 623 and then 624. The ids must rise, because a mark not above the previous one would
    // leave nothing new to send in the second round.
    const std::int64_t id = 220 + static_cast<std::int64_t>(status);
    s._onEvent("message", fromBob(id));
    server.script({.method = "POST", .path = path, .status = status, .body = R"({"error":"forbidden"})", .times = 1});
    const std::size_t before = posted("/read").size();
    runUntilDone(s.markRead(chat));
    EXPECT_EQ(posted("/read").size(), before + 1);
    EXPECT_FALSE(s._readToSend.contains(chat));
    s._onEvent("ready", json::object{});
    pause();
    EXPECT_EQ(posted("/read").size(), before + 1) << "not sent again on \"ready\"";
  }
  // A mark kept for a conversation that went meanwhile is dropped at the next "ready", unsent.
  s._readToSend[chat + 1000] = 5;
  s._onEvent("ready", json::object{});
  ASSERT_TRUE(runLoopUntil([&] { return s._readToSend.empty(); }));
  // An empty _readToSend could also mean the mark was posted, so the request count shows it was
  // dropped instead.
  EXPECT_EQ(requestsTo(server, "POST", "/api/conversations/" + std::to_string(chat + 1000) + "/read"), 0);
}

TEST_F(ReceiptsTest, TheSessionEndDropsTheReceiptTimersAndTheMarksToSend) {
  AppState& s = started();
  s._onEvent("message", fromBob(401));
  // A 500 leaves the mark waiting, unlike the 403 and 404 above. The sign-out then has both a kept
  // mark and a running receipt timer to drop.
  server.script({.method = "POST",
                 .path = "/api/conversations/" + std::to_string(chat) + "/read",
                 .status = 500,
                 .body = "{}",
                 .times = 1});
  runUntilDone(s.markRead(chat));
  ASSERT_FALSE(s._readToSend.empty());
  runUntilDone(s.logout());
  EXPECT_TRUE(s._readToSend.empty());
  EXPECT_TRUE(s._deliveredTimers.empty());
  clock.advance(std::chrono::seconds(2));
  pause();
  EXPECT_TRUE(posted("/delivered").empty());
}

TEST_F(ReceiptsTest, ADisappearingMessageLeavesWithItsCachedPartsWithinTheWatchdogPeriod) {
  AppState& s = started();
  const std::string expiry = api::formatIsoTime(s.nowTime() + seconds(5));
  s._onEvent("message", fromBob(301, {{"expires_at", expiry},
                                      {"attachments", json::array{{{"id", 900}, {"name", "a.jpg"}, {"size", 3}}}}}));
  ASSERT_EQ(ids(chat), std::vector<std::int64_t>{301});
  // The cached picture is written by hand under "p" and the attachment's id, 900, which is the
  // name the expiry has to find and delete.
  runUntilDone(s.localDb()->writeImage("p900", storage::Bytes{1, 2, 3}));
  clock.advance(seconds(4));
  EXPECT_EQ(ids(chat), std::vector<std::int64_t>{301});
  // That makes 20 s in all, 15 past the expiry. The message leaves at a periodic check and not at
  // its exact second, so the test allows for that lag.
  clock.advance(seconds(16));
  EXPECT_TRUE(ids(chat).empty());
  // The picture is deleted after the message has left the list, so the read is repeated until it
  // finds nothing.
  ASSERT_TRUE(runLoopUntil([&] { return !runUntilDone(s.localDb()->readImage("p900")); }));
}

TEST_F(ReceiptsTest, TypingLeavesAtABoundedRateAndOthersTypingRunsOut) {
  AppState& s = started();
  int activity = 0;
  s.activityHook = [&] { ++activity; };
  s.sendTyping(chat);
  // A second typing call 2900 ms after the first is held back, and the one at 3000 ms goes out
  // again.
  clock.advance(milliseconds(2900));
  s.sendTyping(chat);
  ASSERT_TRUE(runLoopUntil([&] { return typingFrames().size() == 1; }));
  clock.advance(milliseconds(100));
  s.sendTyping(chat);
  s.sendTyping(chat, true);  // recording right after typing: at once
  ASSERT_TRUE(runLoopUntil([&] { return typingFrames().size() == 3; }));
  EXPECT_FALSE(typingFrames()[1].contains("activity"));
  EXPECT_EQ(typingFrames()[2].at("activity"), "recording");
  // Four calls gave three frames: the hook hears each call, including the one the rate limit held
  // back.
  EXPECT_EQ(activity, 4);

  // The account's choice, as the sync brings it.
  alice.account->privacy["typing"] = false;
  runUntilDone(s.sync());
  ASSERT_TRUE(s.privacy && !s.privacy->typing());
  // Well past the three seconds, so the silence that follows comes from the privacy choice and not
  // from the rate limit.
  clock.advance(seconds(10));
  s.sendTyping(chat);
  pause();
  EXPECT_EQ(typingFrames().size(), 3u);
  EXPECT_EQ(activity, 5) << "the locked area still hears of it";

  // Bob's typing shows 6 to 8 s; the recording set itself does not run out.
  s._onEvent("typing",
             json::object{{"conversation_id", chat}, {"user_id", bob.account->id}, {"activity", "recording"}});
  EXPECT_EQ(s.typingKey(chat), "recording_direct");
  EXPECT_EQ(s.typingNames(chat), std::vector<std::string>{"bob"});
  // 5900 ms is just under the shortest display time, and the 2100 ms below bring it to 8000, the
  // longest.
  clock.advance(milliseconds(5900));
  EXPECT_TRUE(s.typingKey(chat));
  clock.advance(milliseconds(2100));
  EXPECT_FALSE(s.typingKey(chat));
  EXPECT_FALSE(s.typing.contains(chat));
  EXPECT_TRUE(s.recording.at(chat).contains(bob.account->id));
  EXPECT_FALSE(s._typingTimer.active()) << "no entry left, no timer";

  // The wall clock set back an hour meanwhile: typing still ends after its seconds.
  s._onEvent("typing", json::object{{"conversation_id", chat}, {"user_id", bob.account->id}});
  // Moves the wall clock and leaves the monotonic one alone. An end time kept in wall time would
  // show Bob typing for another hour.
  clock.jumpWall(-std::chrono::hours(1));
  clock.advance(milliseconds(5900));
  EXPECT_TRUE(s.typingKey(chat));
  clock.advance(milliseconds(2100));
  EXPECT_FALSE(s.typingKey(chat));
  EXPECT_FALSE(s.typing.contains(chat));
  EXPECT_FALSE(s._typingTimer.active());
}

}  // namespace
}  // namespace zunt::state::testing
