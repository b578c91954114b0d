// The application's locations: the redirect that keeps a session on the pages its state allows,
// the parent location of each page for the back action, and the table of the 22 routes.
//
// The redirect and the parent are pure functions of a small view of the state, so that tests
// call them without a display; `gatesOf` and `backStateOf` read that view from `AppState`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/router.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

// What the redirect reads of the state.
struct RouteGates {
  bool ready = false;
  bool signedIn = false;  // an account is present and no sign-out runs
  bool needsE2EESetup = false;
  bool needsSecretCode = false;
  bool needsOnboarding = false;
  bool needsTerms = false;
};

// What the back action reads of the state.
struct BackState {
  bool signedIn = false;
  std::function<bool(std::int64_t)> isLocked;
  std::function<bool(std::int64_t)> isArchived;
};

// Where a navigation to `path` (no query) goes instead, or none.
std::optional<std::string> appRedirect(const std::string& path, const RouteGates& gates);
// The parent location of `location` for the back action, or none.
std::optional<std::string> backParent(const std::string& location, const BackState& state);
// Pages that slide up over the page they were opened from, which stays visible behind them
// ("/new-chat"): pushed, they go on the navigator above it rather than in the router's stack.
bool drawnOverPage(const std::string& path);
// A conversation id of a location parameter: decimal digits only, else none.
std::optional<std::int64_t> conversationIdOf(const std::string& text);
// The conversation of "/c/<id>" and of the locations under it ("/c/<id>/info").
std::optional<std::int64_t> conversationInPath(const std::string& location);

RouteGates gatesOf(const state::AppState& state);
BackState backStateOf(const state::AppState& state);

// The page builders the table uses, one per page kind; the root view gives them.
struct RoutePages {
  // "/", "/c/:id" and "/assistant": the selected conversation and whether the assistant is open.
  std::function<Gtk::Widget*(std::optional<std::int64_t> selected, bool assistant)> home;
  // Every other page, by the route's pattern and its match.
  std::function<Gtk::Widget*(const toolkit::RouteMatch& match)> page;
};

// The 22 routes in order; "/invitations" only redirects.
std::vector<toolkit::Route> routeTable(RoutePages pages);

}  // namespace zunt::screens
