// A sound server of its own for one test: the distribution's PulseAudio daemon in the test's own
// runtime folder, no idle exit, the native protocol on a socket there, a null sink "quiet" and a
// null source "silence"; stopped by its pid when the object goes.
#pragma once

#include <memory>
#include <string>

#include "tests/support/process.h"

namespace zunt::testing {

class SoundServer {
 public:
  SoundServer();
  ~SoundServer();
  // False when the daemon is missing or did not open its socket (the test then skips).
  bool ready() const { return ready_; }
  // "unix:<socket>", for pulsesrc's "server" property.
  std::string address() const { return "unix:" + socket_; }

 private:
  std::string dir_;
  std::string socket_;
  std::unique_ptr<ChildProcess> daemon_;
  bool ready_ = false;
};

}  // namespace zunt::testing
