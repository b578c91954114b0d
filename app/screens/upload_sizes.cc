/*
 * Measures outgoing files one after another and stops at the first that fails, so the caller gets
 * all lengths in file order or none.
 */
#include "screens/upload_sizes.h"

#include "l10n/tr.h"
#include "state/app_state.h"
#include "widgets/dialogs.h"
#include "widgets/formatters.h"

namespace zunt::screens {

// The files are taken by value because the coroutine suspends while it reads them. The context and
// state are references, used after a wait only while `alive` holds.
engine::Task<std::optional<std::vector<std::int64_t>>> checkUploadSizes(Gtk::Widget& context,
                                                                        state::AppState& state,
                                                                        std::vector<state::OutgoingFile> files,
                                                                        std::weak_ptr<bool> alive) {
  std::vector<std::int64_t> sizes;
  sizes.reserve(files.size());
  for (const state::OutgoingFile& file : files) {
    std::int64_t length = 0;
    try {
      length = co_await file.length();
    } catch (...) {
      if (!alive.expired()) widgets::ActionReport::take(context).failure(std::current_exception());
      co_return std::nullopt;
    }
    // Checked before the state is used again, as the page may have gone during the read.
    if (alive.expired()) co_return std::nullopt;
    const std::int64_t max = state.uploadLimit(file.name());
    if (length > max) {
      widgets::ActionReport::take(context).success(
          l10n::tr("file_too_large", {{"max", widgets::formatSize(max)}, {"name", file.name()}}));
      co_return std::nullopt;
    }
    sizes.push_back(length);
  }
  co_return sizes;
}

}  // namespace zunt::screens
