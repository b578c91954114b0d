// One download into the media cache, shared by everyone who asks for the same file meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/completer.h"

namespace zunt::state {

class RawDownload {
 public:
  using Listener = std::function<void(std::int64_t)>;

  // True when the entry ended up cached; set once.
  engine::Completer<bool> done;
  std::int64_t storedBytes = 0;
  bool finished = false;
  // The download has seen every caller cancel and is stopping: nobody may join it any more.
  bool abandoned = false;

  // Adds a caller's cancel check; a caller without one never cancels.
  void join(std::function<bool()> cancelled) {
    if (!cancelled) {
      keptByUncancellable_ = true;
      return;
    }
    cancelChecks_.push_back(std::move(cancelled));
  }
  // Whether the download is to stop: only once every caller has cancelled. From then on it stays
  // abandoned, so that a caller arriving later starts a download of its own.
  bool cancelled() {
    if (abandoned) return true;
    if (keptByUncancellable_ || cancelChecks_.empty()) return false;
    for (const auto& check : cancelChecks_) {
      if (!check()) return false;
    }
    abandoned = true;
    return true;
  }

  // Follows the bytes stored so far.
  void listen(Listener listener) {
    if (!finished) stored_.push_back(std::move(listener));
  }
  // Follows the bytes received from the server so far.
  void listenReceived(Listener listener) {
    if (!finished) received_.push_back(std::move(listener));
  }
  void advance(std::int64_t n) {
    storedBytes = n;
    publish(stored_, n);
  }
  void receive(std::int64_t n) { publish(received_, n); }
  // Publishes the stored bytes once more and ends both streams.
  void finish() {
    if (finished) return;
    finished = true;
    publish(stored_, storedBytes);
    stored_.clear();
    received_.clear();
  }

 private:
  static void publish(const std::vector<Listener>& listeners, std::int64_t n) {
    // A listener may add another; the copy keeps the walk valid.
    const std::vector<Listener> now = listeners;
    for (const Listener& l : now) l(n);
  }

  std::vector<Listener> stored_;
  std::vector<Listener> received_;
  std::vector<std::function<bool()>> cancelChecks_;
  bool keptByUncancellable_ = false;
};

}  // namespace zunt::state
