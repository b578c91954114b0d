// What sizes the emoji panel and picks its first category: plain functions of the window (the
// views are in emoji_field.h).
#pragma once

#include <string>
#include <vector>

#include "widgets/reaction_bar.h"

namespace zunt::widgets {

// 320 in a window at least 600 px wide, else 290; never more than 45 % of the window's height.
double emojiPanelHeightFor(int windowWidth, int windowHeight);
// floor(width / 46) clamped to 7..16.
int emojiColumnsFor(double width);

// The composer's own panel: 320 in a window at least 600 px wide, else 290, whatever the height.
double composerEmojiHeight(int windowWidth);

// An on-screen keyboard covering most of the window: never on the desktop, where no keyboard inset
// exists.
bool crampedByKeyboard();

// The recent tab when the user has recent emoji, else the smileys.
EmojiCategory emojiStartCategory(const std::vector<std::string>& recent);

}  // namespace zunt::widgets
