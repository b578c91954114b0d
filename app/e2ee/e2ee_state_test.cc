/*
 * Checks how an E2EEService saves its state, reads it back and copes with old, malformed or
 * unreadable records. Each persistence test gives the service an in-memory record in place of the
 * disk; a second service built on the same record plays the next run of the program. restore()
 * comes before _persist() in these tests, because a write requested earlier is put off until the
 * stored state was read. The last test feeds account records straight to _readMe instead.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "crypto/errors.h"
#include "e2ee/e2ee_service.h"
#include "e2ee/test_support.h"
#include "tests/support/loop.h"

namespace zunt::e2ee {
namespace {

namespace json = boost::json;
using testing::MemoryRecord;
using testing::TestAccount;
using zunt::testing::runUntilDone;

// Nothing here reaches a server: a call would fail at once on the closed port.
class StateTest : public ::testing::Test {
 protected:
  // Loader and saver share one record, so what one service writes is what the next one made from
  // it restores.
  E2EEService make(MemoryRecord& record) { return E2EEService(api, record.loader(), record.saver()); }

  ApiClient api{"http://127.0.0.1:1"};
};

// Boost.JSON objects keep insertion order, so this shows the order in which the members were
// written.
std::vector<std::string> keysOf(const json::object& o) {
  std::vector<std::string> out;
  for (const auto& item : o) out.emplace_back(item.key());
  return out;
}

// Fills each section of the document, including the optional ones, then checks the order of the
// members and a full trip through a second service.
TEST_F(StateTest, TheDocumentRoundTripsWithItsMemberOrder) {
  MemoryRecord record;
  E2EEService first(api, record.loader(), record.saver());
  first.userId = 4;
  // Even with nothing stored this is needed: before it, _persist would return without writing.
  runUntilDone(first.restore());
  const TestAccount me(4, 40);
  me.install(first);
  // Makes "id" come out as null, which shows the member is kept when the id is unknown.
  first.deviceId.reset();
  first.pairSecret = Bytes(10, 7);
  first.replaced = true;
  first.userKeys.set(3, crypto::AgreementKey::generate());
  // Conversation 12 goes in before 5, and epoch 2 before 1, so a container that sorts its keys
  // would fail the order checks below.
  first.chatKeys.at(12).set(2, Bytes(32, 2));
  first.chatKeys.at(12).set(1, Bytes(32, 1));
  first.chatKeys.at(5).set(9, Bytes(32, 9));
  first.pendingWraps.push_back(json::object{{"conversation_id", 3}, {"epoch", 1}, {"generation", 8}});
  first.pinned.set(20, "cGlu");
  first.pinned.set(10, "cGlo");
  first.marks.set(20, VerifiedMark{"cGlu", true, 5});
  first.marksVersion = 3;
  first.marksDirty = true;
  first.changed.insert(20);
  first.keyChanges.set(20, {1000, 2000});
  runUntilDone(first._persist());

  ASSERT_EQ(record.writes.size(), 1u);
  const json::object& doc = record.writes[0].as_object();
  EXPECT_EQ(keysOf(doc),
            (std::vector<std::string>{"v", "device", "account", "replaced", "secrets", "ck", "wraps", "pinned", "marks",
                                      "marks_version", "marks_dirty", "changed", "key_changes"}));
  EXPECT_EQ(doc.at("v"), 1);
  EXPECT_EQ(keysOf(doc.at("device").as_object()), (std::vector<std::string>{"enc", "sign", "id", "code"}));
  EXPECT_TRUE(doc.at("device").at("id").is_null());
  EXPECT_EQ(keysOf(doc.at("secrets").as_object()), (std::vector<std::string>{"identity_seed", "user_keys"}));
  // One key came with the installed account, the other is generation 3 added above.
  EXPECT_EQ(doc.at("secrets").at("user_keys").as_array().size(), 2u);
  EXPECT_EQ(keysOf(doc.at("ck").as_object()), (std::vector<std::string>{"12", "5"}));
  EXPECT_EQ(keysOf(doc.at("ck").at("12").as_object()), (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(keysOf(doc.at("pinned").as_object()), (std::vector<std::string>{"20", "10"}));
  EXPECT_EQ(doc.at("marks").at("20"), (json::value{{"k", "cGlu"}, {"on", true}, {"t", 5}}));

  // Another run reads it back to the same state, hence the same document.
  E2EEService second = make(record);
  second.userId = 4;
  runUntilDone(second.restore());
  // The identity is held but "replaced" was stored as true, so the merge picks waitingApproval
  // over ready.
  EXPECT_EQ(second.status, E2EEStatus::waitingApproval);
  ASSERT_TRUE(second.chatKeys.find(12) && second.chatKeys.find(12)->find(1));
  EXPECT_EQ(*second.chatKeys.find(12)->find(1), Bytes(32, 1));
  // Compared as text, because Boost.JSON's object equality ignores member order.
  EXPECT_EQ(json::serialize(second._document()), json::serialize(doc));
}

// The five documents fail the version check in different ways: another number, an array, a text
// version, no version, and a bare null. Where "account" is present, merging it would fill
// accountIdentity, so its absence shows the document was skipped.
TEST_F(StateTest, OnlyAnObjectOfVersionOneIsRead) {
  const char* documents[] = {R"({"v": 2, "account": "AAAA"})", R"([{"v": 1}])", R"({"v": "1", "account": "AAAA"})",
                             R"({"account": "AAAA"})", "null"};
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    MemoryRecord record;
    record.stored = json::parse(text);
    E2EEService service = make(record);
    runUntilDone(service.restore());
    EXPECT_EQ(service.status, E2EEStatus::unknown);
    EXPECT_FALSE(service.accountIdentity);
    // A skipped document still counts as read, which lets later writes go ahead.
    EXPECT_TRUE(service.restored());
  }
}

// The pairing code is stored inside "device", so it survives a restart while the device holds no
// identity yet.
TEST_F(StateTest, ADeviceWithoutSecretsKeepsItsPairCode) {
  MemoryRecord record;
  E2EEService first = make(record);
  runUntilDone(first.restore());
  runUntilDone(first._ensureDeviceKeys());
  ASSERT_TRUE(first.pairCode());
  EXPECT_FALSE(record.stored->at("device").as_object().contains("secrets"));

  E2EEService second = make(record);
  runUntilDone(second.restore());
  // Without an identity the merge leaves the status untouched.
  EXPECT_EQ(second.status, E2EEStatus::unknown);
  EXPECT_EQ(second.pairCode(), first.pairCode());
  EXPECT_EQ(second.deviceKey->publicKey(), first.deviceKey->publicKey());
}

// Covers both sides of the conversion: the old list alone becomes two marks, each switched on with
// time 1, and a list next to "marks" is ignored.
TEST_F(StateTest, OldVerifiedListsBecomeMarksOnlyWithoutMarks) {
  MemoryRecord legacy;
  legacy.stored = json::parse(R"({"v": 1, "verified": {"7": "aWQ3", "8": "aWQ4"}})");
  E2EEService fromLegacy = make(legacy);
  runUntilDone(fromLegacy.restore());
  ASSERT_EQ(fromLegacy.marks.size(), 2u);
  EXPECT_EQ(*fromLegacy.marks.find(7), (VerifiedMark{"aWQ3", true, 1}));
  // The record has no "marks_dirty", so the flag can only come from the conversion.
  EXPECT_TRUE(fromLegacy.marksDirty);

  MemoryRecord both;
  both.stored =
      json::parse(R"({"v": 1, "verified": {"7": "aWQ3"}, "marks": {"9": {"k": "aWQ5", "on": false, "t": 4}}})");
  E2EEService fromBoth = make(both);
  runUntilDone(fromBoth.restore());
  // User 7 from the old list is absent; the one mark is user 9's, still switched off.
  ASSERT_EQ(fromBoth.marks.size(), 1u);
  EXPECT_FALSE(fromBoth.marks.find(9)->on);
  EXPECT_FALSE(fromBoth.marksDirty);
}

// The merge takes "ck" first, then throws on the number 42 where "pinned" needs text. "changed" is
// handled later, so user 3 is not added, while the chat key already merged stays.
TEST_F(StateTest, AMistypedValueStopsTheMergeButCountsAsRestored) {
  MemoryRecord record;
  record.stored = json::parse(R"({"v": 1, "ck": {"12": {"1": "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE="}},
                                  "pinned": {"3": 42}, "changed": [3]})");
  E2EEService service = make(record);
  EXPECT_THROW(runUntilDone(service.restore()), TypeError);
  EXPECT_TRUE(service.chatKeys.find(12));
  EXPECT_TRUE(service.changed.empty());
  // Restored despite the exception, since _runRestore sets the flag before rethrowing.
  EXPECT_TRUE(service.restored());
}

// Two writes overlap on a slow record whose first write fails. The failure must reach its own
// caller without blocking the queue.
TEST_F(StateTest, QuickWritesLandInOrderAndOneFailureDoesNotStopTheNext) {
  MemoryRecord record;
  record.slowWrites = true;
  record.failWrites = 1;
  E2EEService service = make(record);
  runUntilDone(service.restore());
  service.marksVersion = 1;
  auto first = service._persist();
  first.start();
  service.marksVersion = 2;
  auto second = service._persist();
  second.start();
  // Changed after both calls began. The second builds its document once the first is finished, so
  // it stores 3 and the value 2 is not written at all.
  service.marksVersion = 3;
  zunt::testing::ExpectWarnings warnings;
  zunt::testing::runLoopUntil([&] { return first.done() && second.done(); });
  EXPECT_EQ(warnings.count(), 1);
  EXPECT_EQ(warnings.last(), "clés de l'appareil : écriture impossible : disque plein");
  // _persist logs the failure and also rethrows it to the caller that awaited that write.
  EXPECT_THROW(first.result(), std::runtime_error);
  // Would throw here if the first failure had spread to the second write.
  second.result();
  // The first write failed; the second carried the state of when it ran.
  ASSERT_EQ(record.writes.size(), 1u);
  EXPECT_EQ(record.writes[0].at("marks_version"), 3);

  // A further write shows that the chain still moves on after a failure.
  auto third = service._persist();
  runUntilDone(std::move(third));
  EXPECT_EQ(record.writes.size(), 2u);
}

TEST_F(StateTest, NothingIsWrittenBeforeTheStoredStateIsRead) {
  // After an offline start the service may receive wraps (a "keys" event) before it was restored.
  const TestAccount me(4, 40);
  MemoryRecord record;
  {
    // The scope ends this service before the next one starts, leaving only the record between
    // them.
    E2EEService earlier = make(record);
    earlier.userId = 4;
    runUntilDone(earlier.restore());
    me.install(earlier);
    earlier.chatKeys.at(12).set(1, Bytes(32, 1));
    runUntilDone(earlier._persist());
  }
  const json::value storedBefore = *record.stored;
  // Clears the list of writes but not the stored document, so later counts start from zero.
  record.writes.clear();

  E2EEService service = make(record);
  service.userId = 4;
  const json::object wrap{{"conversation_id", 30}, {"epoch", 2}, {"generation", 1}, {"wrapped", "AAAA"}};
  EXPECT_FALSE(runUntilDone(service.addWraps(json::array{wrap})));
  // A write at this point would have replaced the stored keys with a document holding little more
  // than the wrap.
  EXPECT_TRUE(record.writes.empty());
  EXPECT_EQ(*record.stored, storedBefore);

  // A key operation first reads the stored state, then the state is written once.
  runUntilDone(service._ensureDeviceKeys());
  EXPECT_EQ(service.status, E2EEStatus::ready);
  // The device key is the stored one: keys were restored, not generated afresh.
  EXPECT_EQ(service.deviceKey->publicKey(), me.deviceKey.publicKey());
  EXPECT_EQ(service.pendingWraps.size(), 1u);
  ASSERT_EQ(record.writes.size(), 1u);
  const json::value& written = record.writes[0];
  // Unchanged chat keys and secrets next to the new wrap show that the deferred write ran after
  // the merge.
  EXPECT_EQ(written.at("ck"), storedBefore.at("ck"));
  EXPECT_EQ(written.at("secrets"), storedBefore.at("secrets"));
  EXPECT_EQ(written.at("wraps").as_array().size(), 1u);
}

// Generating keys after a failed read could overwrite a device that is still on disk, so the call
// must throw and leave nothing behind. The failure does not stick: once reading works, the same
// service makes its keys and writes them once.
TEST_F(StateTest, KeysAreNotMadeWhenTheStoredStateCannotBeRead) {
  MemoryRecord record;
  record.failRead = true;
  E2EEService service = make(record);
  EXPECT_THROW(runUntilDone(service._ensureDeviceKeys()), crypto::StateError);
  EXPECT_FALSE(service.deviceKey);
  EXPECT_TRUE(record.writes.empty());

  record.failRead = false;
  runUntilDone(service._ensureDeviceKeys());
  EXPECT_TRUE(service.deviceKey);
  EXPECT_EQ(record.writes.size(), 1u);
}

// After reset() the service counts as unrestored, so restore() reads the record again and must
// rebuild a document with identical text.
TEST_F(StateTest, ResetThenRestoreGivesTheSameKeysBack) {
  MemoryRecord record;
  const TestAccount me(4, 40);
  E2EEService service = make(record);
  service.userId = 4;
  runUntilDone(service.restore());
  me.install(service);
  service.chatKeys.at(12).set(1, Bytes(32, 1));
  runUntilDone(service._persist());
  const std::string before = json::serialize(service._document());

  service.reset();
  EXPECT_EQ(service.status, E2EEStatus::unknown);
  EXPECT_FALSE(service.identityKey);
  EXPECT_FALSE(service.restored());
  runUntilDone(service.restore());
  EXPECT_EQ(service.status, E2EEStatus::ready);
  EXPECT_EQ(json::serialize(service._document()), before);
}

TEST_F(StateTest, TheAccountRecordReplacesTheServerFields) {
  MemoryRecord record;
  E2EEService service = make(record);
  const json::value me = json::parse(R"({
    "identity": {"identity_pub": "AQID", "rotate_user_key": true, "recovery_pub": "BAUG"},
    "devices": [
      {"id": 3, "enc_pub": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "sign_pub": "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=",
       "signature": "AAAA", "revoked_at": null, "created_at": "2025-01-02T03:04:05Z", "current": true},
      {"id": 4, "enc_pub": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "sign_pub": "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=",
       "name": "linux", "revoked_at": "2025-02-01T00:00:00Z", "created_at": "2025-01-02T03:04:05Z"}],
    "user_key": {"generation": 3, "public_key": "AAAA"}})");
  service._readMe(me.as_object());
  ASSERT_EQ(service.devices.size(), 2u);
  EXPECT_TRUE(service.devices[0].signed_ && service.devices[0].current && !service.devices[0].revoked);
  EXPECT_TRUE(!service.devices[1].signed_ && service.devices[1].revoked && service.devices[1].name == "linux");
  EXPECT_EQ(service.serverIdentity, (Bytes{1, 2, 3}));
  EXPECT_TRUE(service.rotationRequested);
  // The record has a recovery key but no signature for it, so this stays empty.
  EXPECT_FALSE(service.recoverySig);
  EXPECT_EQ(service.userKeyGeneration, 3);

  // A device without its creation time is malformed: the whole record is refused.
  const json::value broken = json::parse(R"({"devices": [{"id": 3,
       "enc_pub": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "sign_pub": "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE="}]})");
  EXPECT_THROW(service._readMe(broken.as_object()), TypeError);
  // The two earlier devices are still there: the refused record did not replace the list halfway.
  EXPECT_EQ(service.devices.size(), 2u);

  // An empty record clears the fields instead of keeping the old values, and the generation falls
  // back to 0.
  service._readMe(json::object{});
  EXPECT_TRUE(service.devices.empty());
  EXPECT_FALSE(service.serverIdentity);
  EXPECT_FALSE(service.rotationRequested);
  EXPECT_EQ(service.userKeyGeneration, 0);
}

}  // namespace
}  // namespace zunt::e2ee
