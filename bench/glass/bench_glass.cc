// Needs no display: everything is drawn into image surfaces.
#include <benchmark/benchmark.h>
#include <gdk/gdk.h>

#include <cmath>

#include "toolkit/backdrop_blur.h"
#include "widgets/brand.h"
#include "widgets/glass_bubble.h"

namespace {

using namespace zunt;

constexpr int kWidth = 1100;
constexpr int kHeight = 760;

// The nebula wallpaper covering a 1100 x 760 conversation, as the backdrop's still.
Cairo::RefPtr<Cairo::ImageSurface> wallpaperStill() {
  auto still = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, kWidth, kHeight);
  GdkPixbuf* raw = gdk_pixbuf_new_from_file(ZUNT_SOURCE_ASSETS "/wallpapers/nebula_dark.webp", nullptr);
  if (raw != nullptr) {
    widgets::paintCover(Cairo::Context::create(still), Glib::wrap(raw), 0, 0, kWidth, kHeight);
  }
  return still;
}

struct Bubble {
  widgets::GlassBubbleShape shape;
  widgets::GlassFill fill;
  widgets::BubbleRect rect;
};

// 30 bubbles of one to four lines down the conversation, own on the right, others on the left.
std::vector<Bubble> thirtyBubbles() {
  std::vector<Bubble> bubbles;
  const std::uint32_t primary = 0xFF415F91;
  double y = 8;
  for (int i = 0; i < 30; ++i) {
    const bool own = i % 3 != 0;
    const double width = 140 + (i * 97) % 320;
    const double height = 32 + (i % 4) * 20;
    const double x = own ? kWidth - 24 - width : 24;  // whole pixels, as allocations are
    bubbles.push_back({{i % 2 == 0, own, true, widgets::glassBubbleRim(primary, own)},
                       widgets::glassBubbleFill(primary, true, own),
                       {x, std::floor(std::fmod(y, kHeight - height)), width, height}});
    y += height + 6;
  }
  return bubbles;
}

// The 30 bubbles of one frame, frosted or plain, over the wallpaper (painted once: the backdrop
// draws it whatever the bubbles do).
void paintFrame(benchmark::State& state, bool frosted) {
  auto still = wallpaperStill();
  toolkit::BackdropBlur blur(widgets::BackdropGroup::kSigma);
  blur.takeFrom(still);
  auto blurred = blur.kept();
  const auto bubbles = thirtyBubbles();
  auto frame = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, kWidth, kHeight);
  {
    auto cr = Cairo::Context::create(frame);
    cr->set_source(still, 0, 0);
    cr->paint();
  }
  // Each bubble keeps its drawing, as the widgets do from one frame to the next.
  std::vector<widgets::GlassBubbleSprite> sprites(bubbles.size());
  for (auto _ : state) {
    auto cr = Cairo::Context::create(frame);
    for (std::size_t i = 0; i < bubbles.size(); ++i) {
      const auto& b = bubbles[i];
      sprites[i].paint(cr, b.shape, b.fill, b.rect, blurred, {0, 0}, !frosted);
    }
    frame->flush();
    benchmark::DoNotOptimize(frame->get_data());
  }
}

void BM_ThirtyGlassBubbles(benchmark::State& state) { paintFrame(state, true); }
void BM_ThirtyPlainBubbles(benchmark::State& state) { paintFrame(state, false); }

// The group's one blurred copy of a 1100 x 760 backdrop, made again after a change.
void BM_BlurredCopy(benchmark::State& state) {
  auto still = wallpaperStill();
  toolkit::BackdropBlur blur(widgets::BackdropGroup::kSigma);
  for (auto _ : state) {
    blur.takeFrom(still);
    benchmark::DoNotOptimize(blur.kept()->get_data());
  }
}

BENCHMARK(BM_ThirtyGlassBubbles)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ThirtyPlainBubbles)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BlurredCopy)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
