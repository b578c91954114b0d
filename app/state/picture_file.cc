/*
 * Turns a chosen path into picture data ready for upload. The name alone decides the type, before
 * any disk access; one worker job then reads the file and strips it, so the calling thread waits
 * for neither.
 */
#include "state/picture_file.h"

#include <glib.h>

#include "api/api_exception.h"
#include "engine/worker.h"
#include "media/image_metadata.h"
#include "media/mime_for.h"

namespace zunt::state {

engine::Task<PictureFile> readStrippedPicture(std::filesystem::path path) {
  const std::string name = path.filename().string();
  std::string mime = media::mimeFor(name);
  if (mime != "image/png" && mime != "image/jpeg" && mime != "image/webp" && mime != "image/gif") {
    throw api::ApiException(400, "invalid_image", name);
  }
  std::vector<std::uint8_t> stripped = co_await engine::onWorker([path, mime, name] {
    gchar* data = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(path.c_str(), &data, &size, &error)) {
      const std::string why = error ? error->message : "?";
      g_clear_error(&error);
      throw std::runtime_error("photo illisible : " + why);
    }
    // The copy lets GLib's buffer be freed before the stripping starts, which may throw.
    const media::Bytes bytes(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + size);
    g_free(data);
    // The filter's own error becomes the same 400 as a refused type, so a caller handles both
    // alike.
    try {
      return media::stripImageMetadata(bytes, mime);
    } catch (const media::ImageMetadataError&) {
      throw api::ApiException(400, "invalid_image", name);
    }
  });
  co_return PictureFile{std::move(mime), std::move(stripped)};
}

}  // namespace zunt::state
