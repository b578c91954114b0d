// The longest the main loop went without running a 1 ms timer while measured work ran.
#pragma once

#include <glib.h>

#include <algorithm>

namespace zunt::bench {

class StallMeter {
 public:
  void start() {
    worst_ = 0;
    last_ = g_get_monotonic_time();
    source_ = g_timeout_add(1, &StallMeter::tick, this);
  }
  double stopMs() {
    tick(this);
    g_source_remove(source_);
    return static_cast<double>(worst_) / 1000.0;
  }

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<StallMeter*>(data);
    const gint64 now = g_get_monotonic_time();
    self->worst_ = std::max(self->worst_, now - self->last_);
    self->last_ = now;
    return G_SOURCE_CONTINUE;
  }
  guint source_ = 0;
  gint64 last_ = 0;
  gint64 worst_ = 0;
};

}  // namespace zunt::bench
