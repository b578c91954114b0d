// A writer process killed for real (SIGKILL) between its flushed temporary file and the rename.
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/json.hpp>
#include <sstream>

#include "platform/memory_preferences.h"
#include "crypto/base64.h"
#include "crypto/primitives.h"
#include "plugins/secure_storage/secure_store.h"
#include "storage/local_db.h"
#include "storage/test_support.h"
#include "tests/support/loop.h"
#include "tests/support/process.h"

namespace zunt::storage {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using zunt::testing::runUntilDone;

// The writer runs in another process on the same directory and key: it saves "old", then stops
// inside its own rename() while saving "new". This process kills it there and opens the store
// afresh.
TEST(LocalStoreCrash, AWriterKilledBeforeTheRenameLeavesThePreviousRecord) {
  testing::TempDir dir;
  const std::string key = crypto::base64Encode(crypto::randomBytes(32));
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore keyring;
  // Both processes open the store with create = false and hold separate in-memory keyrings, so the
  // key must be in each one beforehand.
  runUntilDone(keyring.write("local_db_key", key));

  zunt::testing::ChildProcess writer({ZUNT_STORAGE_HELPER, "crash-write", dir.path().string(), key});
  const auto line = writer.readLine(20000);
  ASSERT_TRUE(line && line->starts_with("renaming ")) << writer.stderrText();
  // "renaming " is 9 characters long, which leaves "PID PATH" to split at the white space.
  std::istringstream words(line->substr(9));
  int pid = 0;
  std::string temp;
  words >> pid >> temp;
  // The new record is whole and flushed, only not renamed yet.
  ASSERT_TRUE(fs::exists(temp));
  // The JSON is 11 bytes, so 12 + 11 + 16 = 39.
  EXPECT_EQ(fs::file_size(temp), 12 + std::string(R"({"v":"new"})").size() + 16);

  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // Death by SIGKILL (9) reads as 137; a writer that returned from crashWrite by itself would give
  // 2 or 3.
  EXPECT_EQ(writer.waitExit(5000), 128 + SIGKILL);

  auto db = runUntilDone(LocalDb::open(prefs, keyring, {.create = false, .directory = dir.path()}));
  ASSERT_TRUE(db);
  EXPECT_EQ(runUntilDone(db->readJson("conv/5")).value, json::value(json::object{{"v", "old"}}));
  EXPECT_FALSE(fs::exists(temp)) << "opening deletes what the killed write left";
  runUntilDone(db->writeJson("conv/5", json::object{{"v", "after"}}));
  EXPECT_EQ(runUntilDone(db->readJson("conv/5")).value, json::value(json::object{{"v", "after"}}));
}

}  // namespace
}  // namespace zunt::storage
