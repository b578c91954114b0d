// Attachments inside a message bubble: `AttachmentView` picks the look (the expired card, a
// photo tile, the video tile, a file card with the first page of a PDF) and rebuilds only when
// the purge of its file or its save progress changes. `GifInChat` plays a GIF only when the user
// allows it. Names are plain text.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "api/models/message.h"
#include "engine/task.h"
#include "toolkit/icon.h"
#include "toolkit/tap_target.h"
#include "widgets/photo_decode.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// How many photos were decoded since the start (tests and benchmarks).
std::size_t photoDecodeCount();
// Forgets the decoded pictures kept for tiles being built again.
void clearPhotoTiles();

// The photo of a message in its tile: the picture once decoded (the last one kept while a new one
// decodes), else a 160 × 120 box with a spinner, or with a broken picture after a failure.
class PhotoTile : public Gtk::EventBox {
 public:
  PhotoTile(state::AppState& state, api::AttachmentRef attachment, api::Message message);
  ~PhotoTile() override;

  enum class Look { waiting, picture, broken };
  Look look() const { return look_; }
  TileSize tile() const;
  // The animation runs (a GIF, allowed to play).
  void setAnimated(bool on);
  bool animating() const { return tick_ != 0; }
  const DecodedPhoto* photo() const { return photo_.get(); }

 private:
  engine::Task<void> load(std::shared_ptr<bool> alive);
  bool draw(const Cairo::RefPtr<Cairo::Context>& cr);
  void show(std::shared_ptr<const DecodedPhoto> photo);

  state::AppState& state_;
  api::AttachmentRef attachment_;
  api::Message message_;
  Look look_ = Look::waiting;
  std::shared_ptr<const DecodedPhoto> photo_;
  Glib::RefPtr<Gdk::PixbufAnimationIter> frames_;
  guint tick_ = 0;
  bool wantAnimation_ = false;
  Gtk::Overlay overlay_;
  Gtk::DrawingArea area_;
  toolkit::Icon broken_{"broken_image", 32};
  toolkit::TapTarget tap_{*this};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A GIF's tile: still on its first frame with a "GIF" badge under reduce motion or with
// "gif_autoplay" off, following the flag live; playing otherwise.
class GifInChat : public Gtk::Overlay {
 public:
  GifInChat(state::AppState& state, PhotoTile& image);
  bool stopped() const { return stopped_; }
  void refresh();

 private:
  state::AppState& state_;
  PhotoTile& image_;
  Gtk::DrawingArea badge_;
  bool stopped_ = true;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A file whose server copy was purged.
class ExpiredMedia : public Gtk::Box {
 public:
  ExpiredMedia(state::AppState& state, const api::AttachmentRef& attachment, std::uint32_t color);

 private:
  bool draw(const Cairo::RefPtr<Cairo::Context>& cr);
  std::uint32_t color_;
  Glib::RefPtr<Gdk::Pixbuf> poster_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class AttachmentView : public Gtk::Box {
 public:
  AttachmentView(state::AppState& state, api::AttachmentRef attachment, std::uint32_t color, api::Message message);
  ~AttachmentView() override;

  enum class Kind { expired, photo, video, card };
  Kind kind() const { return kind_; }
  bool pdfPreview() const { return pdfPreview_; }
  // The card's trailing control: "download-button", "save-progress" or "download-arrow".
  std::string trailing() const { return trailing_; }
  std::string iconName() const { return iconName_; }
  // A tap on the card or the tile.
  void activate();

 private:
  void build();
  void buildCard();
  void save();

  state::AppState& state_;
  api::AttachmentRef attachment_;
  std::uint32_t color_;
  api::Message message_;
  Kind kind_ = Kind::card;
  bool pdfPreview_ = false;
  bool expired_ = false;
  std::optional<double> saving_;
  std::string trailing_, iconName_;
  std::unique_ptr<Gtk::Widget> content_;
  std::vector<std::unique_ptr<Gtk::Widget>> parts_;
  std::unique_ptr<toolkit::TapTarget> tap_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::widgets
