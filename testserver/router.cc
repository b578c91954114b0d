/*
 * Matches a request against the routes in the order they were added and runs the first one whose
 * path and method both fit. Patterns and request paths go through the same split, so they are
 * compared segment by segment. A signed-in route gets its account set on the request before its
 * handler runs, which lets handlers use request.account without a check.
 */
#include "testserver/router.h"

#include <glib.h>

#include "testserver/server_state.h"

namespace zunt::testserver {
namespace {

// "/api/me" gives "api" and "me". "/api/me/" gives a third, empty segment and so doesn't match the
// same pattern.
std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t start = 1;  // paths begin with "/"
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    segments.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

bool isPlaceholder(const std::string& segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

// None for a malformed escape, which makes the segment fail to match. Decoding comes after the
// split, so "a%2Fb" stays one segment.
std::optional<std::string> decoded(const std::string& segment) {
  gchar* text = g_uri_unescape_string(segment.c_str(), nullptr);
  if (!text) return std::nullopt;
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace

void Router::add(std::string method, std::string pattern, Access access, Handler handler) {
  routes_.push_back(Route{std::move(method), split(pattern), access, std::move(handler)});
}

Reply Router::dispatch(Request& request, ServerState& state) const {
  const auto segments = split(request.path);
  bool pathKnown = false;
  for (const auto& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    // Fresh for each route, so values taken from a half-matched pattern don't leak into the next.
    std::map<std::string, std::string> params;
    bool match = true;
    for (std::size_t i = 0; i < segments.size() && match; ++i) {
      const auto& want = route.segments[i];
      if (isPlaceholder(want)) {
        auto value = decoded(segments[i]);
        match = !segments[i].empty() && value.has_value();
        if (match) params[want.substr(1, want.size() - 2)] = std::move(*value);
      } else {
        match = want == segments[i];
      }
    }
    if (!match) continue;
    pathKnown = true;
    // The search goes on, as a later route may have the same path with this method; pathKnown
    // remembers the match for the 405.
    if (route.method != request.method) continue;
    if (route.access == Access::SignedIn) {
      const auto auth = request.header("Authorization");
      constexpr std::string_view kBearer = "Bearer ";
      if (auth && auth->starts_with(kBearer)) request.account = state.accountForToken(auth->substr(kBearer.size()));
      // Ends the search: a refused token doesn't fall through to later routes.
      if (!request.account) return Reply::error(401, "unauthorized", "Session invalid or expired");
    }
    request.pathParams = std::move(params);
    return route.handler(request, state);
  }
  if (pathKnown) return Reply::error(405, "method_not_allowed", "Method not allowed");
  return Reply::error(404, "not_found", "Not found");
}

}  // namespace zunt::testserver
