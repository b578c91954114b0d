/*
 * Exercises LocalDb from the outside: sealed records and logs, the key and its places, wipes, and
 * the check of leftover files on opening. A typical test writes through a store, alters files or
 * keyring behind its back, then reads through the same store or a reopened one. The fixture owns
 * directory, preferences, keyring and clock, so they survive db.reset() and a later open() finds
 * what the earlier one left. Tasks go through runUntilDone, except where a test starts them by
 * hand to observe what happens while they run. Some tests swap the directory for a blob store that
 * finishes at once or fails on demand.
 */
#include "storage/local_db.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "platform/memory_preferences.h"
#include "crypto/base64.h"
#include "crypto/primitives.h"
#include "plugins/secure_storage/secure_store.h"
#include "storage/test_support.h"
#include "tests/support/loop.h"

namespace zunt::storage {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using secure_storage::FailingSecureStore;
using secure_storage::MemorySecureStore;
using secure_storage::SecureStore;
using secure_storage::SecureStoreError;
using testing::fileText;
using testing::putFile;
using testing::snapshot;
using zunt::testing::runUntilDone;

// A keyring that answers reads ("no such entry") but refuses to store anything.
class ReadOnlySecureStore final : public SecureStore {
 public:
  engine::Task<std::optional<std::string>> read(std::string) override { co_return std::nullopt; }
  engine::Task<void> write(std::string, std::string) override {
    throw SecureStoreError(SecureStoreError::Reason::locked, "trousseau verrouillé");
    // Never reached, but it makes the function a coroutine, so the exception is raised from the
    // task's body like that of a real asynchronous write.
    co_return;
  }
  engine::Task<void> remove(std::string) override { co_return; }
};

class LocalDbTest : public ::testing::Test {
 protected:
  // Builds a new blob store on the same directory at each call, so calling it after db.reset()
  // acts as a restart, and calling it earlier puts two stores side by side.
  std::shared_ptr<LocalDb> open(SecureStore& secure, bool create = true) {
    return runUntilDone(LocalDb::openOn(openBlobStore(dir.path()), prefs, secure, create, clock));
  }
  std::shared_ptr<LocalDb> open(bool create = true) { return open(keyring, create); }
  // The open's failure text, or "" when it opened.
  std::string openFailure(SecureStore& secure, bool create = true) {
    try {
      // The opened store is dropped at once, yet the whole open has run, with its effects on the
      // keyring and the directory.
      open(secure, create);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  std::optional<std::string> keyText() {
    // Looks straight into the keyring's map, so the check does not depend on LocalDb's own way of
    // loading the key.
    auto it = keyring.entries().find("local_db_key");
    if (it == keyring.entries().end()) return std::nullopt;
    return it->second;
  }

  testing::TempDir dir;
  platform::MemoryPreferences prefs;
  MemorySecureStore keyring;
  engine::FakeClock clock;
};

TEST_F(LocalDbTest, FirstOpenMakesAKeyAndTheNextOpenReadsWithIt) {
  auto db = open();
  ASSERT_TRUE(db);
  ASSERT_TRUE(keyText());
  // 32 key bytes in base64: ten groups of three give 40 characters, the last two bytes give three
  // more and one '=', hence 44.
  EXPECT_EQ(keyText()->size(), 44u);
  EXPECT_EQ(keyText()->back(), '=');
  runUntilDone(db->writeJson("meta", json::object{{"chats", 3}}));
  db.reset();

  // With create off, a missing key fails the open instead of being replaced, so success here shows
  // that the stored key was found.
  auto again = open(/*create=*/false);
  EXPECT_EQ(runUntilDone(again->readJson("meta")).value, json::value(json::object{{"chats", 3}}));
  EXPECT_FALSE(prefs.contains("local_db_key")) << "the key is never written to the preferences";
}

TEST_F(LocalDbTest, ARecordOpensOnlyUnderItsOwnName) {
  auto db = open();
  runUntilDone(db->writeJson("conv/5", json::object{{"id", 5}}));
  // The slash of a record name becomes '~' in its file name, which keeps the directory flat.
  const fs::path file = dir.path() / "conv~5";
  ASSERT_TRUE(fs::exists(file));
  // nonce ‖ ciphertext ‖ tag, the nonce fresh for every seal.
  const std::string first = fileText(file);
  // 12 bytes of nonce, 8 of JSON text and 16 of tag make 36; sealing adds 28 bytes to any record.
  EXPECT_EQ(first.size(), 12 + std::string(R"({"id":5})").size() + 16);
  EXPECT_EQ(db->storedBytes("conv/5"), static_cast<std::int64_t>(first.size()));
  runUntilDone(db->writeJson("conv/5", json::object{{"id", 5}}));
  EXPECT_NE(fileText(file).substr(0, 12), first.substr(0, 12));

  // The bytes stay intact and only the name changes. conv/5 is then absent for want of a file,
  // conv/6 because the blob was sealed under another name.
  fs::rename(file, dir.path() / "conv~6");
  EXPECT_EQ(runUntilDone(db->readJson("conv/5")).state, JsonRead::State::absent);
  EXPECT_EQ(runUntilDone(db->readJson("conv/6")).state, JsonRead::State::absent);
  EXPECT_FALSE(fs::exists(dir.path() / "conv~6")) << "a blob that does not open is deleted";
}

TEST_F(LocalDbTest, WhatAReadOfARecordFinds) {
  auto db = open();
  runUntilDone(db->writeJson("e2ee", json::object{{"ready", true}}));
  const std::string sealed = fileText(dir.path() / "e2ee");
  std::string damaged = sealed;
  // Offset 14 lies past the 12-byte nonce, in the third byte of the ciphertext. The JSON text is
  // 14 bytes long, so neither nonce nor tag is touched.
  damaged[14] ^= 1;
  // Goes below writeJson to seal text that is not JSON under the right name and key: it will
  // decrypt, then fail to parse.
  runUntilDone(db->_writeSealed("e2ee", Bytes{'{', 'x'}));
  const std::string notJson = fileText(dir.path() / "e2ee");
  const fs::path file = dir.path() / "e2ee";

  using State = JsonRead::State;
  // `put` builds the file for one case from an empty place; `kept` says whether something must
  // still be there after the read.
  struct Case {
    const char* name;
    std::function<void()> put;
    State state;
    bool kept;
  };
  // Deletion is reserved for blobs that were tried and did not open. A sealed blob has at least 12
  // + 16 = 28 bytes, so 27 bytes are left alone while 28 bytes with a bad tag go. Content that
  // opens but does not parse is kept, and so is a record whose read failed.
  const Case cases[] = {
      {"as written", [&] { putFile(file, sealed); }, State::found, true},
      {"no file", [] {}, State::absent, false},
      {"27 bytes: too short to be a sealed blob, left alone", [&] { putFile(file, std::string(27, 'x')); },
       State::absent, true},
      {"28 bytes with a wrong tag", [&] { putFile(file, std::string(28, 'x')); }, State::absent, false},
      {"one byte of the ciphertext changed", [&] { putFile(file, damaged); }, State::absent, false},
      {"sealed, but not JSON", [&] { putFile(file, notJson); }, State::notJson, true},
      // The read itself fails (EISDIR): the record is there, only not readable now.
      {"a read that fails", [&] { fs::create_directory(file); }, State::unreadable, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all accepts a missing file as well as a directory, so each case starts clean whatever
    // the one before it left.
    fs::remove_all(file);
    c.put();
    const JsonRead read = runUntilDone(db->readJson("e2ee"));
    EXPECT_EQ(read.state, c.state);
    EXPECT_EQ(read.value.has_value(), c.state == State::found);
    // Absence is an ordinary answer and carries no error text; only unreadable and notJson explain
    // themselves.
    EXPECT_EQ(read.error.empty(), c.state != State::unreadable && c.state != State::notJson);
    EXPECT_EQ(fs::exists(file), c.kept);
    if (c.state == State::unreadable) {
      // Only a failed read throws. A caller that took it for absence could overwrite a record that
      // is still on disk.
      EXPECT_THROW(read.valueOrThrow(), ReadError);
      EXPECT_THROW(runUntilDone(db->_readSealed("e2ee")), ReadError);
    } else {
      // For notJson this returns the empty value without throwing, just as for an absent record.
      EXPECT_EQ(read.valueOrThrow(), read.value);
    }
  }
  fs::remove_all(file);
  EXPECT_EQ(db->storedBytes("e2ee"), 0) << "a deleted record is no longer counted";
}

TEST_F(LocalDbTest, SealsAndOpensInlineUpTo64KiB) {
  auto store = std::make_unique<testing::MemoryBlobStore>();
  // A plain view of the store that db is about to own; it stays valid only as long as db does.
  auto* blobs = store.get();
  auto db = runUntilDone(LocalDb::openOn(std::move(store), prefs, keyring, true, clock));

  // The blob store here finishes at once, so a task that is not done right after it started
  // went to a worker.
  const auto finishesInline = [](auto task) {
    task.start();
    // Sampled before the loop gets a chance to run: work handed to a worker cannot have come back
    // yet. The loop then runs until the task ends, and result() brings out any failure.
    const bool inlineDone = task.done();
    zunt::testing::runLoopUntil([&] { return task.done(); });
    task.result();
    return inlineDone;
  };
  EXPECT_TRUE(finishesInline(db->_writeSealed("wallpaper", Bytes(65536, 1))));
  EXPECT_EQ(blobs->blobs.at("wallpaper").size(), 65564u);
  // The limit applies to the input of each operation: 65536 plain bytes are sealed inline, but
  // opening them means 65564 sealed bytes, which exceeds it.
  EXPECT_FALSE(finishesInline(db->_readSealed("wallpaper"))) << "its sealed blob is 65564 bytes";
  EXPECT_FALSE(finishesInline(db->_writeSealed("wallpaper", Bytes(65537, 1))));
  // 65536 - 28 = 65508 plain bytes seal to exactly 65536, the largest record handled inline in
  // both directions.
  EXPECT_TRUE(finishesInline(db->_writeSealed("gallery", Bytes(65536 - 28, 1))));
  EXPECT_TRUE(finishesInline(db->_readSealed("gallery")));

  EXPECT_EQ(runUntilDone(db->_readSealed("wallpaper")), Bytes(65537, 1));
}

TEST_F(LocalDbTest, WritesOfOneNameLandInTheOrderTheyWereMade) {
  auto db = open();
  // The large record is sealed on a worker and takes a while; the small one is sealed at once.
  auto large = db->_writeSealed("meta", Bytes(24 << 20, 1));
  auto small = db->_writeSealed("meta", Bytes(10, 2));
  // The order of the starts is what counts. Without turns per name the small record would reach
  // the disk first and the large one would then overwrite it.
  large.start();
  small.start();
  zunt::testing::runLoopUntil([&] { return large.done() && small.done(); }, 30000);
  large.result();
  small.result();
  EXPECT_EQ(runUntilDone(db->_readSealed("meta")), Bytes(10, 2));
  // The size count follows the last write too: 38 bytes, with nothing left of the 24 MiB record.
  EXPECT_EQ(db->storedBytes("meta"), 10 + 28);
}

TEST_F(LocalDbTest, AFailingKeyringNeverCostsTheData) {
  auto db = open();
  runUntilDone(db->writeJson("conv/1", json::object{{"id", 1}}));
  db.reset();
  const auto before = snapshot(dir.path());

  FailingSecureStore locked(SecureStoreError::Reason::locked);
  EXPECT_EQ(openFailure(locked), "keyring unavailable");
  // LocalDb::open answers the same failure with a null store, where openOn lets the exception
  // through.
  EXPECT_EQ(runUntilDone(LocalDb::open(prefs, locked, {.directory = dir.path(), .clock = &clock})), nullptr);
  EXPECT_EQ(snapshot(dir.path()), before);

  // A keyring that has no key but refuses a new one: the open fails before anything is cleared.
  ReadOnlySecureStore readOnly;
  EXPECT_EQ(openFailure(readOnly), "trousseau verrouillé");
  EXPECT_EQ(snapshot(dir.path()), before);

  // A failing keyring with an empty store cannot create a key either.
  testing::TempDir empty;
  EXPECT_EQ(runUntilDone(LocalDb::open(prefs, locked, {.directory = empty.path(), .clock = &clock})), nullptr);
}

TEST_F(LocalDbTest, AKeyThatIsGoneForGoodStartsAnEmptyStore) {
  auto db = open();
  runUntilDone(db->writeJson("conv/1", json::object{{"id", 1}}));
  db.reset();
  // From here the record on disk can no longer be opened by anyone, since its only key is gone.
  runUntilDone(keyring.remove("local_db_key"));

  // Without leave to create, the open reports the missing key and must not touch the blobs.
  EXPECT_EQ(openFailure(keyring, /*create=*/false), "clé de la base locale introuvable");
  EXPECT_TRUE(fs::exists(dir.path() / "conv~1"));

  db = open();
  ASSERT_TRUE(db);
  EXPECT_TRUE(keyText());
  // The old record is cleared along with the change of key, because the new key could never open
  // it.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(LocalDbTest, KeysLeftInThePreferences) {
  const Bytes key = crypto::randomBytes(32);
  const std::string keyText64 = crypto::base64Encode(key);
  // Supplies a store that already holds one blob, so a load that empties it can be told from one
  // that leaves it alone.
  const auto withData = [&] {
    auto store = std::make_unique<testing::MemoryBlobStore>();
    store->blobs["conv/1"] = Bytes(40, 0);
    return store;
  };

  {
    SCOPED_TRACE("working keyring: the plain copy moves into it");
    platform::MemoryPreferences p;
    runUntilDone(p.setString("local_db_key", keyText64));
    MemorySecureStore secure;
    // The temporary store lives until the end of the full expression, so it outlasts the task that
    // refers to it.
    EXPECT_EQ(runUntilDone(LocalDb::_loadKey(p, secure, *withData(), true)), key);
    EXPECT_EQ(secure.entries().at("local_db_key"), keyText64);
    EXPECT_FALSE(p.contains("local_db_key"));
  }
  {
    SCOPED_TRACE("failing keyring: the plain copy is used and kept");
    platform::MemoryPreferences p;
    runUntilDone(p.setString("local_db_key", keyText64));
    FailingSecureStore secure;
    EXPECT_EQ(runUntilDone(LocalDb::_loadKey(p, secure, *withData(), true)), key);
    // It is the only copy left while the keyring fails; removing it would lose the data.
    EXPECT_EQ(p.getString("local_db_key"), keyText64);
  }
  {
    SCOPED_TRACE("the keyring's key wins and the stale plain copy goes");
    platform::MemoryPreferences p;
    // The two places hold different random keys, so the key returned tells which one was used.
    runUntilDone(p.setString("local_db_key", crypto::base64Encode(crypto::randomBytes(32))));
    MemorySecureStore secure;
    runUntilDone(secure.write("local_db_key", keyText64));
    EXPECT_EQ(runUntilDone(LocalDb::_loadKey(p, secure, *withData(), true)), key);
    EXPECT_FALSE(p.contains("local_db_key"));
  }
  {
    SCOPED_TRACE("text that is not base64 fails the open and deletes nothing");
    MemorySecureStore secure;
    runUntilDone(secure.write("local_db_key", "not base64!"));
    auto store = withData();
    // Creating is allowed here, yet undecodable text is not taken for a missing key: that would
    // replace the key and empty the store.
    EXPECT_THROW(runUntilDone(LocalDb::_loadKey(prefs, secure, *store, true)), OpenError);
    EXPECT_EQ(store->blobs.size(), 1u);
  }
  {
    SCOPED_TRACE("a key of another length is ignored: a new key, an emptied store");
    MemorySecureStore secure;
    // 16 bytes decode without error but cannot be the 32-byte key, so this follows the same path
    // as a missing key.
    runUntilDone(secure.write("local_db_key", crypto::base64Encode(crypto::randomBytes(16))));
    auto store = withData();
    const Bytes fresh = runUntilDone(LocalDb::_loadKey(prefs, secure, *store, true));
    EXPECT_EQ(fresh.size(), 32u);
    EXPECT_EQ(secure.entries().at("local_db_key"), crypto::base64Encode(fresh));
    EXPECT_TRUE(store->blobs.empty());
  }
}

TEST_F(LocalDbTest, ASealedLogKeepsTheFramesBeforeTheFirstThatDoesNotOpen) {
  auto db = open();
  const auto bytes = [](std::string text) { return Bytes(text.begin(), text.end()); };
  const auto texts = [](const LogRead& read) {
    std::vector<std::string> out;
    for (const Bytes& f : read.frames) out.emplace_back(f.begin(), f.end());
    return out;
  };
  std::int64_t end = 0;
  std::vector<std::int64_t> ends;
  for (std::uint64_t i = 0; i < 3; ++i) {
    // appendLog takes the offset to write at and returns the new end, which is passed back in for
    // the next frame. ends[i] is thus the file offset just after frame i.
    end = runUntilDone(db->appendLog("conv/journal", end, "g1", i, bytes("frame " + std::to_string(i))));
    ends.push_back(end);
  }
  EXPECT_EQ(db->storedBytes("conv/journal"), end);
  EXPECT_EQ(texts(runUntilDone(db->readLog("conv/journal", "g1"))),
            (std::vector<std::string>{"frame 0", "frame 1", "frame 2"}));
  // The last two arguments are the first frame wanted and how many: 1, 1 skips frame 0 and stops
  // after frame 1.
  EXPECT_EQ(texts(runUntilDone(db->readLog("conv/journal", "g1", 1, 1))), (std::vector<std::string>{"frame 1"}));
  // Frames belong to their context and their place: another generation opens none of them.
  const LogRead other = runUntilDone(db->readLog("conv/journal", "g2"));
  EXPECT_TRUE(other.frames.empty());
  EXPECT_TRUE(other.torn);

  const fs::path file = dir.path() / "conv~journal";
  std::string raw = fileText(file);
  // The first frame written again in the second's place: it does not open there.
  const std::string first = raw.substr(0, static_cast<std::size_t>(ends[0]));
  // "frame 0" and "frame 1" have the same length, so the third frame keeps its old offset. It is
  // intact, yet not returned, because reading stops at the first frame that does not open.
  putFile(file, first + first + raw.substr(static_cast<std::size_t>(ends[1])));
  LogRead moved = runUntilDone(db->readLog("conv/journal", "g1"));
  EXPECT_EQ(texts(moved), (std::vector<std::string>{"frame 0"}));
  EXPECT_TRUE(moved.torn);
  EXPECT_EQ(moved.validBytes, ends[0]);

  // A torn tail: the frames before it stay, and the next append replaces it.
  putFile(file, raw.substr(0, static_cast<std::size_t>(ends[2] - 5)));
  LogRead torn = runUntilDone(db->readLog("conv/journal", "g1"));
  EXPECT_EQ(texts(torn), (std::vector<std::string>{"frame 0", "frame 1"}));
  EXPECT_TRUE(torn.torn);
  // validBytes equals ends[1] here, so the append overwrites the torn remains. Frame number 2 is
  // used again, since the torn frame never counted.
  runUntilDone(db->appendLog("conv/journal", torn.validBytes, "g1", 2, bytes("again")));
  EXPECT_EQ(texts(runUntilDone(db->readLog("conv/journal", "g1"))),
            (std::vector<std::string>{"frame 0", "frame 1", "again"}));

  // A whole log written at once; its first frame read alone, short or longer than one read.
  runUntilDone(db->writeLog("conv/base", "", {bytes("a"), bytes("b")}));
  EXPECT_EQ(texts(runUntilDone(db->readLog("conv/base", ""))), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(texts(runUntilDone(db->readLog("conv/base", "", 0, 1))), (std::vector<std::string>{"a"}));
  const std::string large(1536 * 1024, 'x');
  runUntilDone(db->writeLog("conv/base", "", {bytes(large), bytes("b")}));
  const LogRead head = runUntilDone(db->readLog("conv/base", "", 0, 1));
  ASSERT_EQ(head.frames.size(), 1u);
  EXPECT_EQ(head.frames[0].size(), large.size());
  // Stopping at the requested count is not damage: the unread second frame must not mark the log
  // as torn.
  EXPECT_FALSE(head.torn);
  runUntilDone(db->remove("conv/base"));
  EXPECT_FALSE(runUntilDone(db->readLog("conv/base", "")).exists);
}

TEST_F(LocalDbTest, StoredConversationsWipeAndErase) {
  auto db = open();
  for (const char* name : {"conv/1", "conv/22", "conv/x", "meta"}) runUntilDone(db->writeJson(name, json::array{}));
  putFile(dir.path() / "_key", "reserved");
  auto ids = runUntilDone(db->storedConversations());
  // The listing order is not part of what is checked, so the ids are sorted first. "conv/x" has no
  // numeric id and "meta" is no conversation, so neither shows up.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 22}));

  runUntilDone(db->wipe());
  EXPECT_TRUE(runUntilDone(db->storedConversations()).empty());
  EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{{"_key", "reserved"}}));
  EXPECT_EQ(db->usage().total(), 0);
  // The key stays: the emptied store takes new records at once.
  runUntilDone(db->writeJson("conv/3", json::array{}));
  EXPECT_EQ(runUntilDone(db->readJson("conv/3")).value, json::value(json::array{}));

  db.reset();
  // Works on the directory alone, with no key and no open store, and spares "_key" as wipe() does.
  runUntilDone(LocalDb::eraseUnopened(dir.path()));
  EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{{"_key", "reserved"}}));
}

// A wipe or an erase that leaves data on disk says so, after deleting everything it could.
TEST_F(LocalDbTest, AWipeThatLeavesDataFailsLoudly) {
  struct Case {
    const char* name;
    std::set<std::string> failRemoving;
    bool failListing;
    std::set<std::string> left;  // files still there besides "_key"
  };
  const Case cases[] = {
      {"unlink refused", {"conv/2"}, false, {"conv~2"}},
      {"folder not listed", {}, true, {"conv~1", "conv~2", "meta"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder;
    auto faulty = std::make_unique<testing::FaultyBlobStore>(openBlobStore(folder.path()));
    // Kept so that failures can be switched on after db has taken ownership; the store must open
    // and fill normally first.
    testing::FaultyBlobStore& store = *faulty;
    auto db = runUntilDone(LocalDb::openOn(std::move(faulty), prefs, keyring, true, clock));
    for (const char* name : {"conv/1", "conv/2", "meta"}) runUntilDone(db->writeJson(name, json::array{}));
    putFile(folder.path() / "_key", "reserved");
    store.failRemoving = c.failRemoving;
    store.failListing = c.failListing;

    EXPECT_ANY_THROW(runUntilDone(db->wipe()));
    EXPECT_ANY_THROW(runUntilDone(LocalDb::debugEraseStore(store)));
    std::set<std::string> left;
    for (const auto& [file, text] : snapshot(folder.path())) {
      if (file != "_key") left.insert(file);
    }
    // One refused deletion does not stop the others: conv/1 and meta still go. When the listing
    // fails, no names are known and all three files stay.
    EXPECT_EQ(left, c.left);
  }
  // The same through a folder that cannot be listed, without a store opened on it.
  putFile(dir.path() / "talvo_local", "not a folder");
  // A plain file stands where the folder should be, so the erase returns false. A path that does
  // not exist has nothing to erase and counts as success.
  EXPECT_FALSE(runUntilDone(LocalDb::eraseUnopened(dir.path() / "talvo_local")));
  EXPECT_TRUE(runUntilDone(LocalDb::eraseUnopened(dir.path() / "fresh")));
}

TEST_F(LocalDbTest, WipeWaitsForWritesUnderWay) {
  auto db = open();
  // 4 MiB is far above the inline limit, so sealing is still going on at a worker when the wipe
  // begins.
  auto write = db->_writeSealed("conv/9", Bytes(4 << 20, 1));
  write.start();
  runUntilDone(db->wipe());
  // The write must have ended before the check, or a file landing late would go unnoticed.
  zunt::testing::runLoopUntil([&] { return write.done(); });
  EXPECT_FALSE(fs::exists(dir.path() / "conv~9"));
}

TEST_F(LocalDbTest, LoadingTheIndexesDropsWhatNoIndexCovers) {
  auto db = open();
  runUntilDone(db->writeImage("a1", Bytes(100, 1)));
  runUntilDone(db->writeImage("a2", Bytes(100, 2)));
  runUntilDone(db->writeJson("meta", json::object{}));
  // "a2" went to the index, "a1" only to disk, as if the process ended before the index save.
  runUntilDone(db->writeJson("imgindex", json::object{{"a2", json::array{100, 5}}, {"bad", json::array{1}}}));
  putFile(dir.path() / "med~zz~0", "orphan part");
  putFile(dir.path() / "med~zz", "not a part");
  putFile(dir.path() / "meta.4.tmp", "torn");
  putFile(dir.path() / "_key", "reserved");
  const auto metaSize = static_cast<std::int64_t>(fs::file_size(dir.path() / "meta"));

  // A second store on the same directory leaves what may be the first one's work in progress.
  auto second = open();
  EXPECT_TRUE(fs::exists(dir.path() / "img~a1"));
  second.reset();
  // Both stores must be gone, so that the next open is alone on the directory and may clean it.
  db.reset();

  auto reopened = open();
  EXPECT_TRUE(reopened->isCached("a2"));
  // A malformed entry is skipped without spoiling the valid ones beside it.
  EXPECT_FALSE(reopened->isCached("bad"));
  EXPECT_EQ(reopened->storedBytes("meta"), metaSize);
  EXPECT_EQ(reopened->storedBytes("_key"), 0);
  std::vector<std::string> files;
  for (const auto& [name, content] : snapshot(dir.path())) files.push_back(name);
  // snapshot() returns a sorted map, so the order is fixed. The uncovered image, both "med" files
  // and the temporary file are gone; "_key" stays though it is not counted.
  EXPECT_EQ(files, (std::vector<std::string>{"_key", "imgindex", "img~a2", "meta"}));
}

}  // namespace
}  // namespace zunt::storage
