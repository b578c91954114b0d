/*
 * Each entry moves its strings into the closure it hands to the worker, so the worker owns what it
 * reads and depends on no reference to the caller's data.
 */
#include "state/chat_lock_code_tasks.h"

#include "crypto/chat_lock_code.h"
#include "engine/worker.h"

namespace zunt::state {

engine::Task<std::string> ChatLockCodeTasks::verifier(std::string code) {
  std::string made = co_await engine::onWorker([code = std::move(code)] { return crypto::ChatLockCode::verifier(code); });
  co_return made;
}

engine::Task<bool> ChatLockCodeTasks::check(std::string code, std::string verifier) {
  const bool matches = co_await engine::onWorker(
      [code = std::move(code), verifier = std::move(verifier)] { return crypto::ChatLockCode::check(code, verifier); });
  co_return matches;
}

}  // namespace zunt::state
