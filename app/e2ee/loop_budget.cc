#include "e2ee/loop_budget.h"

namespace zunt::e2ee {

LoopBudget::~LoopBudget() {
  for (Waiter& w : queue_) {
    if (w.turn != nullptr) w.turn->waiter_ = nullptr;
  }
  if (idle_ != nullptr) {
    g_source_destroy(idle_);
    g_source_unref(idle_);
  }
}

bool LoopBudget::grantNow() {
  const gint64 now = g_get_monotonic_time();
  if (!sliceOpen_) {
    openSlice(now, slice_ / 2);
    return true;
  }
  return queue_.empty() && now - sliceStart_ < sliceLength_;
}

void LoopBudget::openSlice(gint64 now, gint64 length) {
  sliceOpen_ = true;
  sliceStart_ = now;
  sliceLength_ = length;
  ++sliceId_;
  if (idle_ != nullptr) return;
  // The slice ends when the loop reaches this source, that is once nothing of higher priority is
  // ready any more.
  idle_ = g_idle_source_new();
  g_source_set_priority(idle_, G_PRIORITY_DEFAULT_IDLE);
  g_source_set_callback(idle_, &LoopBudget::onIdle, this, nullptr);
  GMainContext* context = g_main_context_ref_thread_default();
  g_source_attach(idle_, context);
  g_main_context_unref(context);
}

gboolean LoopBudget::onIdle(gpointer self) {
  auto* budget = static_cast<LoopBudget*>(self);
  g_source_unref(budget->idle_);
  budget->idle_ = nullptr;  // the context drops the source once this returns
  budget->sliceOpen_ = false;
  if (budget->queue_.empty()) return G_SOURCE_REMOVE;
  budget->openSlice(g_get_monotonic_time(), budget->slice_);
  // Every slice lets at least one waiter through, whatever the others cost.
  bool first = true;
  while (!budget->queue_.empty() && (first || g_get_monotonic_time() - budget->sliceStart_ < budget->sliceLength_)) {
    const Waiter next = budget->queue_.front();
    budget->queue_.pop_front();
    if (next.turn == nullptr) continue;
    next.turn->waiter_ = nullptr;
    first = false;
    next.handle.resume();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace zunt::e2ee
