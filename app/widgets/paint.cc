/*
 * Converts theme colours to packed 0xAARRGGBB integers and Cairo sources, and draws rounded
 * shapes, text and icons with them. Text and icons share one path: drawLayout takes a laid-out
 * text from the static cache in shaped and shows it with the context's current source, so the
 * caller sets the colour first. The cache has no lock, so the drawing calls belong on one thread.
 */
#include "widgets/paint.h"

#include <gtkmm/stylecontext.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace zunt::widgets {

std::uint32_t roleColor(Gtk::Widget& widget, const char* role, std::uint32_t fallback) {
  Gdk::RGBA rgba;
  if (!widget.get_style_context()->lookup_color(role, rgba)) return fallback;
  // Clamping keeps a component outside 0 to 1 from spilling into the neighbouring byte; 0.5 rounds
  // to 128.
  const auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return (byte(rgba.get_alpha()) << 24) | (byte(rgba.get_red()) << 16) | (byte(rgba.get_green()) << 8) |
         byte(rgba.get_blue());
}

bool darkTheme(Gtk::Widget& widget) {
  const std::uint32_t surface = roleColor(widget, "surface", 0xFFFFFFFF);
  // Weighted brightness of the surface colour, from 0 to 255. A theme without that role falls back
  // to white, which gives 255 and counts as light.
  const double luma = 0.299 * ((surface >> 16) & 0xFF) + 0.587 * ((surface >> 8) & 0xFF) + 0.114 * (surface & 0xFF);
  return luma < 128;
}

void showFocusRing(Gtk::Widget& widget) {
  // Connected to run after the widget's own draw handler, so that the ring lies on top; false lets
  // the drawing go on. Each call adds another handler, so one call per widget is enough.
  widget.signal_draw().connect(
      [&widget](const Cairo::RefPtr<Cairo::Context>& cr) {
        if (widget.has_visible_focus())
          widget.get_style_context()->render_focus(cr, 0, 0, widget.get_allocated_width(),
                                                   widget.get_allocated_height());
        return false;
      },
      true);
}

void setArgb(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t argb, double opacity) {
  cr->set_source_rgba(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                      ((argb >> 24) & 0xFF) / 255.0 * opacity);
}

namespace {

// Laid-out texts by face, size and text: a list of avatars repeats a few initials and icons, and
// shaping them again for every avatar would cost most of a frame.
struct ShapedText {
  Glib::RefPtr<Pango::Layout> layout;
  double dx, dy;
};

// The returned reference points into the cache and holds only until a later call empties it, so
// use it at once and don't store it.
const ShapedText& shaped(Gtk::Widget& widget, std::string_view text, const char* family, double size, int weight) {
  static std::unordered_map<std::string, ShapedText> cache;
  std::string key(text);
  key += '|';
  key += family;
  key += '|' + std::to_string(size) + '|' + std::to_string(weight);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  // Bounds the memory: a miss with more than 2048 entries drops them all. This comes before the
  // insertion, so the new entry survives.
  if (cache.size() > 2048) cache.clear();
  auto layout = Pango::Layout::create(widget.get_pango_context());
  layout->set_text(std::string(text));
  Pango::FontDescription font;
  font.set_family(family);
  font.set_absolute_size(size * PANGO_SCALE);
  font.set_weight(static_cast<Pango::Weight>(weight));
  layout->set_font_description(font);
  Pango::Rectangle ink, logical;
  layout->get_pixel_extents(ink, logical);
  // Offsets from the wanted centre to the layout's origin: a logical box of 40 by 20 at (0, 0)
  // gives -20 and -10. The logical box, unlike the ink box, does not shift with the shapes of the
  // letters.
  return cache[key] = ShapedText{layout, -logical.get_width() / 2.0 - logical.get_x(),
                                 -logical.get_height() / 2.0 - logical.get_y()};
}

void drawLayout(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, std::string_view text,
                const char* family, double size, int weight, double cx, double cy) {
  const ShapedText& t = shaped(widget, text, family, size, weight);
  cr->move_to(cx + t.dx, cy + t.dy);
  t.layout->show_in_cairo_context(cr);
}

}  // namespace

void drawIcon(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, std::string_view name, double size,
              double cx, double cy) {
  drawLayout(widget, cr, name, "Material Icons", size, 400, cx, cy);
}

void drawCentredText(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, std::string_view text,
                     double size, int weight, double cx, double cy) {
  drawLayout(widget, cr, text, "Roboto", size, weight, cx, cy);
}

void roundedRectPath(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
  // Larger corners would overlap: a 40 by 10 rectangle asked for radius 8 gets 5.
  r = std::clamp(r, 0.0, std::min(w, h) / 2);
  // Without a new sub-path, Cairo would draw a line from the current point to the first arc.
  cr->begin_new_sub_path();
  // Clockwise from the top right corner; each arc call also adds the straight edge leading to its
  // start.
  cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
  cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
  cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
  cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cr->close_path();
}

std::uint32_t withOpacity(std::uint32_t argb, double opacity) {
  // Expects an opacity from 0 to 1, which keeps the result within one byte: alpha 128 at 0.5
  // becomes 64.
  const auto alpha = static_cast<std::uint32_t>(std::lround(((argb >> 24) & 0xFF) * opacity));
  return (argb & 0x00FFFFFF) | (alpha << 24);
}

void setLabelSize(Gtk::Label& label, double px, int weight, bool tabular) {
  Pango::AttrList attrs;
  auto size = Pango::Attribute::create_attr_size_absolute(static_cast<int>(px * PANGO_SCALE));
  auto bold = Pango::Attribute::create_attr_weight(static_cast<Pango::Weight>(weight));
  attrs.insert(size);
  attrs.insert(bold);
  if (tabular) {
    auto figures = Pango::Attribute::create_attr_font_features("tnum");
    attrs.insert(figures);
  }
  // Replaces the label's whole attribute list, so attributes set on it earlier are dropped.
  label.set_attributes(attrs);
}

}  // namespace zunt::widgets
