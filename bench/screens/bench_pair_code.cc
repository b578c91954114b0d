// Pair code figures. Goal: building and drawing the view within one frame (16 ms).
//   PairCodeViewBuildAndDraw: a PairCodeView of side 180 (QR encoding, labels, layout) built in an
//                             offscreen window, shown, and drawn into a picture.
//   QrBoxDraw:                the QR box alone drawn again on a Cairo image surface.
// Run under scripts/bench (a private display).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include "screens/e2ee_screen.h"

namespace {

void settle() {
  while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

void BM_PairCodeViewBuildAndDraw(benchmark::State& state) {
  for (auto _ : state) {
    Gtk::OffscreenWindow window;
    zunt::screens::PairCodeView view("7K3D-Q9ZT-M2XA-H4PB", std::nullopt, 180);
    window.add(view);
    window.show_all();
    settle();
    auto picture = window.get_pixbuf();
    benchmark::DoNotOptimize(picture);
    window.remove();
  }
}
BENCHMARK(BM_PairCodeViewBuildAndDraw)->Unit(benchmark::kMillisecond);

void BM_QrBoxDraw(benchmark::State& state) {
  zunt::screens::QrBox box("talvo-pair:1:7K3D-Q9ZT-M2XA-H4PB", 180);
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 200, 200);
  for (auto _ : state) {
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(GTK_WIDGET(box.gobj()), cr->cobj());
    surface->flush();
  }
}
BENCHMARK(BM_QrBoxDraw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "bench_screens: no display\n");
    return 1;
  }
  Gtk::Main::init_gtkmm_internals();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
