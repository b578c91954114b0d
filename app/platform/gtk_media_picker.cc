/*
 * Opens GTK's native file chooser as an external activity and returns the paths the user selected.
 * Both public calls go through choose(), whose flag picks the title and adds the photo and video
 * filter. An answer other than accept gives an empty list, not an error.
 */
#include "platform/gtk_media_picker.h"

#include <memory>

#include "platform/gtk_native_dialog.h"
#include "l10n/tr.h"
#include "platform/external_activity.h"

namespace zunt::platform {
namespace {

constexpr const char* kMediaExtensions[] = {"avi", "flv",  "m4v", "mkv", "mov", "mp4", "mpeg",
                                            "webm", "wmv", "bmp", "gif", "jpeg", "jpg", "png"};

}  // namespace

engine::Task<std::vector<std::string>> GtkMediaPicker::documents() { return choose(false); }
engine::Task<std::vector<std::string>> GtkMediaPicker::gallery() { return choose(true); }

// The task reads parent_ through this, so the picker must outlive it.
engine::Task<std::vector<std::string>> GtkMediaPicker::choose(bool media) {
  co_return co_await ExternalActivity::instance().run<std::vector<std::string>>(
      [this, media]() -> engine::Task<std::vector<std::string>> {
        const std::string title = l10n::tr(media ? "take_photo" : "attach");
        const std::string cancel = l10n::tr("cancel");
        // The parent is asked for at opening time, and null is accepted; the null accept label
        // leaves GTK its default one.
        NativeChooser dialog(gtk_file_chooser_native_new(
            title.c_str(), parent_ ? parent_() : nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, cancel.c_str()));
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
        gtk_file_chooser_set_select_multiple(chooser, TRUE);
        // Restricted to local files because the result is a list of file system paths.
        gtk_file_chooser_set_local_only(chooser, TRUE);
        if (media) {
          GtkFileFilter* filter = gtk_file_filter_new();
          gtk_file_filter_set_name(filter, "Media");
          for (const char* ext : kMediaExtensions) gtk_file_filter_add_pattern(filter, (std::string("*.") + ext).c_str());
          gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes it
        }
        const int id = co_await runNativeChooser(dialog.get());
        std::vector<std::string> paths;
        if (id != GTK_RESPONSE_ACCEPT) co_return paths;
        // The caller owns both the list and its strings: each string is freed once copied, then
        // the nodes.
        GSList* chosen = gtk_file_chooser_get_filenames(chooser);
        for (GSList* it = chosen; it != nullptr; it = it->next) {
          paths.emplace_back(static_cast<const char*>(it->data));
          g_free(it->data);
        }
        g_slist_free(chosen);
        co_return paths;
      });
}

}  // namespace zunt::platform
