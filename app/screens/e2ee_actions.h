// What the encryption screens ask around their operations, on the common dialogs and action runner
// of the building blocks: a password or a code, a plain message, an action started without waiting.
#pragma once

#include <gtkmm/widget.h>

#include <exception>
#include <optional>
#include <string>

#include "engine/task.h"
#include "widgets/dialogs.h"

namespace zunt::screens {

using widgets::confirmDialog;
using widgets::confirmLogout;
using widgets::overlayHostOf;
using widgets::runAction;

// A red message bar with the failure's text for 4 s, while the context is shown.
void showFailure(Gtk::Widget& context, const std::exception_ptr& failure);
// A plain message bar for 4 s.
void showMessage(Gtk::Widget& context, const std::string& text);

// Starts an action without waiting for it; its failure shows as `runAction` shows it.
void startAction(Gtk::Widget& context, engine::Task<void> action, std::string name);

// A dialog with a title, a text and one field: a password (answered as typed: a blank at either end
// is part of it) or a numeric code of at most 6 characters, focused at once (answered trimmed).
// None when cancelled or empty.
engine::Task<std::optional<std::string>> askText(Gtk::Widget& context, std::string title, std::string text,
                                                 bool password);

// A password dialog with a title, an optional text and a confirm label; the password as typed, or
// none when cancelled.
engine::Task<std::optional<std::string>> askPassword(Gtk::Widget& context, std::string title, std::string text,
                                                     std::string confirmLabel);

}  // namespace zunt::screens
