// The application's redirect and back parents, called without a display, and the table behind the
// router.
#include "screens/route_table.h"

#include <gtest/gtest.h>

#include <set>

namespace zunt::screens {
namespace {

// A session with start-up done and no gate pending. Tests raise single gates on a copy of it, so
// each result can be traced to one flag.
RouteGates signedIn() {
  RouteGates g;
  g.ready = true;
  g.signedIn = true;
  return g;
}

// Walks the gates from the outside in: signed out, set-up, terms, then a session with nothing
// pending.
TEST(AppRedirect, FollowsTheSessionAndItsGates) {
  RouteGates out;
  out.ready = true;
  EXPECT_EQ(appRedirect("/c/5", out), "/login");
  // The public pages must give no redirect when signed out, or "/login" would redirect to itself.
  for (const char* open : {"/login", "/signup", "/forgot", "/reset-password/t", "/invite/abc"})
    EXPECT_EQ(appRedirect(open, out), std::nullopt) << open;

  RouteGates onboarding = signedIn();
  onboarding.needsOnboarding = true;
  EXPECT_EQ(appRedirect("/settings", onboarding), "/setup-encryption");
  EXPECT_EQ(appRedirect("/setup-encryption", onboarding), std::nullopt);
  EXPECT_EQ(appRedirect("/setup-encryption", signedIn()), "/") << "once onboarding ends";
  // Pointers to members let one loop raise each remaining set-up flag on a fresh session, showing
  // that either alone is enough.
  for (bool RouteGates::*gate : {&RouteGates::needsE2EESetup, &RouteGates::needsSecretCode}) {
    RouteGates g = signedIn();
    g.*gate = true;
    EXPECT_EQ(appRedirect("/", g), "/setup-encryption");
  }

  RouteGates terms = signedIn();
  terms.needsTerms = true;
  // "/login" and "/forgot" are in the list because the terms gate comes before the rule that sends
  // a session away from the sign-in pages.
  for (const char* any : {"/", "/settings", "/c/3", "/login", "/forgot"})
    EXPECT_EQ(appRedirect(any, terms), "/terms") << any;
  EXPECT_EQ(appRedirect("/setup-encryption", terms), "/") << "which then leads to /terms";
  EXPECT_EQ(appRedirect("/terms", terms), std::nullopt);
  EXPECT_EQ(appRedirect("/terms", signedIn()), "/");
  // needsTerms is still set here, so both gates are pending at once.
  terms.needsSecretCode = true;
  EXPECT_EQ(appRedirect("/terms", terms), "/setup-encryption") << "the set-up gate wins";

  EXPECT_EQ(appRedirect("/invite/abc", signedIn()), "/");
  EXPECT_EQ(appRedirect("/login", signedIn()), "/");
  EXPECT_EQ(appRedirect("/signup", signedIn()), "/");
  // Password recovery stays reachable while signed in, unlike sign-in, sign-up and invitations.
  EXPECT_EQ(appRedirect("/forgot", signedIn()), std::nullopt);
  EXPECT_EQ(appRedirect("/reset-password/x", signedIn()), std::nullopt);
}

// The default gates are also signed out, so without the ready check the first case would give
// "/login". The same gates then give "/terms" as soon as ready is set.
TEST(AppRedirect, NothingMovesWhileStartUpRuns) {
  RouteGates starting;
  EXPECT_EQ(appRedirect("/c/5", starting), std::nullopt);
  starting.needsTerms = starting.signedIn = true;
  EXPECT_EQ(appRedirect("/c/5", starting), std::nullopt);
  starting.ready = true;
  EXPECT_EQ(appRedirect("/c/5", starting), "/terms");
}

// Chat 12 is archived, 13 both locked and archived, 14 neither, which covers the order of the two
// checks. "/c/007/info" gives "/c/7" because the parent is rebuilt from the parsed number.
TEST(BackParent, LeadsToTheParentLocation) {
  BackState state;
  state.signedIn = true;
  state.isLocked = [](std::int64_t id) { return id == 13; };
  state.isArchived = [](std::int64_t id) { return id == 12 || id == 13; };
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/", std::nullopt},
      {"/share", std::nullopt},
      {"/c/12/info", "/c/12"},
      {"/c/007/info", "/c/7"},
      {"/c/12", "/archived"},
      {"/c/13", "/locked"},
      {"/c/14", "/"},
      {"/c/abc", "/"},  // not a conversation location: signed in leads home
      {"/contacts/add", "/contacts"},
      {"/forgot", "/login"},
      {"/settings", "/"},
      {"/login", std::nullopt},
      {"/terms", std::nullopt},
      {"/setup-encryption", std::nullopt},
      {"/invite/x", std::nullopt},
      {"/reset-password/x", std::nullopt},
  };
  for (const auto& [location, parent] : cases) EXPECT_EQ(backParent(location, state), parent) << location;
  // Signed out, only the general way home goes away; a location under a chat still leads to its
  // chat.
  state.signedIn = false;
  EXPECT_EQ(backParent("/settings", state), std::nullopt);
  EXPECT_EQ(backParent("/c/5/info", state), "/c/5");
}

TEST(RouteTable, HoldsTheTwentyTwoRoutesAndLandsInvitationsOnAddContact) {
  // The builders return null, so the table can be made and resolved without a display.
  auto table = routeTable({[](std::optional<std::int64_t>, bool) -> Gtk::Widget* { return nullptr; },
                           [](const toolkit::RouteMatch&) -> Gtk::Widget* { return nullptr; }});
  EXPECT_EQ(table.size(), 22u);
  std::set<std::string> patterns;
  for (const auto& r : table) patterns.insert(r.pattern);
  // A set drops duplicates, so 22 here as well means no pattern is listed twice.
  EXPECT_EQ(patterns.size(), 22u);
  toolkit::Router router(std::move(table), [](const std::string& path) { return appRedirect(path, signedIn()); });
  // This redirect comes from the route itself; the session's own redirect has nothing to say about
  // "/invitations".
  EXPECT_EQ(router.resolve("/invitations").location, "/contacts/add");
  // The encoded slash does not split the path into another segment: it is decoded only after
  // matching.
  EXPECT_EQ(router.resolve("/add/a%2Fb").match->params.at("token"), "a/b") << "a contact link's token decoded";
  EXPECT_EQ(router.resolve("/c/42/info").match->pattern, "/c/:id/info");
  EXPECT_EQ(router.resolve("/login").location, "/");
  RouteGates terms = signedIn();
  terms.needsTerms = true;
  toolkit::Router gated(routeTable({[](std::optional<std::int64_t>, bool) -> Gtk::Widget* { return nullptr; },
                                    [](const toolkit::RouteMatch&) -> Gtk::Widget* { return nullptr; }}),
                        [&](const std::string& path) { return appRedirect(path, terms); });
  // Takes two steps, "/setup-encryption" to "/" and then to "/terms", so the router has to apply
  // the redirect again to its own result.
  EXPECT_EQ(gated.resolve("/setup-encryption").location, "/terms");
  EXPECT_FALSE(router.resolve("/nowhere").match);
  EXPECT_EQ(conversationIdOf("007"), 7);
  EXPECT_EQ(conversationIdOf("x1"), std::nullopt);
  // Twenty digits, above the 64-bit maximum of about 9.2 * 10^18.
  EXPECT_EQ(conversationIdOf("99999999999999999999"), std::nullopt);
}

}  // namespace
}  // namespace zunt::screens
