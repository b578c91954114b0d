// The router: matching, redirects on navigation and on refresh, the error page, and the page stack
// that each navigation replaces.
#include "toolkit/router.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/loop.h"

namespace zunt::toolkit {
namespace {

// Router builds real widgets, so GTK starts once for the suite. The pattern test below needs no
// widget and uses plain TEST.
class RouterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // gtk_init() starts only the C library. No Gtk::Main object is created here, so gtkmm's own
    // wrapper types are registered by the second call.
    gtk_init(nullptr, nullptr);
    Gtk::Main::init_gtkmm_internals();
  }

  // A page that names its match, so tests see which route was built with which parameters.
  static PageBuilder labelled(const std::string& name) {
    // The name is captured by copy because the builder runs long after this call has returned.
    // With the name "chat" and id 12 the label reads "chat id=12".
    return [name](const RouteMatch& m) -> Gtk::Widget* {
      std::string text = name;
      for (const auto& [k, v] : m.params) text += " " + k + "=" + v;
      auto* label = new Gtk::Label(text);
      label->set_name("page");
      return label;
    };
  }

  // The text of the visible label, or the widget's name for a page that is not a label. Needs a
  // visible child, so call it only after a navigation or a push.
  static std::string shown(Router& router) {
    auto* label = dynamic_cast<Gtk::Label*>(router.widget().get_visible_child());
    return label ? std::string(label->get_text()) : std::string(router.widget().get_visible_child()->get_name());
  }
};

TEST(RoutePattern, MatchesLiteralSegmentsAndParameters) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
    std::map<std::string, std::string> params;
  };
  // A pattern has to cover the whole path, though a trailing slash is ignored. Values stay text,
  // so "007" keeps its zeros; "%20" is decoded to a space, while the malformed "%zz" comes through
  // as written.
  const Case cases[] = {
      {"/", "/", true, {}},
      {"/", "/c", false, {}},
      {"/c/:id", "/c/42", true, {{"id", "42"}}},
      {"/c/:id", "/c/42/", true, {{"id", "42"}}},
      {"/c/:id", "/c", false, {}},
      {"/c/:id", "/c/42/info", false, {}},
      {"/c/:id/info", "/c/007/info", true, {{"id", "007"}}},
      {"/add/:token", "/add/a%20b", true, {{"token", "a b"}}},
      {"/add/:token", "/add/%zz", true, {{"token", "%zz"}}},
      {"/contacts/add", "/contacts/other", false, {}},
  };
  for (const Case& c : cases) {
    auto params = matchPattern(c.pattern, c.path);
    EXPECT_EQ(params.has_value(), c.matches) << c.pattern << " " << c.path;
    if (params) EXPECT_EQ(*params, c.params) << c.pattern << " " << c.path;
  }
  // The query and the fragment are both cut off, and an empty location counts as the root.
  EXPECT_EQ(pathOf("/forgot?email=a%40b#x"), "/forgot");
  EXPECT_EQ(pathOf(""), "/");
}

TEST_F(RouterTest, ResolvesThroughTheRedirectAndRouteRedirects) {
  bool signedIn = false;
  Router router(
      {{"/", labelled("home")},
       {"/login", labelled("login")},
       {"/c/:id", labelled("chat")},
       {"/invitations", nullptr, [](const std::string&) { return std::optional<std::string>("/contacts/add"); }},
       {"/contacts/add", labelled("add")}},
      [&](const std::string& path) -> std::optional<std::string> {
        // Letting "/login" through is what ends the redirect: without the exception, the login
        // page would be sent to itself.
        if (!signedIn && path != "/login") return "/login";
        if (signedIn && path == "/login") return "/";
        return std::nullopt;
      });
  // "/c/5" has a route of its own, yet the answer is "/login": the redirect has its say over a
  // matching route.
  EXPECT_EQ(router.resolve("/c/5").location, "/login");
  // The callback holds this flag by reference, so the next resolve() already sees the change.
  signedIn = true;
  Resolution chat = router.resolve("/c/5?x=1");
  ASSERT_TRUE(chat.match);
  EXPECT_EQ(chat.match->params.at("id"), "5");
  EXPECT_EQ(chat.match->query.at("x"), "1");
  EXPECT_EQ(chat.match->path, "/c/5");
  // This route has a null builder and exists only to redirect; the answer carries the location it
  // leads to.
  EXPECT_EQ(router.resolve("/invitations").location, "/contacts/add");
  Resolution missing = router.resolve("/nowhere");
  EXPECT_FALSE(missing.match);
  EXPECT_EQ(missing.error, "no routes for location: /nowhere");
}

TEST_F(RouterTest, ALoopOrAnEndlessChainOfRedirectsEndsOnTheErrorPage) {
  // "/a" leads to "/b" and "/b" back to "/a", so a location comes up twice.
  Router loop({{"/a", labelled("a")}, {"/b", labelled("b")}},
              [](const std::string& path) { return std::optional<std::string>(path == "/a" ? "/b" : "/a"); });
  Resolution r = loop.resolve("/a");
  EXPECT_FALSE(r.match);
  EXPECT_NE(r.error.find("redirect loop"), std::string::npos);

  // "/0" leads to "/1", then "/2" and so on. Each one matches "/:n" and none comes up twice, so
  // only a limit on the number of redirects can end it.
  Router chain({{"/:n", labelled("n")}}, [](const std::string& path) {
    return std::optional<std::string>("/" + std::to_string(std::stoi(path.substr(1)) + 1));
  });
  r = chain.resolve("/0");
  EXPECT_FALSE(r.match);
  EXPECT_NE(r.error.find("too many redirects"), std::string::npos);
}

TEST_F(RouterTest, EachNavigationReplacesTheStackPushedPagesIncluded) {
  // With a null redirect, the routes alone decide.
  Router router({{"/", labelled("home")}, {"/c/:id", labelled("chat")}}, nullptr);
  int changes = 0;
  router.signalChanged().connect([&] { ++changes; });
  router.go("/");
  EXPECT_EQ(shown(router), "home");
  router.push(new Gtk::Label("pushed"));
  EXPECT_TRUE(router.canPop());
  EXPECT_EQ(shown(router), "pushed");
  // Both the home page and the page pushed over it go, which leaves one child in the stack.
  router.go("/c/12");
  EXPECT_FALSE(router.canPop());
  EXPECT_EQ(router.widget().get_children().size(), 1u);
  EXPECT_EQ(shown(router), "chat id=12");
  router.push(new Gtk::Label("one"));
  router.push(new Gtk::Label("two"));
  EXPECT_TRUE(router.pop());
  EXPECT_EQ(shown(router), "one");
  EXPECT_TRUE(router.pop());
  // The page that go() put there is the bottom of the stack and cannot be popped.
  EXPECT_FALSE(router.pop());
  EXPECT_EQ(shown(router), "chat id=12");
  // Two go() calls, three pushes and two successful pops make 7; the pop that returned false is
  // not counted.
  EXPECT_EQ(changes, 7);
}

// A pushed location's page lies over the current one and is the location until it pops.
TEST_F(RouterTest, PushedLocationIsTheLocationUntilItPops) {
  Router router({{"/c/:id", labelled("chat")}, {"/c/:id/info", labelled("info")}}, nullptr);
  router.go("/c/7");
  EXPECT_TRUE(router.pushLocation("/c/7/info"));
  EXPECT_EQ(shown(router), "info id=7");
  EXPECT_EQ(router.location(), "/c/7/info");
  EXPECT_EQ(router.currentMatch()->pattern, "/c/:id/info");
  // The chat page stays in the stack under the info page, ready for the pop.
  EXPECT_EQ(router.widget().get_children().size(), 2u);
  // An unknown location is refused here and nothing changes, whereas go() would show the error
  // page.
  EXPECT_FALSE(router.pushLocation("/nowhere"));
  EXPECT_EQ(router.location(), "/c/7/info");
  EXPECT_TRUE(router.pop());
  EXPECT_EQ(shown(router), "chat id=7");
  EXPECT_EQ(router.location(), "/c/7");
  EXPECT_EQ(router.currentMatch()->pattern, "/c/:id");
  // A navigation drops what was pushed, the location under it included.
  router.pushLocation("/c/7/info");
  router.go("/c/8");
  EXPECT_FALSE(router.pop());
  EXPECT_EQ(router.location(), "/c/8");
}

TEST_F(RouterTest, RefreshAsksTheRedirectAgainAndNavigatesOnlyOnAChange) {
  bool signedIn = true;
  int built = 0;
  // Wraps the usual builder to count how often the home page is really built.
  Router router({{"/", [&](const RouteMatch& m) { ++built; return labelled("home")(m); }},
                 {"/login", labelled("login")}},
                [&](const std::string& path) -> std::optional<std::string> {
                  if (!signedIn && path != "/login") return "/login";
                  return std::nullopt;
                });
  router.go("/");
  router.refresh();
  EXPECT_EQ(built, 1) << "an unchanged answer keeps the page";
  signedIn = false;
  // The location is still "/", but the redirect now answers "/login", and that difference is what
  // makes refresh() navigate.
  router.refresh();
  EXPECT_EQ(router.location(), "/login");
  EXPECT_EQ(shown(router), "login");
}

TEST_F(RouterTest, AnUnknownLocationShowsTheErrorPageWhoseButtonGoesHome) {
  Router router({{"/", labelled("home")}}, nullptr);
  router.go("/nowhere");
  EXPECT_EQ(router.widget().get_visible_child()->get_name(), "router-error");
  // The location stays the one asked for, although no route matched it.
  EXPECT_EQ(router.location(), "/nowhere");
  auto* page = dynamic_cast<Gtk::Box*>(router.widget().get_visible_child());
  ASSERT_NE(page, nullptr);
  for (Gtk::Widget* child : page->get_children())
    if (child->get_name() == "router-error-home") dynamic_cast<Gtk::Button*>(child)->clicked();
  // The loop runs until the navigation has landed, so the test does not depend on the click being
  // answered at once.
  zunt::testing::runLoopUntil([&] { return router.location() == "/"; });
  EXPECT_EQ(shown(router), "home");
}

TEST_F(RouterTest, APageThatNavigatesWhileBuiltLandsAfterwards) {
  // Filled in once the router exists. The builder reads it only when go() runs, by which time it
  // is set.
  Router* self = nullptr;
  Router router({{"/", labelled("home")}, {"/jump", [&](const RouteMatch& m) {
                                             self->go("/");
                                             return labelled("jump")(m);
                                           }}},
                nullptr);
  self = &router;
  router.go("/jump");
  // The go("/") made inside the builder has not replaced anything yet: the page being built is
  // shown first, and the inner navigation lands from the loop.
  EXPECT_EQ(shown(router), "jump");
  zunt::testing::runLoopUntil([&] { return router.location() == "/"; });
  EXPECT_EQ(shown(router), "home");
}

}  // namespace
}  // namespace zunt::toolkit
