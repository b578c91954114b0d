#include "toolkit/icon.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>

namespace zunt::toolkit {

namespace {

std::string& overrideDirectory() {
  static std::string dir;
  return dir;
}

std::string besideExecutable() {
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe == nullptr) return "assets/icons";
  gchar* dir = g_path_get_dirname(exe);
  std::string out = std::string(dir) + "/assets/icons";
  g_free(dir);
  g_free(exe);
  return out;
}

// Names come from code, but a name is also a file name: keep it to the theme's own alphabet.
bool validName(std::string_view name) {
  if (name.empty() || name.size() > 80) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::string iconFile(std::string_view name) {
  return iconThemeDirectory() + "/material/scalable/actions/" + std::string(name) + "-symbolic.svg";
}

}  // namespace

namespace {

// Pictures of the icons drawn so far, by file, size, scale and colour (RGBA, 8 bits each).
using PictureKey = std::tuple<std::string, int, int, std::uint32_t>;
std::map<PictureKey, Cairo::RefPtr<Cairo::Surface>>& pictures() {
  static std::map<PictureKey, Cairo::RefPtr<Cairo::Surface>> cache;
  return cache;
}
// A few hundred glyphs in a few colours; beyond that the cache starts again.
constexpr std::size_t kMaxPictures = 512;
int drawn = 0;

std::uint32_t packed(const Gdk::RGBA& c) {
  const auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return (byte(c.get_red()) << 24) | (byte(c.get_green()) << 16) | (byte(c.get_blue()) << 8) | byte(c.get_alpha());
}

}  // namespace

void setIconThemeDirectory(std::string dir) {
  overrideDirectory() = std::move(dir);
  pictures().clear();
}

std::string iconThemeDirectory() {
  if (!overrideDirectory().empty()) return overrideDirectory();
  static const std::string fallback = besideExecutable();
  return fallback;
}

bool hasIcon(std::string_view name) {
  return validName(name) && g_file_test(iconFile(name).c_str(), G_FILE_TEST_IS_REGULAR);
}

Glib::RefPtr<Gio::Icon> materialIcon(std::string_view name) {
  if (!hasIcon(name)) {
    static std::set<std::string, std::less<>> warned;
    if (warned.insert(std::string(name)).second)
      g_warning("icon \"%.*s\" is not in %s", static_cast<int>(name.size()), name.data(), iconThemeDirectory().c_str());
    return {};
  }
  GFile* file = g_file_new_for_path(iconFile(name).c_str());
  GIcon* icon = g_file_icon_new(file);
  g_object_unref(file);
  return Glib::wrap(icon);  // takes the reference
}

Icon::Icon(std::string_view name, int size) : size_(size) {
  get_style_context()->add_class("m3-icon");
  set_pixel_size(size);
  set_size_request(size, size);
  setIcon(name);
  property_scale_factor().signal_changed().connect([this] { showPicture(); });
}

int Icon::drawnPictures() { return drawn; }

void Icon::setIcon(std::string_view name) {
  if (name == name_ && get_storage_type() != Gtk::IMAGE_EMPTY) return;
  name_ = std::string(name);
  shown_ = nullptr;
  showPicture();
}

void Icon::setSize(int size) {
  if (size == size_) return;
  size_ = size;
  set_pixel_size(size);
  set_size_request(size, size);
  shown_ = nullptr;
  showPicture();
}

void Icon::on_style_updated() {
  Gtk::Image::on_style_updated();
  // The colour may have changed (a theme, a state, an ink): the picture of that colour.
  showPicture();
}

void Icon::showPicture() {
  auto icon = name_.empty() ? Glib::RefPtr<Gio::Icon>() : materialIcon(name_);
  if (!icon) {
    shown_ = nullptr;
    clear();
    return;
  }
  // Outside a hierarchy the colour is not known yet: GTK draws the file when it is shown.
  if (get_parent() == nullptr) {
    shown_ = nullptr;
    set(Glib::RefPtr<const Gio::Icon>(icon), Gtk::ICON_SIZE_BUTTON);
    return;
  }
  const int scale = std::max(1, get_scale_factor());
  const Gdk::RGBA color = get_style_context()->get_color(get_state_flags());
  const PictureKey key{iconFile(name_), size_, scale, packed(color)};
  auto& cache = pictures();
  auto found = cache.find(key);
  if (found == cache.end()) {
    GtkIconTheme* theme = gtk_icon_theme_get_for_screen(get_screen()->gobj());
    GtkIconInfo* info = gtk_icon_theme_lookup_by_gicon_for_scale(theme, icon->gobj(), size_, scale,
                                                                 GTK_ICON_LOOKUP_FORCE_SIZE);
    Cairo::RefPtr<Cairo::Surface> picture;
    if (info != nullptr) {
      GError* error = nullptr;
      GdkPixbuf* pixels = gtk_icon_info_load_symbolic(info, color.gobj(), nullptr, nullptr, nullptr, nullptr, &error);
      if (pixels != nullptr) {
        picture = Cairo::RefPtr<Cairo::Surface>(new Cairo::Surface(gdk_cairo_surface_create_from_pixbuf(pixels, scale, nullptr), true));
        g_object_unref(pixels);
        ++drawn;
      } else if (error != nullptr) {
        g_error_free(error);
      }
      g_object_unref(info);
    }
    if (!picture) {
      // Left to GTK: it shows what it can of the file.
      shown_ = nullptr;
      set(Glib::RefPtr<const Gio::Icon>(icon), Gtk::ICON_SIZE_BUTTON);
      return;
    }
    if (cache.size() >= kMaxPictures) cache.clear();
    found = cache.emplace(key, picture).first;
  }
  if (shown_ == found->second->cobj() && get_storage_type() == Gtk::IMAGE_SURFACE) return;
  shown_ = found->second->cobj();
  set(found->second);
}

}  // namespace zunt::toolkit
