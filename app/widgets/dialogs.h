// The common dialogs and the action runner: a yes-or-no confirmation, the sign-out confirmation,
// and running an action with a message bar for its outcome.
#pragma once

#include <gtkmm/widget.h>

#include <glib-object.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "engine/task.h"
#include "l10n/tr_error.h"
#include "toolkit/message_bar.h"
#include "toolkit/overlay_host.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// The overlay host (the root view's) nearest above `widget`, or null.
toolkit::OverlayHost* overlayHostOf(Gtk::Widget& widget);

// The message alone and two buttons: "Cancel" (false) and the confirming one (true), filled in the
// error colour when destructive. True only when confirmed: Escape or a click outside give false.
engine::Task<bool> confirmDialog(Gtk::Widget& context, std::string message, std::optional<std::string> confirmLabel = {},
                                 bool destructive = false);

// Asks, in the words that fit whether this device holds keys, and signs out when confirmed.
engine::Task<void> confirmLogout(Gtk::Widget& context, state::AppState& app);

// Whether a view is still in its window: a weak hold on it, taken when the action starts.
class MountedView {
 public:
  explicit MountedView(Gtk::Widget& widget);
  ~MountedView();
  MountedView(const MountedView&) = delete;
  MountedView& operator=(const MountedView&) = delete;
  bool mounted() const;

 private:
  GtkWidget* widget_;
};

// The message bars of the host that was there when the action started, and whether that host is
// still there.
struct ActionReport {
  std::shared_ptr<MountedView> view;
  std::shared_ptr<MountedView> host;
  toolkit::MessageBars* bars = nullptr;
  static ActionReport take(Gtk::Widget& context);
  // A notice of the outcome, 4 s unless told.
  void success(const std::string& text, engine::Duration duration = engine::Duration(4000)) const;
  void failure(const std::exception_ptr& error) const;
  // A warning that outlives the page that ran the action (as long as its host is there).
  void warning(const std::string& text) const;
};

template <typename T>
engine::Task<std::optional<T>> runActionWith(ActionReport report, engine::Task<T> action,
                                             std::optional<std::string> success) {
  std::exception_ptr error;
  try {
    T value = co_await std::move(action);
    if (success) report.success(*success);
    co_return std::optional<T>(std::move(value));
  } catch (...) {
    error = std::current_exception();
  }
  report.failure(error);
  co_return std::nullopt;
}

// Runs `action`: its result, with `success` shown for 4 s when given; after a failure none, with
// the error's text on the error colour for 4 s while the view is still shown. The error goes no
// further. The message bars are taken before the action runs.
template <typename T>
engine::Task<std::optional<T>> runAction(Gtk::Widget& context, engine::Task<T> action,
                                         std::optional<std::string> success = std::nullopt) {
  return runActionWith<T>(ActionReport::take(context), std::move(action), std::move(success));
}

engine::Task<bool> runActionWith(ActionReport report, engine::Task<void> action, std::optional<std::string> success);

// The same for an action without a result: true when it succeeded.
inline engine::Task<bool> runAction(Gtk::Widget& context, engine::Task<void> action,
                                    std::optional<std::string> success = std::nullopt) {
  return runActionWith(ActionReport::take(context), std::move(action), std::move(success));
}

}  // namespace zunt::widgets
