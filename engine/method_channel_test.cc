/*
 * Tests the codec alone, by round trips and malformed bytes, then the channels built on it. Each
 * channel test creates one Messenger and reaches handlers through channels that share a name.
 * Calls and replies move only while the main loop runs, so the tests drive it with the helpers of
 * the testing namespace before they check a reply. The last test destroys the messenger ahead of
 * its channels.
 */
#include "engine/method_channel.h"

#include <gtest/gtest.h>

#include "tests/support/loop.h"

namespace zunt::engine {
namespace {

TEST(StandardCodec, ValuesRoundTripKeepingMapKeyOrder) {
  // The keys are out of alphabetical order, so a map that sorted them would fail. 1 fits the
  // 32-bit integer form, while 1 << 40 needs the 64-bit one.
  const Value v(ValueMap{
      {"zeta", Value(1)},
      {"alpha", Value(ValueList{Value(), Value(true), Value(false), Value(std::int64_t{1} << 40), Value(-2.5)})},
      {"middle", Value(Bytes{0, 255, 7})},
      {"texte", Value("éàü")},
      {"nested", Value(ValueMap{{"b", Value(2)}, {"a", Value(1)}})},
  });
  const Value back = standard_codec::decodeValue(standard_codec::encodeValue(v));
  EXPECT_EQ(back, v);
  const auto* map = back.get<ValueMap>();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ((*map)[0].first, "zeta");
  EXPECT_EQ((*map)[4].second.get<ValueMap>()->front().first, "b");
}

TEST(StandardCodec, LongSizesAndAlignment) {
  // After the list header (2 bytes) and "x" (3 bytes), the double's type byte sits at offset 5, so
  // two zero bytes pad its payload to offset 8. The 300 characters need a 16-bit size, the 70000
  // bytes a 32-bit one.
  const Value v(ValueList{Value("x"), Value(1.25), Value(std::string(300, 'a')), Value(Bytes(70000, 1))});
  EXPECT_EQ(standard_codec::decodeValue(standard_codec::encodeValue(v)), v);
}

TEST(StandardCodec, MalformedBytesAreRefused) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The string claims 5 bytes with one left. The list claims 2147483647 items and must fail before
  // memory is reserved for them. The map key is the integer 1.
  const Case cases[] = {
      {"empty", {}},
      {"unknown type", {42}},
      {"truncated string", {7, 5, 'a'}},
      {"huge list size", {12, 255, 0xff, 0xff, 0xff, 0x7f}},
      {"non-text map key", {13, 1, 3, 1, 0, 0, 0, 0}},
      {"trailing bytes", {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(standard_codec::decodeValue(c.bytes), CodecError);
  }
  // Pairs of 12 and 1 nest lists of one item each. Depth 513 starts at offset 1026, so the depth
  // limit is hit before the 2000 bytes run out.
  Bytes deep(2000, 12);
  for (std::size_t i = 1; i < deep.size(); i += 2) deep[i] = 1;
  EXPECT_THROW(standard_codec::decodeValue(deep), CodecError);
}

TEST(MethodChannel, CallAndReplyTravelThroughTheLoop) {
  Messenger messenger;
  MethodChannel server(messenger, "app.test/echo");
  MethodChannel client(messenger, "app.test/echo");
  server.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodChannel::Result> result) {
    if (call.method == "echo") return result->success(call.arguments);
    if (call.method == "fail") return result->error("bad_args", "path");
    result->notImplemented();
  });

  const Value args(ValueMap{{"b", Value(1)}, {"a", Value(2)}});
  auto echo = testing::runUntilDone(client.invoke("echo", args));
  EXPECT_TRUE(echo.isSuccess());
  EXPECT_EQ(echo.value, args);

  auto fail = testing::runUntilDone(client.invoke("fail"));
  EXPECT_EQ(fail.kind, MethodResponse::Kind::Error);
  EXPECT_EQ(fail.code, "bad_args");
  EXPECT_EQ(fail.message, "path");

  EXPECT_EQ(testing::runUntilDone(client.invoke("other")).kind, MethodResponse::Kind::NotImplemented);
}

TEST(MethodChannel, NoHandlerOrDroppedResultAnswersNotImplemented) {
  Messenger messenger;
  MethodChannel client(messenger, "app.test/nobody");
  EXPECT_EQ(testing::runUntilDone(client.invoke("read")).kind, MethodResponse::Kind::NotImplemented);

  MethodChannel server(messenger, "app.test/drops");
  // The unnamed result is destroyed once the handler is done, and its destructor sends the answer
  // the caller is waiting for.
  server.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodChannel::Result>) {});
  MethodChannel caller(messenger, "app.test/drops");
  EXPECT_EQ(testing::runUntilDone(caller.invoke("x")).kind, MethodResponse::Kind::NotImplemented);
}

TEST(MethodChannel, ACallersChannelGoingAwayLeavesTheHandler) {
  Messenger messenger;
  MethodChannel server(messenger, "app.test/kept");
  server.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodChannel::Result> r) { r->success(true); });
  { MethodChannel shortLived(messenger, "app.test/kept"); }
  MethodChannel caller(messenger, "app.test/kept");
  EXPECT_TRUE(testing::runUntilDone(caller.invoke("x")).isSuccess());
}

TEST(MethodChannel, ReplyIsNeverDeliveredInline) {
  Messenger messenger;
  MethodChannel server(messenger, "app.test/inline");
  server.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodChannel::Result> r) { r->success(1); });
  bool replied = false;
  // The channel reaches its own handler, since messages are routed by name. That handler answers
  // at once, yet the flag must stay false until the loop runs.
  server.invokeMethod("x", {}, [&](MethodResponse) { replied = true; });
  EXPECT_FALSE(replied);
  testing::runLoopUntil([&] { return replied; });
}

// The engine view frees its messenger with the window, before the runner releases its channels.
TEST(MethodChannel, AChannelOutlivingItsMessengerTouchesNothingOfIt) {
  auto messenger = std::make_unique<Messenger>();
  auto server = std::make_unique<MethodChannel>(*messenger, "app.test/late");
  MethodChannel caller(*messenger, "app.test/late");
  std::unique_ptr<MethodChannel::Result> held;
  server->setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodChannel::Result> r) { held = std::move(r); });
  bool replied = false;
  caller.invokeMethod("x", {}, [&](MethodResponse) { replied = true; });
  // Once x is held unanswered and y is queued, the messenger goes with a call in each of the two
  // states.
  ASSERT_TRUE(testing::runLoopUntil([&] { return held != nullptr; }));
  // A message queued for the loop when the messenger goes is not handled either.
  caller.invokeMethod("y", {}, [&](MethodResponse) { replied = true; });

  messenger.reset();
  held->success(true);  // the reply finds nobody to deliver to
  server->setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodChannel::Result>) {});
  caller.invokeMethod("z", {}, [&](MethodResponse) { replied = true; });
  server.reset();
  testing::drainLoop();
  EXPECT_FALSE(replied);
}

}  // namespace
}  // namespace zunt::engine
