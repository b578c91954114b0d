// Sends refused with "too_fast" wait instead of failing.
//
// A refused send is queued and retried after the server's Retry-After, strictly in the order the
// sends were started, each within its patience. While the queue drains, new sends join it; once
// it is empty, sends go out at once again.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "api/api_exception.h"
#include "engine/clock.h"
#include "engine/completer.h"
#include "engine/task.h"

namespace zunt::api {

class SendPace {
 public:
  using Duration = engine::Duration;
  using OnWait = std::function<void(bool waiting)>;

  static constexpr Duration kDefaultPatience = std::chrono::seconds(180);
  static constexpr Duration kDefaultRetry = std::chrono::seconds(4);
  static constexpr Duration kMinWait = std::chrono::milliseconds(500);
  static constexpr Duration kMaxWait = std::chrono::seconds(60);
  static constexpr Duration kGateTimeout = std::chrono::seconds(15);

  explicit SendPace(engine::Clock& clock, Duration patience = kDefaultPatience);
  SendPace(const SendPace&) = delete;
  SendPace& operator=(const SendPace&) = delete;
  ~SendPace();

  // Performs one send. `action` may be called more than once. The result is what `action`
  // finally returned; the error that of its last attempt, or the patience error.
  template <typename T>
  engine::Task<T> run(std::function<engine::Task<T>()> action, OnWait onWait = {});

  // Fails every queued send with 401 "unauthorized" and starts a new generation.
  void clear();

  Duration patience() const { return patience_; }
  std::size_t queued() const { return _queue.size(); }
  bool draining() const { return _draining; }
  // The queue's head waits out the server's Retry-After.
  bool sleeping() const { return _sleeping; }

 private:
  // One queued send. `action` runs the send and keeps its result for `succeed`.
  struct _Waiting {
    int seq;
    std::function<engine::Task<void>()> action;
    Duration patience;
    std::optional<ApiException> lastError;
    std::function<void()> succeed;
    std::function<void(std::exception_ptr)> fail;
  };

  // What a first attempt ended with when the send has to queue: the wait the server asked for.
  struct FirstAttempt {
    std::optional<Duration> wait;
  };

  static Duration retryWait(const ApiException& e);
  static bool isTooFast(const ApiException& e) { return e.error == "too_fast"; }
  static ApiException patienceError() { return ApiException(429, "too_fast", ""); }

  void enqueue(_Waiting entry);
  engine::Task<void> _drain(std::optional<Duration> wait);
  engine::Task<void> _gate();

  engine::Clock& clock_;
  Duration patience_;
  std::vector<_Waiting> _queue;
  std::map<int, engine::Signal> _inFlight;
  int _nextSeq = 0;
  int _generation = 0;
  bool _draining = false;
  bool _sleeping = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

namespace detail {

template <typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Runs `action` and keeps its value in `slot`. A free coroutine, so that it owns copies of
// everything it uses even if the queue entry that started it is gone.
template <typename T>
engine::Task<void> runInto(std::function<engine::Task<T>()> action, std::shared_ptr<std::optional<Stored<T>>> slot) {
  if constexpr (std::is_void_v<T>) {
    co_await action();
    slot->emplace();
  } else {
    slot->emplace(co_await action());
  }
}

}  // namespace detail

template <typename T>
engine::Task<T> SendPace::run(std::function<engine::Task<T>()> action, OnWait onWait) {
  const int seq = _nextSeq++;
  const int gen = _generation;
  std::optional<Duration> wait;

  if (!_draining) {
    engine::Signal& signal = _inFlight[seq];
    std::exception_ptr failure;
    auto slot = std::make_shared<std::optional<detail::Stored<T>>>();
    try {
      co_await detail::runInto<T>(action, slot);
    } catch (const ApiException& e) {
      if (isTooFast(e) && _generation == gen)
        wait = retryWait(e);
      else
        failure = std::current_exception();
    } catch (...) {
      failure = std::current_exception();
    }
    signal.complete();
    _inFlight.erase(seq);
    if (failure) std::rethrow_exception(failure);
    if (!wait) {
      if constexpr (std::is_void_v<T>)
        co_return;
      else
        co_return std::move(**slot);
    }
  }

  engine::Completer<detail::Stored<T>> done;
  auto slot = std::make_shared<std::optional<detail::Stored<T>>>();
  _Waiting entry{
      seq,
      [action, slot] { return detail::runInto<T>(action, slot); },
      patience_,
      std::nullopt,
      [done, slot]() mutable { done.complete(std::move(**slot)); },
      [done](std::exception_ptr e) mutable { done.fail(std::move(e)); },
  };
  const bool start = !_draining;
  enqueue(std::move(entry));
  if (start) engine::spawn(_drain(wait), "SendPace");
  if (onWait) onWait(true);

  std::exception_ptr failure;
  std::optional<detail::Stored<T>> result;
  try {
    result.emplace(co_await done.wait());
  } catch (...) {
    failure = std::current_exception();
  }
  if (onWait) onWait(false);
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) co_return std::move(*result);
}

}  // namespace zunt::api
