/*
 * Checks that the worker-backed entries give the same answers as the synchronous ChatLockCode, and
 * that their work really leaves the loop. Verifiers are made on one side and checked on the other,
 * because a fresh salt rules out comparing two verifier texts.
 */
#include "state/chat_lock_code_tasks.h"

#include <gtest/gtest.h>

#include "crypto/chat_lock_code.h"
#include "tests/support/loop.h"

namespace zunt::state {
namespace {

using testing::runUntilDone;

TEST(ChatLockCodeTasks, VerifierAndCheckAgreeWithTheSynchronousCore) {
  const std::string verifier = runUntilDone(ChatLockCodeTasks::verifier("480213"));
  EXPECT_TRUE(crypto::ChatLockCode::check("480213", verifier));
  EXPECT_TRUE(runUntilDone(ChatLockCodeTasks::check("480213", verifier)));
  EXPECT_FALSE(runUntilDone(ChatLockCodeTasks::check("480214", verifier)));
  // A round count of 0 makes the verifier malformed, which must read as no match and not as an
  // error.
  EXPECT_FALSE(runUntilDone(ChatLockCodeTasks::check("480213", "pbkdf2-sha256$0$AAAA$AAAA")));
  const std::string made = crypto::ChatLockCode::verifier("7391");
  EXPECT_TRUE(runUntilDone(ChatLockCodeTasks::check("7391", made)));
}

// The derivation leaves the loop: a started task is still pending when start() returns.
TEST(ChatLockCodeTasks, DerivationDoesNotRunOnTheLoop) {
  const std::string verifier = crypto::ChatLockCode::verifier("480213");
  auto pending = ChatLockCodeTasks::check("480213", verifier);
  pending.start();
  // Must be read before the loop runs again: a derivation done inline would already have finished
  // here.
  EXPECT_FALSE(pending.done());
  auto made = ChatLockCodeTasks::verifier("480213");
  made.start();
  EXPECT_FALSE(made.done());
  testing::runLoopUntil([&] { return pending.done() && made.done(); });
  EXPECT_TRUE(pending.result());
  EXPECT_TRUE(crypto::ChatLockCode::check("480213", made.result()));
}

}  // namespace
}  // namespace zunt::state
