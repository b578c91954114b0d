// A 12-megapixel JPEG and the same picture as PNG, from bytes to the tile's picture (decoded at
// the tile's size and cut to it), beside a bare gdk-pixbuf decode of the whole picture; and the
// first page of a ten-page PDF at 130 px through the helper program beside the same renderer in
// this process. The tile's picture holds 300 × 225 pixels: its memory is reported as a counter.
// And a tap on the play button of a cached 60 s voice message to its first buffer at the sink
// (the audio-player plug-in with a synchronised fake sink), with the playable file written by the
// tap and already written.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtkmm.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gst/gst.h>
#include <iterator>
#include <vector>

#include "bench/run_task.h"
#include "media/pdf_page.h"
#include "platform/private_temp.h"
#include "platform/voice_playback.h"
#include "plugins/audio_player/audio_player_plugin.h"
#include "plugins/audio_player/channel_audio_player.h"
#include "widgets/photo_decode.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// Draws the picture from a fixed seed and encodes it with the encoder's default options. The seed
// restarts on each call, so the JPEG and the PNG start from identical pixels.
std::vector<std::uint8_t> encoded(const char* type) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kWidth, kHeight);
  const int stride = gdk_pixbuf_get_rowstride(p);
  guchar* px = gdk_pixbuf_get_pixels(p);
  guint32 seed = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      guchar* o = px + y * stride + x * 3;
      // The sum can exceed a byte near the right edge (254 + 15 = 269) and wraps to 13 there.
      o[0] = static_cast<guchar>((x * 255 / kWidth + (seed >> 28)) & 0xFF);
      o[1] = static_cast<guchar>((y * 255 / kHeight + (seed >> 28)) & 0xFF);
      o[2] = static_cast<guchar>(((x ^ y) >> 4) & 0xFF);
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  // The first null declines error details, the second ends the empty option list.
  gdk_pixbuf_save_to_buffer(p, &buffer, &size, type, nullptr, nullptr);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(p);
  return out;
}

// Encoded on first use and kept. The caller evaluates this as an argument, before the timed loop
// starts.
const std::vector<std::uint8_t>& jpeg() {
  static const auto bytes = encoded("jpeg");
  return bytes;
}
const std::vector<std::uint8_t>& png() {
  static const auto bytes = encoded("png");
  return bytes;
}

void tile(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  // Registers gtkmm's wrapper types without opening a display, so that C objects can be wrapped
  // without a Gtk::Main. It may be called again on later repetitions.
  Gtk::Main::init_gtkmm_internals();
  std::size_t pictureBytes = 0;
  for (auto _ : state) {
    const zunt::widgets::DecodedPhoto photo = zunt::widgets::decodePhoto(bytes, false);
    // Row stride times height, so padding at row ends counts too. A 300 × 225 picture at three
    // bytes a pixel without padding takes 900 * 225 = 202,500 bytes.
    pictureBytes = static_cast<std::size_t>(photo.still->get_rowstride()) * photo.still->get_height();
    benchmark::DoNotOptimize(photo.still->get_pixels());
  }
  state.counters["picture_bytes"] = static_cast<double>(pictureBytes);
}

// The baseline: all bytes go into a loader in one write, with no target size set, so it decodes at
// full size.
void bare(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  for (auto _ : state) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
    // Closing tells the loader that the data is complete and is required before its last reference
    // goes.
    gdk_pixbuf_loader_close(loader, nullptr);
    // The pixbuf is borrowed from the loader, so it is used before the unref that releases both.
    benchmark::DoNotOptimize(gdk_pixbuf_loader_get_pixbuf(loader));
    g_object_unref(loader);
  }
}

void BM_TileJpeg(benchmark::State& state) { tile(state, jpeg()); }
void BM_BareDecodeJpeg(benchmark::State& state) { bare(state, jpeg()); }
void BM_TilePng(benchmark::State& state) { tile(state, png()); }
void BM_BareDecodePng(benchmark::State& state) { bare(state, png()); }

// Builds the PDF in memory: cairo hands its output piece by piece to the callback, which appends
// it to `out`. The page is A4 in points.
std::vector<std::uint8_t> tenPages() {
  std::vector<std::uint8_t> out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      +[](void* closure, const unsigned char* data, unsigned int length) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
        bytes->insert(bytes->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out, 595, 842);
  cairo_t* cr = cairo_create(surface);
  for (int page = 0; page < 10; ++page) {
    for (int line = 0; line < 40; ++line) {
      // The last line sits at 60 + 39 * 18 = 762, above the rectangle at 780 and inside the page
      // height of 842.
      cairo_move_to(cr, 50, 60 + line * 18);
      cairo_show_text(cr, "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.");
    }
    cairo_rectangle(cr, 50, 780, 200, 30);
    cairo_fill(cr);
    // Emits the page and starts a blank one, so ten calls make ten pages.
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Dropping the last reference finishes the document and writes its closing part through the
  // callback. `out` is complete only after this.
  cairo_surface_destroy(surface);
  return out;
}

// The document is built outside the loop. Document and width match BM_PdfPageInProcess, so the
// difference is the cost of going through the helper. Compare the wall times: the CPU column
// covers this process's thread, not work done in another one.
void BM_PdfPageInHelper(benchmark::State& state) {
  const auto pdf = tenPages();
  for (auto _ : state) benchmark::DoNotOptimize(zunt::media::renderPdfPageInHelper(ZUNT_PDF_HELPER, pdf, 130));
}
void BM_PdfPageInProcess(benchmark::State& state) {
  const auto pdf = tenPages();
  for (auto _ : state) benchmark::DoNotOptimize(zunt::media::renderPdfPage(pdf, 130));
}

// 60 s of a tone as WAV, made by GStreamer.
std::shared_ptr<const std::vector<std::uint8_t>> voiceBytes(const std::filesystem::path& dir) {
  const std::string path = (dir / "voice.wav").string();
  // 600 buffers of 4800 samples at 48,000 a second make 60 s. The buffer limit also ends the
  // stream, which the wait below depends on.
  GstElement* pipeline = gst_parse_launch(("audiotestsrc num-buffers=600 samplesperbuffer=4800 ! "
                                           "audio/x-raw,rate=48000,channels=1 ! wavenc ! filesink location=\"" +
                                           path + "\"").c_str(),
                                          nullptr);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  // Blocks until the stream ends or fails, for at most 30 s. The file sink does not follow the
  // clock by default, so this takes far less than the tone's length. A timeout returns null, hence
  // the check before the unref.
  if (GstMessage* m = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)))
    gst_message_unref(m);
  gst_object_unref(bus);
  // GStreamer requires the null state before the last unref. It also closes the file, so the read
  // below sees everything written.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  std::ifstream in(path, std::ios::binary);
  return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Argument 0 removes the playable file before each tap; argument 1 has it written once before the
// loop. The objects below refer to one another, so their order matters: they are destroyed in
// reverse, the players before the messenger and the playback before its folder.
void BM_VoiceTapToFirstBuffer(benchmark::State& state) {
  const bool written = state.range(0) == 1;
  gst_init(nullptr, nullptr);
  // The process id keeps concurrent runs apart. Repetitions in one process share the name, so the
  // directory is removed at the end of each.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zunt-bench-voice-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto bytes = voiceBytes(dir);
  zunt::engine::Messenger messenger;
  // With sync=true the fake sink holds buffers to the pipeline clock, as an audio device would,
  // instead of swallowing them at once.
  zunt::audio_player::serveAudioPlayer(messenger, {.sink = "fakesink sync=true"});
  zunt::audio_player::ChannelAudioPlayers players(messenger);
  zunt::platform::PrivateTempDir folder(dir);
  zunt::platform::VoicePlayback playback(folder);
  if (written) {
    auto warm = players.create();
    // Uses the same bytes, type and number as the timed loads, so that those find this file.
    zunt::bench::wait(playback.load(*warm, bytes, "audio/wav", 1));
  }
  for (auto _ : state) {
    // Inside the timed part, so the figure for argument 0 includes deleting the previous file.
    if (!written) playback.removeFiles();
    auto player = players.create();
    bool started = false;
    // Set before loading, so that an early start is not missed. It captures a local of this
    // iteration, and the player is disposed before that local goes.
    player->started = [&started] { started = true; };
    // The tap: the file (written or found), the source, the start.
    zunt::bench::wait(playback.load(*player, bytes, "audio/wav", 1));
    zunt::bench::wait(player->resume());
    // Keeps the main loop turning until the callback fires; the tap's time ends here.
    zunt::bench::runUntil([&] { return started; });
    state.PauseTiming();
    player->dispose();
    state.ResumeTiming();
  }
  playback.removeFiles();
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_TileJpeg)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareDecodeJpeg)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TilePng)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareDecodePng)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PdfPageInHelper)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PdfPageInProcess)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// The count is fixed at 20 taps because a tap mostly waits: the library would otherwise choose it
// from CPU time and run far more.
BENCHMARK(BM_VoiceTapToFirstBuffer)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
