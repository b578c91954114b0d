// One exchange with the assistant: the question and its answer, or the error that stopped it.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zunt::api {

struct AssistantTurn {
  std::string question;
  std::string answer;  // empty while waiting
  std::string topic;   // the help topic the server answered from; empty for none
  std::vector<std::string> links;
  std::string rated;    // "useful", "not_useful", or empty when not rated
  bool local = false;   // answered on this device from the help articles
  std::optional<std::string> error;

  bool pending() const { return answer.empty() && !error; }

  // Takes answer, topic (empty when absent) and links (each entry as text) from a server reply
  // {answer, topic, links}. Throws ModelFormatError when answer is not a text.
  void take(const boost::json::object& reply);

  // The snapshot form, read back by fromJson.
  boost::json::object toJson() const;
  static AssistantTurn fromJson(const boost::json::value& value);
};

using AssistantTurns = std::vector<std::shared_ptr<AssistantTurn>>;

// The most turns a conversation keeps; older ones drop out.
inline constexpr std::size_t kAssistantTurnsMax = 50;
// The answered pairs a question carries as its history.
inline constexpr std::size_t kAssistantHistoryPairs = 4;

// The history of a new question: {question, answer} of the last answered turns without error.
boost::json::array assistantHistory(const AssistantTurns& turns);
// The turns with one more at the end, the oldest dropped beyond kAssistantTurnsMax.
AssistantTurns withTurn(const AssistantTurns& turns, std::shared_ptr<AssistantTurn> turn);

}  // namespace zunt::api
