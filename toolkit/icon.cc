#include "toolkit/icon.h"

#include <gio/gio.h>
#include <glib.h>

#include <set>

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

void setIconThemeDirectory(std::string dir) { overrideDirectory() = std::move(dir); }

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

Icon::Icon(std::string_view name, int size) {
  get_style_context()->add_class("m3-icon");
  set_pixel_size(size);
  set_size_request(size, size);
  setIcon(name);
}

void Icon::setIcon(std::string_view name) {
  if (name == name_ && get_storage_type() != Gtk::IMAGE_EMPTY) return;
  name_ = std::string(name);
  auto icon = name_.empty() ? Glib::RefPtr<Gio::Icon>() : materialIcon(name_);
  if (icon)
    set(Glib::RefPtr<const Gio::Icon>(icon), Gtk::ICON_SIZE_BUTTON);
  else
    clear();
}

void Icon::setSize(int size) {
  set_pixel_size(size);
  set_size_request(size, size);
}

}  // namespace zunt::toolkit
