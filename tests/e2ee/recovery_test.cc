// Restoring the account keys from the recovery backup or a passkey's, over the loopback server.
// Passkeys need a platform authenticator this desktop does not have: the credential id and the
// secret a passkey would give are made up here.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "crypto/errors.h"
#include "tests/e2ee/e2ee_fixture.h"

namespace zunt::e2ee {
namespace {

namespace json = boost::json;
using zunt::testing::runUntilDone;

// Brings the account keys to a second device from a backup and checks when that is refused. The
// fixture activates encryption on one client, keeps its recovery key, and only registers the
// other, which then tries to recover. Three outcomes are told apart: false when the key or secret
// does not fit, UnprovenKeysException when the backup opens but nothing proves its identity, and
// StateError when the device is in no position to do it. Tests change the server's identity record
// directly to produce backups without proof.
class RecoveryTest : public ::testing::Test {
 protected:
  // The other client's refresh registers its device, which recovery requires. The log is cleared
  // so that a test can show that no request was made.
  RecoveryTest() {
    recoveryKey = runUntilDone(first.e2ee.activate("linux", "linux"));
    runUntilDone(other.e2ee.refresh("linux", "linux"));
    server.clearRequests();
  }

  bool recover(const std::string& text) { return runUntilDone(other.e2ee.recover(text, "linux", "linux")); }
  // A reference into the server's state: resetting its tag or replacing its backup changes what
  // the next recovery receives.
  testserver::ServerIdentity& serverIdentity() { return *server.state().keys.accounts[first.id()].identity; }

  testing::ListeningServer server;
  engine::FakeClock clock;
  testing::Client first{server, "alice", clock};
  testing::Client other{server, testing::Client::newSession(server, first.session.account), clock};
  std::string recoveryKey;
};

TEST_F(RecoveryTest, TheRecoveryKeyRestoresTheAccountKeys) {
  // Text that is not a well-formed key is turned down before anything is sent.
  EXPECT_FALSE(recover("ZNT2-pas une clé"));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(recover(crypto::_formatBase32(crypto::newRecoverySecret())));  // another account's key

  // Typed loosely, as people do.
  std::string typed = recoveryKey;
  std::replace(typed.begin(), typed.end(), '-', ' ');
  EXPECT_TRUE(recover(typed));
  EXPECT_EQ(other.e2ee.status, E2EEStatus::ready);
  EXPECT_EQ(other.e2ee.identityKey->publicKey(), first.e2ee.identityKey->publicKey());
  EXPECT_TRUE(other.e2ee.userKeys.contains(1));
  const testserver::ServerDevice& device = *server.state().keys.device(*other.e2ee.deviceId);
  // The recovered device ends up signed with the account identity, without an identity tag.
  EXPECT_TRUE(device.signature);
  EXPECT_FALSE(device.identityTag);
}

TEST_F(RecoveryTest, AKeyWithTheNewPrefixNeedsTheRecoveryTag) {
  // The backup itself is intact and the key is right; only the proof that goes with it is missing.
  serverIdentity().recoveryTag.reset();
  int notified = 0;
  other.e2ee.onChanged = [&notified] { ++notified; };
  EXPECT_THROW(recover(recoveryKey), UnprovenKeysException);
  EXPECT_TRUE(other.e2ee.bundleRefused);
  EXPECT_EQ(notified, 1);
  // The refusal comes before the keys are installed and before the device is approved.
  EXPECT_FALSE(other.e2ee.identityKey);
  EXPECT_EQ(
      testing::requestsTo(server, "POST", "/api/e2ee/devices/" + std::to_string(*other.e2ee.deviceId) + "/approve"), 0);
}

TEST_F(RecoveryTest, AnOlderKeyRestoresOnlyTheIdentityTheDeviceKnows) {
  // A backup sealed to a recovery secret of before the prefix, without a recovery tag.
  Bytes legacy = crypto::newRecoverySecret();
  legacy[0] = 0;
  // Guards the setup: if this secret counted as one with a tag, the test would not reach the rule
  // for older keys.
  ASSERT_FALSE(crypto::recoveryHasTag(legacy));
  // The same secrets as the real backup, sealed to the key pair derived from the older secret.
  const std::string secrets = json::serialize(first.e2ee._secretsJson());
  serverIdentity().backup = _e64(crypto::hpkeSeal(testing::bytesOf(crypto::deriveKeyPair(legacy).publicKey()),
                                                  crypto::backupInfo(first.id()), crypto::asBytes(secrets)));
  serverIdentity().recoveryTag.reset();
  const std::string text = crypto::_formatBase32(legacy);

  // Without a tag, the identity the device already knows is the only check: a different one
  // refuses the backup, the matching one lets the same text through.
  other.e2ee.accountIdentity = Bytes(32, 4);
  EXPECT_THROW(recover(text), UnprovenKeysException);
  other.e2ee.accountIdentity = testing::bytesOf(first.e2ee.identityKey->publicKey());
  EXPECT_TRUE(recover(text));
  EXPECT_EQ(other.e2ee.status, E2EEStatus::ready);

  // A device that knows no identity takes it as well.
  testing::Client third{server, testing::Client::newSession(server, first.session.account), clock};
  runUntilDone(third.e2ee.refresh("linux", "linux"));
  EXPECT_TRUE(runUntilDone(third.e2ee.recover(text, "linux", "linux")));
}

TEST_F(RecoveryTest, OnlyARegisteredDeviceWithItsOwnKeysRecovers) {
  // This client has not refreshed, so it has no registered device.
  testing::Client unregistered{server, testing::Client::newSession(server, first.session.account), clock};
  // Caught by hand because the message matters: both refusals in this test are a StateError and
  // differ only in their text.
  try {
    runUntilDone(unregistered.e2ee.recover(recoveryKey, "linux", "linux"));
    ADD_FAILURE() << "an unregistered device recovered";
  } catch (const crypto::StateError& e) {
    EXPECT_STREQ(e.what(), "appareil non déclaré");
  }

  // Replaces the signing key only locally, so it no longer matches the one the server lists for
  // this device.
  other.e2ee.deviceSigningKey = crypto::SigningKey::generate();
  try {
    recover(recoveryKey);
    ADD_FAILURE() << "a device whose keys the server does not list recovered";
  } catch (const crypto::StateError& e) {
    EXPECT_STREQ(e.what(), "clés de l'appareil remplacées par le serveur");
  }
}

TEST_F(RecoveryTest, ANewRecoveryKeyReplacesTheOldOne) {
  // The device without account keys is refused with a StateError, while a wrong password on the
  // ready device ends in an ApiException.
  EXPECT_THROW(runUntilDone(other.e2ee.newRecoveryKey(first.session.password)), crypto::StateError);
  EXPECT_THROW(runUntilDone(first.e2ee.newRecoveryKey("mauvais")), ApiException);

  // Raised by hand to show that renewing the key lowers both flags.
  first.e2ee.recoveryUnsigned = true;
  first.e2ee.recoveryUntagged = true;
  const std::string renewed = runUntilDone(first.e2ee.newRecoveryKey(first.session.password));
  EXPECT_EQ(renewed.substr(0, 5), "ZNT2-");
  EXPECT_FALSE(first.e2ee.recoveryUnsigned);
  EXPECT_FALSE(first.e2ee.recoveryUntagged);

  EXPECT_FALSE(recover(recoveryKey));
  EXPECT_TRUE(recover(renewed));
  // Reads the account again: the flags staying down shows that the stored backup carries its
  // signature and tag, not just that they were reset locally.
  runUntilDone(first.e2ee.refresh("linux", "linux"));
  EXPECT_FALSE(first.e2ee.recoveryUnsigned);
  EXPECT_FALSE(first.e2ee.recoveryUntagged);
}

TEST_F(RecoveryTest, APasskeyBackupUnlocksWithItsIdentityTag) {
  const Bytes credential{9, 8, 7, 6};
  const Bytes secret(32, 0x5A);
  EXPECT_THROW(runUntilDone(other.e2ee.passkeyWrap(credential, secret)), crypto::StateError);
  // With generations 1 and 3 held, the wrap must report 3; the key is removed again afterwards
  // because the server does not know that generation.
  first.e2ee.userKeys.set(3, crypto::AgreementKey::generate());
  const json::object wrap = runUntilDone(first.e2ee.passkeyWrap(credential, secret));
  EXPECT_EQ(wrap.at("generation"), 3);
  first.e2ee.userKeys.erase(3);
  std::vector<std::string> members;
  for (const auto& item : wrap) members.emplace_back(item.key());
  EXPECT_EQ(members, (std::vector<std::string>{"wrap_pub", "wrap_sig", "backup", "identity_tag", "generation"}));

  // What a passkey sign-in hands over; that sign-in also lets the session approve its own device.
  const Bytes backup = *crypto::base64Decode(wrap.at("backup").as_string());
  const Bytes tag = *crypto::base64Decode(wrap.at("identity_tag").as_string());
  server.state().keys.unlockedSessions.insert(other.session.token);
  const auto unlock = [&](const Bytes& withSecret, std::optional<Bytes> withTag) {
    return runUntilDone(other.e2ee.unlockWithPasskey(credential, withSecret, backup, withTag, "linux", "linux"));
  };

  // A wrong secret returns false, whereas the right secret without a tag throws, because then the
  // backup opens but is unproven.
  EXPECT_FALSE(unlock(Bytes(32, 0x5B), tag));
  EXPECT_THROW(unlock(secret, std::nullopt), UnprovenKeysException);
  EXPECT_TRUE(other.e2ee.bundleRefused);
  EXPECT_TRUE(unlock(secret, tag));
  EXPECT_EQ(other.e2ee.status, E2EEStatus::ready);
  // A successful unlock also clears the refusal left by the attempt before it.
  EXPECT_FALSE(other.e2ee.bundleRefused);
}

}  // namespace
}  // namespace zunt::e2ee
