// Voice recording figures: the recording pipeline on a live test signal (real time).
//   RecordingCpu/aac, /opus  process CPU time per recorded second over `seconds` of signal (the
//                            argument; 60 for the full figure, 10 by default to keep the suite
//                            short), median of five runs; and the longest main-loop stall while
//                            recording (level reports arrive on the loop). Goal: under 0.03 s per
//                            second for each codec; no stall over 16 ms.
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "bench/run_task.h"
#include "bench/state/stall_meter.h"
#include "plugins/audio_recorder/gst_audio_recorder.h"

namespace {

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void RecordingCpu(benchmark::State& bench) {
  gst_init(nullptr, nullptr);
  const bool aac = bench.range(0) == 1;
  const int seconds = static_cast<int>(bench.range(1));
  const auto path = std::filesystem::temp_directory_path() / ("zunt-bench-voice-" + std::to_string(getpid()));
  std::vector<double> perSecond;
  double worstStall = 0;
  for (auto _ : bench) {
    for (int run = 0; run < 5; ++run) {
      zunt::audio_recorder::GstAudioRecorder recorder(
          {.source = "audiotestsrc is-live=true wave=pink-noise", .aacAvailable = aac});
      int levels = 0;
      recorder.onLevel = [&](double) { ++levels; };
      const double before = cpuSeconds();
      zunt::bench::wait(recorder.start(path.string(), aac, 64000));
      zunt::bench::StallMeter meter;
      meter.start();
      const gint64 until = g_get_monotonic_time() + gint64{seconds} * G_USEC_PER_SEC;
      zunt::bench::runUntil([&] { return g_get_monotonic_time() >= until; });
      worstStall = std::max(worstStall, meter.stopMs());
      zunt::bench::wait(recorder.stop());
      perSecond.push_back((cpuSeconds() - before) / seconds);
      benchmark::DoNotOptimize(levels);
      std::filesystem::remove(path);
    }
  }
  std::sort(perSecond.begin(), perSecond.end());
  bench.counters["cpu_s_per_s"] = perSecond[perSecond.size() / 2];
  bench.counters["worst_stall_ms"] = worstStall;
}
BENCHMARK(RecordingCpu)->ArgNames({"aac", "seconds"})->Args({1, 10})->Args({0, 10})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
