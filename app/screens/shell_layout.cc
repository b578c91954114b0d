/*
 * Decides from sizes, the current section and a few counters how the app's shell looks: which
 * layout fits, what a destination shows, and when the bar or the storage banner appears. Nothing
 * is kept between calls except the constant destination table.
 */
#include "screens/shell_layout.h"

#include "l10n/tr.h"

namespace zunt::screens {

bool railLayout(int width, int height) { return width >= 700 && height >= 500; }

// The rail's height limit holds here too: 900 by 499 gives neither layout, 800 by 500 the rail
// alone.
bool splitLayout(int width, int height) { return railLayout(width, height) && width >= 840; }

const ShellDest& shellDest(ShellSection section) {
  static const ShellDest kDests[] = {
      {ShellSection::chats, "chat_outlined", "chat", "conversations", "nav_conversations", "/"},
      {ShellSection::calls, "call_outlined", "call", "calls_title", "nav_calls_title", "/calls"},
      {ShellSection::contacts, "people_outlined", "people", "contacts", "nav_contacts", "/contacts"},
      {ShellSection::locked, "lock_outlined", "lock", "locked_chats", nullptr, "/locked"},
      {ShellSection::settings, "account_circle_outlined", "account_circle", "settings", "nav_me", "/settings"},
  };
  // The enum's value is the row index, so the table must keep the order of those values.
  return kDests[static_cast<int>(section)];
}

std::int64_t shellBadge(ShellSection section, std::int64_t totalUnread, std::int64_t incomingRequests) {
  switch (section) {
    case ShellSection::chats:
      return totalUnread;
    case ShellSection::contacts:
      return incomingRequests;
    default:
      return 0;
  }
}

std::optional<std::string> storageBannerText(std::optional<std::int64_t> percent) {
  // An unknown percentage counts as 0 and gives no banner. 94 gives none either, 95 to 99 put the
  // number in the text, and 100 or more give the full-storage text.
  const std::int64_t pct = percent.value_or(0);
  if (pct < 95) return std::nullopt;
  if (pct >= 100) return l10n::tr("storage_banner_full");
  const std::string value = std::to_string(pct);
  return l10n::tr("storage_banner", {{"pct", value}});
}

ShellSection barSelection(ShellSection section) {
  return section == ShellSection::locked ? ShellSection::chats : section;
}

bool barHidden(ShellSection section, bool hideFlag, bool chatSelectionActive) {
  return hideFlag || (section == ShellSection::chats && chatSelectionActive);
}

}  // namespace zunt::screens
