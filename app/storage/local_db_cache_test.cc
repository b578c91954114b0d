/*
 * Exercises LocalDb's cache of pictures and media: size limits, eviction, clearing, storage in
 * parts, index saves, read failures and wipes. Streams and blob stores defined here stand between
 * the database and its data, so that a test chooses when a chunk, a write or a listing gets
 * through, or makes it fail. Tests on the fixture share one folder, preferences, keyring and fake
 * clock. Dropping the database and opening it again therefore shows what reached the disk, and
 * changes made to the files directly count from the next open.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <system_error>

#include "engine/completer.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "storage/local_db.h"
#include "storage/raw_media_writer.h"
#include "storage/test_support.h"
#include "tests/support/loop.h"

namespace zunt::storage {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testing::fileText;
using testing::putFile;
using zunt::testing::runLoopUntil;
using zunt::testing::runUntilDone;

constexpr std::int64_t MiB = 1048576;
constexpr std::int64_t kNoMax = LocalDb::kNoMaximum;

// Chunks handed out one by one, then the end or a failure.
class ChunkStream final : public ByteStream {
 public:
  explicit ChunkStream(std::vector<Bytes> chunks, bool failAtEnd = false)
      : chunks_(std::move(chunks)), failAtEnd_(failAtEnd) {}
  // Past the last chunk, each further call gives the same outcome: the end, or the failure when
  // `failAtEnd_` is set. A reader thus gets all the chunks before the error.
  engine::Task<std::optional<Bytes>> next() override {
    if (next_ < chunks_.size()) co_return chunks_[next_++];
    if (failAtEnd_) throw std::runtime_error("connexion perdue");
    co_return std::nullopt;
  }

 private:
  std::vector<Bytes> chunks_;
  std::size_t next_ = 0;
  bool failAtEnd_;
};

// Hands out its chunks one by one, but the second and later only once `gate` is completed.
class GatedStream final : public ByteStream {
 public:
  explicit GatedStream(std::vector<Bytes> chunks) : chunks_(std::move(chunks)) {}
  engine::Task<std::optional<Bytes>> next() override {
    // The first call skips the gate, so a writer can take one chunk and begin storing it before
    // the test decides when the rest arrives.
    if (next_ > 0) co_await gate.wait();
    if (next_ < chunks_.size()) co_return chunks_[next_++];
    co_return std::nullopt;
  }
  // Lets a test check that the writer has taken its first chunk and no more before it starts
  // something else.
  std::size_t handedOut() const { return next_; }
  engine::Signal gate;

 private:
  std::vector<Bytes> chunks_;
  std::size_t next_ = 0;
};

// The blobs of another store, but reading the one named `failing` fails as a disk error would.
class FailingIndexStore final : public BlobStore {
 public:
  FailingIndexStore(std::unique_ptr<BlobStore> inner, std::string failing)
      : inner_(std::move(inner)), failing_(std::move(failing)) {}
  engine::Task<std::optional<Bytes>> read(std::string name) override {
    // Thrown in the coroutine body, so the error reaches whoever awaits the read. Other names go
    // through to the inner store.
    if (name == failing_) throw std::system_error(EIO, std::generic_category(), "lecture de " + name);
    co_return co_await inner_->read(std::move(name));
  }
  engine::Task<void> write(std::string name, Bytes bytes) override {
    return inner_->write(std::move(name), std::move(bytes));
  }
  engine::Task<void> remove(std::string name) override { return inner_->remove(std::move(name)); }
  engine::Task<std::int64_t> length(std::string name) override { return inner_->length(std::move(name)); }
  engine::Task<std::vector<std::string>> keys() override { return inner_->keys(); }
  engine::Task<void> clear() override { return inner_->clear(); }
  engine::Task<void> removeLeftovers() override { return inner_->removeLeftovers(); }
  std::string location() const override { return inner_->location(); }

 private:
  std::unique_ptr<BlobStore> inner_;
  std::string failing_;
};

// The blobs of another store; while a gate is set, writes wait for it before writing, and listings
// wait for it after listing (what they give is what was there when they were asked, as a folder's).
class GatedStore final : public BlobStore {
 public:
  explicit GatedStore(std::unique_ptr<BlobStore> inner) : inner_(std::move(inner)) {}
  engine::Task<std::optional<Bytes>> read(std::string name) override { return inner_->read(std::move(name)); }
  engine::Task<void> write(std::string name, Bytes bytes) override {
    // The gate is looked at when the write begins to run; a write that began while none was set is
    // not held. `name` and `bytes` are taken by value, so they live in the coroutine while it
    // waits.
    if (writeGate) co_await writeGate->wait();
    co_await inner_->write(std::move(name), std::move(bytes));
  }
  engine::Task<void> remove(std::string name) override { return inner_->remove(std::move(name)); }
  engine::Task<std::int64_t> length(std::string name) override { return inner_->length(std::move(name)); }
  engine::Task<std::vector<std::string>> keys() override {
    std::vector<std::string> names = co_await inner_->keys();
    // Set between the inner listing and the wait: once it is true, the names are fixed and a later
    // write cannot appear among them.
    listed = true;
    if (keysGate) co_await keysGate->wait();
    co_return names;
  }
  engine::Task<void> clear() override { return inner_->clear(); }
  engine::Task<void> removeLeftovers() override { return inner_->removeLeftovers(); }
  std::string location() const override { return inner_->location(); }

  // Set a gate only when the work to hold is about to start, and reset it only once nothing waits
  // on it: the waiting coroutine uses the Signal held in here.
  std::optional<engine::Signal> writeGate;
  std::optional<engine::Signal> keysGate;
  bool listed = false;

 private:
  std::unique_ptr<BlobStore> inner_;
};

// Blob names use "/" where file names use "~": part 0 of "v2" is the blob "med/v2/0" and the file
// "med~v2~0".
std::vector<std::string> partFiles(const fs::path& dir) {
  std::vector<std::string> parts;
  for (const auto& [file, content] : testing::snapshot(dir)) {
    if (file.starts_with("med~")) parts.push_back(file);
  }
  return parts;
}

// The `i / 251` term keeps the bytes from repeating every 256: byte 256 is 1 where byte 0 is 0,
// and byte 1048576 is 81. Without it each 1 MiB part would start with the same bytes, and parts
// swapped or read twice would compare equal.
Bytes pattern(std::size_t size, std::uint8_t seed = 0) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + seed + i / 251);
  return out;
}

// Gives the message of a StateError, or "" when the task succeeds, so that comparing with a
// message also fails if nothing was thrown. Exceptions of other types go through to the test.
std::string failureOf(engine::Task<std::optional<Bytes>> task) {
  try {
    runUntilDone(std::move(task));
  } catch (const StateError& e) {
    return e.what();
  }
  return "";
}

class LocalCacheTest : public ::testing::Test {
 protected:
  // Each call makes a new database on the same folder, preferences and keyring, so what an earlier
  // one sealed can still be opened.
  std::shared_ptr<LocalDb> open() {
    return runUntilDone(LocalDb::openOn(openBlobStore(dir.path()), prefs, keyring, true, clock));
  }
  bool exists(const char* file) const { return fs::exists(dir.path() / file); }

  testing::TempDir dir;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore keyring;
  engine::FakeClock clock;
};

TEST(LocalCacheLimits, FollowTheChoiceAndTheAccount) {
  struct Quota {
    std::optional<std::int64_t> quota;
    std::int64_t limit;
  };
  // Quotas in decimal units give limits in binary ones: 5000000000 becomes 5 GiB and 500000000
  // becomes 500 MiB. 50000000 is raised to 100 MiB, the smallest choice. An absent or negative
  // quota sets no maximum.
  for (const Quota& c : {Quota{5000000000, 5368709120}, Quota{500000000, 524288000}, Quota{50000000, 104857600},
                         Quota{std::nullopt, kNoMax}, Quota{-1, kNoMax}}) {
    // -2 stands for the absent quota in the trace, since -1 is itself one of the cases.
    SCOPED_TRACE(c.quota.value_or(-2));
    EXPECT_EQ(LocalDb::accountLimit(c.quota), c.limit);
  }
  // The default is 5 GiB, brought down to the account maximum when that is smaller; the same cap
  // applies to an explicit choice, so 10 GiB under a 2 GiB maximum gives 2 GiB.
  EXPECT_EQ(LocalDb::defaultFor(kNoMax), 5368709120);
  EXPECT_EQ(LocalDb::defaultFor(2147483648), 2147483648);
  EXPECT_EQ(LocalDb::_limit(std::nullopt, kNoMax), 5368709120);
  EXPECT_EQ(LocalDb::_limit(10737418240, 2147483648), 2147483648);

  const std::vector<std::int64_t> ten(std::begin(LocalDb::kChoices), std::end(LocalDb::kChoices));
  // "No limit" is offered only when the account has no maximum. A maximum equal to a choice still
  // includes it, as 3 GiB does below, and 100 GiB gives the ten choices without the extra entry.
  std::vector<std::int64_t> tenAndNoLimit = ten;
  tenAndNoLimit.push_back(kNoMax);
  EXPECT_EQ(LocalDb::choicesUpTo(kNoMax), tenAndNoLimit);
  EXPECT_EQ(LocalDb::choicesUpTo(3221225472),
            (std::vector<std::int64_t>{104857600, 262144000, 524288000, 1073741824, 2147483648, 3221225472}));
  EXPECT_EQ(LocalDb::choicesUpTo(107374182400), ten);
}

TEST_F(LocalCacheTest, OpeningReadsTheLimitPreferences) {
  runUntilDone(prefs.setInt("cache_limit_bytes", 52428800));  // below every choice: ignored
  EXPECT_EQ(open()->limitBytes(), 5368709120);
  runUntilDone(prefs.setInt("cache_limit_bytes", 1073741824));
  // The 1 GiB choice is valid but above the 500 MiB account maximum, so the maximum wins.
  runUntilDone(prefs.setInt("cache_account_max", 524288000));
  EXPECT_EQ(open()->limitBytes(), 524288000);

  // A stored maximum means at open what setAccountMax made of it, small as it may be.
  auto db = open();
  // 50 MiB is below every choice. As a chosen limit it was ignored above; as an account maximum it
  // applies.
  runUntilDone(db->setAccountMax(52428800));
  const std::int64_t set = db->limitBytes();
  EXPECT_EQ(set, 52428800);
  runUntilDone(prefs.setInt("cache_account_max", 52428800));
  EXPECT_EQ(open()->limitBytes(), set);
}

TEST_F(LocalCacheTest, WhatFitsBesideTheRecords) {
  runUntilDone(prefs.setInt("cache_limit_bytes", 1073741824));
  open();  // makes the key
  // 200 MiB of records, as a sparse file: only its length counts.
  putFile(dir.path() / "meta", "");
  fs::resize_file(dir.path() / "meta", 200 * MiB);
  // The file was resized behind the database's back, so a new open is needed for its length to
  // count.
  auto db = open();
  EXPECT_EQ(db->usage().other, 200 * MiB);

  // With a limit of 1 GiB, half is 512 MiB, a quarter is 256 MiB and the records leave 824 MiB:
  // 300 MiB fits as a file but not as a picture.
  EXPECT_TRUE(db->canStore(300 * MiB)) << "at most half the limit and what the records leave";
  EXPECT_FALSE(db->canStore(300 * MiB, /*image=*/true)) << "a picture takes at most a quarter";
  EXPECT_FALSE(db->canStore(512 * MiB + 1));
  EXPECT_FALSE(db->canStore(0));

  // Now the records leave 124 MiB, so 200 MiB is refused although it is well under half the limit.
  fs::resize_file(dir.path() / "meta", 900 * MiB);
  db = open();
  EXPECT_FALSE(db->canStore(200 * MiB));
}

TEST_F(LocalCacheTest, EvictsTheOldestFirstAndPurgedEntriesLast) {
  auto db = open();
  runUntilDone(db->setCacheLimit(10000));
  for (const char* name : {"a", "b", "c", "d"}) {
    // Gives each picture its own instant, so that age alone sets the order a, b, c, d.
    clock.advance(std::chrono::seconds(1));
    runUntilDone(db->writeImage(name, Bytes(2000, 1)));
  }
  db->serverPurged = {"b"};

  // 8000 bytes of pictures and 4500 more to come: the oldest go until at most 9000 remain.
  ChunkStream stream({pattern(4500)});
  // 8000 + 4500 is 12500. Dropping "a" leaves 10500 and skipping "b" to drop "c" leaves 8500,
  // which is under 9000, so "d" stays.
  EXPECT_TRUE(runUntilDone(db->writeRawMedia("e", MediaKind::video, stream, 4500)));
  EXPECT_FALSE(db->isCached("a"));
  EXPECT_FALSE(db->isCached("c"));
  EXPECT_TRUE(db->isCached("b")) << "older than c, but its server copy is gone";
  EXPECT_TRUE(db->isCached("d"));
  EXPECT_TRUE(db->isCached("e"));
  EXPECT_LE(db->usedBytes(), 9000);
  EXPECT_FALSE(exists("img~a"));
  EXPECT_FALSE(exists("img~c"));
}

TEST_F(LocalCacheTest, NeverEvictsTheEntryBeingWritten) {
  auto db = open();
  runUntilDone(db->setCacheLimit(1000));
  // All at the same instant: "a" would be the first candidate.
  for (const char* name : {"m", "n", "o", "p"}) runUntilDone(db->writeImage(name, Bytes(200, 1)));
  // The four pictures hold 800 bytes and this one makes 1000, so one must go to get down to 900.
  // With equal times the name decides, and "a" is passed over for "m" because it is the entry
  // being written.
  runUntilDone(db->writeImage("a", Bytes(200, 2)));
  EXPECT_TRUE(db->isCached("a"));
  EXPECT_FALSE(db->isCached("m"));
  EXPECT_LE(db->usedBytes(), 900);
}

TEST_F(LocalCacheTest, ClearingKeepsWhatTheServerNoLongerHas) {
  auto db = open();
  runUntilDone(db->writeImage("x", Bytes(10, 1)));
  runUntilDone(db->writeImage("y", Bytes(10, 2)));
  ChunkStream stream({pattern(10)});
  runUntilDone(db->writeRawMedia("z", MediaKind::audio, stream, 10));
  // Marks "y" as gone from the server: the local copy is then the last one, and clearing must
  // leave it.
  db->serverPurged = {"y"};

  runUntilDone(db->clearMedia());
  EXPECT_FALSE(db->isCached("x"));
  EXPECT_TRUE(db->isCached("y"));
  EXPECT_FALSE(db->isCached("z"));
  EXPECT_FALSE(exists("med~z~0"));
  db.reset();
  EXPECT_TRUE(open()->isCached("y"));
}

TEST_F(LocalCacheTest, RawFilesGoInPartsOfOneMiB) {
  auto db = open();
  const Bytes file = pattern(2621440);
  // The cuts fall away from the part boundaries on purpose. The first chunk fills no part, while
  // the second runs from 700000 to 2200000 and completes two, at 1048576 and 2097152.
  std::vector<Bytes> chunks{Bytes(file.begin(), file.begin() + 700000),
                            Bytes(file.begin() + 700000, file.begin() + 2200000),
                            Bytes(file.begin() + 2200000, file.end())};
  ChunkStream stream(chunks);
  std::vector<std::int64_t> stored;
  EXPECT_TRUE(runUntilDone(
      db->writeRawMedia("a1", MediaKind::video, stream, 2621440, [&](std::int64_t n) { stored.push_back(n); })));

  // The callback gets the running total after each stored part, not after each chunk received; the
  // last value is the file size.
  EXPECT_EQ(stored, (std::vector<std::int64_t>{1048576, 2097152, 2621440}));
  // Parts as received: already end-to-end encrypted, not sealed again.
  EXPECT_EQ(fileText(dir.path() / "med~a1~0"), std::string(file.begin(), file.begin() + MiB));
  EXPECT_EQ(fs::file_size(dir.path() / "med~a1~1"), 1048576u);
  EXPECT_EQ(fs::file_size(dir.path() / "med~a1~2"), 524288u);
  EXPECT_TRUE(db->isRawMedia("a1"));
  EXPECT_EQ(db->usage().video, 2621440);
  EXPECT_EQ(db->cachedBytes("a1"), 2621440);

  // The index keeps the kind by its fixed number (video is 1) and the raw marker.
  const auto index = runUntilDone(db->readJson("medindex")).value;
  ASSERT_TRUE(index);
  const json::array& entry = index->at("a1").as_array();
  // The fields are the size, a value left unchecked (`entry[1]` is compared with itself), the
  // number of parts, the kind and the raw marker.
  EXPECT_EQ(entry, (json::array{2621440, entry[1], 3, 1, 1}));

  // Crosses a part boundary: 6 bytes come from the end of part 0 and 14 from the start of part 1.
  EXPECT_EQ(runUntilDone(db->readRawPart("a1", 1048570, 20)), Bytes(file.begin() + 1048570, file.begin() + 1048590));
  EXPECT_EQ(runUntilDone(db->readRawPart("a1", 0, 2621440)), file);
  try {
    // The range ends at 2621450, 10 bytes past the file. It must fail rather than give a short
    // result.
    runUntilDone(db->readRawPart("a1", 2621430, 20));
    ADD_FAILURE() << "read past the end";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "media part short");
  }
  // `readMedia` itself does not report the problem; the first `next()` does. The temporary stream
  // lives until the whole expression ends, so it is still there while `failureOf` runs the task.
  EXPECT_EQ(failureOf(db->readMedia("a1")->next()), "raw media: open it with its file key");
  EXPECT_EQ(failureOf(db->readMedia("nothing")->next()), "media not cached");
}

TEST_F(LocalCacheTest, AnIncompleteFileLeavesNoParts) {
  auto db = open();
  // 2000000 bytes fill one part of 1 MiB before the end shows that the file is short, so there can
  // be a stored part to take back.
  ChunkStream shortStream({pattern(1500000), pattern(500000)});
  try {
    runUntilDone(db->writeRawMedia("a2", MediaKind::document, shortStream, 2621440));
    ADD_FAILURE() << "a short file was taken";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "fichier incomplet : 2000000 octets sur 2621440");
  }
  ChunkStream broken({pattern(1500000)}, /*failAtEnd=*/true);
  EXPECT_THROW(runUntilDone(db->writeRawMedia("a3", MediaKind::document, broken, 2621440)), std::runtime_error);

  EXPECT_FALSE(db->isCached("a2"));
  EXPECT_FALSE(db->isCached("a3"));
  for (const auto& [file, content] : testing::snapshot(dir.path())) EXPECT_NE(file.substr(0, 4), "med~") << file;
  // A failed write must take back what it counted too, or the total in use would drift from the
  // sum by kind.
  EXPECT_EQ(db->usedBytes(), db->usage().total());
}

TEST_F(LocalCacheTest, SealedMediaStreamsItsParts) {
  auto db = open();
  const Bytes part0 = pattern(MiB, 1), part1 = pattern(1000, 2);
  // Writes the parts without the index, which the test then builds by hand: two parts, kind 2 for
  // a document, and no fifth field, which makes the entry sealed rather than raw.
  runUntilDone(db->_writeSealed("med/s1/0", part0));
  runUntilDone(db->_writeSealed("med/s1/1", part1));
  runUntilDone(db->writeJson("medindex", json::object{{"s1", json::array{MiB + 1000, 1, 2, 2}}}));
  // The hand-written index counts only once a new database has read it.
  db.reset();
  db = open();
  ASSERT_TRUE(db->isCached("s1"));
  EXPECT_EQ(db->usage().documents, MiB + 1000);

  auto stream = db->readMedia("s1");
  EXPECT_EQ(runUntilDone(stream->next()), part0);
  EXPECT_EQ(runUntilDone(stream->next()), part1);
  EXPECT_EQ(runUntilDone(stream->next()), std::nullopt);

  // Part 0 stays intact, so the stream gives it before failing on part 1. The failure then drops
  // the whole entry, good part included.
  putFile(dir.path() / "med~s1~1", std::string(100, 'x'));
  stream = db->readMedia("s1");
  EXPECT_EQ(runUntilDone(stream->next()), part0);
  EXPECT_EQ(failureOf(stream->next()), "media chunk unreadable");
  EXPECT_FALSE(db->isCached("s1"));
  EXPECT_FALSE(exists("med~s1~0"));
}

TEST_F(LocalCacheTest, PicturesAndTheirIndexSaves) {
  auto db = open();
  const Bytes picture = pattern(5000);
  runUntilDone(db->writeImage("p1", picture));
  EXPECT_EQ(runUntilDone(db->readImage("p1")), picture);

  // The index reaches the disk 3 s after the last change.
  clock.advance(std::chrono::seconds(2));
  runUntilDone(db->writeImage("p2", pattern(10)));
  // 4 s have passed since "p1" but only 2 s since "p2": the second change restarted the delay. The
  // next second makes it 3 s.
  clock.advance(std::chrono::seconds(2));
  // Runs whatever is already due, so that the 0 below means no save was due, not that one had yet
  // to run.
  zunt::testing::drainLoop();
  EXPECT_EQ(db->storedBytes("imgindex"), 0);
  clock.advance(std::chrono::seconds(1));
  runLoopUntil([&] { return db->storedBytes("imgindex") > 0; });
  db.reset();

  db = open();
  EXPECT_TRUE(db->isCached("p1"));
  EXPECT_EQ(db->cachedBytes("p2"), 10);
  putFile(dir.path() / "img~p1", std::string(40, 'x'));
  // An unreadable picture counts as not cached: the read gives nothing instead of throwing, and
  // the entry and its file are dropped.
  EXPECT_EQ(runUntilDone(db->readImage("p1")), std::nullopt);
  EXPECT_FALSE(db->isCached("p1"));
  EXPECT_FALSE(exists("img~p1"));
}

TEST_F(LocalCacheTest, AnIndexThatCannotBeReadCostsNoPart) {
  auto db = open();
  runUntilDone(db->writeImage("p1", pattern(100)));
  const Bytes video = pattern(2621440);
  ChunkStream stream({video});
  // A finished raw file saves both indexes at once.
  ASSERT_TRUE(runUntilDone(db->writeRawMedia("v1", MediaKind::video, stream, 2621440)));
  db.reset();
  const auto before = testing::snapshot(dir.path());

  for (const char* index : {"medindex", "imgindex"}) {
    SCOPED_TRACE(index);
    auto failing = std::make_unique<FailingIndexStore>(openBlobStore(dir.path()), index);
    try {
      runUntilDone(LocalDb::openOn(std::move(failing), prefs, keyring, true, clock));
      ADD_FAILURE() << "opened on an index that could not be read";
    } catch (const ReadError& e) {
      EXPECT_NE(std::string(e.what()).find("index du cache illisible"), std::string::npos) << e.what();
    }
    // Taking the failed read for an empty index would leave these files without entries, so the
    // open has to stop before it changes anything.
    EXPECT_EQ(testing::snapshot(dir.path()), before) << "nothing deleted, nothing written";
  }

  // The read fails no more: the next open serves the cached video.
  db = open();
  EXPECT_TRUE(db->isRawMedia("v1"));
  EXPECT_TRUE(db->isCached("p1"));
  EXPECT_EQ(runUntilDone(db->readRawPart("v1", 0, 2621440)), video);

  // A part that cannot be read is not a missing one: the read fails and the entry stays.
  // (Part 0: the last read left part 2 in memory.)
  const fs::path part = dir.path() / "med~v1~0";
  fs::remove(part);
  // A folder under the part's name makes the read fail with an error other than "not found".
  fs::create_directory(part);
  EXPECT_THROW(runUntilDone(db->readRawPart("v1", 0, 10)), ReadError);
  EXPECT_TRUE(db->isRawMedia("v1"));
  fs::remove(part);
  // With the folder gone the part is really missing, which is a StateError and no longer a
  // ReadError.
  EXPECT_THROW(runUntilDone(db->readRawPart("v1", 0, 10)), StateError) << "media part missing";
}

TEST_F(LocalCacheTest, ARawWriteUnderWayDuringAWipeLeavesNothing) {
  auto db = open();
  const Bytes file = pattern(3 * MiB);
  // The first chunk is 1.5 MiB: enough for one whole part, with half a part held in memory when
  // the stream stops at its gate.
  GatedStream stream({Bytes(file.begin(), file.begin() + 1536 * 1024), Bytes(file.begin() + 1536 * 1024, file.end())});
  auto write = db->writeRawMedia("v2", MediaKind::video, stream, 3 * MiB);
  // The write runs up to its first wait here. It uses `stream` by reference, so the stream is
  // declared first and outlives it.
  write.start();
  // The first part is on its way to the disk (a worker writes it) when the wipe begins.
  ASSERT_EQ(stream.handedOut(), 1u);
  auto wipe = db->wipe();
  wipe.start();
  zunt::testing::runLoopUntil([&] { return wipe.done(); });
  // Rethrows if the wipe failed, which `done()` alone would not show.
  wipe.result();
  // The download goes on after the wipe, up to its end.
  stream.gate.complete();
  zunt::testing::runLoopUntil([&] { return write.done(); });
  try {
    write.result();
    ADD_FAILURE() << "a write begun before the wipe was taken into the wiped cache";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "cache local vidé pendant l'écriture");
  }

  EXPECT_FALSE(db->isCached("v2"));
  EXPECT_EQ(db->usage().total(), 0);
  // gtest evaluates the message only when the check fails, so `[0]` is reached only with at least
  // one file in the list.
  EXPECT_TRUE(partFiles(dir.path()).empty()) << partFiles(dir.path())[0];
  db.reset();
  db = open();
  EXPECT_FALSE(db->isCached("v2"));
  EXPECT_EQ(db->usage().total(), 0);
}

// A write that lands and ends while the wipe lists the store: the listing missed it, and it is no
// longer under way once the listing is back.
TEST_F(LocalCacheTest, AWriteEndingWhileTheWipeListsTheStoreIsWipedToo) {
  auto owned = std::make_unique<GatedStore>(std::make_unique<testing::MemoryBlobStore>());
  // Taken before ownership moves into the database; it stays valid as long as `db` lives.
  GatedStore& store = *owned;
  auto db = runUntilDone(LocalDb::openOn(std::move(owned), prefs, keyring, true, clock));
  // Set after the open, so that the open's own reads and writes are not held.
  store.writeGate.emplace();
  store.keysGate.emplace();
  auto write = db->writeJson("e2ee", json::object{{"k", 1}});
  write.start();
  auto wipe = db->wipe();
  wipe.start();
  ASSERT_TRUE(runLoopUntil([&] { return store.listed; }));
  // The order matters: the listing is already fixed without "e2ee", the write now lands and ends,
  // and only then does the wipe get its names back. It must remove a blob that its listing does
  // not name.
  store.writeGate->complete();
  ASSERT_TRUE(runLoopUntil([&] { return write.done(); }));
  store.keysGate->complete();
  ASSERT_TRUE(runLoopUntil([&] { return wipe.done(); }));
  wipe.result();
  // Both tasks are done, so nothing waits on the gates any more.
  store.writeGate.reset();
  store.keysGate.reset();
  EXPECT_FALSE(runUntilDone(db->readJson("e2ee")).value);
}

}  // namespace
}  // namespace zunt::storage
