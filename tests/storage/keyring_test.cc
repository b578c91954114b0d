// The secure-storage plug-in against a real Secret Service: gnome-keyring on a private bus, unlocked
// from standard input in a temporary home, with no display anywhere so that it can never prompt.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/process.h"

namespace zunt::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets its own home directory and its own bus. The bus is created with the fixture,
// before SetUp makes the home, and environment() needs both.
class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GLib allocates the returned name, so it is copied into home_ before being freed.
    gchar* dir = g_dir_make_tmp("zunt-keyring-XXXXXX", nullptr);
    home_ = dir;
    g_free(dir);
    fs::create_directory(home_ / "run");
    ::chmod((home_ / "run").c_str(), 0700);
  }
  void TearDown() override {
    bus_.reset();  // gnome-keyring-daemon leaves with its bus
    // With an error code, remove_all reports a failed cleanup here instead of throwing out of
    // TearDown.
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // XDG_DATA_HOME has no value so that the keyring files fall back to a place under the temporary
  // HOME.
  std::map<std::string, std::optional<std::string>> environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
            {"HOME", home_.string()},
            {"XDG_RUNTIME_DIR", (home_ / "run").string()},
            {"XDG_DATA_HOME", std::nullopt},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt}};
  }

  void startKeyring() {
    ChildProcess daemon(
        {"sh", "-c", "printf test-password | exec gnome-keyring-daemon --unlock --components=secrets --daemonize"},
        environment());
    // --daemonize makes the started process exit once the daemon is in the background, so exit
    // code 0 is the sign to go on.
    ASSERT_EQ(daemon.waitExit(10000), 0) << daemon.stderrText();
  }

  // The first line the helper prints for `args`.
  std::string helper(std::vector<std::string> args) {
    args.insert(args.begin(), ZUNT_STORAGE_HELPER);
    ChildProcess process(args, environment());
    std::string line = process.readLine(20000).value_or("<no output>");
    // This has to be EXPECT: a fatal ASSERT does not compile in a function that returns a value.
    EXPECT_EQ(process.waitExit(20000), 0) << process.stderrText();
    return line;
  }

  fs::path home_;
  std::unique_ptr<PrivateBus> bus_ = std::make_unique<PrivateBus>();
};

TEST_F(KeyringTest, ATokenWrittenByOneProcessIsReadByAnother) {
  startKeyring();
  EXPECT_EQ(helper({"token-read"}), "<none>");
  helper({"token-write", "tok-123"});
  EXPECT_EQ(helper({"token-read"}), "tok-123");
  // Reading the raw entry shows that the token is stored under the key "token".
  EXPECT_EQ(helper({"secret-read", "token"}), "value:tok-123");
  EXPECT_EQ(helper({"secret-read", "local_db_key"}), "none");

  helper({"token-clear"});
  EXPECT_EQ(helper({"token-read"}), "<none>");
}

TEST_F(KeyringTest, ALockedKeyringIsNotAMissingEntry) {
  startKeyring();
  helper({"token-write", "tok-123"});
  ChildProcess lock({ZUNT_STORAGE_HELPER, "lock"}, environment());
  ASSERT_EQ(lock.waitExit(20000), 0) << lock.stderrText();
  // secretRead turns the store's error into a word and still exits with 0, so helper() accepts the
  // run.
  EXPECT_EQ(helper({"secret-read", "token"}), "locked");
}

TEST_F(KeyringTest, NoSecretServiceIsAnUnavailableKeyring) {
  // startKeyring() is left out on purpose: the private bus runs, but no keyring has been started
  // on it.
  EXPECT_EQ(helper({"secret-read", "token"}), "unavailable");
}

}  // namespace
}  // namespace zunt::testing
