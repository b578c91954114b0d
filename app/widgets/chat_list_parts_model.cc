/*
 * Computes the numbers behind the chat list's header, chips, selection bar and pulse without
 * touching the toolkit. The header extents build on one another up to the drawn height, and the
 * crossfade is worked out from the shrink distance alone. PulseCount is the one part that keeps
 * state: start opens a run, and completed counts it and tries to open the next.
 */
#include "widgets/chat_list_parts_model.h"

#include <algorithm>
#include <cmath>

namespace zunt::widgets {

double headerBar(double topInset) { return topInset > 44 ? 52 : 60; }

double headerMinExtent(double topInset) { return topInset + headerBar(topInset); }

double headerMaxExtent(double topInset, bool winter) { return headerMinExtent(topInset) + (winter ? 54 : 46); }

double headerDrawnHeight(double topInset, bool winter, double offset) {
  const double max = headerMaxExtent(topInset, winter);
  const double range = max - headerMinExtent(topInset);
  return max - std::clamp(offset, 0.0, range);
}

double limitedTextScale(double desktopScale, double max) {
  // The negated test sends NaN, as well as zero and negatives, to 1.
  if (!(desktopScale > 0)) return 1;
  return std::min(desktopScale, max);
}

double textScaleOfResolution(int xftDpi) { return xftDpi > 0 ? xftDpi / 1024.0 / 96.0 : 1; }

HeaderLook headerLook(double shrink, bool winter) {
  HeaderLook look;
  // 54 and 46 must stay equal to the band added in headerMaxExtent, or t would not reach 1 exactly
  // at full collapse.
  look.t = std::clamp(shrink / (winter ? 54.0 : 46.0), 0.0, 1.0);
  look.largeOpacity = std::clamp(1 - 1.6 * look.t, 0.0, 1.0);
  look.smallOpacity = std::clamp((look.t - 0.55) / 0.45, 0.0, 1.0);
  look.veil = winter ? 0.72 * look.t : 0;
  return look;
}

std::string chatFilterName(state::ChatFilter filter) {
  switch (filter) {
    case state::ChatFilter::all: return "all";
    case state::ChatFilter::unread: return "unread";
    case state::ChatFilter::favorites: return "favorites";
    case state::ChatFilter::groups: return "groups";
  }
  return "all";
}

std::string chatFilterCount(state::ChatFilter filter, int unread) {
  if (filter != state::ChatFilter::unread || unread <= 0) return {};
  return std::to_string(unread);
}

std::vector<PillSpec> chatSelectionPills(bool canRead) {
  return {{"select-archive", "chats_archive", true, false},
          {"select-read", "chats_read", canRead, false},
          {"select-delete", "delete", true, true}};
}

bool PulseCount::start(bool active, bool animations) {
  if (!active || !animations || running_ || count_ >= max_) return false;
  running_ = true;
  return true;
}

bool PulseCount::completed(bool active, bool animations) {
  if (!running_) return false;
  // Cleared before start is asked again, since start refuses while a run is marked; the count
  // rises first too, so the last allowed run returns false.
  running_ = false;
  ++count_;
  return start(active, animations);
}

double pulseScale(double v) { return 1 + 0.07 * std::sin(M_PI * std::clamp(v, 0.0, 1.0)); }

double haloRadiusFactor(double progress) { return 1 + 0.7 * progress; }

double haloAlpha(double progress) { return 0.45 * (1 - progress); }

}  // namespace zunt::widgets
