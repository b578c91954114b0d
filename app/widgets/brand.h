// The brand pictures: the round faces (`ZuntAvatar`) and the artwork (`ZuntArt`), chosen by
// face, theme and season from assets/branding/, and the colour of verified encryption.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/widget.h>

#include <cstdint>
#include <optional>
#include <string>

#include "widgets/blocks_state.h"

namespace zunt::widgets {

enum class ZuntFace { app, assistant, system };

// "assets/branding/parlivox-avatar-noel.jpg" and so on.
std::string zuntAvatarAsset(ZuntFace face, bool seasonal, bool christmas);
std::string zuntArtAsset(bool full, bool lightTheme, bool christmas);

// Where the bundle's assets are ("<bundle>/assets"); asset names start with "assets/".
void setAssetsDirectory(std::string directory);
const std::string& assetsDirectory();
std::string assetFile(const std::string& asset);
// The decoded picture of an asset, kept once read; null when it cannot be read.
Glib::RefPtr<Gdk::Pixbuf> assetPicture(const std::string& asset);

// The colour that marks verified encryption.
inline std::uint32_t e2eeGreen(bool dark) { return dark ? 0xFF3DDC84 : 0xFF1B873F; }
std::uint32_t e2eeGreen(Gtk::Widget& context);

// Draws `picture` to cover the rectangle (x, y, w, h), centred.
void paintCover(const Cairo::RefPtr<Cairo::Context>& cr, const Glib::RefPtr<Gdk::Pixbuf>& picture, double x, double y,
                double w, double h);

class ZuntAvatar : public Gtk::Widget {
 public:
  ZuntAvatar(double size, bool seasonal, ZuntFace face, const BlocksState* state = nullptr);
  std::string asset() const;

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  double size_;
  bool seasonal_;
  ZuntFace face_;
  const BlocksState* state_;
};

class ZuntArt : public Gtk::Widget {
 public:
  // Christmas is the given flag, else the state's, else false.
  ZuntArt(double width, bool full, std::optional<bool> christmas, bool rounded, const BlocksState* state = nullptr);
  // The asset for the theme the widget is drawn in.
  std::string asset();

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  double height() const;
  double width_;
  bool full_;
  std::optional<bool> christmas_;
  bool rounded_;
  const BlocksState* state_;
};

}  // namespace zunt::widgets
