// Poster of a full HD H.264 clip of 3 s, encoded like a phone recording (about 10 Mbit/s, moving
// picture), so the seek to 1 s decodes a second of real frames.
#include <benchmark/benchmark.h>
#include <glib/gstdio.h>
#include <gst/gst.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/method_channel.h"
#include "runner/channels.h"
#include "runner/video_poster.h"

namespace {

using zunt::engine::MethodChannel;
using zunt::engine::MethodResponse;
using zunt::engine::Value;
using zunt::engine::ValueMap;

std::string& clipDir() {
  static std::string dir;
  return dir;
}

const std::string& fullHdClip() {
  static const std::string path = [] {
    gst_init(nullptr, nullptr);
    g_autofree gchar* dir = g_dir_make_tmp("bench-poster-XXXXXX", nullptr);
    if (dir == nullptr) throw std::runtime_error("no temporary folder");
    clipDir() = dir;
    std::string file = clipDir() + "/full_hd.mp4";
    const std::string description =
        "videotestsrc num-buffers=90 pattern=smpte horizontal-speed=6 ! "
        "video/x-raw,width=1920,height=1080,framerate=30/1 ! x264enc speed-preset=veryfast bitrate=10000 ! "
        "h264parse ! mp4mux ! filesink location=" +
        file;
    g_autoptr(GstElement) pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (pipeline == nullptr) throw std::runtime_error("cannot build the encoder");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    g_autoptr(GstBus) bus = gst_element_get_bus(pipeline);
    g_autoptr(GstMessage) end = gst_bus_timed_pop_filtered(
        bus, 120 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (end == nullptr || GST_MESSAGE_TYPE(end) != GST_MESSAGE_EOS) throw std::runtime_error("encoding failed");
    // Loads the demuxer and decoder plug-ins once, outside the measurements.
    VideoPoster warmUp;
    if (!video_poster_extract(file.c_str(), &warmUp)) throw std::runtime_error("no poster from the clip");
    std::atexit([] {
      g_remove((clipDir() + "/full_hd.mp4").c_str());
      g_rmdir(clipDir().c_str());
    });
    return file;
  }();
  return path;
}

// The extraction alone, as the worker runs it (GStreamer decodes on its own threads: wall time).
void BM_PosterExtractFullHd(benchmark::State& state) {
  const std::string& clip = fullHdClip();
  for (auto _ : state) {
    VideoPoster poster;
    if (!video_poster_extract(clip.c_str(), &poster)) {
      state.SkipWithError("no poster");
      break;
    }
    benchmark::DoNotOptimize(poster.jpeg.data());
  }
}
BENCHMARK(BM_PosterExtractFullHd)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The whole "poster" call as the application sees it: channel, worker task, reply on the loop.
void BM_PosterCallFullHd(benchmark::State& state) {
  const std::string& clip = fullHdClip();
  zunt::engine::Messenger messenger;
  std::unique_ptr<MethodChannel> channel(video_poster_register(messenger));
  MethodChannel client(messenger, "app.brelwood.zunt/video");
  for (auto _ : state) {
    bool answered = false;
    bool poster = false;
    client.invokeMethod("poster", Value(ValueMap{{"path", Value(clip)}}), [&](MethodResponse r) {
      answered = true;
      poster = r.isSuccess() && r.value.find("jpeg") != nullptr;
    });
    while (!answered) g_main_context_iteration(nullptr, TRUE);
    if (!poster) {
      state.SkipWithError("no poster");
      break;
    }
  }
}
BENCHMARK(BM_PosterCallFullHd)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
