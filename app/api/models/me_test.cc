/*
 * Checks how accounts and restrictions are read, which values are refused and at what moment, and
 * how the setters change later answers. The tests start from one small valid account and lay extra
 * members over it as JSON text, so a case shows just what differs. Tables of cases cover the
 * reading rules, the percentage and the life of a restriction, with SCOPED_TRACE naming the
 * failing row. The storage and assistant tests call a setter and then read back through the
 * getters or raw, since that is where the change must show.
 */
#include "api/models/me.h"

#include "api/models/test_support.h"

#include <gtest/gtest.h>

#include <limits>

namespace zunt::api {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using testing::parseObject;

// The base for the other accounts. It leaves out the members that have defaults, so taking "email"
// or "role" away makes reading fail.
constexpr const char* kAccount = R"({"id": 1, "email": "ana@parlivox.app", "username": "ana",
    "display_name": "Ana", "role": "member"})";

// Values are JSON source, not plain strings: a text member needs its own quotes, as in
// R"("admin")", while 3.0 or true stand bare. A key already in the base account is overwritten.
json::object account(std::initializer_list<std::pair<const char*, const char*>> members) {
  json::object o = parseObject(kAccount);
  for (const auto& [key, value] : members) o[key] = json::parse(value);
  return o;
}

TEST(MeReading, FollowsTheRuleOfEachMember) {
  struct Case {
    const char* name;
    json::object input;
    // Null when the input must be accepted; otherwise the member the error must name, with the
    // quotes that the error itself puts round it.
    const char* refusedMember;
  };
  json::object noEmail = parseObject(kAccount);
  noEmail.erase("email");
  json::object noRole = parseObject(kAccount);
  noRole.erase("role");
  // The pairs show where readers differ: 3.0 is refused for the invite quota but accepted for the
  // avatar version, and a bad two-factor time passes as text but not as a number.
  const Case cases[] = {
      {"minimal", parseObject(kAccount), nullptr},
      {"no email", noEmail, "\"email\""},
      {"no role", noRole, "\"role\""},
      {"invite quota 3.0", account({{"invite_quota", "3.0"}}), "\"invite_quota\""},
      {"avatar version 3.0", account({{"avatar_version", "3.0"}}), nullptr},
      {"two-factor time empty", account({{"totp_enabled_at", R"("")"}}), nullptr},
      {"two-factor time not a time", account({{"totp_enabled_at", R"("jamais")"}}), nullptr},
      {"two-factor time a number", account({{"totp_enabled_at", "17"}}), "\"totp_enabled_at\""},
      {"two-factor flag as text", account({{"totp_enabled", R"("true")"}}), "\"totp_enabled\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refusedMember == nullptr) {
      EXPECT_NO_THROW(Me::fromJson(c.input));
      continue;
    }
    try {
      Me::fromJson(c.input);
      // Reached when fromJson returns normally, which would otherwise let a refused case pass
      // unnoticed.
      ADD_FAILURE() << "read";
    } catch (const ModelFormatError& e) {
      EXPECT_EQ(e.model(), "Me");
      EXPECT_EQ(e.member(), c.refusedMember);
    }
  }
  // Being accepted is not enough, so this looks at the results: 3.0 became 3, the empty time
  // became none, defaults were filled in and an unknown member stayed in raw.
  const Me me = Me::fromJson(account({{"avatar_version", "3.0"}, {"totp_enabled_at", R"("")"}, {"extra", "[1]"}}));
  EXPECT_EQ(me.avatarVersion, 3);
  EXPECT_FALSE(me.totpEnabledAt);
  EXPECT_EQ(me.locale, "fr");
  EXPECT_EQ(me.inviteQuota, 0);
  EXPECT_TRUE(me.raw.contains("extra"));
}

TEST(MeLevel, ReadsPlanStaffAndBadgeFromTheRawObject) {
  const Me member = Me::fromJson(parseObject(kAccount));
  EXPECT_FALSE(member.hasPlan());
  EXPECT_EQ(member.plan(), "standard");
  EXPECT_EQ(member.staff(), "member");
  EXPECT_FALSE(member.isAdmin());
  // The three nulls stand for the missing plan end, quota and cache limit, in that order.
  EXPECT_EQ(member.entitlement(), "member|standard|null|null|null");

  const Me admin = Me::fromJson(account({{"role", R"("admin")"}}));
  EXPECT_EQ(admin.staff(), "admin");
  EXPECT_TRUE(admin.isAdmin());

  // The text "yes" must not hide the badge, while a JSON true does close invites. The key below
  // then carries the plan end as the server wrote it.
  const Me vip = Me::fromJson(account({{"plan", R"("vip")"}, {"plan_until", R"("2027-01-01T00:00:00Z")"},
                                       {"staff", R"("member")"}, {"hide_badge", R"("yes")"},
                                       {"invites_closed", "true"}, {"terms_version", "3.0"},
                                       {"storage", R"({"quota_bytes": 1000, "cache_max_bytes": 500})"}}));
  EXPECT_TRUE(vip.hasPlan());
  EXPECT_EQ(vip.plan(), "vip");
  EXPECT_TRUE(vip.planUntil());
  EXPECT_FALSE(vip.hideBadge());
  EXPECT_TRUE(vip.invitesClosed());
  EXPECT_EQ(vip.termsVersion(), 3);
  EXPECT_EQ(vip.termsRequired(), 0);
  EXPECT_EQ(vip.entitlement(), "member|vip|2027-01-01T00:00:00Z|1000|500");

  // A wrong type in the raw object is refused when asked, not when read.
  const Me odd = Me::fromJson(account({{"plan_until", R"("bientôt")"}, {"badge", "5"}, {"assistant", "true"}}));
  EXPECT_THROW(odd.planUntil(), ModelFormatError);
  EXPECT_THROW(odd.badge(), ModelFormatError);
  EXPECT_THROW(odd.assistantAvailable(), ModelFormatError);
}

TEST(MeStorage, ComputesThePercentage) {
  struct Case {
    const char* storage;  // nullptr: no storage entry
    std::optional<std::int64_t> pct;
  };
  // The rows cover a missing entry, the zero and negative quotas, rounding down and the 64-bit
  // limit. With 2.9 of 3.0 the counts become 2 and 3, so the result is 200 / 3 = 66.
  const Case cases[] = {
      {nullptr, std::nullopt},
      {R"({"used_bytes": 0, "quota_bytes": 0})", 100},
      {R"({"used_bytes": 10, "quota_bytes": -1})", std::nullopt},
      {R"({"used_bytes": 150, "quota_bytes": 100})", 150},
      {R"({"used_bytes": 1, "quota_bytes": 3})", 33},
      {R"({"used_bytes": 2.9, "quota_bytes": 3.0})", 66},
      {R"({"quota_bytes": 100})", std::nullopt},
      {R"({"used_bytes": null, "quota_bytes": 100})", std::nullopt},
      {R"({"used_bytes": 9223372036854775807, "quota_bytes": 1})", std::numeric_limits<std::int64_t>::max()},
      {R"({"used_bytes": 9223372036854775807, "quota_bytes": 9223372036854775807})", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.storage ? c.storage : "none");
    const Me me = c.storage ? Me::fromJson(account({{"storage", c.storage}})) : Me::fromJson(parseObject(kAccount));
    EXPECT_EQ(me.storagePct(), c.pct);
  }
  // A storage entry that is not an object and a count given as text both throw, in contrast to
  // missing or null counts, which give no percentage.
  EXPECT_THROW(Me::fromJson(account({{"storage", R"("full")"}})).storagePct(), ModelFormatError);
  EXPECT_THROW(Me::fromJson(account({{"storage", R"({"used_bytes": "1", "quota_bytes": 3})"}})).storagePct(),
               ModelFormatError);
}

TEST(MeStorage, MergesAReportAndKeepsWhatItLacks) {
  Me me = Me::fromJson(account({{"storage", R"({"used_bytes": 1, "quota_bytes": 10, "cache_max_bytes": 7, "note": "x"})"}}));
  const std::string before = me.entitlement();
  // One report exercises the merge rules together: two new values, a null that must not erase the
  // 7, and an unknown key that must not be taken over.
  me.setStorage(parseObject(R"({"used_bytes": 5, "quota_bytes": 20, "cache_max_bytes": null, "later_bytes": 1})"));
  const json::object& storage = me.raw.at("storage").as_object();
  EXPECT_EQ(storage.at("used_bytes"), 5);
  EXPECT_EQ(storage.at("quota_bytes"), 20);
  EXPECT_EQ(storage.at("cache_max_bytes"), 7);
  EXPECT_EQ(storage.at("note"), "x");
  EXPECT_FALSE(storage.contains("later_bytes"));
  EXPECT_EQ(me.cacheMaxBytes(), 20);
  // The quota went from 10 to 20 and is part of the key, so the key has to differ.
  EXPECT_NE(me.entitlement(), before);

  // The old entry is a number and cannot be merged, so the report alone makes up the new object.
  // With no used count the percentage stays unknown, though the quota of 3 is readable.
  Me fresh = Me::fromJson(account({{"storage", "7"}}));
  fresh.setStorage(parseObject(R"({"quota_bytes": 3})"));
  EXPECT_EQ(fresh.storagePct(), std::nullopt);
  EXPECT_EQ(fresh.cacheMaxBytes(), 3);
}

TEST(MeAssistant, SetsAvailabilityInTheRawObject) {
  Me me = Me::fromJson(account({{"assistant", R"({"allowed": true})"}}));
  EXPECT_FALSE(me.assistantAvailable());
  me.setAssistantAvailable(true);
  EXPECT_TRUE(me.assistantAvailable());
  // Guards against a setter that replaces the whole object and so loses "allowed".
  EXPECT_TRUE(me.assistantAllowed());
}

TEST(Restriction, ExistsOnlyWhileItLasts) {
  // One fixed instant is used for building the dates and for judging them, so the outcome does not
  // depend on how long the test runs.
  const Time now = timeNow();
  const std::string past = formatIsoTime(now - 1min);
  const std::string future = formatIsoTime(now + 1h);
  struct Case {
    const char* name;
    std::string entry;
    bool exists;
  };
  const Case cases[] = {
      {"ended a minute ago", R"({"reason": "spam", "until": ")" + past + "\"}", false},
      {"no end", R"({"reason": "spam"})", false},
      {"not an object", R"("spam")", false},
      {"end not a time", R"({"until": "demain"})", false},
      {"end a number", R"({"until": 20991231})", true},
      {"future without reason", R"({"until": ")" + future + "\"}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Restriction> r = Restriction::maybe(json::parse(c.entry), now);
    EXPECT_EQ(r.has_value(), c.exists);
  }
  const std::optional<Restriction> r = Restriction::maybe(json::parse(R"({"until": ")" + future + "\"}"), now);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reason, "");
  EXPECT_EQ(formatIsoTime(r->until), future);
  // The end must lie ahead here: an ended restriction returns none before its reason is looked at,
  // and the wrong type would go unseen.
  EXPECT_THROW(Restriction::maybe(json::parse(R"({"reason": 4, "until": ")" + future + "\"}"), now),
               ModelFormatError);

  // The joined string is a temporary that lives until the end of this statement, long enough for
  // account to parse the text behind the pointer.
  const Me me = Me::fromJson(account({{"restriction", (R"({"reason": "abuse", "until": ")" + future + "\"}").c_str()}}));
  ASSERT_TRUE(me.restriction(now));
  EXPECT_EQ(me.restriction(now)->reason, "abuse");
  EXPECT_FALSE(Me::fromJson(parseObject(kAccount)).restriction(now));
}

}  // namespace
}  // namespace zunt::api
