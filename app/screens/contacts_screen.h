// The contacts screen and what other pages borrow from it.
#pragma once

#include <gtkmm/widget.h>

#include <cstdint>
#include <functional>
#include <string>

#include "engine/task.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

// Opens the direct conversation with `userId`, creating it when needed, then goes to "/c/<id>"
// through `go` while `context` is still shown and the session the same. A failure shows its
// error in the message bar and stays on the page.
engine::Task<void> openChatWith(Gtk::Widget& context, state::AppState& state, std::int64_t userId,
                                std::function<void(const std::string&)> go);

}  // namespace zunt::screens
