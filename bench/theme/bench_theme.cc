// Theme figures. Goal: a theme switch of a 200-widget window within one frame (16 ms).
//   BuildThemeAndProvider: the scheme of one accent, its overrides, the stylesheet, parsed into a
//                          new CSS provider.
//   SwitchWindowTheme:     a new theme applied at once to a shown window of 200 widgets, until the
//                          window has been restyled, laid out and drawn.
//   GlideFrame:            one frame of the glide between themes: the colour roles redefined and
//                          the same window restyled and drawn.
// Run under scripts/bench (a private display).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include "toolkit/screen_theme.h"
#include "toolkit/theme_css.h"
#include "widgets/theme.h"

namespace {

using zunt::state::AccentColor;
using zunt::toolkit::Brightness;

void BM_BuildThemeAndProvider(benchmark::State& state) {
  const auto accent = static_cast<AccentColor>(state.range(0));
  for (auto _ : state) {
    const auto theme = zunt::widgets::makeTheme(Brightness::light, accent, false);
    const std::string css = zunt::widgets::themeStyleSheet(theme);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.data(), static_cast<gssize>(css.size()), nullptr);
    benchmark::DoNotOptimize(provider);
    g_object_unref(provider);
  }
  state.SetLabel(std::string(zunt::state::accentName(accent)));
}
BENCHMARK(BM_BuildThemeAndProvider)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// A settings-like page: 100 labels across the type scale, 50 buttons, 50 text fields.
class Window200 {
 public:
  Window200() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 1100, 760);
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    const auto& scale = zunt::toolkit::typeScale();
    for (int i = 0; i < 200; ++i) {
      GtkWidget* child = nullptr;
      if (i % 4 < 2) {
        child = gtk_label_new("Paramètres du compte");
        gtk_style_context_add_class(gtk_widget_get_style_context(child),
                                    std::string(scale[static_cast<std::size_t>(i) % scale.size()].className).c_str());
      } else if (i % 4 == 2) {
        child = gtk_button_new_with_label("Enregistrer");
      } else {
        child = gtk_entry_new();
      }
      gtk_container_add(GTK_CONTAINER(box), child);
    }
    gtk_container_add(GTK_CONTAINER(scroller), box);
    gtk_container_add(GTK_CONTAINER(window_), scroller);
    g_signal_connect_after(window_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer self) -> gboolean {
                             ++static_cast<Window200*>(self)->draws_;
                             return FALSE;
                           }),
                           this);
    gtk_widget_show_all(window_);
    while (draws_ == 0) g_main_context_iteration(nullptr, TRUE);
  }
  ~Window200() { gtk_widget_destroy(window_); }

  void queueDraw() { gtk_widget_queue_draw(window_); }

  // Runs the loop until the window was drawn again.
  void waitForDraw() {
    const int before = draws_;
    while (draws_ == before) g_main_context_iteration(nullptr, TRUE);
  }

 private:
  GtkWidget* window_;
  int draws_ = 0;
};

// The frame clock paces frames 1/60 s apart; waiting that out (untimed) keeps the measure to the
// work itself.
void waitOutFrameSlot(benchmark::State& state) {
  state.PauseTiming();
  g_usleep(20'000);
  state.ResumeTiming();
}

void BM_SwitchWindowTheme(benchmark::State& state) {
  // No glide: the switch itself is measured.
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  zunt::toolkit::ScreenTheme screen;
  const auto light = zunt::widgets::buildTheme(Brightness::light, AccentColor::blue, false);
  const auto dark = zunt::widgets::buildTheme(Brightness::dark, AccentColor::blue, false);
  zunt::widgets::applyTheme(screen, light);
  Window200 window;
  bool toDark = true;
  for (auto _ : state) {
    waitOutFrameSlot(state);
    zunt::widgets::applyTheme(screen, toDark ? dark : light);
    window.waitForDraw();
    toDark = !toDark;
  }
  gtk_settings_reset_property(gtk_settings_get_default(), "gtk-enable-animations");
}
BENCHMARK(BM_SwitchWindowTheme)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlideFrame(benchmark::State& state) {
  zunt::toolkit::ScreenTheme screen;
  const auto light = zunt::widgets::buildTheme(Brightness::light, AccentColor::blue, false);
  const auto dark = zunt::widgets::buildTheme(Brightness::dark, AccentColor::blue, false);
  zunt::widgets::applyTheme(screen, light);
  Window200 window;
  GtkCssProvider* glide = gtk_css_provider_new();
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(glide),
                                            zunt::toolkit::ScreenTheme::kPriority + 1);
  double t = 0;
  for (auto _ : state) {
    waitOutFrameSlot(state);
    t = t >= 1 ? 0 : t + 0.0625;
    const std::string css = zunt::toolkit::colorDefinitions(zunt::toolkit::mixSchemes(light.colors, dark.colors, t));
    gtk_css_provider_load_from_data(glide, css.data(), static_cast<gssize>(css.size()), nullptr);
    window.waitForDraw();
  }
  gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(glide));
  g_object_unref(glide);
}
BENCHMARK(BM_GlideFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: GTK restyling the same window when any provider of the screen changes (here one that
// styles nothing) and drawing it again. No theme switch can cost less.
void BM_RestyleBaseline(benchmark::State& state) {
  zunt::toolkit::ScreenTheme screen;
  zunt::widgets::applyTheme(screen, zunt::widgets::buildTheme(Brightness::light, AccentColor::blue, false));
  Window200 window;
  GtkCssProvider* empty = gtk_css_provider_new();
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(empty),
                                            zunt::toolkit::ScreenTheme::kPriority + 1);
  for (auto _ : state) {
    waitOutFrameSlot(state);
    gtk_css_provider_load_from_data(empty, "", 0, nullptr);
    window.queueDraw();
    window.waitForDraw();
  }
  gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(empty));
  g_object_unref(empty);
}
BENCHMARK(BM_RestyleBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bench_theme: no display\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
