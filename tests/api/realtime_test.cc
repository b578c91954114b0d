// The realtime socket against the loopback server's /api/ws, on a fake clock: real sockets, but
// the 25 s pings and the back-off run in microseconds.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/realtime.h"
#include "engine/clock.h"
#include "tests/support/loop.h"
#include "testserver/test_server.h"

namespace zunt::api {
namespace {

using namespace std::chrono_literals;

// A port on loopback where nothing listens: every connection is refused at once.
// A loopback port that refuses connections: bound but never listening, and held for the test's
// length so that no other process of a parallel run can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort() : socket_(g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr)) {
    GInetAddress* lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    // Port 0 leaves the choice to the kernel, so the number exists only after the bind and is read
    // back below from the socket's local address.
    GSocketAddress* any = g_inet_socket_address_new(lo, 0);
    g_socket_bind(socket_, any, FALSE, nullptr);
    GSocketAddress* bound = g_socket_get_local_address(socket_, nullptr);
    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    g_object_unref(any);
    g_object_unref(lo);
  }
  ~RefusingPort() {
    g_socket_close(socket_, nullptr);
    g_object_unref(socket_);
  }
  // A copy would close and unref the same GSocket a second time in its destructor.
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  GSocket* socket_;
  std::uint16_t port_ = 0;
};

// Records what Realtime reports through its callbacks. These capture `this`, so a Client must stay
// at its address. `realtime` is declared last and therefore destroyed first, while the clock and
// vectors it reaches are still alive.
struct Client {
  engine::FakeClock clock;
  std::vector<std::string> events;
  std::vector<bool> statuses;
  // Fake-clock time of each "down" status, which lets a test check the retry schedule to the
  // millisecond.
  std::vector<long> lossTimesMs;
  int unauthorized = 0;
  std::size_t sentBytes = 0, receivedBytes = 0;
  std::unique_ptr<Realtime> realtime;

  Client(const std::string& url, const std::string& token) {
    // Creates the channel without connecting; each test calls connect() itself. The event handler
    // keeps the type and drops the payload, so tests compare plain lists of names.
    realtime = std::make_unique<Realtime>(
        url, token, [this](const std::string& type, const std::optional<boost::json::value>&) { events.push_back(type); },
        [this](bool up) {
          statuses.push_back(up);
          if (!up) lossTimesMs.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic()).count());
        },
        [this] { ++unauthorized; }, clock,
        [this](std::size_t sent, std::size_t received) {
          sentBytes += sent;
          receivedBytes += received;
        });
  }
  int losses() const { return static_cast<int>(lossTimesMs.size()); }
  // Runs the real loop without moving the fake clock.
  void settle(int ms = 100) {
    // GLib's monotonic time is in microseconds, hence the factor 1000. The iteration doesn't
    // block, so the deadline is checked even when no event comes. Tests use this to show that
    // something does not happen: a wrong retry gets real time to surface.
    const gint64 until = g_get_monotonic_time() + ms * 1000;
    while (g_get_monotonic_time() < until) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(500);
    }
  }
};

TEST(Realtime, BackOffGrowsToThirtySeconds) {
  const RefusingPort refusing;
  Client c("ws://127.0.0.1:" + std::to_string(refusing.port()) + "/api/ws", "t");
  c.realtime->connect();
  ASSERT_TRUE(testing::runLoopUntil([&] { return c.losses() == 1; }));
  // The delay doubles from 1 s; after 16 s it would be 32 s, but is capped at 30 s. The second 30
  // shows that the cap holds.
  for (long delay : {1, 2, 4, 8, 16, 30, 30}) {
    SCOPED_TRACE(delay);
    const int before = c.losses();
    // Stops 1 ms short of the delay, so an early retry shows up as an extra loss; the last
    // millisecond then has to trigger it.
    c.clock.advance(std::chrono::seconds(delay) - 1ms);
    c.settle(30);
    EXPECT_EQ(c.losses(), before) << "retried too early";
    c.clock.advance(1ms);
    ASSERT_TRUE(testing::runLoopUntil([&] { return c.losses() == before + 1; }));
  }
  // Running sums of the delays: 1, 1+2=3, 3+4=7, 7+8=15, 15+16=31, then 31+30=61 and 61+30=91
  // seconds, after the first refusal at 0.
  EXPECT_EQ(c.lossTimesMs, (std::vector<long>{0, 1000, 3000, 7000, 15000, 31000, 61000, 91000}));
}

class RealtimeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server has to listen before its port is put into the client's URL below.
    server.listen();
    session = server.createAccount("alice");
    client = std::make_unique<Client>("ws://127.0.0.1:" + std::to_string(server.port()) + "/api/ws", session.token);
  }
  void connectAndWaitReady() {
    client->realtime->connect();
    ASSERT_TRUE(testing::runLoopUntil([&] { return client->realtime->connected(); }));
  }
  // Counted by the server, so it reveals a replaced socket even when the client reports no loss.
  int handshakes() const { return server.realtime().handshakes(); }

  testserver::TestServer server;
  testserver::TestServer::Session session{};
  // Declared after the server, so the client is destroyed first, while the server still exists.
  std::unique_ptr<Client> client;
};

TEST_F(RealtimeServerTest, ReadyReportsTheStatusThenReachesTheHandler) {
  connectAndWaitReady();
  EXPECT_EQ(client->statuses, std::vector<bool>{true});
  EXPECT_EQ(client->events, std::vector<std::string>{"ready"});
  EXPECT_EQ(server.realtime().openSockets(session.account->id), 1);
}

TEST_F(RealtimeServerTest, MalformedFramesAreDroppedButCounted) {
  connectAndWaitReady();
  const std::size_t before = client->receivedBytes;
  // In turn: no JSON at all, JSON that is no object, a type that is no string, and an object
  // without a type. Together they are 8+5+10+11 = 34 bytes.
  const std::string bad[] = {"not json", "[1,2]", R"({"type":5})", R"({"data":{}})"};
  std::size_t badBytes = 0;
  for (const auto& frame : bad) {
    server.realtime().sendRaw(session.account->id, frame);
    badBytes += frame.size();
  }
  // The "é" takes two bytes in UTF-8, so counting characters would come out one short.
  const boost::json::object valid{{"type", "message"}, {"data", {{"id", 1}, {"text", "héllo"}}}};
  const std::string validFrame = boost::json::serialize(valid);
  server.realtime().sendRaw(session.account->id, validFrame);
  // Frames of one socket arrive in order: once this last one follows "ready" in the list, the four
  // bad ones have been handled too.
  ASSERT_TRUE(testing::runLoopUntil([&] { return client->events.size() == 2; }));
  EXPECT_EQ(client->events.back(), "message");
  EXPECT_EQ(client->receivedBytes - before, badBytes + validFrame.size()) << "every frame counts, in UTF-8 bytes";
  EXPECT_TRUE(client->realtime->connected());
}

// A frame of `size` bytes exactly, framing included, whose type is "huge".
std::string hugeFrame(std::size_t size) {
  const std::string prefix = R"({"type":"huge","data":")";
  const std::string suffix = R"("})";
  // Prefix and suffix take 23+2 = 25 bytes and the filler the rest. `size` must be at least 25, or
  // the unsigned subtraction wraps round.
  return prefix + std::string(size - prefix.size() - suffix.size(), 'b') + suffix;
}

// Events carry whole messages and lists: frames far above libsoup's default limit of 128 KiB
// arrive, up to the stated bound, and the socket stays.
TEST_F(RealtimeServerTest, LargeEventsArriveAndSoDoesTheNextOne) {
  connectAndWaitReady();
  // 1 MiB of text, eight times the default limit; "after" then shows that the socket still reads.
  server.realtime().push(session.account->id, "big", boost::json::value(std::string(std::size_t{1} << 20, 'a')));
  server.realtime().push(session.account->id, "after");
  // Exactly at the bound, which is therefore inclusive; the next test sends one byte more.
  server.realtime().sendRaw(session.account->id, hugeFrame(Realtime::kMaxIncomingFrame));
  server.realtime().push(session.account->id, "last");
  ASSERT_TRUE(testing::runLoopUntil([&] { return client->events.size() == 5; }));
  EXPECT_EQ(client->events, (std::vector<std::string>{"ready", "big", "after", "huge", "last"}));
  // Both checks are needed, since a socket can be replaced without a loss being reported, as after
  // a missing pong.
  EXPECT_EQ(handshakes(), 1);
  EXPECT_EQ(client->losses(), 0);
}

TEST_F(RealtimeServerTest, AFrameAboveTheBoundIsLoggedAndTheSocketReplaced) {
  connectAndWaitReady();
  testing::ExpectWarnings warnings;
  server.realtime().sendRaw(session.account->id, hugeFrame(Realtime::kMaxIncomingFrame + 1));
  ASSERT_TRUE(testing::runLoopUntil([&] { return client->losses() == 1; }));
  EXPECT_EQ(warnings.count(), 1);
  EXPECT_NE(warnings.last().find("limite"), std::string::npos) << warnings.last();
  // An oversized frame counts as a loss, so the new socket waits for the first back-off step of 1
  // s.
  client->clock.advance(1s);
  ASSERT_TRUE(testing::runLoopUntil([&] { return handshakes() == 2 && client->realtime->connected(); }));
  // Two "ready" and no "huge": the refused frame never reached the handler.
  EXPECT_EQ(client->events, (std::vector<std::string>{"ready", "ready"}));
}

TEST_F(RealtimeServerTest, MissingPongReplacesTheSocketWithoutReportingALoss) {
  connectAndWaitReady();
  server.realtime().setAnswerPings(false);
  client->clock.advance(25s);
  ASSERT_TRUE(testing::runLoopUntil([&] { return server.realtime().pingsReceived() == 1; }));
  // The pong is due within 10 s of the ping. After 9 s the socket must still be the first one; the
  // further second below replaces it, with no back-off to wait for.
  client->clock.advance(9s);
  client->settle(30);
  EXPECT_EQ(handshakes(), 1);
  client->clock.advance(1s);
  ASSERT_TRUE(testing::runLoopUntil([&] { return handshakes() == 2 && client->realtime->connected(); }));
  EXPECT_EQ(client->losses(), 0);
}

TEST_F(RealtimeServerTest, AnsweredPingsKeepTheSocketAndPongsStayInside) {
  connectAndWaitReady();
  const std::size_t pong = std::string(R"({"type":"pong"})").size();
  for (int i = 1; i <= 3; ++i) {
    const std::size_t before = client->receivedBytes;
    client->clock.advance(25s);
    ASSERT_TRUE(testing::runLoopUntil([&] { return server.realtime().pingsReceived() == i; }));
    // Waits for the pong's 15 bytes before the clock moves on; otherwise the next 25 s would run
    // past the deadline of a pong still on its way.
    ASSERT_TRUE(testing::runLoopUntil([&] { return client->receivedBytes == before + pong; }));
  }
  // 20 s is past the 10 s allowed for a pong but short of the next ping at 25 s, so a deadline
  // left armed by an answered ping would show as a second handshake.
  client->clock.advance(20s);
  client->settle(30);
  EXPECT_EQ(handshakes(), 1);
  EXPECT_EQ(client->events, std::vector<std::string>{"ready"}) << "a pong never reaches the handler";
}

TEST_F(RealtimeServerTest, WakeWhileConnectedExpectsThePongWithinThreeSeconds) {
  connectAndWaitReady();
  server.realtime().setAnswerPings(false);
  // wake() pings at once, without any advance of the clock, and allows 3 s for the pong instead of
  // 10.
  client->realtime->wake();
  ASSERT_TRUE(testing::runLoopUntil([&] { return server.realtime().pingsReceived() == 1; }));
  client->clock.advance(3s);
  ASSERT_TRUE(testing::runLoopUntil([&] { return handshakes() == 2; }));
}

TEST_F(RealtimeServerTest, UnauthorisedCloseEndsTheChannelForGood) {
  connectAndWaitReady();
  server.realtime().closeAll(4001, "session revoked");
  ASSERT_TRUE(testing::runLoopUntil([&] { return client->unauthorized == 1; }));
  // Four times the longest back-off, so a retry still planned would have run by now.
  client->clock.advance(120s);
  client->settle(50);
  EXPECT_EQ(client->unauthorized, 1);
  EXPECT_EQ(handshakes(), 1);
  EXPECT_TRUE(client->realtime->closed());
}

TEST_F(RealtimeServerTest, OtherClosesReconnectAndReadyResetsTheBackOff) {
  connectAndWaitReady();
  struct Case {
    const char* name;
    std::function<void()> cut;
  };
  const Case cases[] = {
      {"close 1000", [&] { server.realtime().closeAll(1000); }},
      {"connection dropped (1006)", [&] { server.realtime().dropAll(); }},
      {"close 1000 again", [&] { server.realtime().closeAll(1000); }},
  };
  int expectedHandshakes = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int losses = client->losses();
    c.cut();
    ASSERT_TRUE(testing::runLoopUntil([&] { return client->losses() == losses + 1; }));
    // Each "ready" resets the back-off, so every reconnection comes after 1 s.
    client->clock.advance(999ms);
    client->settle(20);
    EXPECT_EQ(handshakes(), expectedHandshakes);
    // Without the reset the second and third cut would need 2 s and 4 s, and the wait below would
    // fail after just 1 s.
    client->clock.advance(1ms);
    ++expectedHandshakes;
    ASSERT_TRUE(testing::runLoopUntil([&] { return handshakes() == expectedHandshakes && client->realtime->connected(); }));
  }
  EXPECT_EQ(client->unauthorized, 0);
}

TEST_F(RealtimeServerTest, NothingReconnectsAfterClose) {
  connectAndWaitReady();
  server.realtime().dropAll();
  // Closing only after the loss was reported means that close() has to cancel a pending retry, not
  // a live socket.
  ASSERT_TRUE(testing::runLoopUntil([&] { return client->losses() == 1; }));
  client->realtime->close();  // a retry timer is armed now
  client->clock.advance(60s);
  client->settle(50);
  EXPECT_EQ(handshakes(), 1);
}

TEST_F(RealtimeServerTest, SendReachesTheServerAndIsCounted) {
  connectAndWaitReady();
  // The baseline leaves out whatever was sent while connecting.
  const std::size_t before = client->sentBytes;
  client->realtime->send(boost::json::object{{"type", "typing"}, {"conversation_id", 4}, {"text", "é"}});
  ASSERT_TRUE(testing::runLoopUntil([&] { return server.realtime().received().size() == 1; }));
  EXPECT_EQ(server.realtime().received().front().at("type").as_string(), "typing");
  // Boost.JSON keeps the keys in insertion order, so the text is predictable: 49 bytes for 48
  // characters, because of the "é".
  const std::string expected = R"({"type":"typing","conversation_id":4,"text":"é"})";
  EXPECT_EQ(client->sentBytes - before, expected.size());
}

// The server takes the first frame of a socket for its authentication: frames sent while the
// socket is still connecting must follow the auth frame, in order.
TEST_F(RealtimeServerTest, FramesSentWhileConnectingAreWrittenAfterTheHandshake) {
  client->realtime->connect();
  // The loop has not run since connect(), so no handshake can have finished and both frames have
  // to be held back.
  client->realtime->send(boost::json::object{{"type", "typing"}, {"conversation_id", 1}});
  client->realtime->send(boost::json::object{{"type", "typing"}, {"conversation_id", 2}});
  ASSERT_TRUE(testing::runLoopUntil([&] { return server.realtime().received().size() == 2; }));
  EXPECT_EQ(server.realtime().received()[0].at("conversation_id").as_int64(), 1);
  EXPECT_EQ(server.realtime().received()[1].at("conversation_id").as_int64(), 2);
  ASSERT_TRUE(testing::runLoopUntil([&] { return client->realtime->connected(); }));
  // A "typing" frame written first would have been taken for the authentication and refused.
  EXPECT_EQ(client->unauthorized, 0);
  EXPECT_EQ(handshakes(), 1);
}

TEST_F(RealtimeServerTest, WrongTokenIsRefusedAsUnauthorised) {
  Client stranger("ws://127.0.0.1:" + std::to_string(server.port()) + "/api/ws", "wrong");
  stranger.realtime->connect();
  ASSERT_TRUE(testing::runLoopUntil([&] { return stranger.unauthorized == 1; }));
  // The refusal comes before any "ready", so neither an "up" nor a "down" status is reported.
  EXPECT_TRUE(stranger.statuses.empty());
}

}  // namespace
}  // namespace zunt::api
