/*
 * Each timer is a shared TimerEntry that outlives a callback in progress: the Timer handle holds
 * it, and cancelling clears its live flag and runs detach to take it out of whatever schedules it.
 * SystemClock schedules with a GLib timeout source that holds a second reference to the entry, so
 * firing needs the thread's main context to be iterated. FakeClock keeps weak references in a
 * queue ordered by due time, and advance() moves its time from one due timer to the next,
 * iterating the main context in between.
 */
#include "engine/clock.h"

#include <glib.h>
#include <time.h>

#include <utility>
#include <vector>

namespace zunt::engine {

namespace detail {

struct TimerEntry {
  std::function<void()> fire;
  bool periodic = false;
  bool live = true;
  // Releases whatever schedules the timer; called once, on cancel.
  std::function<void()> detach;

  void cancel() {
    if (!live) return;
    live = false;
    if (detach) std::exchange(detach, nullptr)();
  }
  // Runs the callback, keeping the entry alive even if the callback drops the last Timer.
  static void run(const std::shared_ptr<TimerEntry>& self) {
    if (!self->live) return;
    if (!self->periodic) {
      self->live = false;
      // For a GLib timer, detach holds a bare source pointer that dangles once the one-shot is
      // removed, so it must be gone before the callback can cancel.
      self->detach = nullptr;
      auto fn = std::move(self->fire);
      fn();
      return;
    }
    // A periodic callback runs as a copy, so changes a mutable callback makes to its own captures
    // do not carry over to the next firing.
    auto fn = self->fire;
    fn();
  }
};

}  // namespace detail

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    // Dropping the old entry is not enough: its GLib source holds a reference too and would go on
    // firing.
    cancel();
    entry_ = std::move(other.entry_);
  }
  return *this;
}

void Timer::cancel() {
  if (entry_) {
    auto entry = std::move(entry_);
    entry->cancel();
  }
}

bool Timer::active() const { return entry_ && entry_->live; }

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

// ---- SystemClock -------------------------------------------------------------------------------

namespace {

struct SourceData {
  std::shared_ptr<detail::TimerEntry> entry;
};

gboolean onSource(gpointer data) {
  // This own reference lets the flags be read after the callback, which may have cancelled the
  // timer.
  auto entry = static_cast<SourceData*>(data)->entry;
  detail::TimerEntry::run(entry);
  return entry->periodic && entry->live ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

Timer armSource(Duration delay, bool periodic, std::function<void()> fire) {
  auto entry = std::make_shared<detail::TimerEntry>();
  entry->fire = std::move(fire);
  entry->periodic = periodic;
  const auto ms = delay.count() < 0 ? 0 : delay.count();
  GSource* source = g_timeout_source_new(static_cast<guint>(ms));
  g_source_set_callback(source, onSource, new SourceData{entry},
                        [](gpointer d) { delete static_cast<SourceData*>(d); });
  GMainContext* ctx = g_main_context_ref_thread_default();
  g_source_attach(source, ctx);
  g_main_context_unref(ctx);
  // The context keeps the source alive until it is destroyed or a one-shot has fired; a fired
  // one-shot clears `detach` before its callback runs, so a destroyed source is never touched.
  g_source_unref(source);
  entry->detach = [source] { g_source_destroy(source); };
  return Timer(entry);
}

}  // namespace

WallTime SystemClock::now() const { return std::chrono::system_clock::now(); }

Duration SystemClock::monotonic() const {
  return std::chrono::duration_cast<Duration>(std::chrono::microseconds(g_get_monotonic_time()));
}

Duration SystemClock::sinceBoot() const {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::duration_cast<Duration>(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

Timer SystemClock::startTimer(Duration delay, std::function<void()> fire) {
  return armSource(delay, false, std::move(fire));
}

Timer SystemClock::startPeriodic(Duration period, std::function<void()> fire) {
  return armSource(period, true, std::move(fire));
}

// ---- FakeClock ---------------------------------------------------------------------------------

struct FakeClock::Queue {
  // Keyed by due time, then arming sequence, so timers due at the same moment fire in the order
  // they were armed.
  struct Item {
    std::weak_ptr<detail::TimerEntry> entry;
    Duration period;
  };
  std::multimap<std::pair<Duration, std::uint64_t>, Item> items;
  std::uint64_t sequence = 0;
};

FakeClock::FakeClock(WallTime start) : start_(start), queue_(std::make_shared<Queue>()) {}

FakeClock::~FakeClock() = default;

Timer FakeClock::arm(Duration delay, Duration period, std::function<void()> fire) {
  auto entry = std::make_shared<detail::TimerEntry>();
  entry->fire = std::move(fire);
  entry->periodic = period.count() > 0;
  if (delay.count() < 0) delay = Duration(0);
  auto key = std::make_pair(elapsed_ + delay, queue_->sequence++);
  queue_->items.emplace(key, Queue::Item{entry, period});
  std::weak_ptr<Queue> weakQueue = queue_;
  // The weak reference lets a Timer outlive its FakeClock: cancelling it then finds no queue and
  // does nothing.
  entry->detach = [weakQueue, key] {
    if (auto q = weakQueue.lock()) q->items.erase(key);
  };
  return Timer(entry);
}

Timer FakeClock::startTimer(Duration delay, std::function<void()> fire) {
  return arm(delay, Duration(0), std::move(fire));
}

Timer FakeClock::startPeriodic(Duration period, std::function<void()> fire) {
  // A zero period would make arm() treat the timer as a one-shot, so the shortest period is 1 ms.
  if (period.count() <= 0) period = Duration(1);
  return arm(period, period, std::move(fire));
}

namespace {
// Work already posted to the loop runs before time moves on, as it would in real time.
void drainLoop() {
  GMainContext* ctx = g_main_context_ref_thread_default();
  while (g_main_context_iteration(ctx, FALSE)) {
  }
  g_main_context_unref(ctx);
}
}  // namespace

void FakeClock::advance(Duration d) {
  const Duration target = elapsed_ + d;
  drainLoop();
  while (!queue_->items.empty()) {
    auto it = queue_->items.begin();
    // A timer due exactly at the target still fires.
    if (it->first.first > target) break;
    auto [key, item] = *it;
    queue_->items.erase(it);
    auto entry = item.entry.lock();
    if (!entry || !entry->live) continue;
    elapsed_ = key.first;
    if (entry->periodic) {
      // The next round is queued before the callback runs, so that a cancel from inside it finds
      // and erases that round. It counts from the due time: with a 25 s period, advance(100 s)
      // from zero fires at 25, 50, 75 and 100 s and leaves 125 s queued.
      auto next = std::make_pair(elapsed_ + item.period, queue_->sequence++);
      queue_->items.emplace(next, item);
      std::weak_ptr<Queue> weakQueue = queue_;
      entry->detach = [weakQueue, next] {
        if (auto q = weakQueue.lock()) q->items.erase(next);
      };
    } else {
      entry->detach = nullptr;
    }
    detail::TimerEntry::run(entry);
    // Work the callback posted runs while time still stands at this due time, so a timer it arms
    // counts from here and may fire within the same advance().
    drainLoop();
  }
  elapsed_ = target;
}

std::size_t FakeClock::pendingTimers() const {
  std::size_t n = 0;
  for (const auto& [key, item] : queue_->items) {
    auto e = item.entry.lock();
    if (e && e->live) ++n;
  }
  return n;
}

}  // namespace zunt::engine
