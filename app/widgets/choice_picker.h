// Choosing one value among a few: the picker (a sheet from the bottom with one row per value, the
// current one marked) and the row that shows a setting's value and opens it.
#pragma once

#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/task.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/list_tile.h"
#include "widgets/dialogs.h"

namespace zunt::widgets {

namespace detail {
// One value's row: its key as name, its icon, its text, the check or the empty circle.
toolkit::ListTile& choiceRow(const std::string& key, const std::string& label, const std::string& icon, bool current);
// The sheet's content: title, note, rows, and 8 pixels at the end; scrolls when too high.
Gtk::Widget& choiceBody(const std::string& title, const std::optional<std::string>& note,
                        const std::vector<toolkit::ListTile*>& rows);
}  // namespace detail

// The chosen value, or none when the sheet was dismissed. Values compare by equality: a current
// value that is not among the choices marks no row.
template <typename T>
engine::Task<std::optional<T>> pickChoice(Gtk::Widget& context, std::vector<T> choices, T current,
                                          std::function<std::string(const T&)> key,
                                          std::function<std::string(const T&)> label, std::string title,
                                          std::function<std::string(const T&)> icon = {},
                                          std::optional<std::string> note = std::nullopt) {
  toolkit::OverlayHost* host = overlayHostOf(context);
  if (host == nullptr) {
    return []() -> engine::Task<std::optional<T>> { co_return std::nullopt; }();
  }
  auto build = [=](toolkit::DialogScope<T> scope) -> Gtk::Widget& {
    std::vector<toolkit::ListTile*> rows;
    for (const T& value : choices) {
      toolkit::ListTile& row = detail::choiceRow(key(value), label(value), icon ? icon(value) : std::string(),
                                                 value == current);
      row.signalActivate().connect([scope, value] { scope.close(value); });
      rows.push_back(&row);
    }
    return detail::choiceBody(title, note, rows);
  };
  toolkit::BottomSheetOptions options;
  options.maxHeight = 1.0;
  options.owner = &context;
  return toolkit::showBottomSheet<T>(*host, std::move(build), options);
}

// A setting's row: icon, title, and at the end its value (at most two lines and 42 % of the row)
// and a chevron. Tapping runs `onTap`, which usually opens the picker.
class ChoiceTile : public toolkit::ListTile {
 public:
  ChoiceTile(std::string icon, const Glib::ustring& title, const Glib::ustring& value, bool enabled, int inset,
             std::function<void()> onTap);
  Gtk::Label& valueLabel() { return value_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  class Value : public Gtk::Label {
   public:
    int limit = -1;

   protected:
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  };
  Value value_;
  int inset_;
};

}  // namespace zunt::widgets
