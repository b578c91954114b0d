// What the chat list's building blocks show, as plain numbers and texts: the collapsing header's
// extents and fades, the filter chips' labels, the selection bar's pills, and the count of the
// attention pulse. The widgets in chat_list_parts read these; tests check them without a display.
#pragma once

#include <string>
#include <vector>

#include "state/chat_filter.h"

namespace zunt::widgets {

// ---- collapsing header ----

// The toolbar band: 52 px below a top inset above 44 (a notch), else 60.
double headerBar(double topInset);
// Collapsed: the inset and the toolbar band.
double headerMinExtent(double topInset);
// Expanded: the large title's band added, 46 px high (54 with the winter picture).
double headerMaxExtent(double topInset, bool winter);
// The height the header draws with the list scrolled by `offset`: shrinking from the expanded to
// the collapsed extent as the list scrolls, whatever the offset (past either edge included).
double headerDrawnHeight(double topInset, bool winter, double offset);

struct HeaderLook {
  double t = 0;             // how far collapsed, 0..1
  double largeOpacity = 1;  // the large title
  double smallOpacity = 0;  // the toolbar's title
  double veil = 0;          // the surface veil over the winter picture
};
// `shrink` is how far the header has shrunk from its expanded extent.
HeaderLook headerLook(double shrink, bool winter);

// Text in the header grows with the desktop's text size up to this factor; the pills' up to 1.2.
inline constexpr double kHeaderMaxTextScale = 1.15;
inline constexpr double kPillsMaxTextScale = 1.2;
// The desktop's text scale (its font resolution over 96 dpi; 1 when unset) held to `max`.
double limitedTextScale(double desktopScale, double max);
// The desktop's font resolution in GTK's units (1024ths of a dot per inch) as a text scale.
double textScaleOfResolution(int xftDpi);

// ---- filter chips ----

inline constexpr state::ChatFilter kChatFilters[] = {state::ChatFilter::all, state::ChatFilter::unread,
                                                     state::ChatFilter::favorites, state::ChatFilter::groups};
// "all", "unread", "favorites", "groups": the chip's key is "filter-" + this, its text "filter_" + this.
std::string chatFilterName(state::ChatFilter filter);
// The count the chip shows after its label: the unread count on the unread chip when above 0, else
// nothing.
std::string chatFilterCount(state::ChatFilter filter, int unread);

// ---- selection bar ----

struct PillSpec {
  std::string key;    // identity key
  std::string label;  // text key
  bool enabled = true;
  bool danger = false;
};
// The chat selection bar's pills in order: archive, read (disabled without a read action), delete.
std::vector<PillSpec> chatSelectionPills(bool canRead);

// ---- attention pulse ----

// The pulse's count and run: at most `maxPulses` runs in its life, one after another, only while
// active and with animations on; the count is never reset.
class PulseCount {
 public:
  explicit PulseCount(int maxPulses) : max_(maxPulses) {}
  // Whether a run should start now (and marks it running).
  bool start(bool active, bool animations);
  // A run completed: counts it; true when the next run should start at once.
  bool completed(bool active, bool animations);
  // Turned off: the run under way stops (uncounted).
  void stop() { running_ = false; }
  bool running() const { return running_; }
  int count() const { return count_; }

 private:
  int max_;
  int count_ = 0;
  bool running_ = false;
};

// The child's scale and the halo of a pulse at value v (0..1 of the run); the halo's radius factor
// and alpha at the eased progress.
double pulseScale(double v);
double haloRadiusFactor(double progress);
double haloAlpha(double progress);

}  // namespace zunt::widgets
