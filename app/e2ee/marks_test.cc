/*
 * Checks how verification marks are timed, merged, padded, sealed and tied to the pinned key. The
 * fixture builds a service around an in-memory record and a clock that moves only when told, so
 * exact times can be compared. Some tests call the internal steps directly, while others go
 * through markVerified and acknowledgeChange and then look at the marks and the saved record.
 * Coroutines are driven to their end by the loop helpers, and background work has to finish before
 * the fixture goes away.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "crypto/aead.h"
#include "crypto/derived_keys.h"
#include "crypto/encode_fields.h"
#include "e2ee/test_support.h"
#include "engine/clock.h"
#include "tests/support/loop.h"

namespace zunt::e2ee {
namespace {

namespace json = boost::json;
using testing::MemoryRecord;
using testing::TestAccount;
using zunt::testing::runUntilDone;

// Marks kept on this device; no server is reached: the service is not ready, so no sync runs.
class MarkTest : public ::testing::Test {
 protected:
  // The user id is set before restore runs, and restore is finished before the body of a test
  // begins.
  MarkTest() {
    service.userId = 4;
    runUntilDone(service.restore());
  }
  // markVerified and acknowledgeChange can leave a background sync that still uses the service, so
  // the loop runs until none is left.
  ~MarkTest() override {
    zunt::testing::runLoopUntil([this] { return service.backgroundTasks() == 0; });
  }

  std::int64_t nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
  }

  ApiClient api{"http://127.0.0.1:1"};
  MemoryRecord record;
  engine::FakeClock clock;
  // Declared last, so it is destroyed first, before the client, record and clock it was built
  // from.
  E2EEService service{api, record.loader(), record.saver(), clock};
};

TEST_F(MarkTest, MarksOfOneMillisecondStillFollowEachOther) {
  service._mark(7, "aWQ3", true);
  // The clock has not moved since the line above, so this mark gets the previous time plus one.
  service._mark(7, "aWQ3", false);
  service._mark(7, std::nullopt, true);  // nothing to name: nothing changes
  EXPECT_EQ(*service.marks.find(7), (VerifiedMark{"aWQ3", false, nowMs() + 1}));
  EXPECT_TRUE(service.marksDirty);
  // Five milliseconds take the clock past that extra one, and the next mark uses the clock's time
  // again.
  clock.advance(std::chrono::milliseconds(5));
  service._mark(7, "aWQ3", true);
  EXPECT_EQ(service.marks.find(7)->t, nowMs());
}

TEST_F(MarkTest, MergingKeepsTheLaterStatementAndOffWinsATie) {
  struct Case {
    const char* name;
    VerifiedMark local;
    VerifiedMark remote;
    VerifiedMark kept;
  };
  const VerifiedMark on5{"aWQ=", true, 5};
  const VerifiedMark off5{"aWQ=", false, 5};
  // Names another key as well, so the cases show that the winner is taken whole, key included.
  const VerifiedMark on6other{"b3RoZXI=", true, 6};
  const Case cases[] = {
      {"newer remote wins", on5, on6other, on6other},
      {"older remote loses", on6other, on5, on6other},
      {"tie: remote off beats local on", on5, off5, off5},
      {"tie: remote on does not beat local off", off5, on5, off5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.marks.clear();
    service.marks.set(7, c.local);
    E2EEService::Marks remote;
    remote.set(7, c.remote);
    // The server needs a write exactly when it does not hold what this device now holds.
    EXPECT_EQ(service._mergeMarks(remote), !(c.kept == c.remote));
    EXPECT_EQ(*service.marks.find(7), c.kept);
  }

  // A remote mark for a new user is taken; a local one the server lacks asks for a write.
  service.marks.clear();
  service.marks.set(8, on5);
  E2EEService::Marks remote;
  remote.set(9, off5);
  EXPECT_TRUE(service._mergeMarks(remote));
  EXPECT_EQ(*service.marks.find(9), off5);
  // Now both sides hold 8 and 9 with equal marks, so no write is needed.
  remote.set(8, on5);
  EXPECT_FALSE(service._mergeMarks(remote));
}

TEST_F(MarkTest, TheBlobIsPaddedToWholeKibibytes) {
  EXPECT_EQ(E2EEService::_padBlob(std::string(1000, 'x')).size(), 1024u);
  EXPECT_EQ(E2EEService::_padBlob(std::string(2048, 'x')).size(), 2048u);
  // One byte over two blocks costs a whole third block.
  EXPECT_EQ(E2EEService::_padBlob(std::string(2049, 'x')).size(), 3072u);
  const std::string padded = E2EEService::_padBlob("abc");
  EXPECT_EQ(padded.substr(0, 3), "abc");
  EXPECT_EQ(padded.find_first_not_of(' ', 3), std::string::npos);
}

TEST_F(MarkTest, ABlobOpensOnlyUnderTheIdentityThatSealedIt) {
  const crypto::SigningKey identity = crypto::SigningKey::generate();
  const Bytes key = crypto::verifiedKey(identity.seed());
  const Bytes data = crypto::verifiedAad(4, identity.publicKey());
  service.marks.set(7, VerifiedMark{"aWQ3", true, 9});
  service.marks.set(12, VerifiedMark{"aWQx", false, 3});
  const std::string plaintext = service._marksPlaintext();
  EXPECT_EQ(plaintext.size() % 1024, 0u);
  const Bytes sealed = crypto::sealMessage(key, data, crypto::asBytes(plaintext));

  const auto opened = runUntilDone(service._openMarks(key, data, sealed));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->size(), 2u);
  EXPECT_EQ(*opened->find(12), (VerifiedMark{"aWQx", false, 3}));

  const Bytes otherKey = crypto::verifiedKey(crypto::SigningKey::generate().seed());
  EXPECT_FALSE(runUntilDone(service._openMarks(otherKey, data, sealed)));
  // Sealed correctly, but "x" is not a decimal user id: the content is checked even after the seal
  // has opened.
  const Bytes notMarks = crypto::sealMessage(key, data, crypto::asBytes(R"({"v": 1, "contacts": {"x": 1}})"));
  EXPECT_FALSE(runUntilDone(service._openMarks(key, data, notMarks)));
}

TEST_F(MarkTest, MarkingFollowsThePinnedIdentity) {
  // Nothing pinned: a mark cannot be made.
  runUntilDone(service.markVerified(7, true));
  EXPECT_FALSE(service.marks.contains(7));

  service.pinned.set(7, "aWQ3");
  service.changed.insert(7);
  runUntilDone(service.markVerified(7, true));
  EXPECT_TRUE(service.isVerified(7));
  EXPECT_FALSE(service.changed.contains(7));
  // The saved document writes the user id as text, hence "7" and not 7.
  EXPECT_EQ(record.stored->at("marks").at("7").at("on"), true);

  // The user's keys are gone: withdrawing still names the key that was verified.
  service.pinned.erase(7);
  // Moves past the time of the first mark, so that the withdrawal carries the clock's time and not
  // the previous time plus one.
  clock.advance(std::chrono::milliseconds(1));
  runUntilDone(service.markVerified(7, false));
  EXPECT_EQ(*service.marks.find(7), (VerifiedMark{"aWQ3", false, nowMs()}));
}

TEST_F(MarkTest, AcknowledgingAChangeWithdrawsAMarkOfTheOldKey) {
  service.pinned.set(7, "bmV3");
  service.marks.set(7, VerifiedMark{"b2xk", true, 1});
  service.changed.insert(7);
  runUntilDone(service.acknowledgeChange(7));
  EXPECT_FALSE(service.changed.contains(7));
  EXPECT_EQ(*service.marks.find(7), (VerifiedMark{"b2xk", false, nowMs()}));
  EXPECT_FALSE(service.isVerified(7));

  // Not in `changed`: nothing happens.
  const std::size_t writes = record.writes.size();
  // An unchanged number of writes shows that the call returned before saving.
  runUntilDone(service.acknowledgeChange(7));
  EXPECT_EQ(record.writes.size(), writes);
}

}  // namespace
}  // namespace zunt::e2ee
