// Modal bottom sheets of the root view: a surface rising from the bottom edge (250 ms in, 200 ms
// out), at most 640 px wide and `maxHeight` of the window high, with 28 px top corners and an
// optional drag handle; dragging it down past half its height (or flinging it) dismisses it.
// Ends the awaiting task with the value it was closed with, or none when dismissed.
#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <optional>

#include "engine/task.h"
#include "toolkit/dialog.h"
#include "toolkit/overlay_host.h"

namespace zunt::toolkit {

struct BottomSheetOptions {
  bool dragHandle = true;
  bool dismissible = true;
  // Dragging the sheet down can dismiss it (only when dismissible).
  bool enableDrag = true;
  // Its greatest height as a share of the window's (9/16 as standard; up to 1 for sheets that
  // control their height).
  double maxHeight = 9.0 / 16.0;
  Gtk::Widget* focus = nullptr;
  // The view the sheet acts for: the sheet closes with none when that view goes or leaves the host.
  Gtk::Widget* owner = nullptr;
};

namespace detail {
// The sheet's surface around `body`, and the modal route that moves it.
Gtk::Widget& sheetPanel(Gtk::Widget& body, const BottomSheetOptions& options, ModalHandle handle);
ModalRoute sheetRoute(const BottomSheetOptions& options);
}  // namespace detail

template <typename T>
engine::Task<std::optional<T>> showBottomSheet(OverlayHost& host, std::function<Gtk::Widget&(DialogScope<T>)> build,
                                               BottomSheetOptions options = {}) {
  auto result = host.openModal(
      detail::sheetRoute(options),
      [build = std::move(build), options](ModalHandle handle) -> Gtk::Widget& {
        Gtk::Widget& body = build(DialogScope<T>(handle));
        return detail::sheetPanel(body, options, std::move(handle));
      },
      options.focus);
  return detail::typedResult<T>(std::move(result));
}

}  // namespace zunt::toolkit
