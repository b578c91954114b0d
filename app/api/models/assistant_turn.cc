/*
 * Fills assistant turns from server replies and snapshots, and derives two lists from a
 * conversation: the history sent with a question and the turns kept after adding one. fromJson
 * reads its shared members through take, so replies and snapshots follow the same rules.
 */
#include "api/models/assistant_turn.h"

#include "api/models/json_read.h"

namespace zunt::api {

namespace json = boost::json;
using namespace json_read;

void AssistantTurn::take(const json::object& reply) {
  asModel("AssistantTurn", [&] {
    // Everything is read into locals first, so a reply that throws halfway leaves the turn as it
    // was.
    std::string newAnswer = text(reply, "answer", "");
    std::string newTopic = text(reply, "topic", "");
    std::vector<std::string> newLinks;
    if (const json::array* items = array(reply, "links")) {
      for (const json::value& item : *items) newLinks.push_back(textForm(item));
    }
    answer = std::move(newAnswer);
    topic = std::move(newTopic);
    links = std::move(newLinks);
    return 0;
  });
}

json::object AssistantTurn::toJson() const {
  json::array linkList;
  for (const auto& link : links) linkList.emplace_back(link);
  json::object out{{"question", question}, {"answer", answer}, {"topic", topic}, {"links", std::move(linkList)},
                   {"rated", rated},       {"local", local}};
  if (error) out["error"] = *error;
  return out;
}

AssistantTurn AssistantTurn::fromJson(const json::value& value) {
  return asModel("AssistantTurn", [&] {
    const json::object& map = objectValue(value, "");
    AssistantTurn t;
    t.question = text(map, "question", "");
    t.take(map);
    t.rated = text(map, "rated", "");
    t.local = flag(map, "local");
    t.error = optionalText(map, "error");
    return t;
  });
}

json::array assistantHistory(const AssistantTurns& turns) {
  std::vector<const AssistantTurn*> answered;
  for (const auto& t : turns) {
    if (!t->error && !t->answer.empty()) answered.push_back(t.get());
  }
  // With 6 answered turns the first 2 are skipped. With 3, the unsigned subtraction would wrap
  // round, hence the test.
  const std::size_t skip = answered.size() > kAssistantHistoryPairs ? answered.size() - kAssistantHistoryPairs : 0;
  json::array pairs;
  for (std::size_t i = skip; i < answered.size(); ++i) {
    pairs.push_back(json::object{{"question", answered[i]->question}, {"answer", answered[i]->answer}});
  }
  return pairs;
}

AssistantTurns withTurn(const AssistantTurns& turns, std::shared_ptr<AssistantTurn> turn) {
  // Copies the pointers, not the turns: a later change to a turn shows in both lists.
  AssistantTurns out = turns;
  out.push_back(std::move(turn));
  if (out.size() > kAssistantTurnsMax) out.erase(out.begin(), out.end() - kAssistantTurnsMax);
  return out;
}

}  // namespace zunt::api
