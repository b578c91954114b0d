/*
 * Drives a whole AppState through init() against the loopback server, with stored preferences,
 * system locales and a fake clock set by each test. Settings are checked where they end up: in the
 * state, in the preferences or local store, and in the requests sent to the server. Time moves
 * only when a test advances the clock, which lets the delay before sending notification
 * preferences and the app lock be checked to the millisecond. Window events go through
 * lifecycle(), which notes when the user leaves and decides on return whether to lock.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/models/app_language.h"
#include "l10n/languages.h"
#include "tests/state/state_fixture.h"

namespace zunt::state::testing {
namespace {

namespace json = boost::json;

// Empty when spokenLang() finds no language for these locales, which lets it be compared directly
// with a preference that may be unset.
std::optional<std::string> systemLanguageOf(const std::vector<std::string>& locales) {
  return l10n::spokenLang(locales);
}

// A save dialog's run: the window hides meanwhile.
engine::Task<void> hideWindow(AppState* state) {
  // Called inside activity.run() by the app lock test, so the hide happens while an external
  // activity is under way.
  state->lifecycle().windowEvent(WindowEvent::hidden);
  co_return;
}

// Bodies come in the order the requests arrived, so back() is the latest. Each must be valid JSON,
// because parse() throws on anything else.
std::vector<json::value> bodiesOf(const testserver::TestServer& server, const std::string& method,
                                  const std::string& path) {
  std::vector<json::value> bodies;
  for (const auto& r : server.requests()) {
    if (r.method == method && r.path == path) bodies.push_back(json::parse(r.body));
  }
  return bodies;
}

// The stored language wins unless the system language has changed since it was last noted. With
// "en" noted and a system now German, stored "fr" gives way to "de", which is saved and sent to
// the account. With nothing noted, "fr" stays and nothing is sent.
TEST_F(StateTest, Language) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::optional<std::string> seen;      // "system_lang" before
    std::vector<std::string> systemBefore;  // at construction
    std::vector<std::string> systemNow;     // at init
    bool signedIn;
    std::string locale;
    std::optional<std::string> storedAfter;
    std::optional<std::string> patched;
  };
  const Case cases[] = {
      {"German system, nothing stored", {}, {}, {"de_DE.UTF-8"}, {"de_DE.UTF-8"}, false, "de", {}, {}},
      {"stored fr, system from en to de", "fr", "en", {"en_GB.UTF-8"}, {"de_AT.UTF-8", "de"}, true, "de", "de", "de"},
      {"stored fr, first run on a German system", "fr", {}, {"de_DE.UTF-8"}, {"de_DE.UTF-8"}, false, "fr", "fr", {}},
      {"a system speaking none of the four", {}, {}, {"pt_BR.UTF-8", "C"}, {"pt_BR.UTF-8", "C"}, false, "en", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The state was built on prefs and secure, so it goes before they are replaced.
    state.reset();
    prefs = {};
    secure = {};
    server.clearRequests();
    if (c.stored) runUntilDone(prefs.setString("locale", *c.stored));
    if (c.seen) runUntilDone(prefs.setString("system_lang", *c.seen));
    if (c.signedIn) signedIn();
    systemLocales = c.systemBefore;
    AppState& s = make();
    // Changed between construction and init(), so a state that kept only the locales it was built
    // with would miss the switch to German.
    systemLocales = c.systemNow;
    runUntilDone(s.init());
    settle();
    EXPECT_EQ(s.locale, c.locale);
    EXPECT_EQ(api::appLanguage(), c.locale);
    EXPECT_EQ(prefs.getString("locale"), c.storedAfter);
    // The case ending in "en" is the one whose system speaks none of the four, and what is noted
    // there is left unchecked.
    if (c.locale != "en") EXPECT_EQ(prefs.getString("system_lang"), systemLanguageOf(c.systemNow));
    const auto patches = bodiesOf(server, "PATCH", "/api/me");
    if (c.patched) {
      ASSERT_FALSE(patches.empty());
      EXPECT_EQ(patches.back(), (json::object{{"locale", *c.patched}}));
    } else {
      EXPECT_TRUE(patches.empty());
    }
  }
}

TEST_F(StateTest, NotificationPreferencesAreSentOnceAfterAQuietSpellAndAgainAfterAFailure) {
  auto session = signedIn();
  AppState& s = make();
  runUntilDone(s.init());
  settle();
  // Drops the requests made while starting, so the counts below begin at zero.
  server.clearRequests();
  runUntilDone(s.device().setQuietHours(true));
  runUntilDone(s.device().setNotifyReactions(false));
  s.notifyChanged();
  clock.advance(std::chrono::milliseconds(300));
  // The second change restarts the wait: 599 ms later, 899 ms after the first, nothing has been
  // sent, and one more millisecond completes the 600 ms of quiet.
  s.notifyChanged();
  clock.advance(std::chrono::milliseconds(599));
  settle();
  EXPECT_EQ(requestsTo(server, "PUT", "/api/me/notify"), 0);
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(runLoopUntil([&] { return requestsTo(server, "PUT", "/api/me/notify") == 1; }));
  settle();
  // Quiet hours were switched on above but are no part of this body; only the reactions change
  // shows.
  EXPECT_EQ(bodiesOf(server, "PUT", "/api/me/notify").front(),
            (json::object{{"direct", true}, {"groups", true}, {"reactions", false}, {"tz", "UTC"}, {"sound", ""}}));
  // Sends without the wait, but a body equal to the last one accepted is skipped.
  runUntilDone(s.tellNotify());
  EXPECT_EQ(requestsTo(server, "PUT", "/api/me/notify"), 1) << "unchanged: not sent again";

  testserver::ScriptedReply failing;
  failing.path = "/api/me/notify";
  failing.status = 500;
  failing.body = R"({"error":"server"})";
  failing.times = 1;
  server.script(failing);
  // A real change is needed here, since an unchanged body would never reach the failing reply.
  runUntilDone(s.device().setNotifyGroups(false));
  runUntilDone(s.tellNotify());
  EXPECT_EQ(requestsTo(server, "PUT", "/api/me/notify"), 2);
  // A body counts as sent only once the server accepts it, so after the 500 the same one goes out
  // again.
  runUntilDone(s.tellNotify());
  EXPECT_EQ(requestsTo(server, "PUT", "/api/me/notify"), 3) << "the failed body goes again";
  EXPECT_EQ(session.account->notify.at("groups"), false);
}

TEST_F(StateTest, SwipesWallpaperAndUploadMaximum) {
  signedIn();
  AppState& s = make();
  runUntilDone(s.init());
  settle();

  // An unknown stored action falls back to the default for that side instead of failing.
  runUntilDone(prefs.setString("swipe_left", "dance"));
  EXPECT_EQ(s.swipeLeft(), SwipeAction::forward);
  EXPECT_EQ(s.swipeRight(), SwipeAction::reply);
  // The second argument picks the side: true sets the right swipe.
  runUntilDone(s.setSwipeAction(SwipeAction::copy, true));
  EXPECT_EQ(s.swipeRight(), SwipeAction::copy);

  runUntilDone(s.setWallpaperPhoto({1, 2, 3}));
  EXPECT_EQ(s.shownWallpaper(), "photo");
  EXPECT_EQ(runUntilDone(s.localDb()->readJson("wallpaper")).state, storage::JsonRead::State::found);
  // Choosing another wallpaper also deletes the stored photo and the one in memory.
  runUntilDone(s.setWallpaper(""));
  EXPECT_EQ(runUntilDone(s.localDb()->readJson("wallpaper")).state, storage::JsonRead::State::absent);
  EXPECT_FALSE(s.wallpaperPhoto);

  runUntilDone(s.setMaxUpload(250));
  // The setting is in MiB: 250 * 1048576 is 262144000 bytes. Zero, a negative number or no value
  // leaves the previous maximum in place.
  EXPECT_EQ(s.maxUploadBytes(), 262144000);
  for (const std::optional<std::int64_t> ignored : {std::optional<std::int64_t>(0), std::optional<std::int64_t>(-5),
                                                    std::optional<std::int64_t>()}) {
    runUntilDone(s.setMaxUpload(ignored));
    EXPECT_EQ(s.maxUploadBytes(), 262144000);
  }
  EXPECT_EQ(s.footerText(), "© Brelwood") << "from the server's about";
}

TEST_F(StateTest, AppLockTiming) {
  signedIn();
  runUntilDone(prefs.setBool("app_lock", true));
  runUntilDone(prefs.setInt("app_lock_delay", 60));
  AppState& s = make();
  runUntilDone(s.init());
  settle();
  EXPECT_TRUE(s.appLocked) << "an app with app lock on starts locked";
  s.unlockApp();

  // The fake clock starts on a whole second: 10:00:00 is that start.
  clock.advance(std::chrono::milliseconds(400));
  s.lifecycle().windowEvent(WindowEvent::iconified);
  clock.advance(std::chrono::milliseconds(59900));
  s.lifecycle().windowEvent(WindowEvent::deiconified);
  EXPECT_FALSE(s.appLocked) << "59.9 s away: 59 whole seconds";

  s.lifecycle().windowEvent(WindowEvent::hidden);
  // 60.1 s gives 60 whole seconds, which reaches the delay of 60 and locks.
  clock.advance(std::chrono::milliseconds(60100));
  s.lifecycle().windowEvent(WindowEvent::shown);
  EXPECT_TRUE(s.appLocked);
  s.unlockApp();

  // The wall clock set back an hour while away: the minute away still counts.
  s.lifecycle().windowEvent(WindowEvent::iconified);
  // By the wall clock the absence would last -3540 s, so the time away must come from a clock that
  // such a jump does not move.
  clock.jumpWall(-std::chrono::hours(1));
  clock.advance(std::chrono::seconds(60));
  s.lifecycle().windowEvent(WindowEvent::deiconified);
  EXPECT_TRUE(s.appLocked) << "a clock moved back does not skip the lock";
  s.unlockApp();

  // A machine asleep for two minutes: the user was away.
  s.lifecycle().windowEvent(WindowEvent::iconified);
  clock.suspend(std::chrono::minutes(2));
  s.lifecycle().windowEvent(WindowEvent::deiconified);
  EXPECT_TRUE(s.appLocked) << "suspended time counts as away";
  s.unlockApp();

  // A save dialog hides the window: no departure.
  AppState* self = &s;
  // The hide falls within the activity, so no departure is noted, and even five minutes later the
  // return does not lock.
  runUntilDone(activity.run<void>([self] { return hideWindow(self); }));
  clock.advance(std::chrono::minutes(5));
  s.lifecycle().windowEvent(WindowEvent::shown);
  EXPECT_FALSE(s.appLocked);
  settle();
}

TEST_F(StateTest, AHideFollowedByAPauseWritesTheSnapshotTwiceAndNotesOneDeparture) {
  signedIn();
  AppState& s = make();
  runUntilDone(s.init());
  settle();
  int flushes = 0;
  // Stands in for the snapshot write and counts calls. It refers to a local of this body, hence
  // the reset at the end.
  s.store.flushLocal = [&] { ++flushes; };
  s.lifecycle().windowEvent(WindowEvent::hidden);
  const auto left = s._leftAt;
  // Time passes between the two events so that a departure noted again by pause() would show as a
  // different _leftAt.
  clock.advance(std::chrono::seconds(3));
  s.lifecycle().pause();
  EXPECT_EQ(flushes, 2);
  EXPECT_EQ(s._leftAt, left);
  settle();
  // The state outlives this body (the fixture disposes it, which flushes once more).
  s.store.flushLocal = nullptr;
}

}  // namespace
}  // namespace zunt::state::testing
