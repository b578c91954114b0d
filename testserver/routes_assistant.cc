// The assistant: whether it is online, questions with their short history, and ratings. Its
// answers are canned: what matters here is what the client sends and how it handles refusals.
#include <boost/json/array.hpp>

#include "testserver/body.h"
#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {
namespace {

namespace json = boost::json;

// A longer history is refused, not cut: five turns give a 400.
constexpr std::size_t kMaxHistory = 4;

}  // namespace

// Accepted questions and ratings are collected in state.auth in the order they arrive, so a test
// can look at exactly what the client sent.
void addAssistantRoutes(Router& router) {
  router.add("GET", "/api/assistant", Access::SignedIn, [](Request& request, ServerState& state) {
    // The account's own assistantAllowed switch isn't part of this answer; it is applied when a
    // question is asked.
    const bool online = state.auth.assistantOnline && request.account->assistantAvailable;
    return Reply::json(200, json::object{{"online", online}});
  });

  router.add("POST", "/api/assistant", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    const json::value* turns = body ? body->if_contains("turns") : nullptr;
    // The missing body is tested first, as the later terms read it. "turns" must be there even for
    // a first question, then as an empty array.
    if (!body || body::textOr(*body, "question").empty() || turns == nullptr || !turns->is_array() ||
        turns->get_array().size() > kMaxHistory) {
      return Reply::error(400, "invalid_body", "question and at most four turns expected");
    }
    // Checked before the online state, so an account without the assistant gets 403 even while it
    // is offline. Both refusals come before the recording below.
    if (!request.account->assistantAvailable || !request.account->assistantAllowed) {
      return Reply::error(403, "assistant_not_allowed", "The assistant is off for this account");
    }
    if (!state.auth.assistantOnline) return Reply::error(503, "assistant_unavailable", "The assistant is offline");
    state.auth.assistantQuestions.push_back(*body);
    // The answer repeats the question, which lets a test tie an answer to what was asked.
    return Reply::json(200, json::object{{"answer", "Réponse : " + body::textOr(*body, "question")},
                                         {"topic", "help-general"},
                                         {"links", json::array{"/help/general"}}});
  });

  router.add("POST", "/api/assistant/rate", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    // Without a body the value is empty and matches none of the three ratings, so the request is
    // refused before the body is stored below.
    const std::string value = body ? body::textOr(*body, "value") : std::string();
    if (body::textOr(body.value_or(json::object{}), "topic").empty() ||
        (value != "useful" && value != "not_useful" && value != "team")) {
      return Reply::error(400, "invalid_body", "topic and value expected");
    }
    state.auth.assistantRatings.push_back(*body);
    return Reply::json(200, json::object{{"ok", true}});
  });

  router.add("PUT", "/api/me/assistant", Access::SignedIn, [](Request& request, ServerState&) {
    const auto body = request.jsonObject();
    const auto allowed = body ? body::flag(*body, "allowed") : std::nullopt;
    // Tests whether a flag was sent, not what it says: false is a valid choice and is stored.
    if (!allowed) return Reply::error(400, "invalid_body", "allowed expected");
    request.account->assistantAllowed = *allowed;
    return Reply::json(200, request.account->toJson());
  });
}

}  // namespace zunt::testserver
