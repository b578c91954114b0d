/*
 * Drives the client and the plug-in's handler together over one Messenger, with a memory or
 * failing store in place of the desktop keyring. The client's calls are coroutines, so
 * runUntilDone turns the loop until each has finished. The malformed calls are sent as raw
 * messages, since the client has no way to make them. Each test builds its own messenger, so no
 * handler carries over to the next.
 */
#include <gtest/gtest.h>

#include "engine/method_channel.h"
#include "plugins/secure_storage/channel_secure_store.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "tests/support/loop.h"

namespace zunt::secure_storage {
namespace {

using testing::runUntilDone;
using Reason = SecureStoreError::Reason;

// What a caller sees of a failed call: its reason, or nothing when it did not fail.
std::optional<Reason> failureOf(engine::Task<std::optional<std::string>> task) {
  // Only SecureStoreError is caught: an exception of another type escapes and fails the test.
  try {
    runUntilDone(std::move(task));
  } catch (const SecureStoreError& e) {
    return e.reason();
  }
  return std::nullopt;
}

TEST(ChannelSecureStore, ReachesTheStoreBehindThePlugin) {
  engine::Messenger messenger;
  auto memory = std::make_shared<MemorySecureStore>();
  serveSecureStore(messenger, memory);
  ChannelSecureStore store(messenger);

  EXPECT_EQ(runUntilDone(store.read("token")), std::nullopt);
  runUntilDone(store.write("token", "t-123"));
  // Looks behind the channel, so that the text is known to have arrived in the store itself.
  EXPECT_EQ(memory->entries().at("token"), "t-123");
  EXPECT_EQ(runUntilDone(store.read("token")), "t-123");
  runUntilDone(store.remove("token"));
  runUntilDone(store.remove("token"));  // removing what is gone is no failure
  EXPECT_EQ(runUntilDone(store.read("token")), std::nullopt);
}

TEST(ChannelSecureStore, TellsAFailingKeyringFromAMissingEntry) {
  struct Case {
    const char* name;
    std::shared_ptr<SecureStore> behind;  // null: nobody answers the channel
    Reason expected;
  };
  const Case cases[] = {
      {"locked keyring", std::make_shared<FailingSecureStore>(Reason::locked), Reason::locked},
      {"unavailable keyring", std::make_shared<FailingSecureStore>(Reason::unavailable), Reason::unavailable},
      {"no plug-in registered", nullptr, Reason::unavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Messenger messenger;
    // With a null store no handler is set; the client then has to report the unanswered message as
    // unavailable.
    if (c.behind) serveSecureStore(messenger, c.behind);
    ChannelSecureStore store(messenger);
    // A nullopt from failureOf would mean that the failure had passed for a missing entry.
    EXPECT_EQ(failureOf(store.read("local_db_key")), c.expected);
    EXPECT_THROW(runUntilDone(store.write("local_db_key", "k")), SecureStoreError);
    EXPECT_THROW(runUntilDone(store.remove("local_db_key")), SecureStoreError);
  }
}

TEST(SecureStoragePlugin, RefusesMalformedCalls) {
  engine::Messenger messenger;
  auto memory = std::make_shared<MemorySecureStore>();
  serveSecureStore(messenger, memory);

  // Sends a hand-built call and returns the decoded response. The reply callback writes to the
  // local `response` by reference, so the loop has to run until it has arrived before this lambda
  // returns.
  auto call = [&](engine::MethodCall c) {
    std::optional<engine::MethodResponse> response;
    messenger.send(kChannelName, engine::standard_codec::encodeMethodCall(c),
                   [&](engine::Bytes reply) { response = engine::standard_codec::decodeResponse(reply); });
    testing::runLoopUntil([&] { return response.has_value(); });
    return *response;
  };
  EXPECT_EQ(call({"read", engine::Value()}).code, "bad_arguments");
  EXPECT_EQ(call({"write", engine::ValueMap{{"key", "token"}}}).code, "bad_arguments");
  // The number 5 is present but is not text, so it is refused just like the missing value above.
  EXPECT_EQ(call({"write", engine::ValueMap{{"key", "token"}, {"value", 5}}}).code, "bad_arguments");
  // The key is needed here: without it the key check would answer "bad_arguments" before the
  // method is looked at.
  EXPECT_EQ(call({"erase", engine::ValueMap{{"key", "token"}}}).kind, engine::MethodResponse::Kind::NotImplemented);
  // None of the refused writes may have reached the store.
  EXPECT_TRUE(memory->entries().empty());
}

}  // namespace
}  // namespace zunt::secure_storage
