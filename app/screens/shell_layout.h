// What the app shell shows, decided in plain code: rail or bar, the split layout, the banners,
// the badges and the selected tab.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zunt::screens {

enum class ShellSection { chats, calls, contacts, locked, settings };

// Both bounds inclusive, in logical pixels.
bool railLayout(int width, int height);
bool splitLayout(int width, int height);

// The destination of a section.
struct ShellDest {
  ShellSection section;
  const char* icon;          // outlined form
  const char* selectedIcon;  // filled form
  const char* labelKey;      // its text is the tooltip
  const char* navKey;        // the visible label; none for locked
  const char* path;
};
const ShellDest& shellDest(ShellSection section);

// The count badge of a section: unread chats, incoming contact requests, else 0.
std::int64_t shellBadge(ShellSection section, std::int64_t totalUnread, std::int64_t incomingRequests);

// The storage banner's text for a percentage of the quota in use, or none below 95 %.
std::optional<std::string> storageBannerText(std::optional<std::int64_t> percent);

// The bar's selected tab: the section itself, chats for the locked section.
ShellSection barSelection(ShellSection section);
// Whether the bottom bar is left out.
bool barHidden(ShellSection section, bool hideFlag, bool chatSelectionActive);

}  // namespace zunt::screens
