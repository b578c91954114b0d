// The size check before files go out: each file's length against its upload limit, in order.
#pragma once

#include <gtkmm/widget.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/task.h"
#include "state/outgoing_file.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

// The lengths, or none after the first file that cannot be read (its error shown) or is larger
// than its limit ("file_too_large" shown); a file exactly at its limit passes. Nothing is shown
// once `alive` has gone.
engine::Task<std::optional<std::vector<std::int64_t>>> checkUploadSizes(Gtk::Widget& context,
                                                                        state::AppState& state,
                                                                        std::vector<state::OutgoingFile> files,
                                                                        std::weak_ptr<bool> alive);

}  // namespace zunt::screens
