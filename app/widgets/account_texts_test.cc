/*
 * Checks the account texts for exact wording in several languages, with no display needed.
 * Accounts are built from small JSON strings through api::Me::fromJson, so the parsing of plan,
 * staff and role is exercised along with the choice of text.
 */
#include <gtest/gtest.h>

#include <unicode/timezone.h>

#include <boost/json/parse.hpp>

#include "widgets/account_texts.h"

namespace zunt::widgets {
namespace {

// The extra text is spliced in right after the role's closing quote, so it must be empty or start
// with a comma, as in ,"plan":"vip". Anything else would make the JSON invalid and the parse
// throw.
api::Me account(std::string_view extra, std::string_view role = "user") {
  std::string json = R"({"id":1,"email":"a@x","username":"a","display_name":"A","role":")";
  json += role;
  json += '"';
  json += extra;
  json += "}";
  return api::Me::fromJson(boost::json::parse(json));
}

TEST(RestrictionTexts, BannerEndAndReasons) {
  // ICU hands over a copy that the caller owns; adoptDefault takes that ownership back when the
  // zone is restored below.
  icu::TimeZone* saved = icu::TimeZone::createDefault();
  // Pinned because the expected hour would otherwise follow the zone of the machine running the
  // test.
  icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Paris"));
  // 5 March 2027, 09:05 in Paris is 08:05 UTC.
  const api::Restriction r{"spam", api::Time(std::chrono::sys_days{std::chrono::year{2027} / 3 / 5} +
                                             std::chrono::hours{8} + std::chrono::minutes{5})};
  EXPECT_EQ(restrictionText("en", r), "Account restricted until 05.03.2027, 09:05");
  EXPECT_EQ(restrictionText("fr", r), "Compte restreint jusqu'au 05.03.2027, 09:05");
  EXPECT_EQ(restrictionEnd("de", r), "05.03.2027, 09:05");
  icu::TimeZone::adoptDefault(saved);

  EXPECT_EQ(restrictionReasonText("fr", "spam"), "Messages indésirables");
  EXPECT_EQ(restrictionReasonText("en", "abuse"), "Misuse of the service");
  // A reason outside the known codes comes back unchanged, and so does an empty one.
  EXPECT_EQ(restrictionReasonText("en", "posting cat pictures"), "posting cat pictures");
  EXPECT_EQ(restrictionReasonText("en", ""), "");
}

TEST(AccountLevel, PlanStaffAndExtraText) {
  struct Case {
    const char* name;
    const char* lang;
    const char* json;
    const char* role;
    std::optional<std::string_view> extra;
    // When false, the tag and text of the case are not compared.
    bool shown;
    const char* tag;
    const char* text;
  };
  // The dated plan ends at noon UTC, which is 5 March in zones from UTC-12 to just short of
  // UTC+12, so this table sets no zone.
  const Case cases[] = {
      {"no plan", "fr", "", "user", std::nullopt, false, "", ""},
      {"vip without end", "fr", R"(,"plan":"vip","staff":"member")", "user", std::nullopt, true, "vip", "Compte VIP"},
      {"vip with extra", "fr", R"(,"plan":"vip","staff":"member")", "user", "2 GB", true, "vip", "Compte VIP · 2 GB"},
      {"vip until", "en", R"(,"plan":"vip","staff":"member","plan_until":"2027-03-05T12:00:00Z")", "user", std::nullopt,
       true, "vip", "VIP account until 05.03.2027"},
      {"standard", "fr", R"(,"plan":"standard","staff":"member")", "user", std::nullopt, true, "", "Compte Standard"},
      {"administrator without staff", "en", R"(,"plan":"standard")", "admin", std::nullopt, true, "team",
       "Staff member"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto look = accountLevelLook(c.lang, account(c.json, c.role), c.extra);
    // A mismatch ends the test here, before an empty look could be dereferenced.
    ASSERT_EQ(look.has_value(), c.shown);
    if (!look) continue;
    EXPECT_EQ(look->tag, c.tag);
    EXPECT_EQ(look->text, c.text);
  }
}

TEST(CountBadgeText, CapsAt999) {
  EXPECT_EQ(countBadgeText(5), "5");
  // The last value shown in full, next to the first one capped.
  EXPECT_EQ(countBadgeText(999), "999");
  EXPECT_EQ(countBadgeText(1000), "999+");
  EXPECT_TRUE(countBadgeFestive(true, false));
  EXPECT_FALSE(countBadgeFestive(true, true));
  EXPECT_FALSE(countBadgeFestive(false, false));
}

TEST(ReservedNameError, NoneForAnOrdinaryName) {
  EXPECT_EQ(reservedNameError("marie", "username_reserved"), std::nullopt);
  EXPECT_EQ(reservedNameError("marie", "any_key"), std::nullopt);
  // Surrounding spaces and capitals do not hide a reserved name.
  EXPECT_TRUE(reservedNameError(" Admin ", "username_reserved").has_value());
}

}  // namespace
}  // namespace zunt::widgets
