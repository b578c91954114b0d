/*
 * Sizes the emoji panel by fixed steps and limits on the window's size, and picks its first
 * category.
 */
#include <algorithm>
#include <cmath>

#include "widgets/emoji_field_layout.h"

namespace zunt::widgets {

namespace {
constexpr double kCell = 46;
constexpr int kWideWindow = 600;
}  // namespace

double composerEmojiHeight(int windowWidth) { return windowWidth >= kWideWindow ? 320 : 290; }

// The 45 % limit takes over below a height of about 711 px in a wide window (320 / 0.45) and 644
// px in a narrower one.
double emojiPanelHeightFor(int windowWidth, int windowHeight) {
  return std::min(composerEmojiHeight(windowWidth), windowHeight * 0.45);
}

int emojiColumnsFor(double width) { return std::clamp(static_cast<int>(std::floor(width / kCell)), 7, 16); }

bool crampedByKeyboard() { return false; }

EmojiCategory emojiStartCategory(const std::vector<std::string>& recent) {
  return recent.empty() ? EmojiCategory::smileys : EmojiCategory::recent;
}

}  // namespace zunt::widgets
