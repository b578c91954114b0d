// The context sheet: over a blurred, tinted still of the window, a preview of one item and its
// actions. It answers the chosen action's id, "open" for a tap on the preview, or none for a tap
// on the backdrop or Escape.
//
// The backdrop is a still taken when the sheet opens: what changes behind it while it is open is
// not shown.
#pragma once

#include <gtkmm/widget.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/task.h"

namespace zunt::widgets {

struct SheetAction {
  std::string id;
  std::string icon;   // a Material icon name
  std::string label;  // already translated
  bool destructive = false;
};

inline constexpr double kContextSheetSigma = 14;
inline constexpr int kContextSheetMaxWidth = 340;
inline constexpr int kContextSheetMargin = 16;
inline constexpr engine::Duration kContextSheetEnter{180};
inline constexpr double kContextSheetStartScale = 0.94;

// Opens the sheet on the navigator above `context`; none at once when there is none.
engine::Task<std::optional<std::string>> showContextSheet(Gtk::Widget& context, std::vector<SheetAction> actions,
                                                          std::unique_ptr<Gtk::Widget> preview);

}  // namespace zunt::widgets
