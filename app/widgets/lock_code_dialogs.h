// The two secret-code dialogs of the chat lock: the one that asks for the code (with the count of
// wrong codes and its waits, counted down once a second) and the one that creates or changes it.
// The chat lock's operations (chat_lock.h) open them; they are not meant for other callers.
#pragma once

#include <gtkmm/widget.h>

#include "engine/task.h"
#include "toolkit/text_field.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// Asks for the code over `context`'s overlay host: true when it matched; false when cancelled,
// dismissed, or when there is no host. `confirm` titles it as a confirmation of identity.
engine::Task<bool> showCodeDialog(Gtk::Widget& context, state::AppState& app, bool confirm);

// Creates (`first`) or changes the code over `context`'s overlay host: true when the new code was
// stored; false when cancelled or dismissed.
engine::Task<bool> showNewCodeDialog(Gtk::Widget& context, state::AppState& app, bool first);

// The code field: hides its text, takes digits only, at most 12, and runs `onDone` on Enter.
void setUpCodeField(toolkit::TextField& field, const Glib::ustring& label, std::function<void()> onDone);

}  // namespace zunt::widgets
