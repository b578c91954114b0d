/*
 * Checks the new chat list's model on plain data, with no display. The list tests pass contacts
 * through linesOf, which runs update, newChatQuery and newChatLines in turn; shape then flattens
 * the lines to strings, so order, kinds and card edges are compared in one go. The tests of
 * letterOffset, letterCell and LetterGesture use hand-made lines and positions instead, with round
 * sizes that can be added up by hand.
 */
#include "screens/new_chat_model.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zunt::screens {
namespace {

api::UserInfo user(std::int64_t id, std::string name, std::string username = {}) {
  api::UserInfo u;
  u.id = id;
  u.displayName = std::move(name);
  // The fallback user name, such as "u7", comes from the id, so contacts made without one still
  // differ and the words searched for below don't match it.
  u.username = username.empty() ? "u" + std::to_string(id) : std::move(username);
  return u;
}

// The lines as "kind:text" (titles, actions, the empty line) or "c<id>" for contact rows, with
// "[" and "]" around each card.
std::vector<std::string> shape(const std::vector<NewChatLine>& lines) {
  std::vector<std::string> out;
  for (const NewChatLine& line : lines) {
    std::string s = line.first ? "[" : "";
    switch (line.kind) {
      case NewChatLine::Kind::title: s += "T:" + line.text; break;
      case NewChatLine::Kind::action: s += "A:" + line.text; break;
      case NewChatLine::Kind::empty: s += "E:" + line.text; break;
      case NewChatLine::Kind::contact: s += "c" + std::to_string(line.userId); break;
    }
    if (line.last) s += "]";
    out.push_back(s);
  }
  return out;
}

std::vector<NewChatLine> linesOf(const std::vector<api::UserInfo>& users, std::vector<std::int64_t> frequent = {},
                                 const std::string& typed = {}) {
  // A fresh object for each call: no folds carry over from one list to the next. `typed` is the
  // raw text of the field, spaces and capitals included.
  NewChatContacts contacts;
  contacts.update(users);
  return newChatLines(contacts, frequent, newChatQuery(typed), newChatHeights(1.0));
}

TEST(NewChatModel, HeightsFollowTheTextScale) {
  // The title is 30 px plus 21 px of text per unit of scale: 30 + 21 × 0.9 = 48.9. The row has a
  // floor of 62, so a scale below 1 doesn't shrink it.
  struct Case { double scale, row, title; };
  // 1.3 × 16 + 1.3 × 14 + 18 = 57 stays under 62; at 1.3: 1.3 × 1.3 × 30 + 18 = 68.7.
  const Case cases[] = {{0.9, 62, 48.9}, {1.0, 62, 51}, {1.3, 68.7, 57.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const NewChatHeights h = newChatHeights(c.scale);
    EXPECT_NEAR(h.row, c.row, 1e-9);
    EXPECT_NEAR(h.title, c.title, 1e-9);
  }
  const auto lines = linesOf({});
  ASSERT_EQ(lines.back().kind, NewChatLine::Kind::empty);
  EXPECT_EQ(lines.back().height, 140);
}

TEST(NewChatModel, BucketsByFoldedInitial) {
  struct Case { const char* name; const char* bucket; };
  // A no-break space is trimmed like a plain one. In the last case the e carries a combining arrow
  // (U+20D7) and is expected under "#", unlike the É of Émile, whose accent folds away.
  const Case cases[] = {
      {"Émile", "E"}, {"  zoé", "Z"}, {"Œdipe", "O"}, {"ßeta", "S"}, {"2Pac", "#"}, {"#tag", "#"},
      {"Ωmega", "#"}, {"", "#"},     {"   ", "#"},   {"\u00A0Anna", "A"}, {"e\u20D7x", "#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(contactBucket(c.name), c.bucket);
  }
}

TEST(NewChatModel, TheIndexFromTwelveContacts) {
  std::vector<api::UserInfo> users;
  const char* names[] = {"Bea", "anna", "Carl", "Dora", "Emil", "Fred", "Gus", "Hana", "Ivo", "Jan", "Kim"};
  // Ids start at 1, so Bea is 1 and anna is 2. The expected c2 before c1 holds for folded names
  // only: by raw code units "B" would come before "a".
  for (std::int64_t i = 0; i < 11; ++i) users.push_back(user(i + 1, names[i]));
  // 11 contacts: one card, sorted by folded name.
  EXPECT_EQ(shape(linesOf(users)),
            (std::vector<std::string>{"[A:new_group", "A:new_contact]", "T:contacts_on_talvo", "[c2", "c1", "c3", "c4",
                                      "c5", "c6", "c7", "c8", "c9", "c10", "c11]"}));
  EXPECT_FALSE(hasLetterIndex(linesOf(users)));
  // 12, among them the accented, the digit, the symbol, the other script and the empty name.
  users = {user(1, "Émile"), user(2, "2Pac"), user(3, "#tag"), user(4, "Ωmega"), user(5, ""), user(6, "anna"),
           user(7, "Eve"),   user(8, "Bob"),  user(9, "bea"),  user(10, "Zoé"),  user(11, "zed"), user(12, "Ada")};
  // The frequent card keeps the given order, 7 before 1, while section E sorts "emile" (1) before
  // "eve" (7). Section "#" comes after Z although "", "#tag" and "2pac" sort before "a".
  const auto lines = linesOf(users, {7, 1});
  EXPECT_EQ(shape(lines), (std::vector<std::string>{"[A:new_group", "A:new_contact]", "T:frequent_contacts", "[c7",
                                                    "c1]", "T:contacts_on_talvo", "T:A", "[c12", "c6]", "T:B", "[c9",
                                                    "c8]", "T:E", "[c1", "c7]", "T:Z", "[c11", "c10]", "T:#", "[c5",
                                                    "c3", "c2", "c4]"}));
  EXPECT_TRUE(hasLetterIndex(lines));
  const auto letter = std::find_if(lines.begin(), lines.end(), [](const NewChatLine& l) { return l.text == "E"; });
  ASSERT_NE(letter, lines.end());
  EXPECT_EQ(letter->letter, 'E');
  // Keys are unique: a frequent contact appears twice under two keys.
  std::vector<std::string> keys;
  for (const auto& l : lines) keys.push_back(l.key);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

TEST(NewChatModel, ASearchShowsOnlyTheMatchesInOneCard) {
  std::vector<api::UserInfo> users;
  // With these twelve and the two below there are 14 contacts, enough for the index, so its
  // absence from the results is due to the search and not to a short list.
  for (std::int64_t i = 1; i <= 12; ++i) users.push_back(user(i, "Person " + std::to_string(i)));
  users.push_back(user(20, "Hélène Dubois", "LENA_D"));
  users.push_back(user(21, "Marc", "marco"));
  struct Case { const char* typed; std::vector<std::string> shape; };
  const Case cases[] = {
      {"  HÉLÈ ", {"[c20]"}},          // display name, without case or accents
      {"lena", {"[c20]"}},             // the user name
      {"mar", {"[c21]"}},              // both match once
      {"zzz", {"E:no_results"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Frequent ids are passed on purpose: the expected shapes show that a search drops their card,
    // and the action card with it.
    const auto lines = linesOf(users, {1, 2}, c.typed);
    EXPECT_EQ(shape(lines), c.shape);
    EXPECT_FALSE(hasLetterIndex(lines));
  }
  // Without contacts: the action card and "no_contacts".
  EXPECT_EQ(shape(linesOf({})), (std::vector<std::string>{"[A:new_group", "A:new_contact]", "E:no_contacts"}));
}

TEST(NewChatModel, FoldsAreKeptUntilTheNameChanges) {
  NewChatContacts contacts;
  // Given out of order: update sorts by folded name itself, which puts Ana (2) first.
  contacts.update({user(1, "Zoé"), user(2, "Ana")});
  ASSERT_EQ(contacts.entries().size(), 2u);
  EXPECT_EQ(contacts.entries()[0].id, 2);
  contacts.update({user(1, "Aaron"), user(2, "Ana")});
  EXPECT_EQ(contacts.entries()[0].id, 1) << "a renamed contact is folded again";
  EXPECT_EQ(contacts.entries()[0].bucket, 'A');
  // A contact left out of the new list leaves the entries too, even though it was folded before.
  contacts.update({user(2, "Ana")});
  EXPECT_EQ(contacts.entries().size(), 1u);
}

TEST(NewChatModel, LetterJumpsToTheNextSectionElseTheLast) {
  // Titles of 50 and rows of 60: B at 0, D after B's two rows, X after D's row.
  auto title = [](char c) { return NewChatLine{50, NewChatLine::Kind::title, {}, {}, c}; };
  const NewChatLine row{60};
  // The leading 100 px line shifts the sections: B starts at 100, D at 100 + 50 + 60 + 60 = 270, X
  // at 270 + 50 + 60 = 380.
  const std::vector<NewChatLine> lines{NewChatLine{100}, title('B'), row, row, title('D'), row, title('X'), row};
  struct Case { char letter; double offset; };
  const Case cases[] = {{'A', 100}, {'B', 100}, {'C', 270}, {'D', 270}, {'E', 380}, {'X', 380},
                        {'Y', 380}, {'#', 380}};
  // A falls forward to B and C to D. Y and "#" have no section after them and fall back to X; "#"
  // ranks after Z here, whatever its character code.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    EXPECT_EQ(letterOffset(lines, c.letter), c.offset);
  }
  EXPECT_EQ(letterOffset({row, row}, 'C'), 0) << "no line carries a letter";
}

TEST(NewChatModel, LetterBarCellsAndGestures) {
  // A 270 px bar: cells of 10 px.
  EXPECT_EQ(letterCell(-5, 270), 0);
  // 9.9 / 270 × 27 = 0.99, still cell 0; the boundary at 10 belongs to the next cell.
  EXPECT_EQ(letterCell(9.9, 270), 0);
  EXPECT_EQ(letterCell(10, 270), 1);
  EXPECT_EQ(letterCell(269, 270), 26);
  EXPECT_EQ(letterCell(400, 270), 26);
  EXPECT_DOUBLE_EQ(letterFontSize(270), 8.0);
  EXPECT_DOUBLE_EQ(letterFontSize(405), 11.0) << "12 px capped";

  LetterGesture gesture;
  std::string reported;
  // 1 and 5 lie in A, 12 and 18 in B, 25 in C. Going back to 12 reports B a second time, because a
  // cell is compared with the last one reported and not with all those visited.
  for (const double y : {1.0, 5.0, 12.0, 18.0, 25.0, 12.0}) {
    if (auto letter = gesture.at(y, 270)) reported += *letter;
  }
  EXPECT_EQ(reported, "ABCB") << "each cell once as the pointer enters it";
  EXPECT_FALSE(gesture.at(15, 270)) << "still B";
  gesture.end();
  EXPECT_EQ(gesture.at(15, 270), 'B') << "a new press reports the same letter again";
}

}  // namespace
}  // namespace zunt::screens
