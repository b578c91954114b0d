// The texts of the restriction banner and page, of the account's level line and of count badges,
// decided without a display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/models/me.h"

namespace zunt::widgets {

// "05.03.2027, 09:05": the end of a restriction.
std::string restrictionEnd(std::string_view lang, const api::Restriction& restriction);
// "Account restricted until 05.03.2027, 09:05".
std::string restrictionText(std::string_view lang, const api::Restriction& restriction);
std::string restrictionText(const api::Restriction& restriction);
// The reason's text for one of the five codes, else the reason as the server sent it.
std::string restrictionReasonText(std::string_view lang, std::string_view reason);

// The account's level: a chip ("vip", "team") with its label, or the plain line without a tag.
struct AccountLevelLook {
  std::string tag;  // empty: the person icon and the text
  std::string text;
};
// None when the account has no plan.
std::optional<AccountLevelLook> accountLevelLook(std::string_view lang, const api::Me& me,
                                                 std::optional<std::string_view> extra = std::nullopt);

// "999+" above 999.
std::string countBadgeText(std::int64_t count);
// The festive look is for the Christmas season and never for a muted badge.
inline bool countBadgeFestive(bool christmas, bool muted) { return christmas && !muted; }

// tr(key) when the name is reserved (state::isReservedName), else none.
std::optional<std::string> reservedNameError(std::string_view name, std::string_view key);

}  // namespace zunt::widgets
