/*
 * Checks how often the store repeats its background requests, mostly by counting what the loopback
 * server received. The client report is called directly, with the token changed between rounds,
 * while update checks come from direct calls and from hiding and showing the window. Time moves by
 * the test clock, so the hour between checks passes without waiting. Work started by a check or a
 * window event goes on in the loop, so settle() has to run before anything is counted.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "tests/state/state_fixture.h"

namespace zunt::state::testing {
namespace {

namespace json = boost::json;

// An answer of either kind settles the matter for the current token; a lost connection leaves it
// open.
TEST_F(StateTest, TheClientReportGoesOncePerTokenAndAgainOnlyWhenTheServerWasOutOfReach) {
  auto session = signedIn();
  AppState& s = make();
  s.api.token = session.token;
  runUntilDone(s._reportClient());
  runUntilDone(s._reportClient());
  EXPECT_EQ(requestsTo(server, "PUT", "/api/me/client"), 1) << "the link came up twice with one token";

  // A new token: the first attempt does not reach the server, the next connection reports again.
  s.api.token = server.state().issueToken(*session.account);
  testserver::ScriptedReply unreachable;
  unreachable.path = "/api/me/client";
  unreachable.drop = true;
  server.script(unreachable);
  runUntilDone(s._reportClient());
  server.clearScripts();
  // Counted after the dropped attempt, so it does not matter whether the server recorded that one.
  const int before = requestsTo(server, "PUT", "/api/me/client");
  runUntilDone(s._reportClient());
  EXPECT_EQ(requestsTo(server, "PUT", "/api/me/client"), before + 1);

  // Refused by the server: never again for this token.
  s.api.token = server.state().issueToken(*session.account);
  testserver::ScriptedReply refused;
  refused.path = "/api/me/client";
  // Even a server error counts as an answer here, unlike the drop above.
  refused.status = 500;
  refused.body = R"({"error":"server"})";
  server.script(refused);
  runUntilDone(s._reportClient());
  server.clearScripts();
  const int afterRefusal = requestsTo(server, "PUT", "/api/me/client");
  runUntilDone(s._reportClient());
  EXPECT_EQ(requestsTo(server, "PUT", "/api/me/client"), afterRefusal);
}

TEST_F(StateTest, UpdatesAreAskedAtMostOnceAnHourAndOnlyANewBuildNotifies) {
  server.state().linuxRelease = json::object{{"version", "2.4.0"}, {"build", 90}, {"url", "https://x/y"}};
  // The resume's footer refresh changes nothing then.
  runUntilDone(prefs.setString("footer_text", "© Brelwood"));
  AppState& s = make();
  int notifications = 0;
  s.addObserver([&] { ++notifications; });
  s.checkForUpdate();
  settle();
  ASSERT_TRUE(s.updateOffer);
  EXPECT_EQ(s.updateOffer->build, 90);
  EXPECT_EQ(notifications, 1);

  // Returning to the window asks again only once the hour is over: at 59 minutes the count stays
  // 1, and at exactly 60 it becomes 2.
  clock.advance(std::chrono::minutes(59));
  s.lifecycle().windowEvent(WindowEvent::hidden);
  s.lifecycle().windowEvent(WindowEvent::shown);
  settle();
  EXPECT_EQ(requestsTo(server, "GET", "/api/app/linux"), 1);

  clock.advance(std::chrono::minutes(1));
  s.lifecycle().windowEvent(WindowEvent::hidden);
  s.lifecycle().windowEvent(WindowEvent::shown);
  settle();
  EXPECT_EQ(requestsTo(server, "GET", "/api/app/linux"), 2);
  EXPECT_EQ(notifications, 1) << "the held offer's build again";

  // This client's own build is no offer.
  server.state().linuxRelease = json::object{{"version", "2.3.2"}, {"build", 87}};
  clock.advance(std::chrono::hours(1));
  // Build 87 withdraws the held offer of build 90, and that change is what brings the second
  // notification.
  s.checkForUpdate();
  settle();
  EXPECT_FALSE(s.updateOffer);
  EXPECT_EQ(notifications, 2);
}

TEST_F(StateTest, FocusOnlyRefreshes) {
  signedIn();
  AppState& s = make();
  runUntilDone(s.init());
  settle();
  // Taken after the start has settled, so requests made by init() are not blamed on the focus
  // event.
  const int footers = requestsTo(server, "GET", "/api/about");
  // The observer outlives this body: the fixture's dispose still notifies.
  auto notifications = std::make_shared<int>(0);
  s.addObserver([notifications] { ++*notifications; });
  s.lifecycle().windowEvent(WindowEvent::focused);
  settle();
  EXPECT_EQ(*notifications, 1);
  // Focus without an earlier hide is not a return: no leaving time is set and the footer is not
  // fetched again.
  EXPECT_FALSE(s._leftAt);
  EXPECT_EQ(requestsTo(server, "GET", "/api/about"), footers);
}

}  // namespace
}  // namespace zunt::state::testing
