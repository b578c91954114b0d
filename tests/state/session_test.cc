/*
 * Drives an AppState through start-up, sign-in, sign-out and sign-up queries against a test
 * server, then checks what is left in memory, in the secure store, in the preferences and on disk.
 * Stored tokens, records and scripted replies have to be in place before the task that reads them
 * runs. Tasks are either run to their end in one go or started by hand, so that something else can
 * happen while they are under way. Delayed work such as saves and retries is reached by advancing
 * the fixture's clock, followed by settling the loop.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/models/app_language.h"
#include "e2ee/e2ee_service.h"
#include "state/snapshot_journal.h"
#include "tests/state/state_fixture.h"

namespace zunt::state::testing {
namespace {

namespace json = boost::json;

// The snapshot's "meta" as the files hold it (the journal folded into the base); none without a base.
std::optional<json::object> storedMeta(AppState& s) {
  const storage::LogRead base = runUntilDone(s.localDb()->readLog("conv/base", ""));
  if (base.frames.empty()) return std::nullopt;
  // The base's first frame carries the generation under which the journal is read, so the base has
  // to be read first.
  const journal::Head head = journal::parseHead(base.frames.front());
  const storage::LogRead log = runUntilDone(s.localDb()->readLog("conv/journal", std::to_string(head.generation)));
  journal::Image image = journal::imageFromFrames(base.frames, log.frames, api::Time{});
  // An image with an empty meta counts as no snapshot, just like a missing base, so callers need
  // only test has_value().
  if (image.meta.empty()) return std::nullopt;
  // A member of a local is not moved implicitly on return; without the move the whole object would
  // be copied.
  return std::move(image.meta);
}

TEST_F(StateTest, WithoutATokenStartUpAsksOnlyForTheFooterAndTheUpdate) {
  AppState& s = make();
  runUntilDone(s.init());
  settle();
  EXPECT_TRUE(s.ready);
  EXPECT_FALSE(s.me);
  EXPECT_FALSE(s.offline);
  EXPECT_EQ(s.localDb(), nullptr);
  std::vector<std::string> paths;
  for (const auto& request : server.requests()) paths.push_back(request.method + " " + request.path);
  // Sorted because the test does not fix the order in which the two requests reach the server.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"GET /api/about", "GET /api/app/linux"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(StateTest, ASignedInStartRestoresSyncsAndConnects) {
  auto session = signedIn();
  AppState& s = make();
  int notifications = 0;
  s.addObserver([&] { ++notifications; });
  runUntilDone(s.init());
  ASSERT_TRUE(s.me);
  EXPECT_EQ(s.me->id, session.account->id);
  EXPECT_TRUE(s.ready);
  EXPECT_TRUE(s.e2eeLoaded);
  EXPECT_EQ(s.e2ee().userId, session.account->id);
  EXPECT_NE(s.localDb(), nullptr);
  EXPECT_EQ(requestsTo(server, "GET", "/api/sync"), 1);
  // init() may return before the connection is up and the client details are sent, so both are
  // awaited rather than expected at once.
  ASSERT_TRUE(runLoopUntil([&] { return s.connected; }));
  ASSERT_TRUE(runLoopUntil([&] { return requestsTo(server, "PUT", "/api/me/client") == 1; }));
  settle();
  EXPECT_EQ(session.account->client,
            (json::object{{"version", "2.3.2"}, {"build", 87}, {"model", ""}, {"os", "Debian GNU/Linux 12 (bookworm)"}}));
  EXPECT_GT(notifications, 0);
}

TEST_F(StateTest, AnUnauthorizedStartWipesTheStoreAndClearsTheToken) {
  runUntilDone(secure.write("token", "revoked"));
  {
    // The handle goes out of scope at the closing brace, before the AppState is made on the same
    // files.
    auto db = openStore();
    runUntilDone(db->writeJson("conv/1", json::object{{"id", 1}}));
  }
  runUntilDone(prefs.setInt("onboarding_user", 1));
  AppState& s = make();
  runUntilDone(s.init());
  settle();
  EXPECT_TRUE(s.ready);
  EXPECT_FALSE(s.me);
  EXPECT_FALSE(s.offline);
  EXPECT_FALSE(s.api.token);
  EXPECT_FALSE(secure.entries().contains("token"));
  // Unlike a start without a token, this one leaves a store open; the record must be absent from
  // it.
  EXPECT_EQ(runUntilDone(s.localDb()->readJson("conv/1")).state, storage::JsonRead::State::absent);
}

TEST_F(StateTest, TwoQuickUnauthorizedAnswersEndTheSessionOnce) {
  auto session = signedIn();
  AppState& s = make();
  runUntilDone(s.init());
  settle();
  // Revoked only after the start has settled, so that the refreshes below are the first calls to
  // be refused.
  server.state().revokeToken(session.token);
  auto first = s.refreshMe();
  auto second = s.refreshMe();
  // Both tasks are started before the loop runs again, so the second is under way before the first
  // refusal has been dealt with. The single push unregistration below shows that just one of them
  // ended the session.
  first.start();
  second.start();
  runLoopUntil([&] { return first.done() && second.done(); });
  settle();
  EXPECT_FALSE(s.me);
  EXPECT_FALSE(s.signingOut);
  EXPECT_EQ(platform.pushUnregisters, 1);
}

TEST_F(StateTest, ASendWaitingAtSignOutFailsAsUnauthorized) {
  signedIn();
  AppState& s = make();
  runUntilDone(s.init());
  settle();
  testserver::ScriptedReply tooFast;
  tooFast.path = "/api/conversations/1/messages";
  tooFast.status = 429;
  tooFast.body = R"({"error":"too_fast","message":"slow down"})";
  tooFast.headers = {{"Retry-After", "5"}};
  server.script(tooFast);
  std::function<engine::Task<json::value>()> send = [&] { return s.api.post("/api/conversations/1/messages"); };
  auto waiting = s.messagePace.run<json::value>(send);
  waiting.start();
  // Signing out before the send is queued would test a different path, so the test stops here if
  // it never waits.
  ASSERT_TRUE(runLoopUntil([&] { return s.messagePace.queued() == 1; }));
  runUntilDone(s.logout());
  runLoopUntil([&] { return waiting.done(); });
  try {
    // result() rethrows what the task failed with; the next line is reached only if the send
    // succeeded.
    waiting.result();
    ADD_FAILURE() << "the waiting send went out";
  } catch (const api::ApiException& e) {
    EXPECT_EQ(e.status, 401);
    EXPECT_EQ(e.error, "unauthorized");
  }
  EXPECT_TRUE(runLoopUntil([&] { return requestsTo(server, "POST", "/api/auth/logout") == 1; }));
  // The queue's wait for the server's Retry-After ends without sending.
  clock.advance(std::chrono::seconds(5));
  settle();
  // The one request is the first attempt, answered with 429. A retry after the five seconds would
  // make it two.
  EXPECT_EQ(requestsTo(server, "POST", "/api/conversations/1/messages"), 1);
  EXPECT_FALSE(secure.entries().contains("token"));
  EXPECT_TRUE(server.state().tokens.empty()) << "the server ended the session";
}

TEST_F(StateTest, SignOutKeepsTheDeviceChoicesAndDropsTheAccountOnes) {
  signedIn();
  runUntilDone(prefs.setString("wallpaper", "photo"));
  runUntilDone(prefs.setBool("gallery_save", true));
  runUntilDone(prefs.setBool("app_lock", true));
  runUntilDone(prefs.setBool("notify_groups", false));
  for (const char* key :
       {"onboarding_user", "onboarding_done", "onboarding_invited", "onboarding_passkey", "onboarding_terms"}) {
    runUntilDone(prefs.setInt(key, 1));
  }
  AppState& s = make();
  runUntilDone(s.init());
  settle();
  runUntilDone(s.logout());
  settle();
  EXPECT_EQ(prefs.getString("wallpaper"), "");
  EXPECT_FALSE(s.device().saveToGallery());
  for (const char* key :
       {"onboarding_user", "onboarding_done", "onboarding_invited", "onboarding_passkey", "onboarding_terms"}) {
    EXPECT_FALSE(prefs.contains(key)) << key;
  }
  EXPECT_EQ(prefs.getBool("web_push"), false);
  // The app_lock preference survives sign-out, while the running state is no longer locked.
  EXPECT_EQ(prefs.getBool("app_lock"), true);
  EXPECT_EQ(prefs.getBool("notify_groups"), false);
  EXPECT_FALSE(s.appLocked);
}

TEST_F(StateTest, NothingIsWrittenAfterTheWipeEvenWhenEventsArriveDuringSignOut) {
  auto session = signedIn();
  AppState& s = make();
  runUntilDone(s.init());
  ASSERT_TRUE(runLoopUntil([&] { return s.connected; }));
  settle();
  // The start's saves are on disk: from here on a save armed or a record marked dirty is one the
  // sign-out let through.
  clock.advance(std::chrono::seconds(5));
  settle();
  ASSERT_FALSE(s._saveTimer.active());
  int saves = 0;
  // Adds one for each notification that finds a save timer running, the meta dirty or a record
  // dirty. It sees only the moments when observers are called; the directory check at the end
  // covers the files themselves.
  s.addObserver([&] { saves += s._saveTimer.active() || s._metaDirty || !s._dirty.empty(); });
  auto out = s.logout();
  // Started without waiting, so that the events below are pushed while the sign-out is still under
  // way.
  out.start();
  // Events of the old session while it ends: keys, an encryption change, a ready.
  server.realtime().push(session.account->id, "e2ee");
  server.realtime().push(session.account->id, "keys", json::array{json::object{{"conversation_id", 1}}});
  runLoopUntil([&] { return out.done(); });
  settle();
  // Gives a save armed during the sign-out the time to fire before the directory is examined.
  clock.advance(std::chrono::seconds(5));
  settle();
  EXPECT_EQ(saves, 0);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "_key") << "written after the wipe: " << entry.path();
  }
}

TEST_F(StateTest, SigningInAgainAsTheSameAccountWritesItsSnapshotAgain) {
  auto session = signedIn();
  AppState& s = make();
  runUntilDone(s.init());
  ASSERT_TRUE(runLoopUntil([&] { return s.connected; }));
  settle();
  clock.advance(std::chrono::seconds(5));
  settle();
  ASSERT_TRUE(storedMeta(s).has_value());
  runUntilDone(s.logout());
  settle();
  // Makes sure the wipe took effect; otherwise the snapshot found at the end could be the one from
  // before the sign-out.
  ASSERT_FALSE(storedMeta(s).has_value());

  // The same account, the same conversations, the same cursor: the same snapshot as before the
  // wipe, which must be written all the same.
  runUntilDone(s.login(session.account->email, session.password));
  ASSERT_TRUE(runLoopUntil([&] { return s.connected; }));
  settle();
  clock.advance(std::chrono::seconds(5));
  settle();
  const std::optional<json::object> meta = storedMeta(s);
  ASSERT_TRUE(meta.has_value()) << "the next start would show nothing";
  EXPECT_EQ(meta->at("me").at("id"), json::value(session.account->id));
}

TEST_F(StateTest, PlayedVoiceMessagesStayWithTheirAccount) {
  auto alice = signedIn("alice");
  auto bruno = server.createAccount("bruno");
  AppState& s = make();
  runUntilDone(s.init());
  settle();
  s.markVoicePlayed(5);
  runUntilDone(s.logout());
  settle();
  EXPECT_TRUE(s.playedVoiceIds.empty());
  EXPECT_TRUE(s._playedOrder.empty());

  // Bruno's copy on this device remembers a message he played; his start loads it.
  runUntilDone(secure.write("token", bruno.token));
  {
    auto db = openStore();
    json::object meta{{"v", 1}, {"me", bruno.account->toJson()}, {"played_voice_ids", json::array{9}}};
    runUntilDone(db->writeJson("meta", meta));
  }
  // The same AppState starts again, so anything of alice's left in memory would mix with what is
  // loaded for bruno.
  runUntilDone(s.init());
  settle();
  ASSERT_TRUE(s.me);
  ASSERT_EQ(s.me->id, bruno.account->id);
  // Only the stored 9 is present. Had alice's 5 survived, the set would be {5, 9}.
  ASSERT_EQ(s.playedVoiceIds, (std::set<std::int64_t>{9}));
  s.markVoicePlayed(7);
  EXPECT_EQ(s.playedVoiceIds, (std::set<std::int64_t>{7, 9})) << "none of alice's, all of bruno's";
}

TEST_F(StateTest, WithoutLocalCopyOrNetworkStartUpEndsOffline) {
  auto session = signedIn();
  testserver::ScriptedReply down;
  down.path = "/api/me";
  down.drop = true;
  server.script(down);
  AppState& s = make();
  runUntilDone(s.init());
  EXPECT_TRUE(s.offline);
  EXPECT_TRUE(s.ready);
  EXPECT_FALSE(s.me);
  server.clearScripts();
  // This start signs in with the token already stored, so the dropped connection must not have
  // cleared it, unlike an unauthorized answer.
  runUntilDone(s.init());
  EXPECT_FALSE(s.offline);
  ASSERT_TRUE(s.me);
  EXPECT_EQ(s.me->id, session.account->id);
}

TEST_F(StateTest, SignupInformation) {
  AppState& s = make();
  struct Case {
    const char* name;
    json::object info;
    bool open;
    bool invitesOpen;
    std::int64_t terms;
  };
  // A missing "invites" counts as open and a missing "terms" as 0, while a fractional version
  // loses its fraction: 3.7 gives 3.
  const Case cases[] = {
      {"no invites member", {{"open", true}, {"terms", 3.7}}, true, true, 3},
      {"invites false", {{"open", false}, {"invites", false}, {"call_relay", true}}, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset to the opposite of the expected value, so the check passes only if signupOpen() sets
    // it.
    s.invitesOpen = !c.invitesOpen;
    server.state().signupInfo = c.info;
    EXPECT_EQ(runUntilDone(s.signupOpen()), c.open);
    EXPECT_EQ(s.invitesOpen, c.invitesOpen);
    EXPECT_EQ(s.signupTermsVersion, c.terms);
  }
  EXPECT_TRUE(s.callRelayForced);

  s.passkeysOffered = true;
  testserver::ScriptedReply failing;
  failing.path = "/api/auth/signup";
  failing.status = 500;
  failing.body = R"({"error":"server"})";
  server.script(failing);
  // A 500 reads as closed sign-up and does not throw. The relay flag, true since the second case,
  // and the passkey flag set above keep their values.
  EXPECT_FALSE(runUntilDone(s.signupOpen()));
  EXPECT_FALSE(s.invitesOpen);
  EXPECT_TRUE(s.callRelayForced);
  EXPECT_TRUE(s.passkeysOffered);
  EXPECT_EQ(s.signupTermsVersion, 0);
}

}  // namespace
}  // namespace zunt::state::testing
