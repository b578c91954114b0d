// The account identity over the loopback server: activation, reset, and new user-key generations.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "tests/e2ee/e2ee_fixture.h"

namespace zunt::e2ee {
namespace {

namespace json = boost::json;
using zunt::testing::runUntilDone;

// Boost.JSON objects iterate in insertion order, so comparing the result with a list checks the
// order of the members as well as their names.
std::vector<std::string> keysOf(const json::object& o) {
  std::vector<std::string> out;
  for (const auto& item : o) out.emplace_back(item.key());
  return out;
}

json::object lastBody(const testserver::TestServer& server, const std::string& method, const std::string& path) {
  // Searches from the newest request backwards, so after several attempts the body of the last one
  // is returned.
  for (auto it = server.requests().rbegin(); it != server.requests().rend(); ++it) {
    if (it->method == method && it->path == path) return json::parse(it->body).as_object();
  }
  // ADD_FAILURE is used because fatal assertions need a function that returns void. The caller
  // goes on with an empty object.
  ADD_FAILURE() << "no " << method << " " << path;
  return {};
}

// One client acts as the account's main device, and the tests edit the server's key state directly
// to bring about situations that would otherwise need other devices or time.
class IdentityTest : public ::testing::Test {
 protected:
  void activate() { recoveryKey = runUntilDone(me.e2ee.activate("linux", "linux")); }
  void refresh(testing::Client& c) { runUntilDone(c.e2ee.refresh("linux", "linux")); }
  // Indexing creates an empty entry for an account without keys, so the identity and user key
  // inside may be dereferenced only after activation.
  testserver::KeyAccount& serverKeys() { return server.state().keys.accounts[me.id()]; }
  // A second device of the account, approved by the first.
  std::unique_ptr<testing::Client> approvedDevice() {
    auto other =
        std::make_unique<testing::Client>(server, testing::Client::newSession(server, me.session.account), clock);
    // The order is fixed: the new device registers and gets its code, the first device refreshes
    // to see it as pending, approves it, and the new one refreshes again to take its bundle.
    refresh(*other);
    refresh(me);
    runUntilDone(me.e2ee.approve(me.e2ee.pendingDevices().at(0), *other->e2ee.pairCode()));
    refresh(*other);
    EXPECT_EQ(other->e2ee.status, E2EEStatus::ready);
    return other;
  }

  testing::ListeningServer server;
  engine::FakeClock clock;
  testing::Client me{server, "alice", clock};
  std::string recoveryKey;
};

TEST_F(IdentityTest, TheFirstDeviceCreatesGenerationOne) {
  runUntilDone(me.e2ee.restore());
  // A chat key left over from before the activation; it must be gone afterwards, as the empty
  // chatKeys below shows.
  me.e2ee.chatKeys.at(12).set(1, Bytes(32, 1));
  activate();

  const json::object body = lastBody(server, "POST", "/api/e2ee/identity");
  // The exact list also proves that a first activation sends no reset members.
  EXPECT_EQ(keysOf(body), (std::vector<std::string>{"identity_pub", "recovery_pub", "recovery_sig", "recovery_tag",
                                                    "backup", "user_key", "device", "bundle"}));
  EXPECT_EQ(body.at("user_key").at("generation"), 1);
  EXPECT_EQ(keysOf(body.at("device").as_object()),
            (std::vector<std::string>{"enc_pub", "sign_pub", "signature", "name", "platform"}));
  EXPECT_EQ(recoveryKey.substr(0, 5), "ZNT2-");
  const auto secret = crypto::parseRecoveryKey(recoveryKey);
  ASSERT_TRUE(secret);
  EXPECT_TRUE(crypto::recoveryHasTag(*secret));
  // Ties the key shown to the user to the one published: parsing it and deriving the key pair must
  // give the public key that was sent.
  EXPECT_EQ(body.at("recovery_pub"), json::value(_e64(crypto::deriveKeyPair(*secret).publicKey())));

  EXPECT_EQ(me.e2ee.status, E2EEStatus::ready);
  EXPECT_TRUE(me.e2ee.deviceId);
  EXPECT_TRUE(me.e2ee.chatKeys.empty());
  EXPECT_EQ(me.e2ee.userKeys.size(), 1u);
  EXPECT_TRUE(me.e2ee.userKeys.contains(1));
  EXPECT_EQ(*me.e2ee.accountIdentity, testing::bytesOf(me.e2ee.identityKey->publicKey()));
  EXPECT_TRUE(me.record.stored->as_object().contains("secrets"));
}

TEST_F(IdentityTest, AResetFollowsTheServersGenerationAndAFailureKeepsTheOldKeys) {
  activate();
  std::unique_ptr<testing::Client> other = approvedDevice();
  // The server is moved to generation 3 while this device holds only generation 1. The reset must
  // count from the server's value, 3 + 1 = 4; counting from its own would give 2.
  serverKeys().userKey->generation = 3;
  const crypto::Key32 oldIdentity = me.e2ee.identityKey->seed();
  const crypto::Key32 oldUserKey = me.e2ee.userKeys.find(1)->privateKey();
  // Run after each failed attempt. It compares private values, so keys that were regenerated under
  // the same generation number would be noticed.
  const auto keptAsBefore = [&] {
    EXPECT_EQ(me.e2ee.identityKey->seed(), oldIdentity);
    ASSERT_EQ(me.e2ee.userKeys.size(), 1u);
    EXPECT_EQ(me.e2ee.userKeys.find(1)->privateKey(), oldUserKey);
  };

  EXPECT_THROW(runUntilDone(me.e2ee.startReset("mauvais")), ApiException);
  const auto [challenge, method] = runUntilDone(me.e2ee.startReset(me.session.password));
  EXPECT_EQ(method, "email");
  // Read straight from the server's state, in place of the message in which the user would receive
  // it.
  const std::string code = server.state().keys.resetChallenges.at(challenge).code;

  try {
    // The guess is picked so that it cannot equal the real code: "000000", or "111111" if the code
    // happens to be "000000".
    runUntilDone(me.e2ee.activate("linux", "linux", true, challenge, "000000" == code ? "111111" : "000000"));
    ADD_FAILURE() << "a wrong reset code was accepted";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.error, "invalid_reset_code");
  }
  keptAsBefore();
  // This time the code is right and the server fails. New keys must not be adopted before the
  // request has succeeded, or the device would hold an identity the server does not know.
  server.script({.method = "POST", .path = "/api/e2ee/identity", .status = 500, .body = "{}", .times = 1});
  EXPECT_THROW(runUntilDone(me.e2ee.activate("linux", "linux", true, challenge, code)), ApiException);
  keptAsBefore();

  // The same challenge and code work now, so neither the wrong guess nor the failed request used
  // them up.
  runUntilDone(me.e2ee.activate("linux", "linux", true, challenge, code));
  const json::object body = lastBody(server, "POST", "/api/e2ee/identity");
  EXPECT_EQ(body.at("user_key").at("generation"), 4);
  EXPECT_EQ(body.at("reset"), true);
  EXPECT_EQ(body.at("reset_challenge"), json::value(challenge));
  EXPECT_EQ(body.at("reset_code"), json::value(code));
  EXPECT_EQ(me.e2ee.status, E2EEStatus::ready);
  EXPECT_TRUE(me.e2ee.userKeys.contains(4));
  EXPECT_FALSE(me.e2ee.userKeys.contains(1));

  // The other device still holds the old identity: it is replaced and waits to be approved again,
  // keeping its keys, and makes no user key for the old identity.
  refresh(*other);
  EXPECT_EQ(other->e2ee.status, E2EEStatus::waitingApproval);
  EXPECT_TRUE(other->e2ee.replaced);
  EXPECT_TRUE(other->e2ee.identityKey);
  // Cleared so that the empty list below speaks for _rotateUserKey alone, which must return
  // without even asking the server.
  server.clearRequests();
  runUntilDone(other->e2ee._rotateUserKey());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(IdentityTest, ANewUserKeyReachesEveryDeviceAndOnlyVouchedPasskeys) {
  activate();
  std::unique_ptr<testing::Client> other = approvedDevice();
  const json::object good = runUntilDone(me.e2ee.passkeyWrap(Bytes{1, 2, 3}, Bytes(32, 7)));
  json::object forged = runUntilDone(me.e2ee.passkeyWrap(Bytes{4, 5, 6}, Bytes(32, 8)));
  // The wrap itself is intact and only its signature is replaced, so leaving it out later can only
  // be due to the signature.
  forged["wrap_sig"] = _e64(Bytes(64, 9));
  const std::int64_t goodId = server.state().keys.addPasskey(me.id(), _e64(Bytes{1, 2, 3}), good).id;
  server.state().keys.addPasskey(me.id(), _e64(Bytes{4, 5, 6}), forged);
  refresh(me);
  // A refresh loads both wraps, the forged one included. The choice is made when a new user key is
  // wrapped for the passkeys.
  ASSERT_EQ(me.e2ee.passkeyWraps.size(), 2u);

  runUntilDone(me.e2ee._newUserKey());
  const json::object body = lastBody(server, "POST", "/api/e2ee/user-keys");
  EXPECT_EQ(body.at("user_key").at("generation"), 2);
  ASSERT_EQ(body.at("passkey_backups").as_array().size(), 1u);
  EXPECT_EQ(body.at("passkey_backups").at(0).at("id"), goodId);
  std::vector<std::int64_t> bundled;
  for (const json::value& b : body.at("bundles").as_array()) bundled.push_back(b.at("device_id").as_int64());
  // The device that makes the key gets a bundle too, next to the other approved device.
  EXPECT_EQ(bundled, (std::vector<std::int64_t>{*me.e2ee.deviceId, *other->e2ee.deviceId}));
  EXPECT_EQ(me.e2ee.userKeyGeneration, 2);
  EXPECT_EQ(me.e2ee._maxGeneration(), 2);

  // The other device takes the new generation from its bundle and keeps the older one.
  refresh(*other);
  EXPECT_TRUE(other->e2ee.userKeys.contains(1));
  ASSERT_TRUE(other->e2ee.userKeys.contains(2));
  EXPECT_EQ(other->e2ee.userKeys.find(2)->publicKey(), me.e2ee.userKeys.find(2)->publicKey());
}

TEST_F(IdentityTest, NoUserKeyWithoutASignedRecoveryKey) {
  activate();
  // With the signature broken, the recovery key can no longer be tied to the identity. A backup of
  // a new user key must not be made for it, so no request is sent at all.
  serverKeys().identity->recoverySig = _e64(Bytes(64, 1));
  refresh(me);
  runUntilDone(me.e2ee._newUserKey());
  EXPECT_EQ(testing::requestsTo(server, "POST", "/api/e2ee/user-keys"), 0);
  EXPECT_TRUE(me.e2ee.recoveryUnsigned);
  EXPECT_EQ(me.e2ee.userKeys.size(), 1u);
}

TEST_F(IdentityTest, AKeyOfAGenerationTheServerNeverHadIsDropped) {
  activate();
  serverKeys().userKey->generation = 4;
  // The server is at 4, so the next generation is 4 + 1 = 5, the very number this local key
  // occupies. It must be replaced by the key that was sent, or wraps made for generation 5 would
  // not open here.
  me.e2ee.userKeys.set(5, crypto::AgreementKey::generate());
  const crypto::Key32 unknown = me.e2ee.userKeys.find(5)->publicKey();
  refresh(me);
  runUntilDone(me.e2ee._newUserKey());
  const json::object body = lastBody(server, "POST", "/api/e2ee/user-keys");
  EXPECT_EQ(body.at("user_key").at("generation"), 5);
  EXPECT_NE(me.e2ee.userKeys.find(5)->publicKey(), unknown);
  EXPECT_EQ(body.at("user_key").at("public_key"), json::value(_e64(me.e2ee.userKeys.find(5)->publicKey())));
}

TEST_F(IdentityTest, RotationRequestsMeanwhileMakeTheLoopReadAgain) {
  activate();
  serverKeys().identity->rotateUserKey = true;
  server.clearRequests();
  auto running = me.e2ee._rotateUserKey();
  // Runs the first rotation up to its first wait, so the call below arrives while it is in
  // progress.
  running.start();
  runUntilDone(me.e2ee._rotateUserKey());  // joins the running loop
  EXPECT_TRUE(me.e2ee.rotating);
  zunt::testing::runLoopUntil([&] { return running.done(); });
  running.result();
  EXPECT_FALSE(me.e2ee.rotating);
  // The first read finds the flag and leads to the POST, which clears it on the server. The second
  // read, caused by the joined call, finds nothing to do: two GETs but a single POST.
  EXPECT_EQ(testing::requestsTo(server, "GET", "/api/e2ee/me"), 2);
  EXPECT_EQ(testing::requestsTo(server, "POST", "/api/e2ee/user-keys"), 1);
  EXPECT_FALSE(serverKeys().identity->rotateUserKey);
  EXPECT_EQ(me.e2ee.userKeyGeneration, 2);

  // Another device made the generation first: the conflict passes on, and the loop ends.
  serverKeys().identity->rotateUserKey = true;
  server.script({.method = "POST",
                 .path = "/api/e2ee/user-keys",
                 .status = 409,
                 .body = R"({"error": "user_key_conflict"})",
                 .times = 1});
  EXPECT_THROW(runUntilDone(me.e2ee._rotateUserKey()), ApiException);
  // The flag must be reset when the loop ends by an exception too. If it stayed set, later calls
  // would join a loop that no longer runs.
  EXPECT_FALSE(me.e2ee.rotating);
}

}  // namespace
}  // namespace zunt::e2ee
