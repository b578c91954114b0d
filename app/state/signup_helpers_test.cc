#include <gtest/gtest.h>

#include <string>

#include "state/signup_helpers.h"

namespace zunt::state {
namespace {

TEST(PasswordStrength, Scores) {
  struct Case {
    std::string password;
    int score;
  };
  const Case cases[] = {
      {"abc", 0},
      {"éééééééé€", 0},            // 9 code points of any kind
      {"qmzxbvnhrk", 2},           // 10 distinct lower-case letters: 47.0 bits
      {"abcdefghij", 1},           // a run of 10 costs 35 bits
      {"kkkkkkkkkk", 1},           // 11.75 bits
      {"qmZxb7v#hr", 3},           // pool 95: 65.7 bits
      {"qmZxb7v#hrpwj", 4},        // 85.4 bits
      {"qmzxbvnhré", 3},           // the accent adds 60 to the pool: 64.3 bits
      {"xqPassWORDz", 1},          // a common word in any case halves the bits
      {"xqpasswordzk", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(passwordStrength(c.password), c.score) << c.password;
}

TEST(ReservedNames, Table) {
  for (const char* name : {"P4rl1v0x", "Pärlivox", "Parli Vox", "parli.vox", "Support", "$taff", "admin42", "superadmin",
                           "ZUNT", "xx brelwood", "Modérateur"}) {
    EXPECT_TRUE(isReservedName(name)) << name;
  }
  // Staff words are matched word by word; "root beer" holds one.
  EXPECT_TRUE(isReservedName("root beer"));
  for (const char* name : {"moderat", "bestaffing", "ad min", "Élise", "", "Pierre 2026"}) {
    EXPECT_FALSE(isReservedName(name)) << name;
  }
}

TEST(SuggestUsername, Table) {
  EXPECT_EQ(suggestUsername("Élise Dupont"), "elise.dupont");
  EXPECT_EQ(suggestUsername("Çağla"), "ca.la");
  EXPECT_EQ(suggestUsername("!!!"), "");
  EXPECT_EQ(suggestUsername("A"), "a__");
  EXPECT_EQ(suggestUsername("  Jean-Luc   Œuvre  "), "jean.luc.oeuvre");
  const std::string letters(31, 'b');
  EXPECT_EQ(suggestUsername(letters + " cdef"), letters);
  EXPECT_EQ(suggestUsername(std::string(64, 'x')).size(), 32u);
}

TEST(ValidEmail, Table) {
  EXPECT_TRUE(isValidEmail("  a@b.fr \n"));
  EXPECT_TRUE(isValidEmail("first.last+tag@mail.example.org"));
  const std::string domain = "@example.com";
  EXPECT_TRUE(isValidEmail(std::string(254 - domain.size(), 'a') + domain));
  EXPECT_FALSE(isValidEmail(std::string(255 - domain.size(), 'a') + domain));
  // 254 UTF-16 units: "é" counts one.
  EXPECT_TRUE(isValidEmail("é" + std::string(253 - domain.size(), 'a') + domain));
  for (const char* bad : {"a@b.f", "a@b.f2", "a@b..fr", "a@.fr", "a@b", "@b.fr", "a b@c.fr", "a@b@c.fr", "a@b.fr.",
                          "a@b.12", ""}) {
    EXPECT_FALSE(isValidEmail(bad)) << bad;
  }
}

TEST(UsernameRule, Table) {
  EXPECT_FALSE(usernameOk("ab"));
  EXPECT_FALSE(usernameOk(std::string(33, 'a')));
  EXPECT_FALSE(usernameOk("a-b"));
  EXPECT_FALSE(usernameOk("a b"));
  EXPECT_FALSE(usernameOk("élise"));
  EXPECT_TRUE(usernameOk("a.b"));
  EXPECT_TRUE(usernameOk(std::string(32, 'a')));
  EXPECT_TRUE(usernameOk("Jo_9"));
}

}  // namespace
}  // namespace zunt::state
