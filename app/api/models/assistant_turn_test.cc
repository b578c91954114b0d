/*
 * Checks the assistant's history, its limit on kept turns, and the reading of replies and
 * snapshots. The turns are built by a small helper, where an empty answer without an error stands
 * for a question still waiting.
 */
#include "api/models/assistant_turn.h"

#include <gtest/gtest.h>

#include "api/models/json_read.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace zunt::api {
namespace {

std::shared_ptr<AssistantTurn> turn(std::string q, std::string a, std::optional<std::string> error = std::nullopt) {
  auto t = std::make_shared<AssistantTurn>();
  t->question = std::move(q);
  t->answer = std::move(a);
  t->error = std::move(error);
  return t;
}

TEST(AssistantTurn, HistoryCarriesTheLastFourAnsweredPairs) {
  AssistantTurns turns;
  for (int i = 1; i <= 6; ++i) turns.push_back(turn("q" + std::to_string(i), "a" + std::to_string(i)));
  // Puts a failed turn between q5 and q6, so the test shows that it does not use up one of the
  // four places.
  turns.insert(turns.begin() + 5, turn("failed", "", "assistant_unavailable"));
  turns.push_back(turn("waiting", ""));
  EXPECT_EQ(boost::json::serialize(assistantHistory(turns)),
            R"([{"question":"q3","answer":"a3"},{"question":"q4","answer":"a4"},)"
            R"({"question":"q5","answer":"a5"},{"question":"q6","answer":"a6"}])");
  turns.resize(3);
  EXPECT_EQ(assistantHistory(turns).size(), 3u);
}

TEST(AssistantTurn, TheConversationKeepsFiftyTurns) {
  AssistantTurns turns;
  // Fills the list with q0 to q49, exactly the limit; the next turn must push out q0 alone.
  for (int i = 0; i < 50; ++i) turns = withTurn(turns, turn("q" + std::to_string(i), "a"));
  EXPECT_EQ(turns.size(), 50u);
  turns = withTurn(turns, turn("newest", ""));
  ASSERT_EQ(turns.size(), 50u);
  EXPECT_EQ(turns.front()->question, "q1");
  EXPECT_EQ(turns.back()->question, "newest");
}

TEST(AssistantTurn, TakesTheReplyAndSurvivesTheSnapshot) {
  AssistantTurn t;
  t.question = "comment ?";
  t.take(boost::json::parse(R"({"answer":"ainsi","links":["/help/a",7]})").as_object());
  EXPECT_EQ(t.answer, "ainsi");
  EXPECT_EQ(t.topic, "");
  EXPECT_EQ(t.links, (std::vector<std::string>{"/help/a", "7"}));
  t.rated = "useful";
  // An answered turn would not normally carry an error; it is set so that the snapshot includes
  // the optional key.
  t.error = "x";
  const AssistantTurn back = AssistantTurn::fromJson(t.toJson());
  EXPECT_EQ(boost::json::serialize(back.toJson()), boost::json::serialize(t.toJson()));
  // The refused reply must leave the earlier answer in place.
  EXPECT_THROW(t.take(boost::json::parse(R"({"answer":5})").as_object()), ModelFormatError);
  EXPECT_EQ(t.answer, "ainsi");
}

}  // namespace
}  // namespace zunt::api
