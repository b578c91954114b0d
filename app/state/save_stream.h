// Saving a stream of bytes to a file the user chooses, without holding it in memory.
#pragma once

#include <functional>
#include <string>

#include "engine/task.h"
#include "files/byte_stream.h"
#include "platform/external_activity.h"
#include "platform/save_dialog.h"

namespace zunt::state {

using OpenPlainStream = std::function<files::ByteStreamPtr()>;

// Asks for the target in the save dialog (an external activity; the suggested name cleaned
// first), then writes the stream under a temporary name in the chosen folder and renames it onto
// the chosen file once complete. False when the dialog was cancelled: the stream is then never
// opened. A failure of the stream or of a write passes on and leaves the chosen place as it was.
engine::Task<bool> saveStream(platform::SaveDialog& dialog, platform::ExternalActivity& activity,
                              std::string suggestedName, std::string mime, OpenPlainStream open);

}  // namespace zunt::state
