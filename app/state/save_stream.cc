/*
 * Chains the save dialog, run as an external activity, to a loop that awaits the write of each
 * piece before reading the next, so a slow disk holds the stream back.
 */
#include "state/save_stream.h"

#include <memory>
#include <optional>

#include "platform/file_names.h"
#include "platform/replacing_file.h"

namespace zunt::state {

engine::Task<bool> saveStream(platform::SaveDialog& dialog, platform::ExternalActivity& activity,
                              std::string suggestedName, std::string, OpenPlainStream open) {
  const std::string name = platform::suggestedFileName(suggestedName);
  const std::optional<std::string> chosen = co_await activity.run<std::optional<std::string>>(
      [&dialog, name]() -> engine::Task<std::optional<std::string>> { return dialog.choosePath(name); });
  if (!chosen) co_return false;
  platform::ReplacingFile file{std::filesystem::path(*chosen)};
  files::ByteStreamPtr stream = open();
  while (std::optional<files::ByteSlice> piece = co_await stream->next()) {
    // Ownership is shared with the write, which also gets the raw pointer and size into the same
    // slice.
    auto owned = std::make_shared<const files::ByteSlice>(std::move(*piece));
    co_await file.write(owned, owned->data(), owned->size());
  }
  // Reached only after the stream ended with nullopt; an exception above skips it.
  co_await file.commit();
  co_return true;
}

}  // namespace zunt::state
