// Material icons by name ("lock" filled, "lock_outlined" outlined, "keyboard_arrow_down_rounded"
// round), drawn from the bundle's symbolic icon theme in the CSS colour of the widget that shows
// them, at any size.
#pragma once

#include <giomm/icon.h>
#include <gtkmm/image.h>

#include <string>
#include <string_view>

namespace zunt::toolkit {

// The folder that holds the theme "material" (the bundle's assets/icons). Defaults to
// assets/icons beside the running executable; the application sets the engine's assets path.
void setIconThemeDirectory(std::string dir);
std::string iconThemeDirectory();

// True when the theme has an icon of that name.
bool hasIcon(std::string_view name);

// The icon of that name, or null (with one warning per name) when the theme lacks it.
Glib::RefPtr<Gio::Icon> materialIcon(std::string_view name);

// An image showing one Material icon `size` pixels square. An unknown name shows nothing of the
// same size rather than failing: a missing picture must not break a screen.
//
// Once it stands in a window's hierarchy it shows a picture drawn from the SVG in its CSS colour,
// kept in a small cache by name, size, scale and colour: GTK itself would read and draw the file
// again for every image (a list builds the same few glyphs for every row).
class Icon : public Gtk::Image {
 public:
  explicit Icon(std::string_view name, int size = 24);

  void setIcon(std::string_view name);
  void setSize(int size);
  const std::string& iconName() const { return name_; }
  // Pictures drawn from the files so far, in this process (tests).
  static int drawnPictures();

 protected:
  void on_style_updated() override;

 private:
  void showPicture();
  std::string name_;
  int size_ = 24;
  const void* shown_ = nullptr;  // the cached picture set last
};

}  // namespace zunt::toolkit
