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
};

}  // namespace zunt::state
