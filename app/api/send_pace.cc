#include "api/send_pace.h"

#include <algorithm>

namespace zunt::api {

SendPace::SendPace(engine::Clock& clock, Duration patience) : clock_(clock), patience_(patience) {}

SendPace::~SendPace() {
  *alive_ = false;
  clear();
}

SendPace::Duration SendPace::retryWait(const ApiException& e) {
  if (!e.retryAfter) return kDefaultRetry;
  // Bounded in seconds first: a huge Retry-After would overflow once counted in milliseconds.
  // The drain clamps again to the full range.
  const auto most = std::chrono::ceil<std::chrono::seconds>(kMaxWait);
  return std::chrono::duration_cast<Duration>(std::clamp(*e.retryAfter, std::chrono::seconds::zero(), most));
}

void SendPace::enqueue(_Waiting entry) {
  // Kept sorted by sequence number: a send sorts after every send started before it.
  auto at = std::upper_bound(_queue.begin(), _queue.end(), entry.seq,
                             [](int seq, const _Waiting& w) { return seq < w.seq; });
  _queue.insert(at, std::move(entry));
}

void SendPace::clear() {
  ++_generation;
  auto waiting = std::move(_queue);
  _queue.clear();
  for (auto& entry : waiting) entry.fail(std::make_exception_ptr(ApiException(401, "unauthorized", "")));
}

engine::Task<void> SendPace::_gate() {
  while (!_queue.empty()) {
    const int head = _queue.front().seq;
    std::vector<engine::Signal> earlier;
    for (const auto& [seq, signal] : _inFlight)
      if (seq < head) earlier.push_back(signal);
    if (earlier.empty()) co_return;
    // Each pass waits at most the gate's limit: a new head may have earlier sends of its own.
    const auto deadline = clock_.monotonic() + kGateTimeout;
    for (const auto& signal : earlier) {
      const auto left = deadline - clock_.monotonic();
      if (!co_await signal.waitFor(clock_, left)) co_return;  // an earlier send hangs: go on without it
    }
    co_await engine::yieldNow();
  }
}

engine::Task<void> SendPace::_drain(std::optional<Duration> wait) {
  // The pacer may be destroyed while this loop waits; `alive` tells, since the frame outlives it.
  auto alive = alive_;
  _draining = true;
  try {
    while (!_queue.empty()) {
      if (wait) {
        _Waiting& first = _queue.front();
        if (first.patience <= Duration::zero()) {
          _Waiting expired = std::move(first);
          _queue.erase(_queue.begin());
          expired.fail(std::make_exception_ptr(expired.lastError ? *expired.lastError : patienceError()));
          wait.reset();
          continue;
        }
        Duration w = std::clamp(*wait, kMinWait, kMaxWait);
        if (w > first.patience) w = first.patience;
        first.patience -= w;
        _sleeping = true;
        co_await clock_.sleep(w);
        if (!*alive) co_return;
        _sleeping = false;
      }

      co_await _gate();
      if (!*alive) co_return;
      if (_queue.empty()) break;

      const int seq = _queue.front().seq;
      auto action = _queue.front().action;
      std::exception_ptr failure;
      std::optional<ApiException> refusal;
      try {
        co_await action();
      } catch (const ApiException& e) {
        if (isTooFast(e))
          refusal = e;
        else
          failure = std::current_exception();
      } catch (...) {
        failure = std::current_exception();
      }
      if (!*alive) co_return;

      // The head may have been cleared while its attempt ran.
      auto it = std::find_if(_queue.begin(), _queue.end(), [seq](const _Waiting& w) { return w.seq == seq; });
      if (it == _queue.end()) {
        wait.reset();
        continue;
      }
      if (refusal) {
        it->lastError = *refusal;
        wait = retryWait(*refusal);
        continue;
      }
      _Waiting finished = std::move(*it);
      _queue.erase(it);
      if (failure)
        finished.fail(failure);
      else
        finished.succeed();
      wait.reset();
    }
  } catch (...) {
    if (*alive) _draining = false;
    throw;
  }
  _draining = false;
}

}  // namespace zunt::api
