// What the encryption screens do around their operations: run one and show its failure, ask a
// yes or no, ask a password or a code, confirm a sign-out. Each finds the root view's overlays
// from the widget it is given (the screen that asks).
#pragma once

#include <gtkmm/widget.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "engine/task.h"
#include "toolkit/overlay_host.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

// The overlays above `widget`; null when it is not inside a root view.
toolkit::OverlayHost* overlayHostOf(Gtk::Widget& widget);

// A red message bar with the failure's text for 4 s.
void showFailure(Gtk::Widget& context, const std::exception_ptr& failure);
// A plain message bar for 4 s.
void showMessage(Gtk::Widget& context, const std::string& text);

// Runs the action; on failure shows its text in a red message bar and yields none.
template <typename T>
engine::Task<std::optional<T>> runAction(Gtk::Widget& context, engine::Task<T> action) {
  std::exception_ptr failure;
  try {
    co_return co_await std::move(action);
  } catch (...) {
    failure = std::current_exception();
  }
  showFailure(context, failure);
  co_return std::nullopt;
}
// A void action: true when it succeeded.
engine::Task<bool> runAction(Gtk::Widget& context, engine::Task<void> action);

// Starts a void action the same way without waiting for it; its failure is shown only while
// `alive` holds (the context is still shown).
void startAction(Gtk::Widget& context, std::shared_ptr<bool> alive, engine::Task<void> action, std::string name);

// A question with "cancel" and "ok" (in the error colours when destructive). Dismissing answers
// false.
engine::Task<bool> confirmDialog(Gtk::Widget& context, std::string text, bool destructive = false);

// A dialog with a title, a text and one field: a password (answered as typed) or a numeric code
// of at most 6 characters, focused at once (answered trimmed). None when cancelled or empty.
engine::Task<std::optional<std::string>> askText(Gtk::Widget& context, std::string title, std::string text,
                                                 bool password);

// A password dialog with a title, an optional text and a confirm label; the password as typed, or
// none when cancelled.
engine::Task<std::optional<std::string>> askPassword(Gtk::Widget& context, std::string title, std::string text,
                                                     std::string confirmLabel);

// Asks before signing out; signs out when confirmed.
engine::Task<void> confirmLogout(Gtk::Widget& context, state::AppState& state);

}  // namespace zunt::screens
