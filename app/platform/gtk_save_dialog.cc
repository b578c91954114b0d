/*
 * Asks the user for a target file and writes bytes to it. save() builds on choosePath() and keeps
 * its outcomes apart: false when no path was chosen, true once the file is written, an exception
 * when writing fails. The write is handed to a worker, which owns its copy of the path and the
 * bytes.
 */
#include "platform/gtk_save_dialog.h"

#include <gtk/gtk.h>

#include <memory>
#include <stdexcept>

#include "engine/worker.h"
#include "l10n/tr.h"
#include "platform/gtk_native_dialog.h"

namespace zunt::platform {

engine::Task<std::optional<std::string>> GtkSaveDialog::choosePath(std::string suggestedName) {
  const std::string title = l10n::tr("save");
  const std::string accept = l10n::tr("save");
  const std::string cancel = l10n::tr("cancel");
  NativeChooser dialog(
      gtk_file_chooser_native_new(title.c_str(), parent_ ? parent_() : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
                                  accept.c_str(), cancel.c_str()));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  // GTK asks before an existing file is accepted, so save() replaces it without a check of its
  // own.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());

  const int id = co_await runNativeChooser(dialog.get());
  if (id != GTK_RESPONSE_ACCEPT) co_return std::nullopt;

  gchar* chosen = gtk_file_chooser_get_filename(chooser);
  // An accepted choice may have no local path; it then counts as cancelled.
  if (chosen == nullptr) co_return std::nullopt;
  std::string path(chosen);
  g_free(chosen);
  co_return path;
}

engine::Task<bool> GtkSaveDialog::save(std::string suggestedName, std::vector<std::uint8_t> bytes) {
  const std::optional<std::string> chosen = co_await choosePath(std::move(suggestedName));
  if (!chosen) co_return false;
  // g_file_set_contents writes a temporary file and renames it: a failed write leaves the file
  // that was there.
  co_await engine::onWorker([path = *chosen, data = std::move(bytes)] {
    GError* error = nullptr;
    if (!g_file_set_contents(path.c_str(), reinterpret_cast<const gchar*>(data.data()),
                             static_cast<gssize>(data.size()), &error)) {
      // The message belongs to the GError, so it is copied before the error is cleared.
      std::string why = error ? error->message : "?";
      g_clear_error(&error);
      throw std::runtime_error("enregistrement impossible : " + why);
    }
  });
  co_return true;
}

}  // namespace zunt::platform
