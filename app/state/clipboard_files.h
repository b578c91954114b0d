// Files pasted into a conversation: the runner's clipboard channel tells what the clipboard holds
// (a list of files, text, an image); a file list pastes as a drop, an image as a PNG held in memory
// unless the clipboard's text is anything but a lone address (then the text is what was meant).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/clock.h"
#include "engine/method_channel.h"
#include "engine/task.h"
#include "state/file_drop.h"

namespace zunt::state {

class ClipboardFiles {
 public:
  static ClipboardFiles& instance();

  // Calls the runner's channel on `messenger` from now on.
  void listen(engine::Messenger& messenger);

  // What to paste as files, or none (the text paste runs instead): none too when the channel is
  // missing or fails. `plainText` reads the clipboard's text through the toolkit.
  engine::Task<std::optional<LocalFiles>> read(std::function<engine::Task<std::string>()> plainText);

  // "image-" + the local time's first 15 characters of digits and "T" + ".png".
  static OutgoingFile pastedImage(files::Bytes png, engine::WallTime now);
  // The whole text is one address (http, https, file, data or blob), white space around allowed.
  static bool onlyAddress(std::string_view text);

 private:
  std::unique_ptr<engine::MethodChannel> channel_;
};

}  // namespace zunt::state
