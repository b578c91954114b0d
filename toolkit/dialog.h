// Modal dialogs of the root view, in the Material look (28 px corners on the high surface
// container, 24 px inside, between 280 and 560 px wide), fading in over 150 ms. A dialog ends the
// awaiting task with the value it was closed with, or none when dismissed.
#pragma once

#include <gtkmm/widget.h>

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/task.h"
#include "toolkit/button.h"
#include "toolkit/overlay_host.h"

namespace zunt::toolkit {

// What a dialog's content gets to close its dialog with a value of type T.
template <typename T>
class DialogScope {
 public:
  explicit DialogScope(ModalHandle handle) : handle_(std::move(handle)) {}
  void close(T value) const { handle_.close(std::any(std::move(value))); }
  void dismiss() const { handle_.dismiss(); }
  bool isOpen() const { return handle_.isOpen(); }
  const ModalHandle& handle() const { return handle_; }

 private:
  ModalHandle handle_;
};

struct DialogOptions {
  // Escape, a click outside and the back action close it with none.
  bool dismissible = true;
  // The view that takes the keyboard focus (a text field with autofocus); else the first one.
  Gtk::Widget* focus = nullptr;
  // The view the dialog acts for (the page that opened it): the dialog closes with none when that
  // view goes or leaves the host, dismissible or not.
  Gtk::Widget* owner = nullptr;
  // The fade in (and, backwards, out).
  engine::Duration duration{150};
  Curve curve = Curves::easeOut;
};

// An action button of an alert dialog and the value it closes the dialog with.
template <typename T>
struct DialogAction {
  Glib::ustring label;
  T value;
  ButtonStyle style = ButtonStyle::text;
  bool destructive = false;
  // The widget name, so that tests and the screens' keys find the button.
  std::string name = {};
};

template <typename T>
struct AlertDialogSpec {
  std::string icon;        // a Material icon above the headline, or empty
  bool iconError = false;  // the icon in the error colour (a warning), else the secondary one
  Glib::ustring title;     // the headline, or empty
  Glib::ustring text;      // the supporting text, or empty
  Gtk::Widget* content = nullptr;  // further content under the text (managed), or null
  std::vector<DialogAction<T>> actions;
  DialogOptions options;
};

namespace detail {

// The dialog's surface around `body`: scrolls when the window is too low for it.
Gtk::Widget& dialogPanel(Gtk::Widget& body);
// The standard layout: icon, headline, supporting text, content, then the actions at the end.
Gtk::Widget& alertBody(const std::string& icon, const Glib::ustring& title, const Glib::ustring& text,
                       Gtk::Widget* content, const std::vector<Gtk::Widget*>& actions, bool iconError = false);
ModalRoute dialogRoute(const DialogOptions& options);

template <typename T>
engine::Task<std::optional<T>> typedResult(engine::Task<std::optional<std::any>> result) {
  std::optional<std::any> value = co_await result;
  if (!value) co_return std::nullopt;
  co_return std::any_cast<T>(std::move(*value));
}

}  // namespace detail

// Opens a dialog whose body `build` makes (a managed widget); the body closes it through the scope.
template <typename T>
engine::Task<std::optional<T>> showDialog(OverlayHost& host, std::function<Gtk::Widget&(DialogScope<T>)> build,
                                          DialogOptions options = {}) {
  auto result = host.openModal(
      detail::dialogRoute(options),
      [build = std::move(build)](ModalHandle handle) -> Gtk::Widget& {
        return detail::dialogPanel(build(DialogScope<T>(std::move(handle))));
      },
      options.focus);
  return detail::typedResult<T>(std::move(result));
}

// Opens the standard alert dialog: each action button closes it with its value.
template <typename T>
engine::Task<std::optional<T>> showAlertDialog(OverlayHost& host, AlertDialogSpec<T> spec) {
  auto build = [spec](DialogScope<T> scope) -> Gtk::Widget& {
    std::vector<Gtk::Widget*> buttons;
    for (const auto& action : spec.actions) {
      auto* button = Gtk::make_managed<Button>(action.style, action.label);
      button->setDestructive(action.destructive);
      if (!action.name.empty()) button->set_name(action.name);
      button->signal_clicked().connect([scope, value = action.value] { scope.close(value); });
      buttons.push_back(button);
    }
    return detail::alertBody(spec.icon, spec.title, spec.text, spec.content, buttons, spec.iconError);
  };
  return showDialog<T>(host, std::move(build), spec.options);
}

}  // namespace zunt::toolkit
