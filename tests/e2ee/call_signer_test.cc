// Call descriptions signed by one account's device and checked by another's, over the loopback
// server that publishes their keys.
#include "e2ee/call_signer.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "tests/e2ee/e2ee_fixture.h"

namespace zunt::e2ee {
namespace {

namespace json = boost::json;
using zunt::testing::runUntilDone;

// Alice signs and bob verifies, each through a signer built on their own service. Carol is
// activated as well, so a check made under her id runs against a user who has published keys of
// her own.
class CallSignerTest : public ::testing::Test {
 protected:
  CallSignerTest() {
    for (testing::Client* c : {&alice, &bob, &carol}) runUntilDone(c->e2ee.activate("linux", "linux"));
  }

  // The call id is fixed to "call-1" here and in bobAccepts, so the tests built on this pair vary
  // only the signal and the payload.
  json::object sign(const json::object& payload) { return runUntilDone(aliceCalls.sign("call-1", "offer", payload)); }
  bool bobAccepts(const json::object& payload, const std::string& signal = "offer") {
    return runUntilDone(bobCalls.verify(alice.id(), "call-1", signal, payload));
  }

  // The order of these members matters: the clients read the server's origin while being
  // constructed, and they are destroyed before it, so the background work their destructors wait
  // for still has a server to talk to.
  testing::ListeningServer server;
  engine::FakeClock clock;
  testing::Client alice{server, "alice", clock};
  testing::Client bob{server, "bob", clock};
  testing::Client carol{server, "carol", clock};
  E2EECallSigner aliceCalls{alice.e2ee};
  E2EECallSigner bobCalls{bob.e2ee};
};

TEST_F(CallSignerTest, OnlyTheCallSignalAndSdpAreSigned) {
  const json::object signed_ = sign({{"sdp", "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\n"}, {"video", true}});
  ASSERT_TRUE(signed_.contains("sig"));
  EXPECT_EQ(signed_.at("sig").at("device_id"), *alice.e2ee.deviceId);
  EXPECT_TRUE(bobAccepts(signed_));

  // "video" goes from true to false under the same signature and still passes, while the changed
  // "sdp" below fails: a member outside the signed text can be altered on the way without being
  // noticed.
  json::object otherMember = signed_;
  otherMember["video"] = false;
  EXPECT_TRUE(bobAccepts(otherMember));
  json::object otherSdp = signed_;
  otherSdp["sdp"] = "v=0\r\n";
  EXPECT_FALSE(bobAccepts(otherSdp));
  EXPECT_FALSE(bobAccepts(signed_, "answer"));
  // The signature is alice's, so the same payload must fail once it is claimed to come from carol.
  EXPECT_FALSE(runUntilDone(bobCalls.verify(carol.id(), "call-1", "offer", signed_)));

  // No "sdp" is signed as an empty text.
  const json::object hangup = runUntilDone(aliceCalls.sign("call-1", "hangup", {{"reason", "busy"}}));
  EXPECT_TRUE(bobAccepts(hangup, "hangup"));
  json::object withEmptySdp = hangup;
  withEmptySdp["sdp"] = "";
  EXPECT_TRUE(bobAccepts(withEmptySdp, "hangup"));
}

TEST_F(CallSignerTest, MalformedSignaturesAreRefused) {
  const json::object signed_ = sign({{"sdp", "v=0"}});
  const json::value sig = signed_.at("sig");
  // Each entry replaces only "sig" in a payload that is otherwise valid, so a refusal comes from
  // that member: not an object, no device id, a device id given as text, a signature that is not
  // base64, and a device id other than the signer's.
  const json::value malformed[] = {
      json::value("signature"),
      json::value{{"signature", sig.at("signature")}},
      json::value{{"device_id", "1"}, {"signature", sig.at("signature")}},
      json::value{{"device_id", sig.at("device_id")}, {"signature", "pas du base64 !"}},
      json::value{{"device_id", 999}, {"signature", sig.at("signature")}},
  };
  for (const json::value& bad : malformed) {
    SCOPED_TRACE(json::serialize(bad));
    json::object payload = signed_;
    payload["sig"] = bad;
    EXPECT_FALSE(bobAccepts(payload));
  }
  // A number is not read as a missing "sdp". The check has to answer false here, since an
  // exception would fail the test.
  json::object numericSdp = signed_;
  numericSdp["sdp"] = 0;
  EXPECT_FALSE(bobAccepts(numericSdp));
}

TEST_F(CallSignerTest, AGroupSignalNamesItsRecipient) {
  const json::object payload =
      runUntilDone(aliceCalls.signGroup("room-9", bob.id(), "offer", json::object{{"sdp", "v=0"}}));
  // verifyGroup is given no recipient, so the recipient named by the signature can only be
  // compared with the verifier's own user: bob accepts the payload and carol refuses the very same
  // one.
  EXPECT_TRUE(runUntilDone(bobCalls.verifyGroup(alice.id(), "room-9", "offer", payload)));
  E2EECallSigner carolCalls(carol.e2ee);
  EXPECT_FALSE(runUntilDone(carolCalls.verifyGroup(alice.id(), "room-9", "offer", payload)));
  // Signed as a one-to-one description, it is not a group one.
  EXPECT_FALSE(runUntilDone(bobCalls.verifyGroup(alice.id(), "room-9", "offer", sign({{"sdp", "v=0"}}))));
}

TEST_F(CallSignerTest, UnsignedDescriptionsPassOnlyFromUsersThatNeverHadKeys) {
  // A device waiting for approval has nothing to sign with.
  testing::Client waiting{server, testing::Client::newSession(server, alice.session.account), clock};
  // Only refresh is called, not activate: the account already has an identity, so this session is
  // registered as a device but holds no account keys.
  runUntilDone(waiting.e2ee.refresh("linux", "linux"));
  const json::object unsigned_ =
      runUntilDone(E2EECallSigner(waiting.e2ee).sign("call-1", "offer", json::object{{"sdp", "v=0"}}));
  EXPECT_FALSE(unsigned_.contains("sig"));
  EXPECT_FALSE(bobAccepts(unsigned_));

  testing::Client dave{server, "dave", clock};
  // Dave has an account but no activation. The unsigned payload that was just refused under
  // alice's id passes under his, and this has to be checked before the pin below changes the
  // answer.
  EXPECT_TRUE(runUntilDone(bobCalls.verify(dave.id(), "call-1", "offer", unsigned_)));
  // Once bob saw keys for a user, that user must sign, even after the keys are gone.
  bob.e2ee.pinned.set(dave.id(), _e64(Bytes(32, 1)));
  EXPECT_FALSE(runUntilDone(bobCalls.verify(dave.id(), "call-1", "offer", unsigned_)));
}

}  // namespace
}  // namespace zunt::e2ee
