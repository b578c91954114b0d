// Stripping the metadata of one 12-megapixel picture encoded as JPEG, PNG and WebP, each beside a
// plain copy of the same bytes: the filters walk segments and chunks, so they should cost about
// what copying costs.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "media/image_metadata.h"

namespace {

using zunt::media::Bytes;

// 4000 × 3000 is 12 million pixels, 36 MB as raw RGB. Both sides stay below 4096, which the blue
// channel in picture() relies on.
constexpr int kWidth = 4000, kHeight = 3000;

// A picture with smooth areas and some grain, so that each encoder does realistic work.
GdkPixbuf* picture() {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kWidth, kHeight);
  const int stride = gdk_pixbuf_get_rowstride(p);
  guchar* px = gdk_pixbuf_get_pixels(p);
  // A fixed seed gives the same grain on each run, so the encoded sizes stay comparable. The
  // guint32 arithmetic wraps modulo 2^32 by design.
  guint32 seed = 12345;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top four bits give grain from 0 to 15.
      const int grain = static_cast<int>(seed >> 28);
      guchar* o = px + y * stride + x * 3;
      // The ramp ends at 3999 * 255 / 4000 = 254, so grain can push it past a byte: 254 + 15 = 269
      // is masked to 13, a dark speck at the bright edge.
      o[0] = static_cast<guchar>((x * 255 / kWidth + grain) & 0xFF);
      o[1] = static_cast<guchar>((y * 255 / kHeight + grain) & 0xFF);
      // Blue has no grain: it is constant within each 16 × 16 block. x ^ y is at most 4095, so the
      // shifted value already fits a byte.
      o[2] = static_cast<guchar>(((x ^ y) >> 4) & 0xFF);
    }
  }
  return p;
}

// Passes one option pair to the encoder; the null after it ends the variadic list. A failed
// encoding throws, so no benchmark runs on an empty file.
Bytes encode(GdkPixbuf* p, const char* type, const char* key, const char* value) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(p, &buffer, &size, type, &error, key, value, nullptr)) {
    // The message is copied before g_clear_error frees it.
    std::string why = error ? error->message : "?";
    g_clear_error(&error);
    throw std::runtime_error(std::string("cannot encode ") + type + ": " + why);
  }
  Bytes out(reinterpret_cast<guint8*>(buffer), reinterpret_cast<guint8*>(buffer) + size);
  g_free(buffer);
  return out;
}

// The camera's share: an EXIF block with an orientation and a 20 kB maker note into the JPEG.
Bytes withExif(Bytes jpeg) {
  Bytes exif{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 1, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
  // The bytes above stay at the front; only the space after them is filled, up to 20,000 bytes.
  exif.resize(20000, 0x5A);
  // A JPEG segment's length counts its own two bytes but not the marker: 20,002, stored high byte
  // first as 0x4E 0x22. It must fit 16 bits.
  const auto length = exif.size() + 2;
  Bytes segment{0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  segment.insert(segment.end(), exif.begin(), exif.end());
  // Inserted right after the two-byte start-of-image marker, which has to stay first in the file.
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

// Built once, on the first call. The benchmarks call it before their loops, so drawing and
// encoding are not timed. The keys are the MIME types passed on to stripImageMetadata.
const std::map<std::string, Bytes>& files() {
  static const std::map<std::string, Bytes> made = [] {
    GdkPixbuf* p = picture();
    std::map<std::string, Bytes> out{
        {"image/jpeg", withExif(encode(p, "jpeg", "quality", "90"))},
        {"image/png", encode(p, "png", "tEXt::Comment", "taken somewhere")},
        {"image/webp", encode(p, "webp", "quality", "80")},
    };
    g_object_unref(p);
    return out;
  }();
  return made;
}

void BM_Strip(benchmark::State& state, const char* mime) {
  const Bytes& in = files().at(mime);
  for (auto _ : state) {
    // The result is freed inside the iteration, as the copy is in BM_Copy, so both sides pay for
    // allocation and release.
    Bytes out = zunt::media::stripImageMetadata(in, mime);
    benchmark::DoNotOptimize(out.data());
  }
  // The rate counts input bytes, not what is left after stripping, so it compares directly with
  // BM_Copy's.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
  state.counters["file_MB"] = static_cast<double>(in.size()) / 1e6;
}

void BM_Copy(benchmark::State& state, const char* mime) {
  const Bytes& in = files().at(mime);
  for (auto _ : state) {
    Bytes out(in.begin(), in.end());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
  state.counters["file_MB"] = static_cast<double>(in.size()) / 1e6;
}

// Each strip is registered next to the copy of the same file, so the pairs are adjacent in the
// report.
BENCHMARK_CAPTURE(BM_Strip, jpeg, "image/jpeg")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_Copy, jpeg, "image/jpeg")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_Strip, png, "image/png")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_Copy, png, "image/png")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_Strip, webp, "image/webp")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_Copy, webp, "image/webp")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
