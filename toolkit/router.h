// The URL-style router: locations (paths such as /c/42) matched against a route table, a redirect
// asked on every navigation and every refresh, and a page stack that each navigation replaces.
//
// Resolving a location is plain code (`Router::resolve`), so tables and redirects are tested
// without a display; the page stack is a `Gtk::Stack` whose top child is shown.
#pragma once

#include <gtkmm.h>

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zunt::toolkit {

// What a location matched: the route's pattern, the path's parameters and the query.
struct RouteMatch {
  std::string pattern;
  std::string location;  // path and query, as navigated to
  std::string path;      // the location without its query
  std::map<std::string, std::string> params;
  std::map<std::string, std::string> query;
  std::any extra;  // the value handed to `go`, if any
};

// A location's page, built when the location is shown. The router takes the widget it returns
// (made managed: the stack destroys it when the page goes).
using PageBuilder = std::function<Gtk::Widget*(const RouteMatch&)>;
// A redirect: the location to go to instead of `path`, or none to stay.
using Redirect = std::function<std::optional<std::string>(const std::string& path)>;

struct Route {
  // "/c/:id/info": literal segments and ":name" parameters; a parameter takes one whole segment.
  std::string pattern;
  PageBuilder page;             // none for a route that only redirects
  Redirect redirect = nullptr;  // asked after the router's own redirect
};

// The outcome of resolving a location: the matched route, or the error the standard page shows.
struct Resolution {
  std::string location;  // where the redirects led
  std::optional<RouteMatch> match;
  const Route* route = nullptr;
  std::string error;  // set when no route matched or the redirects did not settle
};

// Matches one pattern against a path (no query); none when it does not match.
std::optional<std::map<std::string, std::string>> matchPattern(const std::string& pattern, const std::string& path);
// The path of a location: everything before "?" and "#".
std::string pathOf(const std::string& location);

class Router {
 public:
  static constexpr int kRedirectLimit = 5;

  Router(std::vector<Route> routes, Redirect redirect, std::string initialLocation = "/");
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Where a location leads after the redirects, without showing anything.
  Resolution resolve(const std::string& location, std::any extra = {}) const;

  // Navigates: resolves and replaces the whole page stack, pushed pages included, with the page of
  // the resulting location (or the standard error page).
  void go(const std::string& location, std::any extra = {});
  // Asks the redirect again for the current location (the state behind it changed) and navigates
  // only when the answer differs from what is shown.
  void refresh();

  // Pages above the routed one (dialog-like pages); the router owns them.
  void push(Gtk::Widget* page);
  // Pushes the page of a location over the current one: it is the location until it pops, and
  // the location under it comes back then. A location that does not resolve pushes nothing (false).
  bool pushLocation(const std::string& location);
  bool canPop() const { return pushed_ > 0; }
  // Removes the top pushed page; false when there is none.
  bool pop();

  // The location shown (after redirects) and its path; empty before the first navigation.
  const std::string& location() const { return location_; }
  std::string path() const { return pathOf(location_); }
  const std::optional<RouteMatch>& currentMatch() const { return match_; }
  const std::string& initialLocation() const { return initial_; }

  // The page stack, built on first use.
  Gtk::Stack& widget();
  // Emitted after every navigation that changed what is shown.
  sigc::signal<void()>& signalChanged() { return changed_; }

  // The page shown for a location that matches no route.
  static Gtk::Widget* buildErrorPage(const std::string& error, const std::function<void()>& home);

 private:
  void show(Resolution resolution);
  void clearStack();

  std::vector<Route> routes_;
  Redirect redirect_;
  std::string initial_;
  std::string location_;
  std::optional<RouteMatch> match_;
  std::unique_ptr<Gtk::Stack> stack_;
  int pushed_ = 0;
  // The locations under pushed locations, restored as they pop (an empty entry for a plain push).
  std::vector<std::pair<std::string, std::optional<RouteMatch>>> under_;
  bool navigating_ = false;
  sigc::signal<void()> changed_;
};

}  // namespace zunt::toolkit
