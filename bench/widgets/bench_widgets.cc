// Needs a display (scripts/bench runs under scripts/headless).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include "toolkit/backdrop_blur.h"
#include "widgets/avatar.h"
#include "widgets/context_sheet.h"

namespace {

using namespace zunt;

bool gtkReady() {
  static const bool ready = [] {
    const bool ok = gtk_init_check(nullptr, nullptr);
    if (ok) Gtk::Main::init_gtkmm_internals();
    return ok;
  }();
  return ready;
}

// 500 avatars of radius 20 in a grid of 25 × 20, each with its initials and the three badges;
// "cold" forgets every drawn look first, as the first frame of a list does.
void BM_FiveHundredAvatars(benchmark::State& state) {
  const bool cold = state.range(0) == 1;
  if (!gtkReady()) {
    state.SkipWithError("no display");
    return;
  }
  Gtk::Label host;
  std::vector<widgets::AvatarParams> people(500);
  for (std::size_t i = 0; i < people.size(); ++i) {
    people[i].name = "Person " + std::to_string(i) + " Example";
    people[i].radius = 20;
    people[i].online = true;
    people[i].ephemeral = true;
    people[i].verified = i % 2 == 0;
  }
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 25 * 44, 20 * 44);
  for (auto _ : state) {
    if (cold) widgets::clearAvatarSprites();
    auto cr = Cairo::Context::create(surface);
    const widgets::AvatarInk ink = widgets::avatarInk(host);
    for (std::size_t i = 0; i < people.size(); ++i) {
      widgets::paintAvatar(host, cr, people[i], {}, 2.0 + 44.0 * static_cast<double>(i % 25),
                           2.0 + 44.0 * static_cast<double>(i / 25), ink);
    }
    surface->flush();
    benchmark::DoNotOptimize(surface->get_data());
  }
}
BENCHMARK(BM_FiveHundredAvatars)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sheet's backdrop: a still of a 1100 × 760 window blurred with sigma 14.
void BM_ContextSheetBlur(benchmark::State& state) {
  auto still = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1100, 760);
  {
    auto cr = Cairo::Context::create(still);
    for (int y = 0; y < 760; y += 38) {
      for (int x = 0; x < 1100; x += 55) {
        cr->set_source_rgb((x % 7) / 7.0, (y % 11) / 11.0, ((x + y) % 5) / 5.0);
        cr->rectangle(x, y, 55, 38);
        cr->fill();
      }
    }
  }
  for (auto _ : state) {
    toolkit::BackdropBlur blur(widgets::kContextSheetSigma);
    blur.takeFrom(still);
    benchmark::DoNotOptimize(blur.cached());
  }
}
BENCHMARK(BM_ContextSheetBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same blur at full resolution, to show what blurring at half resolution saves.
void BM_FullResolutionBlur(benchmark::State& state) {
  auto still = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1100, 760);
  for (auto _ : state) {
    toolkit::blurSurface(still, widgets::kContextSheetSigma);
    benchmark::DoNotOptimize(still->get_data());
  }
}
BENCHMARK(BM_FullResolutionBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
