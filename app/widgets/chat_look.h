// How conversations look: the chat text size (`ChatTextScale`) and what lies behind the messages
// (`ChatBackdrop`: the wallpaper, or in the winter season the winter scenery). `WallpaperPicture`
// draws one wallpaper value (also the tiles of the wallpaper page); `chatScenery` tells the views
// drawn over the backdrop (day chips) whether scenery lies behind them.
//
// GTK 3 has no text scaler and the type-scale classes are pixel sizes, so `ChatTextScale` puts a
// class of its factor on itself ("chat-text-130") and the stylesheet (`chatLookStyleSheet`) sizes
// the type-scale classes and plain text under it; text laid out in code reads `chatTextFactor`.
// The frosted bubbles blur the backdrop's still picture (`ChatBackdrop::still`), taken again only
// when `signalStillChanged` says the size, theme or picture changed.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/overlay.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "widgets/blocks_state.h"
#include "widgets/winter_backdrop.h"

namespace zunt::widgets {

// ---- text scale ----

// The factors other than 1.0 that the stylesheet knows.
inline constexpr std::array<double, 3> kChatTextFactors{0.9, 1.15, 1.3};

// The style class of a factor ("chat-text-090", "chat-text-115", "chat-text-130"); empty for 1.0
// and for any factor the stylesheet does not know.
std::string chatTextClass(double factor);
// The type-scale classes and plain text under each chat-text class, scaled (one scale inside
// another multiplies it, two deep).
std::string chatLookStyleSheet();

class ChatTextScale : public Gtk::EventBox {
 public:
  // `scale`: an explicit factor; none follows the device setting (1.0 without a state).
  ChatTextScale(Gtk::Widget& child, std::optional<double> scale = std::nullopt, const BlocksState* state = nullptr);
  double factor() const { return factor_; }

 private:
  void apply(double factor);
  double factor_ = 1.0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The factor text laid out in code takes at `widget`: the product of the ChatTextScale factors
// above it (1.0 when none), as the stylesheet scales the text there.
double chatTextFactor(const Gtk::Widget& widget);

// ---- wallpaper ----

// "wp_default" for no wallpaper, "wp_photo" for the user's photo, "wp_" + the colour's name for
// "color:<name>", "wp_" + the value otherwise; translated.
std::string wallpaperLabel(std::string_view value);

// "assets/wallpapers/<name>_<dark|light>[_small].webp".
std::string wallpaperAsset(bool dark, std::string_view name, bool small);
std::string wallpaperAsset(Gtk::Widget& context, std::string_view name, bool small);

// Scenery lies behind the messages: the winter look is on or a wallpaper is shown. False without
// a state.
bool chatScenery(const BlocksState* state);

// Where `photo` bytes are: shared so that a tile and the backdrop hold one copy.
using PhotoBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// One wallpaper value drawn to cover its area: a plain colour, the user's photo under a veil, or
// a picture asset; nothing for empty, for "photo" without bytes and for a value it does not know.
// Pictures are decoded on a worker at the size shown; the previous frame stays meanwhile.
class WallpaperPicture : public Gtk::DrawingArea {
 public:
  WallpaperPicture(std::string name, PhotoBytes photo, bool small);
  ~WallpaperPicture() override;

  void setValue(std::string name, PhotoBytes photo);
  const std::string& name() const { return name_; }
  // Draws the current frame over (0, 0, w, h); false when nothing is drawn (no wallpaper, or a
  // picture still decoding for the first time).
  bool paint(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h);
  // A decode is under way.
  bool loading() const { return loading_; }
  // What the frame shown was decoded from (an asset, "photo"), and its size.
  const std::string& frameSource() const { return frameSource_; }
  int frameWidth() const { return frame_ ? frame_->get_width() : 0; }
  // Emitted when what it draws changed (a frame decoded, the value or the theme changed).
  sigc::signal<void()>& signalChanged() { return changed_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_style_updated() override;

 private:
  // Decodes the current value at the size shown; `fresh`: even if a frame of it is shown (new bytes).
  void request(bool fresh = false);
  std::string source() const;  // the asset or "photo", for the current theme
  std::string name_;
  PhotoBytes photo_;
  bool small_;
  bool dark_ = false;
  Glib::RefPtr<Gdk::Pixbuf> frame_;
  // The frame scaled to cover the size last drawn.
  Cairo::RefPtr<Cairo::ImageSurface> cover_;
  Glib::RefPtr<Gdk::Pixbuf> coverFrame_;
  int coverWidth_ = 0, coverHeight_ = 0, coverScale_ = 0;
  std::string frameSource_;
  std::string wantedSource_;
  int wantedWidth_ = 0, wantedHeight_ = 0;
  bool loading_ = false;
  bool again_ = false;
  int wish_ = 0;  // the newest decode asked for; older results are dropped
  sigc::signal<void()> changed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The picture under the messages, as wide as the area and as tall as the area plus the bottom
// inset an on-screen keyboard takes (none on the desktop), anchored at the top and clipped.
class Behind : public Gtk::EventBox {
 public:
  explicit Behind(WallpaperPicture& picture);
  // The keyboard's inset; the desktop has none, so it stays 0.
  static int bottomInset() { return 0; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;
};

// The wallpaper (or in season the winter scenery) behind `child`, which fills the area.
class ChatBackdrop : public Gtk::Overlay {
 public:
  ChatBackdrop(bool wallpaperOn, Gtk::Widget& child, const BlocksState* state = nullptr);

  // The wallpaper value drawn ("" when none), and whether the winter scenery is on.
  const std::string& shown() const { return shown_; }
  bool winter() const { return winter_.on(); }
  WallpaperPicture& picture() { return picture_; }
  // What lies behind the messages, without them and without falling snow, at the backdrop's
  // size; null when nothing is drawn (the page's own background shows).
  Cairo::RefPtr<Cairo::ImageSurface> still();
  // The still changed: its size, the theme, the picture or the scenery.
  sigc::signal<void()>& signalStillChanged() { return stillChanged_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_style_updated() override;

 private:
  void refresh();
  const BlocksState* state_;
  bool wallpaperOn_;
  std::string shown_;
  PhotoBytes photo_;
  WallpaperPicture picture_;
  Behind behind_;
  WinterBackdrop winter_;
  int width_ = 0, height_ = 0;
  sigc::signal<void()> stillChanged_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::widgets
