// The entry point of the screens' benchmarks: GTK and gtkmm on the display, the bundle's icons,
// whatever the benchmark needs set once (`prepare`), then every benchmark asked for.
#pragma once

#include <benchmark/benchmark.h>
#include <gtkmm/main.h>

#include <cstdio>
#include <functional>

#include "toolkit/icon.h"

namespace zunt::bench {

inline int runScreenBenchmarks(int argc, char** argv, const char* name, const char* iconDirectory,
                               const std::function<void()>& prepare = {}) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "%s: no display\n", name);
    return 1;
  }
  Gtk::Main::init_gtkmm_internals();
  toolkit::setIconThemeDirectory(iconDirectory);
  if (prepare) prepare();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace zunt::bench
