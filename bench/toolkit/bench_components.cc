// What the component style sheet costs: reading it into a CSS provider (with the palette and type
// scale it needs), and a palette switch over a window of 200 components, restyled and drawn.
#include <benchmark/benchmark.h>
#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gtkmm.h>

#include <stdexcept>

#include "tests/support/gui.h"
#include "tests/support/test_theme.h"
#include "toolkit/button.h"
#include "toolkit/chip.h"
#include "toolkit/list_tile.h"
#include "toolkit/motion.h"
#include "toolkit/selection.h"
#include "toolkit/style_sheet.h"
#include "toolkit/text_field.h"

namespace {

using zunt::testing::Brightness;
namespace tk = zunt::toolkit;

void initOnce() {
  if (!zunt::testing::initGtk()) throw std::runtime_error("no display");
  tk::setReduceMotion(true);  // a settled restyle, not the start of transitions
}

void BM_ReadStyleSheet(benchmark::State& state) {
  initOnce();
  const std::string css = zunt::testing::testThemeCss(Brightness::light) + tk::componentStyleSheet();
  for (auto _ : state) {
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    benchmark::DoNotOptimize(provider.get());
  }
  state.counters["bytes"] = static_cast<double>(css.size());
}
BENCHMARK(BM_ReadStyleSheet)->Unit(benchmark::kMillisecond);

// 200 components as a settings page has them: list items with switches and checks, buttons,
// chips and text fields, in four columns. `switchPalette` off is the baseline: the same drawing
// of the same window without the switch, so the difference is the restyle.
void paletteSwitch(benchmark::State& state, bool switchPalette) {
  initOnce();
  Gtk::Window window;
  auto* columns = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  columns->get_style_context()->add_class("m3-root");
  int count = 0;
  for (int c = 0; c < 4; ++c) {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    for (int i = 0; i < 50; ++i, ++count) {
      switch (i % 5) {
        case 0: column->pack_start(*Gtk::make_managed<tk::SwitchTile>("Notifications", "On"), Gtk::PACK_SHRINK); break;
        case 1: column->pack_start(*Gtk::make_managed<tk::CheckTile>("Keep archived"), Gtk::PACK_SHRINK); break;
        case 2: column->pack_start(*Gtk::make_managed<tk::Button>(tk::ButtonStyle::filled, "Save", "check"), Gtk::PACK_SHRINK); break;
        case 3: column->pack_start(*Gtk::make_managed<tk::FilterChip>("Unread", true), Gtk::PACK_SHRINK); break;
        case 4: column->pack_start(*Gtk::make_managed<tk::TextField>("Name"), Gtk::PACK_SHRINK); break;
      }
    }
    columns->pack_start(*column, Gtk::PACK_SHRINK);
  }
  zunt::testing::applyTestTheme(Brightness::light);
  zunt::testing::showInWindow(window, *columns, 1200, 1000);
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, window.get_allocated_width(), window.get_allocated_height());
  auto cr = Cairo::Context::create(surface);
  bool dark = false;
  for (auto _ : state) {
    if (switchPalette) {
      dark = !dark;
      zunt::testing::applyTestTheme(dark ? Brightness::dark : Brightness::light);
    }
    gtk_widget_draw(GTK_WIDGET(window.gobj()), cr->cobj());
  }
  state.counters["components"] = count;
}

void BM_PaletteSwitchOver200Components(benchmark::State& state) { paletteSwitch(state, true); }
void BM_DrawOf200Components(benchmark::State& state) { paletteSwitch(state, false); }
BENCHMARK(BM_PaletteSwitchOver200Components)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawOf200Components)->Unit(benchmark::kMillisecond);

}  // namespace
