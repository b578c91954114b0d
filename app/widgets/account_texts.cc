/*
 * Turns account data into the strings and small decisions that widgets display, without touching
 * any widget. The functions keep no state: language, account or restriction come in as arguments,
 * and the wording comes from the l10n tables.
 */
#include "widgets/account_texts.h"

#include "state/signup_helpers.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "widgets/formatters.h"

namespace zunt::widgets {

std::string restrictionEnd(std::string_view lang, const api::Restriction& restriction) {
  // Only the time depends on the language; the date is numeric in all of them.
  return numericDate(restriction.until) + ", " + formatTime(lang, restriction.until);
}

std::string restrictionText(std::string_view lang, const api::Restriction& restriction) {
  const std::string date = restrictionEnd(lang, restriction);
  return l10n::trLang(lang, "restriction_banner", {{"date", date}});
}

std::string restrictionText(const api::Restriction& restriction) {
  return restrictionText(api::appLanguage(), restriction);
}

std::string restrictionReasonText(std::string_view lang, std::string_view reason) {
  static constexpr std::array<std::string_view, 5> kCodes{"spam", "harassment", "impersonation", "illegal", "abuse"};
  for (const std::string_view code : kCodes) {
    // "spam" becomes the key "restriction_spam". Only listed codes are turned into keys, so a
    // free-text reason is not looked up.
    if (reason == code) return l10n::trLang(lang, "restriction_" + std::string(code));
  }
  return std::string(reason);
}

std::optional<AccountLevelLook> accountLevelLook(std::string_view lang, const api::Me& me,
                                                 std::optional<std::string_view> extra) {
  if (!me.hasPlan()) return std::nullopt;
  AccountLevelLook look;
  // Every staff value other than "member" takes the team branch, whatever the plan. An
  // administrator on the standard plan with no staff field therefore gets the "team" tag.
  if (me.staff() == "member") {
    if (me.plan() == "vip") {
      look.tag = "vip";
      if (const auto until = me.planUntil()) {
        const std::string date = numericDate(*until);
        look.text = l10n::trLang(lang, "level_vip_until", {{"date", date}});
      } else {
        look.text = l10n::trLang(lang, "level_vip");
      }
    } else {
      look.text = l10n::trLang(lang, "level_standard");
    }
  } else {
    look.tag = "team";
    look.text = l10n::trLang(lang, "badge_team");
  }
  // Added after whichever text was chosen: "Compte VIP" with "2 GB" gives "Compte VIP · 2 GB".
  if (extra) look.text += " · " + std::string(*extra);
  return look;
}

// 999 is still printed in full and 1000 is the first value capped.
std::string countBadgeText(std::int64_t count) { return count > 999 ? "999+" : std::to_string(count); }

std::optional<std::string> reservedNameError(std::string_view name, std::string_view key) {
  if (!state::isReservedName(name)) return std::nullopt;
  return l10n::tr(key);
}

}  // namespace zunt::widgets
