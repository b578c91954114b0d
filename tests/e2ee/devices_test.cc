// Devices of one account over the loopback server: registration, the refresh statuses, approval
// with the pair code, and the key bundles a device accepts.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "crypto/errors.h"
#include "tests/e2ee/e2ee_fixture.h"

namespace zunt::e2ee {
namespace {

namespace json = boost::json;
using zunt::testing::runUntilDone;

// Up to two devices of one account share a server and a clock, but each has its own session and
// stored record. What one device does reaches the other only through the server, so the tests
// refresh a device before looking at what changed for it.
class DeviceTest : public ::testing::Test {
 protected:
  void refresh(testing::Client& c) { runUntilDone(c.e2ee.refresh("linux", "linux")); }
  // Only signs in a new session. The device is not registered until it is refreshed, and a second
  // call would replace the client and leave earlier references dangling.
  testing::Client& secondDevice() {
    second =
        std::make_unique<testing::Client>(server, testing::Client::newSession(server, first.session.account), clock);
    return *second;
  }
  // Needs a client that is already registered, since its device id is dereferenced without a
  // check.
  const testserver::ServerDevice& serverDevice(const testing::Client& c) {
    return *server.state().keys.device(*c.e2ee.deviceId);
  }

  testing::ListeningServer server;
  engine::FakeClock clock;
  testing::Client first{server, "alice", clock};
  std::unique_ptr<testing::Client> second;
};

TEST_F(DeviceTest, AnAccountWithoutIdentityIsNotActivated) {
  refresh(first);
  EXPECT_EQ(first.e2ee.status, E2EEStatus::notActivated);
  // Without an identity there is nobody who could approve a device, so a refresh neither registers
  // one nor stores anything.
  EXPECT_EQ(testing::requestsTo(server, "POST", "/api/e2ee/devices"), 0);
  EXPECT_FALSE(first.record.stored);

  // A device that remembers an identity the account no longer has waits for approval.
  first.e2ee.accountIdentity = Bytes(32, 9);
  refresh(first);
  EXPECT_EQ(first.e2ee.status, E2EEStatus::waitingApproval);
  EXPECT_TRUE(first.e2ee.replaced);
}

TEST_F(DeviceTest, ANewDeviceIsApprovedWithItsPairCode) {
  runUntilDone(first.e2ee.activate("linux", "linux"));
  testing::Client& other = secondDevice();
  refresh(other);
  EXPECT_EQ(other.e2ee.status, E2EEStatus::waitingApproval);
  ASSERT_TRUE(other.e2ee.pairCode());
  ASSERT_TRUE(other.e2ee.deviceId);
  // The code is stored with the device, so it can still be shown after a restart while approval is
  // pending.
  EXPECT_TRUE(other.record.stored->at("device").as_object().contains("code"));
  // A second refresh before approval registers nothing new: the code shown stays valid.
  const std::string code = *other.e2ee.pairCode();
  refresh(other);
  EXPECT_EQ(other.e2ee.pairCode(), code);
  EXPECT_EQ(testing::requestsTo(server, "POST", "/api/e2ee/devices"), 1);

  // The approving device learns of the new one only by refreshing.
  refresh(first);
  const std::vector<E2EEDevice> pending = first.e2ee.pendingDevices();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].id, *other.e2ee.deviceId);
  EXPECT_EQ(pending[0].name, "linux");

  // Codes that do not belong to the device are refused before anything is sent.
  const std::string otherCode = crypto::_formatBase32(Bytes(10, 0x42));
  for (const std::string& wrong : {otherCode, std::string("pas un code"), std::string()}) {
    SCOPED_TRACE(wrong);
    EXPECT_THROW(runUntilDone(first.e2ee.approve(pending[0], wrong)), WrongPairCodeException);
  }
  // Even the right code is refused when the device came without a tag, because there is nothing to
  // compare it with.
  E2EEDevice untagged = pending[0];
  untagged.pairTag.reset();
  EXPECT_THROW(runUntilDone(first.e2ee.approve(untagged, code)), WrongPairCodeException);
  EXPECT_EQ(testing::requestsTo(server, "POST", "/api/e2ee/devices/" + std::to_string(pending[0].id) + "/approve"), 0);
  // A device that is not approved itself approves nobody.
  EXPECT_THROW(runUntilDone(other.e2ee.approve(pending[0], code)), crypto::StateError);

  // The code is read as people type it.
  std::string typed = code;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  runUntilDone(first.e2ee.approve(pending[0], "  " + typed + "\n"));
  // Approval leaves a bundle on the server; the new device takes the account keys from it on this
  // refresh.
  refresh(other);
  EXPECT_EQ(other.e2ee.status, E2EEStatus::ready);
  EXPECT_EQ(other.e2ee.identityKey->publicKey(), first.e2ee.identityKey->publicKey());
  EXPECT_FALSE(other.e2ee.pairCode());
  EXPECT_FALSE(other.e2ee.bundleRefused);
  // Once approved, the code has served its purpose and leaves the stored record, while the account
  // secrets enter it.
  EXPECT_FALSE(other.record.stored->at("device").as_object().contains("code"));
  EXPECT_TRUE(other.record.stored->as_object().contains("secrets"));
  refresh(first);
  EXPECT_TRUE(first.e2ee.pendingDevices().empty());
}

TEST_F(DeviceTest, ABundleOfAnotherIdentityNeedsTheTagOfThePairCode) {
  runUntilDone(first.e2ee.activate("linux", "linux"));
  testing::Client& other = secondDevice();
  refresh(other);
  const std::int64_t user = other.id();
  const Bytes encPub = testing::bytesOf(other.e2ee.deviceKey->publicKey());
  const Bytes signPub = testing::bytesOf(other.e2ee.deviceSigningKey->publicKey());

  // Keys of an identity that is not the account's, handed over by the server itself.
  const crypto::SigningKey foreign = crypto::SigningKey::generate();
  // The same form as a real bundle, so that the bundle is refused for its missing or wrong tag and
  // not for its content.
  const json::object secrets{
      {"identity_seed", _e64(foreign.seed())},
      {"user_keys", json::array{json::object{{"generation", 1}, {"private", _e64(Bytes(32, 5))}}}}};
  const std::string text = json::serialize(secrets);
  // Made from ten bytes that are not those of the code shown, as by somebody who knows the public
  // keys but not the code.
  const Bytes wrongPairKey = crypto::pairKey(Bytes(10, 1), user, encPub, signPub);
  struct Case {
    const char* name;
    std::optional<std::string> tag;
  };
  const Case cases[] = {
      {"no tag", std::nullopt},
      {"a tag made without the code",
       _e64(crypto::pairIdentityTag(wrongPairKey, user, encPub, testing::bytesOf(foreign.publicKey())))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testserver::ServerDevice& device = *server.state().keys.device(*other.e2ee.deviceId);
    // Sealing takes only the device's public key, which the server has. A bundle that opens
    // therefore says nothing about who made it, and the tag has to prove that.
    device.bundle = _e64(crypto::hpkeSeal(encPub, crypto::bundleInfo(user, encPub), crypto::asBytes(text)));
    device.identityTag = c.tag;
    // The flag is still set from the previous case; without clearing it the second case would pass
    // even if its bundle were accepted.
    other.e2ee.bundleRefused = false;
    refresh(other);
    EXPECT_TRUE(other.e2ee.bundleRefused);
    EXPECT_FALSE(other.e2ee.identityKey);
    EXPECT_EQ(other.e2ee.status, E2EEStatus::waitingApproval);
  }
}

TEST_F(DeviceTest, ADeviceTheServerNoLongerKnowsKeepsItsKeysUntilItIsRegisteredAgain) {
  runUntilDone(first.e2ee.activate("linux", "linux"));
  const auto identity = first.e2ee.identityKey->publicKey();
  const auto oldDevice = first.e2ee.deviceKey->publicKey();
  // A new session: the server lists no device as this one's.
  first.api.token = server.state().issueToken(*first.session.account);
  first.session.token = *first.api.token;

  server.script(
      {.method = "POST", .path = "/api/e2ee/devices", .status = 503, .body = R"({"error": "busy"})", .times = 1});
  // Registration fails, so nothing may be given up yet: dropping the keys first would leave the
  // device without them and without a registration.
  EXPECT_THROW(refresh(first), ApiException);
  EXPECT_EQ(first.e2ee.identityKey->publicKey(), identity);
  EXPECT_EQ(first.e2ee.userKeys.size(), 1u);
  EXPECT_EQ(first.e2ee.deviceKey->publicKey(), oldDevice);
  EXPECT_TRUE(first.record.stored->as_object().contains("secrets"));

  // Once the server holds the new device, the account keys go, and that is stored at once.
  first.record.writes.clear();
  refresh(first);
  EXPECT_EQ(first.e2ee.status, E2EEStatus::waitingApproval);
  EXPECT_FALSE(first.e2ee.identityKey);
  EXPECT_TRUE(first.e2ee.userKeys.empty());
  EXPECT_NE(first.e2ee.deviceKey->publicKey(), oldDevice);
  ASSERT_FALSE(first.record.writes.empty());
  const json::object& written = first.record.writes.front().as_object();
  // The very first write already has the new device key and no secrets. A stop right after it
  // cannot leave a record that joins the new device with the old account keys.
  EXPECT_FALSE(written.contains("secrets"));
  EXPECT_EQ(written.at("device").at("enc"), json::value(_e64(first.e2ee.deviceKey->privateKey())));
  EXPECT_TRUE(written.at("device").as_object().contains("code"));
  EXPECT_EQ(serverDevice(first).encPub, _e64(first.e2ee.deviceKey->publicKey()));
}

TEST_F(DeviceTest, AnIdentityTheServerNoLongerPublishesIsNotTrusted) {
  runUntilDone(first.e2ee.activate("linux", "linux"));
  // Replaces the published identity behind the client's back. The device keeps its own identity
  // key but must not count as ready under an identity it does not hold.
  server.state().keys.accounts[first.id()].identity->identityPub = _e64(Bytes(32, 3));
  refresh(first);
  EXPECT_EQ(first.e2ee.status, E2EEStatus::waitingApproval);
  EXPECT_TRUE(first.e2ee.replaced);
  EXPECT_TRUE(first.e2ee.identityKey);
  // The device's signature was made by the old identity, yet no device is reported as bad: the
  // changed identity is reported instead.
  EXPECT_TRUE(first.e2ee.badDevices.empty());
  EXPECT_EQ(first.record.stored->at("replaced"), true);
}

TEST_F(DeviceTest, SignaturesOfTheRecoveryKeyAndDevicesAreChecked) {
  runUntilDone(first.e2ee.activate("linux", "linux"));
  EXPECT_FALSE(first.e2ee.recoveryUnsigned);
  EXPECT_FALSE(first.e2ee.recoveryUntagged);
  testserver::KeyStore& keys = server.state().keys;
  // Both replaced signatures have the right length of 64 bytes, so they fail on verification and
  // not on their form.
  keys.accounts[first.id()].identity->recoverySig = _e64(Bytes(64, 1));
  keys.accounts[first.id()].identity->recoveryTag.reset();
  keys.device(*first.e2ee.deviceId)->signature = _e64(Bytes(64, 2));
  refresh(first);
  EXPECT_TRUE(first.e2ee.recoveryUnsigned);
  EXPECT_TRUE(first.e2ee.recoveryUntagged);
  EXPECT_TRUE(first.e2ee.badDevices.contains(*first.e2ee.deviceId));
  // Bad signatures are reported through flags only. The identity still matches, so the device
  // stays ready, even though its own signature is among the bad ones.
  EXPECT_EQ(first.e2ee.status, E2EEStatus::ready);
}

}  // namespace
}  // namespace zunt::e2ee
