// The least of the media viewing services that the message views and the profile open: the PDF
// test, the first page of a PDF, the video tile, the photo and PDF viewers as plain pushed pages,
// the media tile, the profile photo, the media page of a conversation (a placeholder), and sharing
// a file through the desktop. The media area replaces
// them with its full forms; callers keep these names.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/models/message.h"
#include "engine/task.h"
#include "toolkit/icon.h"
#include "toolkit/tap_target.h"
#include "widgets/chat_media.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// Type "application/pdf" or a name ending in ".pdf" (any case), and at most 100 MiB.
bool isPdf(const api::AttachmentRef& attachment);

// The bundle's PDF helper program ("lib/zunt-pdf-page" beside the running program); tests set it.
std::string pdfHelperPath();
void setPdfHelperPath(std::string path);

// The first page of a PDF held in the local store, on white, `height` px high; `fallback` while it
// renders and after any failure.
class PdfFirstPage : public Gtk::EventBox {
 public:
  PdfFirstPage(state::AppState& state, api::AttachmentRef attachment, int height, std::unique_ptr<Gtk::Widget> fallback);
  ~PdfFirstPage() override;
  bool rendered() const { return static_cast<bool>(page_); }
  bool failed() const { return failed_; }

 private:
  engine::Task<void> render(std::shared_ptr<bool> alive);
  bool draw(const Cairo::RefPtr<Cairo::Context>& cr);

  state::AppState& state_;
  api::AttachmentRef attachment_;
  int height_;
  std::unique_ptr<Gtk::Widget> fallback_;
  Gtk::DrawingArea area_;
  Cairo::RefPtr<Cairo::ImageSurface> page_;
  bool failed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A video of a message: its poster (else a dark box), a play sign, and a download button.
class VideoAttachmentTile : public Gtk::EventBox {
 public:
  VideoAttachmentTile(state::AppState& state, api::AttachmentRef attachment, api::Message message);
  ~VideoAttachmentTile() override;

 private:
  bool draw(const Cairo::RefPtr<Cairo::Context>& cr);
  state::AppState& state_;
  api::AttachmentRef attachment_;
  api::Message message_;
  Gtk::Overlay overlay_;
  Gtk::DrawingArea area_;
  toolkit::Icon play_{"play_circle", 48};
  Gtk::Box corner_{Gtk::ORIENTATION_HORIZONTAL, 0};
  Glib::RefPtr<Gdk::Pixbuf> poster_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The photo fitted to the window with the sender and date; the first page of a PDF with its
// download. Both are pushed pages.
void showPhotoAttachment(Gtk::Widget& context, state::AppState& state, const api::AttachmentRef& attachment,
                         const api::Message& message);
void showPdf(Gtk::Widget& context, state::AppState& state, const api::AttachmentRef& attachment,
             const api::Message& message);
// A media item's square tile with rounded corners: a photo's or a video's thumbnail (its poster),
// a document icon otherwise. A tap opens the photo viewer, or the PDF viewer for a PDF.
class MediaTile : public Gtk::EventBox {
 public:
  MediaTile(state::AppState& state, MediaItem item, int size = 80, double radius = 8);
  ~MediaTile() override;
  const MediaItem& item() const { return item_; }
  bool showsPicture() const { return static_cast<bool>(picture_); }
  void open();

 private:
  bool draw(const Cairo::RefPtr<Cairo::Context>& cr);
  state::AppState& state_;
  MediaItem item_;
  int size_;
  double radius_;
  Gtk::Overlay overlay_;
  Gtk::DrawingArea area_;
  toolkit::Icon icon_;
  Glib::RefPtr<Gdk::Pixbuf> picture_;
  std::unique_ptr<toolkit::TapTarget> tap_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The profile photo of that version, fitted to a dark full-screen page with the name on top.
void showProfilePhoto(Gtk::Widget& context, state::AppState& state, std::int64_t userId, std::int64_t avatarVersion,
                      std::string name);

// The media of a conversation (a placeholder page until the media area).
class ChatMediaScreen : public Gtk::Box {
 public:
  ChatMediaScreen(state::AppState& state, std::int64_t conversationId);
};

// Where a widget lies in its window (the anchor of a share sheet).
struct WidgetRect {
  int x = 0, y = 0, width = 0, height = 0;
};
std::optional<WidgetRect> widgetRect(Gtk::Widget& widget);

// Hands a file to the desktop's share or open service; true when something took it.
class FileSharer {
 public:
  virtual ~FileSharer() = default;
  virtual engine::Task<bool> share(std::filesystem::path file, std::string mime, std::optional<WidgetRect> anchor) = 0;
};
// The desktop's (opens the file with its default application); tests set a fake.
FileSharer& fileSharer();
void setFileSharer(FileSharer* sharer);
engine::Task<bool> shareFile(std::filesystem::path file, std::string mime, std::optional<WidgetRect> anchor = {});

}  // namespace zunt::widgets
