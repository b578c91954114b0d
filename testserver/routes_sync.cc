// The incremental sync: what changed for the account since a cursor. So far the chat-key wraps
// addressed to it; the cursor counts the server's changes.
#include <charconv>

#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {

namespace {
constexpr std::size_t kPageSize = 500;
}

void addSyncRoutes(Router& router) {
  router.add("GET", "/api/sync", Access::SignedIn, [](Request& request, ServerState& state) {
    std::int64_t since = 0;
    if (const auto param = request.params.find("since"); param != request.params.end()) {
      const std::string& text = param->second;
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), since);
      if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || since < 0) {
        return Reply::error(400, "invalid_since", "since: a cursor the server gave");
      }
    }
    const auto& wraps = state.keys.wraps;
    const auto total = static_cast<std::int64_t>(wraps.size());
    if (since > total) return Reply::error(400, "invalid_since", "since: a cursor the server gave");
    boost::json::array keyWraps;
    std::int64_t cursor = since;
    for (; cursor < total && keyWraps.size() < kPageSize; ++cursor) {
      const ServerWrap& w = wraps[static_cast<std::size_t>(cursor)];
      if (w.userId == request.account->id) keyWraps.push_back(w.toJson());
    }
    return Reply::json(200, boost::json::object{
                                {"cursor", cursor},
                                {"has_more", cursor < total},
                                {"key_wraps", std::move(keyWraps)},
                                {"locks", state.chatLocks.toJson(request.account->id)},
                            });
  });
}

}  // namespace zunt::testserver
