/*
 * Turns an image file the user picks into an in-memory square JPEG. pickAndCropPhoto awaits a
 * chooser for a path, then hands the reading, decoding and encoding to a worker through readWhole
 * and cropPhotoJpeg. It asks after both awaits whether the widget is still mounted, and stops
 * silently if not. The chooser comes from one process-wide slot: when that is empty, GTK's native
 * dialog is used.
 */
#include "widgets/photo_crop.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "engine/worker.h"
#include "l10n/tr.h"
#include "platform/external_activity.h"
#include "platform/gtk_native_dialog.h"
#include "widgets/dialogs.h"
#include "widgets/photo_decode.h"

namespace zunt::widgets {

namespace {

// Lets unique_ptr own a GObject reference, so the early returns below release pixbufs and loaders
// without explicit unref calls.
struct Unref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, Unref>;

// Decoded with its shorter side brought down to the crop's (never up), within the pixel bound.
PixbufPtr decodeForCrop(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return nullptr;
  bool refused = false;
  std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new());
  // Emitted once the header gives the dimensions, before the pixels are decoded, so the size asked
  // for here limits the decoding work.
  g_signal_connect(loader.get(), "size-prepared",
                   G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer data) {
                     // The product is taken in 64 bits: 100000 × 100000 would overflow an int and
                     // could slip under the bound.
                     if (w <= 0 || h <= 0 || static_cast<std::int64_t>(w) * h > kMaxPhotoPixels) {
                       *static_cast<bool*>(data) = true;
                       // The handler cannot stop the loader, so it asks for a 1 × 1 result to keep
                       // the rest cheap and leaves the refusal to the flag.
                       gdk_pixbuf_loader_set_size(l, 1, 1);
                       return;
                     }
                     // For 4000 × 3000 the scale is 512 / 3000, which gives 683 × 512. A picture
                     // of 300 × 900 keeps its size, since the scale is capped at 1.
                     const double scale = std::min(1.0, double(kCroppedPhotoSide) / std::min(w, h));
                     if (scale < 1)
                       gdk_pixbuf_loader_set_size(l, std::max(1, int(w * scale + 0.5)), std::max(1, int(h * scale + 0.5)));
                   }),
                   &refused);
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), nullptr);
  // Close runs even after a failed write, because a loader has to be closed before its last
  // reference goes. It also reports data that ended too early.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed || refused) return nullptr;
  // This pixbuf belongs to the loader, which is released on return. Turning it upright after
  // scaling is fine: a quarter turn swaps the sides but leaves the shorter one at the same length.
  GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (picture == nullptr) return nullptr;
  // Upright as the camera meant it (a new reference either way).
  return PixbufPtr(gdk_pixbuf_apply_embedded_orientation(picture));
}

// The chooser belongs to `parent` (may be null), the window the user picks from.
engine::Task<std::optional<std::string>> gtkPhotoChooser(GtkWindow* parent) {
  co_return co_await platform::ExternalActivity::instance().run<std::optional<std::string>>(
      [parent]() -> engine::Task<std::optional<std::string>> {
        const std::string title = l10n::tr("change_photo");
        const std::string cancel = l10n::tr("cancel");
        platform::NativeChooser dialog(
            gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, cancel.c_str()));
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
        // Limits the choice to local files, which have the filename asked for below.
        gtk_file_chooser_set_local_only(chooser, TRUE);
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, l10n::tr("photo").c_str());
        gtk_file_filter_add_pixbuf_formats(filter);
        gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes it
        const int response = co_await platform::runNativeChooser(dialog.get());
        if (response != GTK_RESPONSE_ACCEPT) co_return std::nullopt;
        // The returned string is owned here: it is copied before g_free, and null means the choice
        // has no local path.
        char* path = gtk_file_chooser_get_filename(chooser);
        if (path == nullptr) co_return std::nullopt;
        std::string chosen(path);
        g_free(path);
        co_return chosen;
      });
}

// Holds the replacement chooser. It starts empty, and empty stands for GTK's own.
PhotoChooser& chooserSlot() {
  static PhotoChooser chooser;
  return chooser;
}

// Throws when the file cannot be opened. An empty file gives an empty vector, which decodeForCrop
// then refuses.
std::vector<std::uint8_t> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("fichier illisible");
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::optional<std::vector<std::uint8_t>> cropPhotoJpeg(std::span<const std::uint8_t> bytes) {
  const PixbufPtr picture = decodeForCrop(bytes);
  if (!picture) return std::nullopt;
  const int width = gdk_pixbuf_get_width(picture.get());
  const int height = gdk_pixbuf_get_height(picture.get());
  const int side = std::min(width, height);
  // Unlike the decoding step, this may enlarge: a 60 × 60 picture gets a scale of about 8.53.
  const double scale = double(kCroppedPhotoSide) / side;
  // White under the picture: a transparent one keeps no black behind it in the JPEG.
  PixbufPtr out(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kCroppedPhotoSide, kCroppedPhotoSide));
  if (!out) return std::nullopt;
  gdk_pixbuf_fill(out.get(), 0xFFFFFFFF);
  // The offsets are in output pixels, hence the scaling. For 1500 × 500, side is 500 and scale
  // 1.024, so offsetX is -512 and source columns 500 to 999 fill the square.
  const double offsetX = -((width - side) / 2) * scale;
  const double offsetY = -((height - side) / 2) * scale;
  gdk_pixbuf_composite(picture.get(), out.get(), 0, 0, kCroppedPhotoSide, kCroppedPhotoSide, offsetX, offsetY, scale,
                       scale, GDK_INTERP_BILINEAR, 255);
  gchar* buffer = nullptr;
  gsize size = 0;
  const std::string quality = std::to_string(kCroppedPhotoQuality);
  // Options are key and value strings ended by a null, so the quality travels as text.
  if (!gdk_pixbuf_save_to_buffer(out.get(), &buffer, &size, "jpeg", nullptr, "quality", quality.c_str(), nullptr))
    return std::nullopt;
  std::vector<std::uint8_t> jpeg(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
  g_free(buffer);
  return jpeg;
}

void setPhotoChooser(PhotoChooser chooser) { chooserSlot() = std::move(chooser); }

engine::Task<std::optional<state::OutgoingFile>> pickAndCropPhoto(Gtk::Widget& context) {
  auto mounted = std::make_shared<MountedView>(context);
  // The report and the parent window are taken before the first await, so nothing after it has to
  // touch `context`.
  const ActionReport report = ActionReport::take(context);
  GtkWidget* toplevel = gtk_widget_get_toplevel(context.gobj());
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  // A copy kept in the coroutine's frame: the function stays alive during the await even if the
  // slot is replaced meanwhile.
  PhotoChooser chooser = chooserSlot() ? chooserSlot() : PhotoChooser([parent] { return gtkPhotoChooser(parent); });
  const std::optional<std::string> path = co_await chooser();
  if (!path || !mounted->mounted()) co_return std::nullopt;
  // Reading, decoding and encoding stay off the loop.
  const std::optional<std::vector<std::uint8_t>> jpeg =
      co_await engine::onWorker([file = *path]() -> std::optional<std::vector<std::uint8_t>> {
        // An unreadable file and an undecodable picture both become an empty result, so they share
        // one message.
        try {
          const std::vector<std::uint8_t> bytes = readWhole(file);
          return cropPhotoJpeg(bytes);
        } catch (const std::exception&) {
          return std::nullopt;
        }
      });
  if (!mounted->mounted()) co_return std::nullopt;
  // Tested after the mounted check, so a view that has gone gets no error message.
  if (!jpeg) {
    report.failure(std::make_exception_ptr(std::runtime_error(l10n::tr("crop_failed"))));
    co_return std::nullopt;
  }
  co_return state::OutgoingFile::inMemory("photo.jpg", files::Bytes(jpeg->begin(), jpeg->end()));
}

}  // namespace zunt::widgets
