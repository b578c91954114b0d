// The secret-code verifier, off the main loop.
//
// A verifier costs PBKDF2 with its full count: 60000 rounds for one made here, up to 10000000 for
// one that came from the server, which is seconds of work. The chat lock and the app lock await
// these entries; they run ChatLockCode on a worker and resume on the loop that awaited them.
// ChatLockCode itself stays synchronous, for tests and for code that already runs on a worker.
#pragma once

#include <string>

#include "engine/task.h"

namespace zunt::state {

class ChatLockCodeTasks {
 public:
  ChatLockCodeTasks() = delete;

  // A new verifier for `code`, with a fresh salt.
  static engine::Task<std::string> verifier(std::string code);
  // Whether `code` matches `verifier`; false for every malformed verifier.
  static engine::Task<bool> check(std::string code, std::string verifier);
};

}  // namespace zunt::state
