/*
 * Picks the brand picture for a face, theme and season, loads it once and paints it to fill its
 * widget. Both widgets work out the asset name at each draw, so a change of season or theme shows
 * at the next redraw without a setter. The name goes through assetFile to a path under the one
 * shared assets directory, then through assetPicture's cache to paintCover.
 */
#include "widgets/brand.h"

#include <atkmm/object.h>

#include <cmath>
#include <map>

#include "widgets/paint.h"

namespace zunt::widgets {

namespace {
constexpr double kFullRatio = 0.5424528301886793;  // 115 : 212

std::string& assetsDir() {
  static std::string dir = "assets";
  return dir;
}
}  // namespace

// Only the app face has a Christmas picture, and it needs both flags: the caller's consent and the
// season itself.
std::string zuntAvatarAsset(ZuntFace face, bool seasonal, bool christmas) {
  switch (face) {
    case ZuntFace::assistant:
      return "assets/branding/parlivox-assistant.jpg";
    case ZuntFace::system:
      return "assets/branding/parlivox-systeme.jpg";
    case ZuntFace::app:
      break;
  }
  return std::string("assets/branding/parlivox-avatar") + (seasonal && christmas ? "-noel" : "") + ".jpg";
}

// The full artwork varies with theme and season, and the suffixes add up to "-clair-noel" on a
// light theme at Christmas. The tile ignores the theme.
std::string zuntArtAsset(bool full, bool lightTheme, bool christmas) {
  if (full) {
    return std::string("assets/branding/parlivox-full") + (lightTheme ? "-clair" : "") + (christmas ? "-noel" : "") +
           ".webp";
  }
  return std::string("assets/branding/parlivox-tile") + (christmas ? "-noel" : "") + ".png";
}

void setAssetsDirectory(std::string directory) { assetsDir() = std::move(directory); }
const std::string& assetsDirectory() { return assetsDir(); }

// The prefix is swapped for the directory: with "/opt/zunt/assets", "assets/branding/a.png"
// becomes "/opt/zunt/assets/branding/a.png". A name without the prefix is appended as it is.
std::string assetFile(const std::string& asset) {
  constexpr std::string_view kPrefix = "assets/";
  const std::string_view rest = asset.starts_with(kPrefix) ? std::string_view(asset).substr(kPrefix.size()) : asset;
  return assetsDir() + "/" + std::string(rest);
}

Glib::RefPtr<Gdk::Pixbuf> assetPicture(const std::string& asset) {
  static std::map<std::string, Glib::RefPtr<Gdk::Pixbuf>> pictures;
  const std::string file = assetFile(asset);
  if (auto it = pictures.find(file); it != pictures.end()) return it->second;
  Glib::RefPtr<Gdk::Pixbuf> picture;
  try {
    picture = Gdk::Pixbuf::create_from_file(file);
  } catch (const Glib::Error& e) {
    g_warning("image de marque illisible : %s : %s", file.c_str(), e.what().c_str());
  }
  // A failed load is stored too, as null, so a broken file is tried and logged once rather than at
  // every draw. Keys are full paths, so another assets directory gets entries of its own.
  return pictures[file] = picture;
}

std::uint32_t e2eeGreen(Gtk::Widget& context) { return e2eeGreen(darkTheme(context)); }

void paintCover(const Cairo::RefPtr<Cairo::Context>& cr, const Glib::RefPtr<Gdk::Pixbuf>& picture, double x, double y,
                double w, double h) {
  if (!picture) return;
  // The larger ratio covers the whole rectangle and the clip cuts the excess. A 200 × 100 picture
  // in a 50 × 50 box gets max(0.25, 0.5) = 0.5, is drawn 100 × 50 and loses 25 on the left and
  // right.
  const double scale = std::max(w / picture->get_width(), h / picture->get_height());
  cr->save();
  cr->rectangle(x, y, w, h);
  cr->clip();
  cr->translate(x + (w - picture->get_width() * scale) / 2, y + (h - picture->get_height() * scale) / 2);
  cr->scale(scale, scale);
  Gdk::Cairo::set_source_pixbuf(cr, picture, 0, 0);
  // The filter belongs to the source pattern, so it can only be set once the source is in place.
  cairo_pattern_set_filter(cr->get_source()->cobj(), CAIRO_FILTER_GOOD);
  cr->paint();
  cr->restore();
}

ZuntAvatar::ZuntAvatar(double size, bool seasonal, ZuntFace face, const BlocksState* state)
    : size_(size), seasonal_(seasonal), face_(face), state_(state) {
  set_has_window(false);
  get_accessible()->set_name("Parlivox");
  get_accessible()->set_role(Atk::ROLE_IMAGE);
}

std::string ZuntAvatar::asset() const {
  return zuntAvatarAsset(face_, seasonal_, state_ != nullptr && state_->isChristmas());
}

void ZuntAvatar::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(size_));
}
void ZuntAvatar::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(size_));
}

bool ZuntAvatar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  cairo_set_antialias(cr->cobj(), CAIRO_ANTIALIAS_BEST);
  cr->arc(size_ / 2, size_ / 2, size_ / 2, 0, 2 * M_PI);
  cr->clip();
  paintCover(cr, assetPicture(asset()), 0, 0, size_, size_);
  return true;
}

ZuntArt::ZuntArt(double width, bool full, std::optional<bool> christmas, bool rounded, const BlocksState* state)
    : width_(width), full_(full), christmas_(christmas), rounded_(rounded), state_(state) {
  set_has_window(false);
  get_accessible()->set_name("Parlivox");
  get_accessible()->set_role(Atk::ROLE_IMAGE);
}

double ZuntArt::height() const { return full_ ? width_ * kFullRatio : width_; }

std::string ZuntArt::asset() {
  // A given flag wins even when it is false, so a caller can keep the season out.
  const bool christmas = christmas_ ? *christmas_ : (state_ != nullptr && state_->isChristmas());
  return zuntArtAsset(full_, !darkTheme(*this), christmas);
}

void ZuntArt::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(width_));
}
void ZuntArt::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::lround(height()));
}

bool ZuntArt::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Rounding applies to the full artwork only; the corner radius is 6% of the width, or 18 at 300.
  if (full_ && rounded_) {
    roundedRectPath(cr, 0, 0, width_, height(), 0.06 * width_);
    cr->clip();
  }
  paintCover(cr, assetPicture(asset()), 0, 0, width_, height());
  return true;
}

}  // namespace zunt::widgets
