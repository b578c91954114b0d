/*
 * Checks folding, match ranges, message search, excerpts and link detection, mostly through tables
 * of short texts with expected results. Small helpers build messages from JSON on a fixed calendar
 * and search them as one ordinary conversation. The tests share the process-wide cache of folded
 * texts and reuse message ids with different texts, so they also lean on the cache noticing a
 * changed text.
 */
#include "state/message_search.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "state/links.h"

namespace zunt::state {
namespace {

namespace json = boost::json;

// Times are minutes after one fixed day, so the order and expiry of messages do not depend on when
// the tests run.
api::Time at(int minute) {
  return api::Time(std::chrono::sys_days{std::chrono::year{2026} / 3 / 1}) + std::chrono::minutes(minute);
}

api::Message textMessage(std::int64_t id, std::string text, int minute = 0, std::string kind = "text") {
  return api::Message::fromJson(json::object{{"id", id}, {"conversation_id", 1}, {"sender_id", 2}, {"kind", kind},
                                             {"text", text}, {"created_at", api::formatIsoTime(at(minute))}});
}

// Passes minute 100000 as the present in place of the default clock. `SearchList` is left with
// `systemConversation` false.
std::vector<MessageHit> search(const std::vector<api::Message>& messages, std::string_view query,
                               std::size_t limit = 100) {
  const SearchList list{messages};
  return searchMessages(std::span(&list, 1), query, limit, at(100000));
}

// Each case searches a single message, so the hit count is 1 or 0. The two one-letter cases would
// match "banana" were it not for the two-unit minimum, the second only after trimming.
TEST(Folding, FindsAccentsCaseAndSpelledOutLetters) {
  struct Case {
    const char* name;
    const char* text;
    const char* query;
    bool found;
  };
  const Case cases[] = {
      {"plain", "Un Élan vital", "elan", true},
      {"capitals", "Un Élan vital", "ÉLAN", true},
      {"accented query", "Un Élan vital", "élan", true},
      {"sharp s", "Große Straße", "strasse", true},
      {"ligature", "De tout cœur", "coeur", true},
      {"combining accent", "un cafe\u0301 noir", "cafe noir", true},
      {"apostrophe", "l\u2019heure", "l'heure", true},
      {"line feed as blank", "deux\nlignes", "deux lignes", true},
      {"one letter", "banana", "a", false},
      {"one letter between blanks", "banana", "  a  ", false},
      {"no match", "banana", "kiwi", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(search({textMessage(1, c.text)}, c.query).size(), c.found ? 1u : 0u);
  }
}

TEST(Folding, KeepsEveryUnitsSource) {
  const Folded ae = _fold(u"Æther");
  EXPECT_EQ(ae.text, u"aether");
  // Five source units give six folded ones: "a" and "e" both point at 0, and later positions lag
  // by one.
  EXPECT_EQ(ae.sources, (std::vector<std::int32_t>{0, 0, 1, 2, 3, 4}));
  // A unit whose lower case is two units (İ) points both at it; surrogates stay as they are.
  const Folded dotted = _fold(u"İ😀");
  EXPECT_EQ(dotted.text, u"i\u0307😀");
  EXPECT_EQ(dotted.sources, (std::vector<std::int32_t>{0, 0, 1, 2}));
  // The no-break space and the tab each become a plain blank, between letters that lose case and
  // accent.
  EXPECT_EQ(foldForSearch(std::string_view("À\u00a0B\tÇ")), "a b c");
}

// Ranges are half-open and count units of the original text. The emoji takes two units and the
// blank one, so "élan" after it starts at 3. In "banana" the second "ana" would start at 3, inside
// the first match, and is left out.
TEST(MatchRanges, MapBackToTheText) {
  struct Case {
    const char* name;
    const char* text;
    const char* query;
    std::vector<TextRange> ranges;
  };
  const Case cases[] = {
      {"ligature covers one unit", "Æther", "ae", {{0, 1}}},
      {"combining accent covered", "cafe\u0301", "cafe", {{0, 5}}},
      {"no overlaps", "banana", "ana", {{1, 4}}},
      {"every match", "Élan, élan", "elan", {{0, 4}, {6, 10}}},
      {"positions in UTF-16 units", "😀 élan", "elan", {{3, 7}}},
      {"short query", "banana", "a", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(matchRanges(c.text, c.query), c.ranges);
  }
}

TEST(SearchMessages, NewestFirstWithinTheLimit) {
  std::vector<api::Message> messages;
  // Added oldest first, one minute apart, so the expected order can come only from the sort.
  for (int i = 1; i <= 150; ++i) messages.push_back(textMessage(i, "Rendez-vous au café", i));
  const auto hits = search(messages, "cafe", 100);
  ASSERT_EQ(hits.size(), 100u);
  EXPECT_EQ(hits.front().message.id, 150);
  // The hundred newest of 150 are ids 150 down to 51.
  EXPECT_EQ(hits.back().message.id, 51);
  // "Rendez-vous au " is 15 units long, and "café" takes the next four.
  EXPECT_EQ(hits.front().start, 15);
  EXPECT_EQ(hits.front().end, 19);
}

TEST(SearchMessages, SkipsWhatIsNotAMembersText) {
  std::vector<api::Message> messages;
  messages.push_back(textMessage(-1, "secret pending"));
  api::Message deleted = textMessage(2, "secret deleted");
  deleted.deletedAt = at(1);
  messages.push_back(deleted);
  api::Message expired = textMessage(3, "secret expired");
  // Expires at the very minute `search` uses as the present: the boundary already counts as
  // expired.
  expired.expiresAt = at(100000);
  messages.push_back(expired);
  messages.push_back(textMessage(4, R"({"event":"title_changed","title":"secret"})", 0, "system"));
  messages.push_back(textMessage(5, "", 0));
  // A member's sealed event is no event of the service: it is searched as the text it is.
  api::Message sealed = api::Message::fromJson(json::object{
      {"id", 6}, {"conversation_id", 1}, {"sender_id", 2}, {"kind", "system"},
      {"text", R"({"event":"owner_changed","user_id":2} secret)"}, {"created_at", api::formatIsoTime(at(0))},
      {"e2ee", json::object{{"epoch", 1}, {"device_id", 1}, {"version", 1}, {"ciphertext", "AA=="},
                            {"signature", "AA=="}}},
      {"e2ee_state", "open"}});
  messages.push_back(sealed);
  const auto hits = search(messages, "secret");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits.front().message.id, 6);
}

TEST(SearchMessages, AnEditedTextIsFoldedAnew) {
  // Other tests leave their folded texts in the shared cache, which would upset the count below.
  clearFoldedTexts();
  std::vector<api::Message> messages{textMessage(7, "ancien texte")};
  EXPECT_EQ(search(messages, "ancien").size(), 1u);
  // Changes the text under the same id, with no call to tell the cache.
  messages[0].text = "nouveau texte";
  EXPECT_TRUE(search(messages, "ancien").empty());
  EXPECT_EQ(search(messages, "nouveau").size(), 1u);
  // The new folding replaced the old one in the same entry instead of adding a second.
  EXPECT_EQ(foldedTextCount(), 1u);
  clearFoldedTexts();
  EXPECT_EQ(foldedTextCount(), 0u);
}

TEST(Excerpt, StartsAtAWordAndEndsWithEllipses) {
  // Blanks at 78 and 89: the excerpt starts after the first one from 76.
  const std::string text = std::string(78, 'x') + " " + std::string(10, 'y') + " " + std::string(10, 'z') +
                           "Cible\n\n  fin";
  // The match starts at 78 + 1 + 10 + 1 + 10 = 100. The text ends at 112, well within 200 units of
  // the match, so no ellipsis follows, and the line breaks and blanks after "Cible" shrink to one
  // blank.
  const MessageHit far{textMessage(1, text), 100, 105};
  const auto e = far.excerpt();
  EXPECT_EQ(e.before, "…" + std::string(10, 'y') + " " + std::string(10, 'z'));
  EXPECT_EQ(e.match, "Cible");
  EXPECT_EQ(e.after, " fin");

  // A match at 13 is less than 24 units in, so the excerpt starts at the text's beginning without
  // an ellipsis. The long tail runs past 18 + 200 and is cut.
  const MessageHit near{textMessage(1, "Au début, la cible est là et la suite " + std::string(300, 'x')), 13, 18};
  const auto n = near.excerpt();
  EXPECT_EQ(n.before, "Au début, la ");
  EXPECT_EQ(n.match, "cible");
  EXPECT_TRUE(n.after.ends_with("…"));
}

TEST(Links, FindsAddressesWithoutTheirPunctuation) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<TextRange> links;
  };
  const Case cases[] = {
      {"scheme and one letter", "http://a", {}},
      {"scheme and two letters", "http://ab", {{0, 9}}},
      {"closing parenthesis and full stop", "(voir https://x.org/a).", {{6, 21}}},
      {"www and one letter", "www.x", {{0, 5}}},
      {"www alone", "www.", {}},
      {"any case", "Voir WWW.Example.org/A !", {{5, 22}}},
      {"after an emoji", "😀 https://x.org", {{3, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findLinks(std::string_view(c.text)), c.links);
  }
}

TEST(Links, AddressToOpen) {
  EXPECT_EQ(linkUri("WWW.Example.org/A"), "https://WWW.Example.org/A");
  EXPECT_EQ(linkUri("HTTPS://Example.org/A"), "https://Example.org/A");
  EXPECT_EQ(linkUri("example.org"), std::nullopt);
}

}  // namespace
}  // namespace zunt::state
