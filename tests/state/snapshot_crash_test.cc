// The snapshot's files after a real crash: a process saving them is killed (SIGKILL) in the middle
// of a journal append, of a compaction before and after its rename, and of a wipe; the store then
// opens, its cursor never points past a message it lacks, and nothing confirmed written is lost.
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/json.hpp>

#include "crypto/base64.h"
#include "crypto/primitives.h"
#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "state/app_state.h"
#include "storage/local_db.h"
#include "storage/test_support.h"
#include "tests/support/loop.h"
#include "tests/support/process.h"

namespace zunt::state {
namespace {

namespace json = boost::json;
using zunt::testing::runUntilDone;

// A helper process is run up to a chosen disk call and killed there, and a new AppState then opens
// the directory it left. That directory and the base64 key are all the two processes share, as a
// Reopened has its own in-memory preferences and secure store. The helper's printed lines give the
// last confirmed cursor, and confirmedAt turns a cursor into the message ids that must have
// survived. A Reopened opens the store when built; load() then fills the state and heldIds() reads
// it.
struct Reopened {
  Reopened(const std::filesystem::path& dir, const std::string& key) : api("http://127.0.0.1:9") {
    // Written before the store is opened and under the name the helper uses, so that both
    // processes work with the same key.
    runUntilDone(secure.write("local_db_key", key));
    AppStateServices services{secure};
    services.platform = &platform;
    services.localStoreDirectory = dir;
    services.systemLocales = [] { return std::vector<std::string>{"fr_FR.UTF-8"}; };
    app = std::make_unique<AppState>(api, prefs, services);
    runUntilDone(app->_ensureLocalStore());
  }
  ~Reopened() {
    app->dispose();
    zunt::testing::drainLoop();
  }
  bool load() {
    const bool loaded = runUntilDone(app->_loadLocal());
    // _loadLocal can return while later messages are still to be applied; without this wait
    // heldIds() could miss them.
    if (app->_snapshotRest) runUntilDone(app->_snapshotRest->wait());
    return loaded;
  }
  std::set<std::int64_t> heldIds() const {
    std::set<std::int64_t> ids;
    for (const auto& [c, list] : app->_messages)
      for (const api::Message& m : list) ids.insert(m.id);
    return ids;
  }

  api::ApiClient api;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  PlatformServices platform;
  // Declared last, so it is destroyed before the members it was built over.
  std::unique_ptr<AppState> app;
};

// Every message of the base (20 conversations of 20) and, from cursor 101, message 1021.
std::set<std::int64_t> confirmedAt(std::int64_t cursor) {
  std::set<std::int64_t> ids;
  for (std::int64_t c = 1; c <= 20; ++c)
    for (std::int64_t i = 1; i <= 20; ++i) ids.insert(c * 1000 + i);
  // Ids are conversation * 1000 + index, so the base holds 1001 to 1020 for conversation 1, and
  // 1021 is the first id past them.
  if (cursor >= 101) ids.insert(1021);
  return ids;
}

struct CrashPoint {
  const char* point;
  // True for a stop inside a wipe, after which the load may return false.
  bool wipe;
};

class SnapshotCrash : public ::testing::TestWithParam<CrashPoint> {};

TEST_P(SnapshotCrash, TheStoreOpensWithEverythingItConfirmed) {
  storage::testing::TempDir dir;
  const std::string key = crypto::base64Encode(crypto::randomBytes(32));
  std::int64_t lastConfirmed = 0;
  {
    zunt::testing::ChildProcess writer({ZUNT_SNAPSHOT_CRASH_HELPER, dir.path().string(), key, GetParam().point});
    int pid = 0;
    for (;;) {
      const auto line = writer.readLine(30000);
      ASSERT_TRUE(line) << writer.stderrText();
      if (line->starts_with("confirmed ")) lastConfirmed = std::stoll(line->substr(10));
      if (line->starts_with("stopping ")) {
        // The helper prints this once it is held at its point, so the kill cannot come too early.
        pid = std::stoi(line->substr(9));
        break;
      }
    }
    ASSERT_EQ(lastConfirmed, 101);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_EQ(writer.waitExit(5000), 128 + SIGKILL);
  }

  Reopened after(dir.path(), key);
  ASSERT_TRUE(after.app->localDb()) << "the store opens";
  const bool loaded = after.load();
  if (GetParam().wipe) {
    // Partly erased: whatever is left is consistent, and erasing again finishes the work.
    if (loaded) {
      EXPECT_GE(after.app->_cursor, 100);
      const std::set<std::int64_t> held = after.heldIds();
      // A subset check, unlike the exact one below: at cursor 100 the 400 base messages must be
      // there, at 101 message 1021 too.
      for (const std::int64_t id : confirmedAt(after.app->_cursor)) EXPECT_TRUE(held.contains(id)) << id;
    }
    runUntilDone(after.app->localDb()->wipe());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()) ||
                (std::distance(std::filesystem::directory_iterator(dir.path()), {}) == 1 &&
                 std::filesystem::exists(dir.path() / "_key")));
    return;
  }
  ASSERT_TRUE(loaded);
  EXPECT_EQ(after.app->_cursor, 101) << "a frame cut short is dropped with its cursor";
  EXPECT_EQ(after.heldIds(), confirmedAt(101));
  EXPECT_EQ(after.app->conversations.size(), 20u);

  // Saving goes on where the readable part ends, and a restart shows it.
  api::Message next = after.app->messages(1).back();
  // In the append case 1022 is also the id in the frame that was cut short, so its place is
  // written again here.
  next.id = 1022;
  after.app->_upsertMessage(next);
  after.app->_cursor = 102;
  after.app->_metaDirty = true;
  runUntilDone(after.app->_flushLocal());
  Reopened again(dir.path(), key);
  ASSERT_TRUE(again.load());
  EXPECT_EQ(again.app->_cursor, 102);
  EXPECT_TRUE(again.heldIds().contains(1022));
  EXPECT_EQ(again.heldIds().size(), confirmedAt(101).size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Points, SnapshotCrash,
                         ::testing::Values(CrashPoint{"append", false}, CrashPoint{"compact-before-rename", false},
                                           CrashPoint{"compact-after-rename", false}, CrashPoint{"wipe-first", true},
                                           CrashPoint{"wipe-second", true}),
                         [](const auto& info) {
                           std::string name = info.param.point;
                           // GoogleTest takes letters, digits and underscores in a parameter name,
                           // so "wipe-first" becomes "wipe_first".
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace zunt::state
