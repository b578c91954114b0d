#include "storage/blob_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <system_error>

#include "storage/test_support.h"
#include "tests/support/loop.h"

namespace zunt::storage {
namespace {

namespace fs = std::filesystem;
using testing::fileText;
using testing::putFile;
using zunt::testing::runUntilDone;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::vector<std::string> sortedKeys(BlobStore& store) {
  auto names = runUntilDone(store.keys());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileBlobStore, KeepsEachBlobInAFileNamedAfterIt) {
  testing::TempDir dir;
  auto store = openBlobStore(dir.path() / "talvo_local");
  const fs::path folder = dir.path() / "talvo_local";

  runUntilDone(store->write("conv/12", bytesOf("twelve")));
  runUntilDone(store->write("med/a7/0", bytesOf("part")));
  EXPECT_EQ(fileText(folder / "conv~12"), "twelve");
  EXPECT_EQ(fileText(folder / "med~a7~0"), "part");
  EXPECT_EQ(runUntilDone(store->read("conv/12")), bytesOf("twelve"));
  EXPECT_EQ(runUntilDone(store->length("med/a7/0")), 4);
  EXPECT_EQ(runUntilDone(store->lengths({"med/a7/0", "conv/9", "conv/12"})), (std::vector<std::int64_t>{4, 0, 6}));

  // Leftover temporary files and sub-folders are not blobs.
  putFile(folder / "conv~12.3.tmp", "half");
  fs::create_directory(folder / "sub");
  EXPECT_EQ(sortedKeys(*store), (std::vector<std::string>{"conv/12", "med/a7/0"}));

  runUntilDone(store->write("conv/12", bytesOf("new")));
  EXPECT_EQ(runUntilDone(store->read("conv/12")), bytesOf("new"));
}

TEST(FileBlobStore, MissingBlobsAreNoFailureButFailedReadsAre) {
  testing::TempDir dir;
  auto store = openBlobStore(dir.path());
  EXPECT_EQ(runUntilDone(store->read("meta")), std::nullopt);
  EXPECT_EQ(runUntilDone(store->length("meta")), 0);
  runUntilDone(store->remove("meta"));

  // Something is there but reading it fails (EISDIR): not an absent blob.
  fs::create_directory(dir.path() / "conv~1");
  try {
    runUntilDone(store->read("conv/1"));
    ADD_FAILURE() << "a failed read passed for a missing blob";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::is_a_directory);
  }
}

TEST(FileBlobStore, RefusesNamesWithoutAFileOfTheirOwn) {
  testing::TempDir dir;
  FileBlobStore store(dir.path());
  for (const char* name : {"", "a~b", "conv/1.tmp"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(store.pathOf(name), std::invalid_argument);
    EXPECT_THROW(runUntilDone(store.write(name, bytesOf("x"))), std::invalid_argument);
  }
}

TEST(FileBlobStore, AFailedWriteLeavesThePreviousContent) {
  testing::TempDir dir;
  auto store = openBlobStore(dir.path());
  runUntilDone(store->write("meta", bytesOf("previous")));

  // A file-size limit makes the disk "full" for this process; the signal it raises is ignored
  // so that write() reports EFBIG instead.
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  EXPECT_THROW(runUntilDone(store->write("meta", Bytes(100000, 7))), std::system_error);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(runUntilDone(store->read("meta")), bytesOf("previous"));
  EXPECT_EQ(testing::snapshot(dir.path()).size(), 1u) << "no temporary file is left behind";
}

TEST(FileBlobStore, ClearAndLeftovers) {
  testing::TempDir dir;
  auto store = openBlobStore(dir.path());
  runUntilDone(store->write("meta", bytesOf("m")));
  putFile(dir.path() / "meta.0.tmp", "torn");
  putFile(dir.path() / "conv~3.17.tmp", "torn");

  runUntilDone(store->removeLeftovers());
  EXPECT_EQ(testing::snapshot(dir.path()), (std::map<std::string, std::string>{{"meta", "m"}}));

  fs::create_directories(dir.path() / "sub" / "deeper");
  putFile(dir.path() / "x.1.tmp", "t");
  runUntilDone(store->clear());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(FileBlobStore, OnlyAMissingFileCountsAsDeleted) {
  testing::TempDir dir;
  auto store = openBlobStore(dir.path());
  runUntilDone(store->remove("never/written"));
  // Something the file system refuses to unlink (a folder under a blob's name).
  fs::create_directories(dir.path() / "conv~4");
  EXPECT_THROW(runUntilDone(store->remove("conv/4")), std::system_error);
  EXPECT_TRUE(fs::is_directory(dir.path() / "conv~4"));
}

TEST(FileBlobStore, AFolderThatCannotBeOpenedIsNoEmptyStore) {
  testing::TempDir dir;
  const fs::path notAFolder = dir.path() / "talvo_local";
  putFile(notAFolder, "a file where the folder should be");
  FileBlobStore store(notAFolder);
  EXPECT_THROW(runUntilDone(store.keys()), std::system_error);
  EXPECT_THROW(runUntilDone(store.clear()), std::system_error);
  EXPECT_THROW(runUntilDone(store.removeLeftovers()), std::system_error);
  FileBlobStore gone(dir.path() / "missing");
  EXPECT_THROW(runUntilDone(gone.keys()), std::system_error);
}

}  // namespace
}  // namespace zunt::storage
