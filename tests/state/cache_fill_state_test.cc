// The cache fill against the loopback server: what a plan takes, how a fill runs, stops and is
// cancelled, and the automatic fill with its rules and timer.
#include "tests/state/attachments_fixture.h"

namespace zunt::state::testing {
namespace {

namespace json = boost::json;

// A reference without a file on the server. It serves plans, which read only its fields, and fills
// whose downloads have to fail. The key is 32 bytes long, encoded as in a real reference.
api::AttachmentRef fake(std::int64_t id, std::int64_t size, std::string mime = "application/pdf") {
  api::AttachmentRef a;
  a.id = id;
  a.size = size;
  a.mime = std::move(mime);
  a.name = "f";
  a.key = crypto::base64Encode(files::Bytes(32, 1));
  return a;
}

// Keeps the order of the plan, so the tests can check the order of fetching as well as the choice.
std::vector<std::int64_t> idsOf(const CachePlan& plan) {
  std::vector<std::int64_t> out;
  for (const auto& a : plan.attachments) out.push_back(a.id);
  return out;
}

class CacheFillStateTest : public AttachmentsTest {
 protected:
  // A message of bob's with extra members (deleted_at, expires_at...).
  void holdWith(std::int64_t id, std::vector<api::AttachmentRef> attachments, json::object extra, int minute = 0) {
    // The extra members are written last and replace what messageJson set, which is how a test
    // gives a message its own created_at.
    json::object m = messageJson(id, conversationId, bob.account->id, minute);
    json::array list;
    for (const auto& a : attachments) list.push_back(a.toJson());
    m["attachments"] = std::move(list);
    for (const auto& [k, v] : extra) m[k] = v;
    state->_upsertMessage(api::Message::fromJson(m));
  }
};

// Each message adds one reason to take or leave a file, and the last argument of hold is its
// minute, so later messages are newer. The limit is set after they are held and before the plan is
// asked for.
TEST_F(CacheFillStateTest, APlanTakesEachFileOnceNewestFirstWithinTheRoom) {
  start();
  constexpr std::int64_t MiB = 1048576;
  hold(10, {fake(1, 1000)}, 1);
  hold(11, {fake(1, 1000), fake(2, 500, "image/png")}, 5);            // 1 again: planned once
  holdWith(12, {fake(3, 100)}, {{"deleted_at", at(6)}}, 6);           // deleted
  holdWith(13, {fake(4, 100)}, {{"expires_at", at(600000)}}, 7);      // disappearing
  hold(14, {fake(5, 0), fake(6, 60 * MiB), fake(7, 100, "video/mp4")}, 8);  // empty, too large a document
  hold(15, {fake(8, 100)}, 9);
  state->purgedFileIds.insert(8);
  runUntilDone(db()->writeImage("a7", files::Bytes(10, 1)));          // already cached
  // The room is 100 MiB: two of these videos take 90 MiB, and the third would bring the sum to 135
  // MiB.
  hold(16, {fake(9, 45 * MiB, "video/mp4"), fake(10, 45 * MiB, "video/mp4"), fake(11, 45 * MiB, "video/mp4")}, 10);
  hold(17, {fake(12, 80 * MiB, "video/mp4")}, 11);                    // above half the limit
  // 100 MiB, so half the limit is 50 MiB: a 45 MiB video may be planned, one of 80 MiB may not.
  runUntilDone(db()->setCacheLimit(104857600));

  const CachePlan plan = state->cachePlan();
  EXPECT_EQ(idsOf(plan), (std::vector<std::int64_t>{9, 10, 2, 1}));
  // Two videos of 45 MiB, then 500 bytes for file 2 and 1000 for file 1, which is counted once
  // although two messages carry it.
  EXPECT_EQ(plan.bytes, 90 * MiB + 1500);
  // Only files left out for want of room are counted. Deleted, disappearing, empty, purged and
  // cached ones are not, nor is the 60 MiB document.
  EXPECT_EQ(plan.skipped, 2);  // the third 45 MiB video, the 80 MiB one

  // With a set of kinds the plan keeps only those; file 2 is the one PNG.
  const CachePlan photos = state->cachePlan(std::set<std::string>{"photo"});
  EXPECT_EQ(idsOf(photos), (std::vector<std::int64_t>{2}));
}

TEST_F(CacheFillStateTest, AFillStoresEveryFileAndPublishesItsProgress) {
  start();
  std::vector<api::AttachmentRef> sent;
  for (int i = 0; i < 3; ++i) sent.push_back(fromBob(patterned(300000, static_cast<std::uint8_t>(i)), "f.pdf", "application/pdf"));
  sent.push_back(fromBob(patterned(5000, 9), "p.png", "image/png"));
  hold(10, sent);
  std::vector<std::optional<CacheFillProgress>> seen;
  // Each change is copied as it happens, so the first and last values can be checked after the
  // fill has ended.
  state->cacheFill.listen([&] { seen.push_back(state->cacheFill.value()); });
  const CacheFillResult result = runUntilDone(state->fillCache());
  EXPECT_EQ(result, (CacheFillResult{4, 0}));
  for (const auto& a : sent) EXPECT_TRUE(state->hasLocalCopy(a));
  ASSERT_GE(seen.size(), 2u);
  // Progress is published before any file is done, with the total already known; an empty value
  // marks the end.
  EXPECT_EQ(seen.front()->filesDone, 0);
  EXPECT_EQ(seen.front()->filesTotal, 4);
  EXPECT_FALSE(seen.back());
  // Nothing left to fetch: the fill does not start.
  EXPECT_EQ(runUntilDone(state->fillCache()), kFillNotStarted);
}

TEST_F(CacheFillStateTest, FailuresInARowStopTheFill) {
  start();
  std::vector<api::AttachmentRef> missing;
  // The server knows none of these ids, so every download fails. Of the 20 files, 4 are never
  // tried.
  for (int i = 0; i < 20; ++i) missing.push_back(fake(9000 + i, 100 + i));
  hold(10, missing);
  const CacheFillResult result = runUntilDone(state->fillCache());
  EXPECT_EQ(result.fetched, 0);
  EXPECT_EQ(result.failed, 16);  // the first wide round; none started after it
  EXPECT_FALSE(state->cacheFill.value());
}

TEST_F(CacheFillStateTest, OneFillAtATimeAndTheAutomaticOneTriesAgainLater) {
  start();
  // At 4 MiB the download lasts for several turns of the loop, which leaves time to ask for other
  // fills meanwhile.
  hold(10, {fromBob(patterned(4 * 1048576, 1), "a.pdf", "application/pdf")});
  const api::AttachmentRef later = fromBob(patterned(1000, 2), "b.pdf", "application/pdf");
  auto running = state->fillCache();
  running.start();
  // Starting the task publishes progress at once, before the loop runs; a second fill can
  // therefore see that one is running.
  ASSERT_TRUE(state->cacheFill.value());
  EXPECT_EQ(runUntilDone(state->fillCache()), kFillNotStarted);
  // A file that arrives while the fill runs (it arms the automatic fill 3 s later)...
  hold(11, {later}, 1);
  // ...waits for the automatic fill that found the other running: it tries again 15 s later.
  runUntilDone(state->_autoFill());
  // If the first fill had ended by now, the automatic one would not have met it and the wait below
  // would prove nothing.
  ASSERT_FALSE(running.done());
  runLoopUntil([&] { return running.done(); });
  EXPECT_EQ(running.result(), (CacheFillResult{1, 0}));
  // One second short of the retry, and well past the usual 3 s delay: nothing fetched here shows
  // that the longer wait took the place of the shorter.
  clock.advance(AppState::kAutoFillRetry - std::chrono::seconds(1));
  settle();
  EXPECT_FALSE(state->hasLocalCopy(later));
  clock.advance(std::chrono::seconds(1));
  runLoopUntil([&] { return state->hasLocalCopy(later); });
}

TEST_F(CacheFillStateTest, RulesOfTheAutomaticFill) {
  start();
  // Neither stored word is a value the state accepts, and video has none stored. All three cases
  // read as always.
  runUntilDone(prefs.setString("auto_dl_photo", "wifi"));
  runUntilDone(prefs.setString("auto_dl_audio", "sometimes"));
  EXPECT_EQ(state->autoDownload("photo"), AutoDownload::always);
  EXPECT_EQ(state->autoDownload("audio"), AutoDownload::always);
  EXPECT_EQ(state->autoDownload("video"), AutoDownload::always);
  for (const char* kind : {"photo", "audio", "video", "document"}) runUntilDone(state->setAutoDownload(kind, AutoDownload::never));
  const api::AttachmentRef a = fromBob(patterned(1000), "a.pdf", "application/pdf");
  hold(10, {a});
  // Called directly, without the timer: with all four kinds set to never the fill has nothing to
  // take.
  runUntilDone(state->_autoFill());
  settle();
  EXPECT_FALSE(state->hasLocalCopy(a));

  // Changing the setting arms the automatic fill by itself; no new message is needed, only the
  // delay on the fake clock.
  runUntilDone(state->setAutoDownload("document", AutoDownload::always));
  clock.advance(AppState::kAutoFillDelay);
  settle();
  runLoopUntil([&] { return state->hasLocalCopy(a); });
}

TEST_F(CacheFillStateTest, AfterClearingOnlyNewerMediaComeBackByThemselves) {
  start();
  const api::AttachmentRef older = fromBob(patterned(1000, 1), "old.pdf", "application/pdf");
  const api::AttachmentRef newer = fromBob(patterned(1000, 2), "new.pdf", "application/pdf");
  const api::AttachmentRef purged = fromBob(patterned(1000, 3), "gone.pdf", "application/pdf");
  // The date replaces the one from messageJson and lies before the clearing, while message 11 lies
  // after it.
  holdWith(10, {older, purged}, {{"created_at", "2025-01-01T00:00:00Z"}});
  hold(11, {newer}, 0);  // 2026, after the clock's now
  EXPECT_EQ(runUntilDone(state->fillCache()), (CacheFillResult{3, 0}));
  // The purge has to be known before the clearing, which spares a local copy only when the server
  // has none left.
  state->_onPurged({purged.id});
  runUntilDone(state->clearLocalMedia());
  EXPECT_FALSE(state->hasLocalCopy(older));
  EXPECT_FALSE(state->hasLocalCopy(newer));
  EXPECT_TRUE(state->hasLocalCopy(purged));  // its server copy is gone: the local one stays
  // A kept future could still answer with a file that has just been removed.
  EXPECT_TRUE(state->_attachmentFutures.empty());
  // The second argument asks for the automatic plan, which leaves out what is older than the
  // clearing. The plain plan below takes the older file again, and the purged one is in neither.
  EXPECT_EQ(idsOf(state->cachePlan(std::nullopt, true)), (std::vector<std::int64_t>{newer.id}));
  EXPECT_EQ(idsOf(state->cachePlan()), (std::vector<std::int64_t>{newer.id, older.id}));
}

TEST_F(CacheFillStateTest, ACancelledFillNeverComesBack) {
  start();
  std::vector<api::AttachmentRef> photos;
  for (int i = 0; i < 4; ++i) photos.push_back(fromBob(patterned(2 * 1048576, static_cast<std::uint8_t>(i)), "p.png", "image/png"));
  hold(10, photos);
  auto first = state->fillCache();
  first.start();
  ASSERT_TRUE(state->cacheFill.value());
  // Cancelling empties the progress at once, while the first task still has to wind down. A second
  // fill can start in between.
  state->cancelCacheFill();
  EXPECT_FALSE(state->cacheFill.value());
  auto second = state->fillCache();
  second.start();
  ASSERT_TRUE(state->cacheFill.value());
  int clearedWhileSecondRan = 0;
  // Counts each time the progress is emptied before the second task is done. If the first fill
  // cleared it on its way out, the count would be 2.
  state->cacheFill.listen([&] { clearedWhileSecondRan += !state->cacheFill.value() && !second.done(); });
  runLoopUntil([&] { return first.done(); });
  // Files given up because of the cancel are not failures.
  EXPECT_EQ(first.result().failed, 0);
  runLoopUntil([&] { return second.done(); });
  EXPECT_EQ(clearedWhileSecondRan, 1);  // only the second's own end
  // Each photo is counted by exactly one of the two fills, whichever stored it.
  EXPECT_EQ(second.result().fetched + first.result().fetched, 4);
}

TEST_F(CacheFillStateTest, ARefillRightAfterACancelStoresEveryDocument) {
  start();
  std::vector<api::AttachmentRef> documents;
  for (int i = 0; i < 6; ++i) {
    documents.push_back(fromBob(patterned(2 * 1048576, static_cast<std::uint8_t>(i)), "d.pdf", "application/pdf"));
  }
  hold(10, documents);
  auto first = state->fillCache();
  first.start();
  // Every document's download is under way when the fill is cancelled and the next one starts.
  runLoopUntil([&] { return state->_rawDownloads.size() == documents.size(); });
  // All six downloads are still registered here, so the second fill meets work begun by the
  // cancelled one and must end with every file stored.
  state->cancelCacheFill();
  auto second = state->fillCache();
  second.start();
  runLoopUntil([&] { return first.done() && second.done(); });
  EXPECT_EQ(second.result().failed, 0);
  for (const auto& d : documents) EXPECT_TRUE(state->hasLocalCopy(d)) << d.id;
}

}  // namespace
}  // namespace zunt::state::testing
