// Key changes reach the other devices over the realtime socket: a new epoch arrives as a "keys"
// event carrying the member's wrap, an approval as an "e2ee" event.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/realtime.h"
#include "e2ee/message_seal.h"
#include "tests/e2ee/e2ee_fixture.h"

namespace zunt::e2ee {
namespace {

namespace json = boost::json;
using zunt::api::E2EEState;
using zunt::testing::runLoopUntil;
using zunt::testing::runUntilDone;

// Connects one member's realtime socket to a loopback server and shows that the pushed wrap alone
// is enough to open a message. The constructor blocks until the socket is connected, so an epoch
// made after it finds a listener. The handler appends events to seen while the test runs the loop,
// and the test polls find until the list is there. It then gives that list to addWraps, and the
// server's request log tells whether keys were fetched.
struct Events {
  std::vector<std::pair<std::string, std::optional<json::value>>> seen;
  std::unique_ptr<api::Realtime> socket;

  // The event handler captures this, so an Events must stay at the address where it was built.
  Events(testserver::TestServer& server, const std::string& token) {
    socket = std::make_unique<api::Realtime>(
        "ws://127.0.0.1:" + std::to_string(server.port()) + "/api/ws", token,
        [this](const std::string& type, const std::optional<json::value>& data) { seen.emplace_back(type, data); },
        [](bool) {}, [] {});
    socket->connect();
    runLoopUntil([this] { return socket->connected(); });
  }
  // Returns the first match in arrival order, or nullptr; the pointer leads into seen, whose
  // elements may move when another event is appended.
  const std::optional<json::value>* find(const std::string& type) const {
    for (const auto& [t, data] : seen)
      if (t == type) return &data;
    return nullptr;
  }
};

TEST(KeyEvents, ANewEpochReachesTheMemberWithItsWrap) {
  testing::ListeningServer server;
  engine::FakeClock clock;
  testing::Client alice{server, "alice", clock};
  testing::Client bob{server, "bob", clock};
  for (testing::Client* c : {&alice, &bob}) runUntilDone(c->e2ee.activate("linux", "linux"));
  const std::int64_t conversationId = server.state().conversations.add({alice.id(), bob.id()}).id;
  Events bobEvents(server, bob.session.token);

  const Conversation conversation = Conversation::fromJson(runUntilDone(alice.e2ee.newEpoch(
      Conversation::fromJson(runUntilDone(alice.api.get("/api/conversations/" + std::to_string(conversationId)))))));
  ASSERT_TRUE(runLoopUntil([&] { return bobEvents.find("keys") != nullptr; }));
  const auto& data = *bobEvents.find("keys");
  ASSERT_TRUE(data && data->is_array());
  ASSERT_EQ(data->as_array().size(), 1u);

  // What a "keys" event does: hand the list to the service; the message then opens without a fetch.
  EXPECT_TRUE(runUntilDone(bob.e2ee.addWraps(data->as_array())));
  const json::object payload = runUntilDone(alice.e2ee.seal(conversation, {{"text", "hop"}}, "c-1", "text"));
  // Remembers where the log stands, so that the loop below looks only at requests made while
  // opening the message.
  const std::size_t requestsBefore = server.requests().size();
  const OpenOutcome outcome =
      runUntilDone(openOutcome(bob.e2ee, testing::message(1, conversationId, alice.id(), payload, "c-1")));
  EXPECT_EQ(outcome.state, E2EEState::open) << outcome.error;
  for (std::size_t i = requestsBefore; i < server.requests().size(); ++i)
    EXPECT_EQ(server.requests()[i].path.find("/keys"), std::string::npos) << "no wrap fetch needed";
}

}  // namespace
}  // namespace zunt::e2ee
