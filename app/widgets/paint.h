// Small drawing helpers of the custom-drawn building blocks: theme colours by role name, ARGB
// sources, Material icons by ligature and centred text.
#pragma once

#include <cairomm/context.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zunt::widgets {

// The theme's colour of a role ("primary", "on_surface") as ARGB, or `fallback` when the
// stylesheet does not define it.
std::uint32_t roleColor(Gtk::Widget& widget, const char* role, std::uint32_t fallback);
bool darkTheme(Gtk::Widget& widget);

void setArgb(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t argb, double opacity = 1.0);

// Adds a rectangle with round corners of radius `r` (at most half the shorter side) as a new
// sub-path, for the caller to fill, stroke or clip.
void roundedRectPath(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r);

// Draws the theme's focus ring over `widget` once the keyboard has moved the focus there: for
// custom-drawn controls and event boxes, which draw none of their own.
void showFocusRing(Gtk::Widget& widget);

// A Material icon (by its ligature name, "timer", "check") of `size` pixels centred on (cx, cy).
void drawIcon(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, std::string_view name, double size,
              double cx, double cy);
// One line of text centred on (cx, cy), `size` pixels high, in `weight` (400 regular, 600
// semibold, 700 bold).
void drawCentredText(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, std::string_view text,
                     double size, int weight, double cx, double cy);

// The colour with its alpha scaled by `opacity`.
std::uint32_t withOpacity(std::uint32_t argb, double opacity);

// A label's text at `px` pixels (not scaled by the user's text size), in `weight`, with tabular
// figures when asked.
void setLabelSize(Gtk::Label& label, double px, int weight = 400, bool tabular = false);

}  // namespace zunt::widgets
