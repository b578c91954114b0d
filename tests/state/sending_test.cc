// Sending, editing, reactions, flags and forwarding between two clients over the loopback server:
// each client a whole state with its own preferences, keyring and local store, signed in and with
// its encryption keys made, on one fake clock.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <glib.h>

#include <algorithm>
#include <regex>

#include "api/api_exception.h"
#include "e2ee/e2ee_service.h"
#include "state/season.h"
#include "tests/state/peer_fixture.h"

namespace zunt::state::testing {
namespace {

namespace json = boost::json;
using api::SendState;

// Plays Alice's sends against real and scripted replies, then compares her message list, the order
// and content of the logged requests, and what Bob's client ends up with. A text first becomes a
// pending copy with a negative id, is sealed and posted, and is then either replaced by the
// server's message or marked failed with its body kept for a retry. Replies that have to fail or
// come late are scripted just before the call they are meant for. Tests about waiting move the
// shared fake clock by hand, so minutes of patience pass in moments.
class SendingTest : public ::testing::Test {
 protected:
  SendingTest() {
    // Needed before any direct message: canWriteIn refuses a direct chat with someone who is not a
    // contact.
    server.state().people.connect(alice.id(), bob.id());
    chat = server.state().conversations.add({alice.id(), bob.id()}, "direct").id;
  }

  json::object lastBody(const std::string& method, const std::string& path) const {
    return lastRequestBody(server, method, path);
  }
  std::string messagesPath() const { return "/api/conversations/" + std::to_string(chat) + "/messages"; }
  // Without a number in times the refusal has no end, which the tests of patience rely on.
  // retryAfter is a number of seconds written as text.
  void refuse(const std::string& path, guint status, const std::string& code, std::optional<int> times,
              std::optional<std::string> retryAfter = std::nullopt) {
    refuseRequests(server, "POST", path, status, code, times, std::move(retryAfter));
  }

  ListeningServer server;
  engine::FakeClock clock;
  Peer alice{server, clock, "alice"};
  Peer bob{server, clock, "bob"};
  std::int64_t chat = 0;
};

TEST_F(SendingTest, APostedTextIsSealedInBodyOrderAndReplacesItsPendingCopy) {
  AppState& a = *alice.state;
  const std::int64_t other = server.state().conversations.add({alice.id(), bob.id()}, "group").id;
  // Pending ids count down from -1 in one sequence for all conversations, so the copy in the other
  // chat gets -2. Negative numbers cannot clash with the server's ids.
  const api::Message first = a._addPending(chat, "text", "x");
  const api::Message second = a._addPending(other, "text", "y");
  EXPECT_EQ(first.id, -1);
  EXPECT_EQ(second.id, -2);
  // Both copies are removed again, so the list holds exactly one message after the real send.
  a.discardFailed(first);
  a.discardFailed(second);

  const std::string clientId = a._newClientId();
  std::smatch match;
  ASSERT_TRUE(std::regex_match(clientId, match, std::regex(R"(^(\d+)-(\d+)$)")));
  // The second number stays below 2^31 - 1, so it fits a signed 32-bit integer.
  EXPECT_LT(std::stoll(match[2]), 2147483647);

  runUntilDone(a.sendText(chat, "bonjour", 7));
  const auto& received = server.requests();
  // A request that was not made gives end(), which lies behind each request found, so the order
  // checks below fail in that case too.
  const auto firstGet = std::find_if(received.begin(), received.end(), [&](const auto& r) {
    return r.method == "GET" && r.path == "/api/conversations/" + std::to_string(chat);
  });
  const auto firstPost = std::find_if(received.begin(), received.end(), [&](const auto& r) {
    return r.method == "POST" && r.path == messagesPath();
  });
  EXPECT_LT(firstGet - received.begin(), firstPost - received.begin()) << "fetched before the check and the seal";
  const auto newEpoch = std::find_if(received.begin(), received.end(), [&](const auto& r) {
    return r.method == "POST" && r.path == "/api/conversations/" + std::to_string(chat) + "/keys";
  });
  EXPECT_LT(newEpoch - received.begin(), firstPost - received.begin()) << "a new epoch before the first seal";
  const json::object body = lastBody("POST", messagesPath());
  std::vector<std::string> keys;
  for (const auto& [key, value] : body) keys.emplace_back(key);
  // The text is missing here on purpose: it travels inside "e2ee". The order of the fields is
  // checked along with their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"client_id", "kind", "reply_to_id", "attachments", "e2ee"}));
  // A new message starts at version 0, and its first edit is version 1.
  EXPECT_EQ(body.at("e2ee").at("version"), 0);
  EXPECT_EQ(body.at("attachments"), json::array{});
  const api::Message& sent = alice.last(chat);
  EXPECT_GT(sent.id, 0);
  EXPECT_EQ(sent.text, "bonjour");
  EXPECT_EQ(sent.sendState, SendState::sent);
  EXPECT_FALSE(a.canRetry(sent));
  EXPECT_EQ(a.messages(chat).size(), 1u) << "replaced in place";
  // The first sealed message also turns the local conversation into an encrypted one.
  EXPECT_TRUE(a.conversations.at(chat).e2ee);
}

TEST_F(SendingTest, KeyRotationIsRetriedTwiceAndEpochConflictsTakeTheServersEpoch) {
  AppState& a = *alice.state;
  // Two refusals are within the limit, so the third post goes through.
  refuse(messagesPath(), 409, "key_rotation_needed", 2);
  runUntilDone(a.sendText(chat, "un"));
  EXPECT_EQ(alice.last(chat).sendState, SendState::sent);
  // Epoch 1 is made for the first seal and one more follows each of the two refusals, which gives
  // 3.
  EXPECT_EQ(server.state().conversations.find(chat)->keyEpoch, 3) << "a new epoch for each attempt";

  // One refusal more than the client retries, so the error reaches the caller.
  refuse(messagesPath(), 409, "key_rotation_needed", 3);
  EXPECT_THROW(runUntilDone(a.sendText(chat, "deux")), api::ApiException);
  EXPECT_EQ(alice.last(chat).sendState, SendState::failed);
  // The first text used -1, and the counter goes on from there. The retries keep the same copy and
  // take no new id.
  EXPECT_EQ(alice.last(chat).id, -2);
  try {
    // The error is stored as an exception pointer, so it has to be thrown again to be read.
    std::rethrow_exception(alice.last(chat).sendError);
  } catch (const api::ApiException& e) {
    EXPECT_EQ(e.error, "key_rotation_needed");
  }
  EXPECT_TRUE(a.canRetry(alice.last(chat)));

  // The server holds another epoch than the one used: fetched again, sent under the held key.
  runUntilDone(a.sync());
  const std::int64_t epoch = server.state().conversations.find(chat)->keyEpoch;
  refuse(messagesPath(), 409, "epoch_conflict", 1);
  // Counted just before the send, so the one extra GET below is the fetch caused by the conflict.
  const int gets = requestsTo(server, "GET", "/api/conversations/" + std::to_string(chat));
  runUntilDone(a.sendText(chat, "trois"));
  EXPECT_EQ(requestsTo(server, "GET", "/api/conversations/" + std::to_string(chat)), gets + 1);
  EXPECT_EQ(server.state().conversations.find(chat)->keyEpoch, epoch) << "no new epoch when the key is held";
  EXPECT_EQ(alice.byText(chat, "trois")->sendState, SendState::sent);
}

TEST_F(SendingTest, AMemberWhoLeftGetsNoKeyForLaterMessages) {
  Peer carol{server, clock, "carol"};
  const std::int64_t group = server.state().conversations.add({alice.id(), bob.id(), carol.id()}, "group").id;
  // The first epoch is shared with all three, so Carol does hold a key for this message.
  runUntilDone(alice.state->sendText(group, "à trois"));
  runUntilDone(alice.state->sync());
  // The leave is made on the server directly. Alice's client has to find out by itself before it
  // seals the next text.
  server.state().conversations.leave(group, carol.id());
  runUntilDone(alice.state->sendText(group, "à deux"));
  EXPECT_EQ(alice.last(group).sendState, SendState::sent);
  const std::int64_t epoch = server.state().conversations.find(group)->keyEpoch;
  // Wraps of older epochs may still name Carol, as she was a member then, so the check looks at
  // the newest epoch alone.
  for (const auto& w : server.state().keys.wraps)
    if (w.conversationId == group && w.epoch == epoch) EXPECT_NE(w.userId, carol.id());
}

TEST_F(SendingTest, TooFastWaitsAndFailsOnlyWhenThePatienceIsSpent) {
  AppState& a = *alice.state;
  // A plain send first sets up the epoch, so the next send is slowed by the refusal and by nothing
  // else.
  runUntilDone(a.sendText(chat, "d'abord"));
  refuse(messagesPath(), 429, "too_fast", 1, "2");
  auto send = startInBackground(a.sendText(chat, "ensuite"));
  // A message that waits out a refusal stays pending and shows it through sendWaiting, so it is
  // not taken for a failed one.
  ASSERT_TRUE(runLoopUntil([&] { return alice.last(chat).sendWaiting; }));
  EXPECT_EQ(alice.last(chat).sendState, SendState::pending);
  // The two seconds the server asked for, after which the post goes again and is accepted.
  clock.advance(std::chrono::seconds(2));
  ASSERT_TRUE(runLoopUntil([&] { return send->done; }));
  EXPECT_FALSE(send->failure);
  EXPECT_FALSE(alice.last(chat).sendWaiting);
  EXPECT_EQ(alice.last(chat).sendState, SendState::sent);

  refuse(messagesPath(), 429, "too_fast", std::nullopt, "2");
  auto refused = startInBackground(a.sendText(chat, "refusé"));
  ASSERT_TRUE(runLoopUntil([&] { return alice.last(chat).sendWaiting; }));
  const auto start = clock.monotonic();
  // At half a second per step, 400 steps are 200 s, more than the three minutes expected. A send
  // that does not give up ends the loop and fails the check below instead of hanging.
  for (int i = 0; i < 400 && !refused->done; ++i) {
    // The clock moves when the pace is asleep and not while a request is under way, so the
    // measured time is waiting time alone.
    ASSERT_TRUE(runLoopUntil([&] { return refused->done || a.messagePace.sleeping(); }));
    if (!refused->done) clock.advance(std::chrono::milliseconds(500));
  }
  ASSERT_TRUE(refused->done);
  ASSERT_TRUE(refused->failure);
  try {
    std::rethrow_exception(refused->failure);
  } catch (const api::ApiException& e) {
    EXPECT_EQ(e.error, "too_fast");
  }
  // Patience is about 180 s. The two seconds on each side are one retry interval, since the limit
  // can fall anywhere within a wait.
  EXPECT_GE(clock.monotonic() - start, std::chrono::seconds(178));
  EXPECT_LE(clock.monotonic() - start, std::chrono::seconds(182));
  EXPECT_FALSE(alice.last(chat).sendWaiting);
  EXPECT_EQ(alice.last(chat).sendState, SendState::failed);
}

TEST_F(SendingTest, APostThatLandedWhoseReplyWasLostLeavesOneSentMessage) {
  AppState& a = *alice.state;
  testserver::ScriptedReply lost;
  lost.method = "POST";
  lost.path = messagesPath();
  // The server carries out the post and then drops the connection, so the message exists although
  // the client sees a failure.
  lost.runThenDrop = true;
  lost.times = 1;
  server.script(lost);
  // What it sealed itself comes back from the server without being opened again.
  int opened = 0;
  // The old opener is copied into the lambda before the assignment replaces it, so the wrapper
  // counts and then calls the original instead of itself.
  a.opener = [&opened, inner = a.opener](api::Message m) {
    ++opened;
    return inner(std::move(m));
  };
  // Its echo may come before the failure (then nothing is marked and nothing thrown) or after it.
  const api::Message pending = a._addPending(chat, "text", "perdu");
  json::object body{{"client_id", *pending.clientId}, {"kind", "text"}, {"text", "perdu"}};
  try {
    // Called directly with a copy made by the test, so the client id is known whichever way the
    // race below goes.
    runUntilDone(a._postMessage(chat, pending, body));
  } catch (const api::ApiException&) {
  }
  const api::Message failed = pending;
  runUntilDone(a.sync());
  // The server's message carries the same client id as the local copy and takes its place.
  // Matching by id alone would leave two entries.
  ASSERT_EQ(a.messages(chat).size(), 1u);
  EXPECT_GT(alice.last(chat).id, 0);
  EXPECT_EQ(alice.last(chat).text, "perdu");
  EXPECT_EQ(alice.last(chat).e2eeState, api::E2EEState::open);
  // The client still has the text it sealed, so it uses that instead of decrypting its own
  // message.
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(a.canRetry(alice.last(chat)));
  EXPECT_FALSE(a.canRetry(failed)) << "its client id left the kept bodies";
  const int posts = requestsTo(server, "POST", messagesPath());
  runUntilDone(a.retry(failed));
  // With no body kept under this client id, the retry ends without a post. A second post here
  // would risk sending the text twice.
  EXPECT_EQ(requestsTo(server, "POST", messagesPath()), posts);
}

TEST_F(SendingTest, RetryPostsOnceAndDiscardRemovesOnlyTheFailedCopy) {
  AppState& a = *alice.state;
  runUntilDone(a.sendText(chat, "confirmé"));
  refuse(messagesPath(), 500, "server_error", 1);
  EXPECT_THROW(runUntilDone(a.sendText(chat, "raté")), api::ApiException);
  // A copy, since later retries change the entry in the list while the test goes on using this
  // one.
  const api::Message failed = alice.last(chat);
  const int posts = requestsTo(server, "POST", messagesPath());
  // The first retry's post is slow and fails again; a second tap while it is on its way posts
  // nothing.
  testserver::ScriptedReply slowFailure;
  slowFailure.method = "POST";
  slowFailure.path = messagesPath();
  slowFailure.status = 500;
  slowFailure.body = R"({"error":"server_error","message":"server_error"})";
  slowFailure.delay = std::chrono::milliseconds(200);
  slowFailure.times = 1;
  server.script(slowFailure);
  auto first = startInBackground(a.retry(failed));
  // Once the post is logged, the first retry is surely under way, with its reply still 200 ms off.
  ASSERT_TRUE(runLoopUntil([&] { return requestsTo(server, "POST", messagesPath()) == posts + 1; }));
  EXPECT_EQ(alice.last(chat).sendState, SendState::pending);
  // Returns at once without posting, because the copy is already pending again.
  runUntilDone(a.retry(failed));
  ASSERT_TRUE(runLoopUntil([&] { return first->done; }));
  EXPECT_EQ(requestsTo(server, "POST", messagesPath()), posts + 1);
  EXPECT_EQ(alice.last(chat).sendState, SendState::failed);
  // The scripted failure has been used up, so this attempt reaches the real handler and is
  // confirmed.
  runUntilDone(a.retry(failed));
  EXPECT_EQ(requestsTo(server, "POST", messagesPath()), posts + 2);
  EXPECT_EQ(alice.last(chat).sendState, SendState::sent);

  refuse(messagesPath(), 500, "server_error", 1);
  EXPECT_THROW(runUntilDone(a.sendText(chat, "à jeter")), api::ApiException);
  const api::Message toDiscard = alice.last(chat);
  // Takes away the kept body by hand, which leaves a failed copy that has nothing to send.
  a._pendingBodies.erase(*toDiscard.clientId);
  runUntilDone(a.retry(toDiscard));
  EXPECT_EQ(alice.last(chat).sendState, SendState::failed) << "nothing to post again";
  a.discardFailed(toDiscard);
  // The two that remain are "confirmé" and "raté", the second of which was sent by its last retry.
  EXPECT_EQ(a.messages(chat).size(), 2u);
  for (const api::Message& m : a.messages(chat)) EXPECT_GT(m.id, 0);
}

TEST_F(SendingTest, SignOutForgetsKeptBodiesAndALateReplyAddsNothing) {
  AppState& a = *alice.state;
  refuse(messagesPath(), 500, "server_error", 1);
  EXPECT_THROW(runUntilDone(a.sendText(chat, "gardé")), api::ApiException);
  EXPECT_FALSE(a._pendingBodies.empty());
  testserver::ScriptedReply slow;
  slow.method = "POST";
  slow.path = messagesPath();
  slow.status = 200;
  slow.delay = std::chrono::milliseconds(100);
  // A complete and valid message, so nothing but the sign-out can be the reason it is not added.
  slow.body = json::serialize(json::object{{"id", 999}, {"conversation_id", chat}, {"sender_id", alice.id()},
                                           {"kind", "text"}, {"text", ""}, {"created_at", "2026-03-01T00:00:00Z"}});
  server.script(slow);
  auto late = startInBackground(a.sendText(chat, "tard"));
  // The first post was the refused one. The second is now waiting for its slow reply, and the
  // sign-out falls into that gap.
  ASSERT_TRUE(runLoopUntil([&] { return requestsTo(server, "POST", messagesPath()) == 2; }));
  runUntilDone(a.logout());
  EXPECT_TRUE(a._pendingBodies.empty());
  EXPECT_TRUE(a._retryActions.empty());
  // The late send must end before the test does, and its reply has to be in before the empty list
  // means anything.
  ASSERT_TRUE(runLoopUntil([&] { return late->done; }));
  EXPECT_TRUE(a.messages(chat).empty());
}

TEST_F(SendingTest, EditsReachBothClientsAndOnlyTheSenderEdits) {
  AppState& a = *alice.state;
  runUntilDone(a.sendText(chat, "avant"));
  const api::Message sent = alice.last(chat);
  runUntilDone(bob.state->sync());
  // A message can be in the list before it is opened, so the wait is for the text and not just for
  // the id.
  ASSERT_TRUE(runLoopUntil([&] { return bob.find(chat, sent.id) && bob.find(chat, sent.id)->text == "avant"; }));

  runUntilDone(a.editMessage(sent, "après"));
  const json::object patch = lastBody("PATCH", "/api/messages/" + std::to_string(sent.id));
  // An edit sends nothing but the sealed content, so the new text does not appear in the clear.
  EXPECT_EQ(patch.size(), 1u);
  EXPECT_EQ(patch.at("e2ee").at("version"), 1);
  EXPECT_EQ(alice.find(chat, sent.id)->text, "après");
  runUntilDone(bob.state->sync());
  ASSERT_TRUE(runLoopUntil([&] { return bob.find(chat, sent.id)->text == "après"; }));

  const int before = static_cast<int>(server.requests().size());
  // The client compares the sender before it asks the server, and the request count below shows
  // that it stopped there.
  EXPECT_THROW(runUntilDone(bob.state->editMessage(*bob.find(chat, sent.id), "volé")), std::exception);
  EXPECT_EQ(static_cast<int>(server.requests().size()), before) << "refused before any request";
  // Goes around that client check with a plain API call, to show the server refuses as well. The
  // lambda takes its values as parameters because captures would not outlive the lambda object,
  // while parameters are kept in the coroutine's frame.
  const json::value forged = runUntilDone(
      [](api::ApiClient* client, std::string path) -> engine::Task<json::value> {
        try {
          co_await client->patch(path, json::object{{"e2ee", json::object{{"epoch", 1}, {"ciphertext", "AA=="}}}});
        } catch (const api::ApiException& e) {
          co_return json::value(e.status);
        }
        // 0 stands for a patch that was accepted, so the check for 403 fails in that case.
        co_return json::value(0);
      }(&bob.api, "/api/messages/" + std::to_string(sent.id)));
  EXPECT_EQ(forged, 403);

  testserver::ScriptedReply refused;
  refused.method = "PATCH";
  refused.path = "/api/messages/" + std::to_string(sent.id);
  refused.status = 409;
  refused.body = R"({"error":"version_conflict","message":"x"})";
  server.script(refused);
  EXPECT_THROW(runUntilDone(a.editMessage(*alice.find(chat, sent.id), "encore")), api::ApiException);
  // The new text is shown after the server takes it, so a version conflict leaves the last
  // accepted text in place.
  EXPECT_EQ(alice.find(chat, sent.id)->text, "après");
}

TEST_F(SendingTest, ReactionsReachTheSenderAndDeletionReachesTheReceiver) {
  AppState& a = *alice.state;
  AppState& b = *bob.state;
  runUntilDone(a.sendText(chat, "réagis"));
  const std::int64_t id = alice.last(chat).id;
  runUntilDone(b.sync());
  ASSERT_TRUE(runLoopUntil([&] { return bob.find(chat, id) && bob.find(chat, id)->text == "réagis"; }));
  runUntilDone(b.toggleReaction(*bob.find(chat, id), "\U0001F525"));
  // The reaction reaches Alice as an event over her socket, without a sync of her own.
  ASSERT_TRUE(runLoopUntil([&] { return alice.find(chat, id) && !alice.find(chat, id)->reactions.empty(); }));
  EXPECT_EQ(alice.find(chat, id)->reactions[0].userIds, std::vector<std::int64_t>{bob.id()});
  EXPECT_EQ(alice.find(chat, id)->text, "réagis") << "the opened content stays";
  ASSERT_EQ(alice.desktop.reactions.size(), 1u) << "the reaction event itself reaches the sender";
  EXPECT_EQ(alice.desktop.reactions[0].conversationId, chat);
  EXPECT_TRUE(bob.desktop.reactions.empty()) << "not pushed back to the one who reacted";

  // Read after the reaction was added and counted, so it can be compared once the reaction is
  // taken away.
  const auto usage = b.prefs.getString(AppState::kReactionUsageKey);
  runUntilDone(b.toggleReaction(*bob.find(chat, id), "\U0001F525"));
  EXPECT_EQ(b.prefs.getString(AppState::kReactionUsageKey), usage) << "removing counts nothing";
  EXPECT_EQ(server.requests().back().method, "DELETE");
  // The emoji goes in the query as its four UTF-8 bytes, F0 9F 94 A5, each percent-encoded.
  EXPECT_EQ(server.requests().back().query, "emoji=%F0%9F%94%A5");

  runUntilDone(a.deleteMessage(*alice.find(chat, id)));
  // The deleted message keeps its place in Bob's list and is marked with deletedAt.
  ASSERT_TRUE(runLoopUntil([&] { return bob.find(chat, id) && bob.find(chat, id)->deletedAt.has_value(); }));

  // In a group only the sender, an owner or an admin deletes for everyone.
  const std::int64_t group = server.state().conversations.add({alice.id(), bob.id()}, "group").id;
  runUntilDone(a.sendText(group, "à garder"));
  const std::int64_t kept = alice.last(group).id;
  runUntilDone(b.sync());
  ASSERT_TRUE(runLoopUntil([&] { return bob.find(group, kept) && bob.find(group, kept)->text == "à garder"; }));
  try {
    runUntilDone(b.deleteMessage(*bob.find(group, kept)));
    ADD_FAILURE() << "deleted by a plain member";
  } catch (const api::ApiException& e) {
    EXPECT_EQ(e.status, 403);
  }
  // The local message is left unmarked after the refusal, so Bob's list and the server agree.
  EXPECT_FALSE(bob.find(group, kept)->deletedAt);
  EXPECT_FALSE(server.state().messages.find(kept)->deletedAt);
}

TEST_F(SendingTest, AReactionRefusedThroughoutFailsAfterThirtySeconds) {
  AppState& a = *alice.state;
  runUntilDone(a.sendText(chat, "vite"));
  const api::Message sent = alice.last(chat);
  const std::string path = "/api/messages/" + std::to_string(sent.id) + "/reactions";
  refuseRequests(server, "POST", path, 429, "too_fast", std::nullopt, "2");
  // The clock moves only while the pace waits out a refusal.
  const auto start = clock.monotonic();
  auto reaction = startInBackground(a.toggleReaction(sent, "\U0001F44D"));
  // 100 steps of half a second are 50 s, enough to go past the thirty expected and still end if
  // the call does not.
  for (int i = 0; i < 100 && !reaction->done; ++i) {
    ASSERT_TRUE(runLoopUntil([&] { return reaction->done || a.reactionPace.sleeping(); }));
    if (!reaction->done) clock.advance(std::chrono::milliseconds(500));
  }
  ASSERT_TRUE(reaction->done);
  ASSERT_TRUE(reaction->failure);
  const auto waited = clock.monotonic() - start;
  // Thirty seconds, with one retry interval of two seconds allowed on each side.
  EXPECT_GE(waited, std::chrono::seconds(28));
  EXPECT_LE(waited, std::chrono::seconds(32));
  // A reaction that was refused to the end must not stay visible on the message.
  EXPECT_TRUE(alice.find(chat, sent.id)->reactions.empty());
}

TEST_F(SendingTest, TheQuickReactionRowFollowsUsageChoiceAndSeason) {
  AppState& a = *alice.state;
  const auto row = [](std::initializer_list<const char*> list) { return std::vector<std::string>(list.begin(), list.end()); };
  // Local noon of a day of 2026, on the wall clock only.
  const auto setDay = [&](int month, int day) {
    GDateTime* noon = g_date_time_new_local(2026, month, day, 12, 0, 0);
    // The jump is the distance from the clock's present time to that noon, so it works in both
    // directions. Monotonic time stays put and no timer fires.
    clock.jumpWall(std::chrono::duration_cast<engine::Duration>(
        engine::WallTime(std::chrono::seconds(g_date_time_to_unix(noon))) - clock.now()));
    // GLib hands over its own reference to the new time, which has to be released here.
    g_date_time_unref(noon);
  };
  setDay(7, 14);
  EXPECT_EQ(a.frequentReactions(), AppState::defaultReactions());
  // Fire is counted three times and the thumb once, so they lead in that order. The defaults fill
  // the row up to six, leaving out the two already there.
  for (const char* e : {"\U0001F525", "\U0001F525", "\U0001F525", "\U0001F44D"}) runUntilDone(a._countReaction(e));
  EXPECT_EQ(a.frequentReactions(), row({"\U0001F525", "\U0001F44D", "\u2764\uFE0F", "\U0001F602", "\U0001F62E",
                                         "\U0001F622"}));

  json::object many;
  // Makes 31 entries from e0 with 31 uses down to e30 with 1, one more than is kept.
  for (int i = 0; i < 31; ++i) many.emplace("e" + std::to_string(i), 31 - i);
  runUntilDone(a.prefs.setString(AppState::kReactionUsageKey, json::serialize(many)));
  // Raises e0 to 32 and cuts the list to 30, so the least used entry, e30, goes.
  runUntilDone(a._countReaction("e0"));
  const json::object cut = json::parse(*a.prefs.getString(AppState::kReactionUsageKey)).as_object();
  EXPECT_EQ(cut.size(), 30u);
  EXPECT_FALSE(cut.contains("e30"));
  EXPECT_EQ(cut.at("e0"), 32);

  // Usage is cleared so the December row starts from the defaults alone.
  runUntilDone(a.prefs.remove(AppState::kReactionUsageKey));
  setDay(12, 25);
  // Two of the usual emojis stay in front and the four seasonal ones take the remaining places of
  // the row.
  EXPECT_EQ(a.frequentReactions(), row({"\U0001F44D", "\u2764\uFE0F", "\U0001F384", "\U0001F385", "\u2744\uFE0F",
                                         "\U0001F381"}));
  runUntilDone(a.setSeasonalDecor(false));
  EXPECT_EQ(a.frequentReactions(), AppState::defaultReactions());
  const auto chosen = row({"a", "b", "c", "d", "e", "f"});
  // A row the user chose comes before both usage and season, whichever way the decoration is set.
  runUntilDone(a.prefs.setStringList("quick_reactions", chosen));
  EXPECT_EQ(a.frequentReactions(), chosen);
  runUntilDone(a.setSeasonalDecor(true));
  EXPECT_EQ(a.frequentReactions(), chosen);
  // The tree and the gift are already in the row. They are taken out and come back among the four
  // seasonal ones, so neither appears twice.
  EXPECT_EQ(withSeasonalReactions(row({"\U0001F384", "\U0001F44D", "\U0001F381", "\U0001F602"})),
            row({"\U0001F44D", "\U0001F602", "\U0001F384", "\U0001F385", "\u2744\uFE0F", "\U0001F381"}));
}

TEST_F(SendingTest, StarsHidingAndFlagsAreReplacedFromTheServersReplies) {
  AppState& a = *alice.state;
  runUntilDone(a.sendText(chat, "étoile"));
  runUntilDone(bob.state->sendText(chat, "cachée"));
  const std::int64_t starred = a.messages(chat)[0].id;
  const std::int64_t hidden = bob.last(chat).id;
  // Waits for the opened text, since hiding and reacting below work on a message that has fully
  // arrived.
  ASSERT_TRUE(runLoopUntil([&] {
    const api::Message* m = alice.find(chat, hidden);
    return m && m->text == "cachée";
  }));
  const std::size_t shown = alice.desktop.shown.size();
  runUntilDone(a.setStarred(starred, true));
  EXPECT_EQ(a.starredIds, std::set<std::int64_t>{starred});
  EXPECT_EQ(a.starredMessages().size(), 1u);
  a.lockedIds = {chat};
  EXPECT_TRUE(a.starredMessages().empty()) << "locked chats are skipped";
  // Asking for one chat by its id still shows its starred messages even though it is locked.
  EXPECT_EQ(a.starredMessages(chat).size(), 1u);
  a.lockedIds.clear();
  // The hide alone removes it (no "hidden" event reaches this client here). What the server pushes
  // to alice from now on is noted.
  a.stopRealtime();
  std::vector<std::string> toAlice;
  // The old handler is kept by value, so the replacement can pass events on to it and the test can
  // put it back.
  const auto push = server.state().push;
  server.state().push = [&, push](std::int64_t account, const std::string& type, const json::value& data) {
    if (account == alice.id()) toAlice.push_back(type);
    push(account, type, data);
  };
  runUntilDone(a.hideMessage(*alice.find(chat, hidden)));
  EXPECT_EQ(alice.find(chat, hidden), nullptr);
  // Bob reacts to it: the server keeps the change from alice, and the change reaching her anyway
  // (from a server that does not) neither brings it back nor notifies.
  ASSERT_TRUE(runLoopUntil([&] { return bob.find(chat, hidden) != nullptr; }));
  runUntilDone(bob.state->toggleReaction(*bob.find(chat, hidden), "\U0001F44D"));
  // One event for the hide and none for Bob's reaction, so the server leaves out those who have
  // hidden the message.
  EXPECT_EQ(toAlice, std::vector<std::string>{"hidden"});
  const api::Message reacted = *bob.find(chat, hidden);
  ASSERT_FALSE(reacted.reactions.empty());
  // Built from Bob's copy, which is open. The text and the opened state are taken out because a
  // client gets the sealed form from the server.
  json::object event = reacted.toJson();
  event["text"] = "";
  event.erase("e2ee_state");  // closed, as the server sends it
  a._onEvent("message", event);
  // The event may be handled in later turns of the loop, so these must run before the checks can
  // show that nothing came back.
  zunt::testing::drainLoop();
  EXPECT_EQ(alice.find(chat, hidden), nullptr);
  EXPECT_EQ(alice.desktop.shown.size(), shown);
  // Put back before the test ends, because the replacement refers to toAlice, a local that the
  // server outlives.
  server.state().push = push;

  // -1 mutes without an end, which shows as a time more than a year ahead, and 0 removes the
  // entry.
  runUntilDone(a.setMute(chat, -1));
  ASSERT_TRUE(a.mutes.contains(chat));
  EXPECT_GT(a.mutes.at(chat), api::timeNow() + std::chrono::hours(24 * 365));
  runUntilDone(a.setMute(chat, 0));
  EXPECT_FALSE(a.mutes.contains(chat));
  runUntilDone(a.setArchived(chat, true));
  EXPECT_EQ(a.archivedIds, std::set<std::int64_t>{chat});
  runUntilDone(a.setFavorite(chat, true));
  EXPECT_EQ(a.favoriteIds, std::set<std::int64_t>{chat});

  const std::int64_t group = server.state().conversations.add({alice.id(), bob.id()}, "group").id;
  // Bob is a plain member of the group, and the unchanged server value shows that the refusal came
  // before any change.
  EXPECT_THROW(runUntilDone(bob.state->setEphemeral(group, 60)), api::ApiException);
  EXPECT_EQ(server.state().conversations.find(group)->ephemeralSeconds, 0);

  refuse(messagesPath(), 500, "server_error", 1);
  EXPECT_THROW(runUntilDone(a.sendText(chat, "en attente")), api::ApiException);
  // Marked as kept beforehand, so the clear without the second argument can be seen to take the
  // mark away.
  a.keptIds = {chat};
  runUntilDone(a.clearConversation(chat));
  EXPECT_FALSE(a.keptIds.contains(chat));
  ASSERT_EQ(a.messages(chat).size(), 1u) << "the failed copy stays";
  // A negative id: the text was not confirmed by the server, so clearing the conversation must not
  // lose it.
  EXPECT_LT(a.messages(chat)[0].id, 0);

  const std::int64_t empty = server.state().conversations.add({alice.id(), bob.id()}, "group").id;
  // The group was made on the server alone, so it is fetched first for Alice's store to hold it.
  runUntilDone(a._reloadToSend(empty));
  runUntilDone(a.clearConversation(empty, true));
  EXPECT_TRUE(a.keptIds.contains(empty));
  // With no message to point at, the read mark becomes 0.
  EXPECT_EQ(a.conversations.at(empty).member(alice.id())->lastReadMessageId, 0);
}

TEST_F(SendingTest, WhoMayWriteAndPlayedVoiceMessages) {
  AppState& a = *alice.state;
  // An id of 0 for the other member leaves that member out, and left gives the member a leaving
  // date.
  const auto conversation = [&](std::string kind, std::int64_t other, bool left = false) {
    json::array members{json::object{{"user_id", alice.id()}, {"joined_at", "2026-03-01T00:00:00Z"}}};
    if (other) {
      json::object m{{"user_id", other}, {"joined_at", "2026-03-01T00:00:00Z"}};
      if (left) m["left_at"] = "2026-03-02T00:00:00Z";
      members.push_back(m);
    }
    return api::Conversation::fromJson(json::object{{"id", 500}, {"kind", kind}, {"created_at", "2026-03-01T00:00:00Z"},
                                                    {"members", members}});
  };
  // Sets the lists by hand, so 11 is blocked, 12 has blocked Alice and 14 is the one contact. 13
  // and 15 are strangers, and 13 can still be written to because that member has left.
  a.contacts.clear();
  a.blockedIds = {11};
  a.blockedByIds = {12};
  a.contacts.emplace(14, api::UserInfo::fromJson(json::object{{"id", 14}, {"username", "c"}, {"display_name", "C"}}));
  struct Case {
    const char* name;
    api::Conversation conversation;
    bool canWrite;
  };
  const Case cases[] = {
      {"system", conversation("system", 0), false},       {"group", conversation("group", 99), true},
      {"no other member", conversation("direct", 0), true}, {"I blocked", conversation("direct", 11), false},
      {"blocked me", conversation("direct", 12), false},  {"other left", conversation("direct", 13, true), true},
      {"contact", conversation("direct", 14), true},      {"not a contact", conversation("direct", 15), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(a.canWriteIn(c.conversation), c.canWrite);
  }

  // One id more than the 3000 that are kept, so the first one played, 1, is dropped.
  for (std::int64_t id = 1; id <= 3001; ++id) a.markVoicePlayed(id);
  EXPECT_EQ(a.playedVoiceIds.size(), 3000u);
  EXPECT_FALSE(a.playedVoiceIds.contains(1));
  EXPECT_TRUE(a.playedVoiceIds.contains(3001));
  // A negative id belongs to a copy that was not sent. It will be replaced by a server id, so
  // remembering it would be of no use.
  a.markVoicePlayed(-5);
  EXPECT_FALSE(a.playedVoiceIds.contains(-5));
}

TEST_F(SendingTest, ATextForwardIsOnePostMarkedForwarded) {
  AppState& a = *alice.state;
  runUntilDone(a.sendText(chat, "à transférer"));
  const std::int64_t group = server.state().conversations.add({alice.id(), bob.id()}, "group").id;
  // A text has no files to copy, so the forward is a single post with an empty attachment list.
  runUntilDone(a.forward(alice.last(chat), group));
  const json::object body = lastBody("POST", "/api/conversations/" + std::to_string(group) + "/messages");
  EXPECT_EQ(body.at("forwarded"), true);
  EXPECT_EQ(body.at("attachments"), json::array{});
  EXPECT_EQ(alice.last(group).text, "à transférer");
  EXPECT_EQ(alice.last(group).sendState, SendState::sent);

  // A changed copy of the message, with a file whose key the client does not hold. The stored
  // original is left as it was.
  api::Message withFile = alice.last(chat);
  api::AttachmentRef file;
  file.id = 4242;
  withFile.attachments = {file};
  // Without the key the receiver could not open the file, so the forward fails. The pending copy
  // in the group stays and carries the error read below.
  EXPECT_THROW(runUntilDone(a.forward(withFile, group)), std::exception);
  try {
    std::rethrow_exception(alice.last(group).sendError);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "clé du fichier 4242 inconnue");
  }
}

}  // namespace
}  // namespace zunt::state::testing
