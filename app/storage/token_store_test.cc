/*
 * Runs the token operations against in-memory preferences and three kinds of keyring: one that
 * keeps its entries, one that fails, and one that accepts writes and forgets them. runUntilDone
 * drives each coroutine to its end, so the checks that follow see settled state. Preferences and
 * keyring are inspected separately, because a right return value alone would not show where the
 * token now lies.
 */
#include "storage/token_store.h"

#include <gtest/gtest.h>

#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "tests/support/loop.h"

namespace zunt::storage {
namespace {

using secure_storage::FailingSecureStore;
using secure_storage::MemorySecureStore;
using secure_storage::SecureStore;
using zunt::testing::runUntilDone;

// A keyring that says yes to every write and keeps nothing.
class ForgetfulSecureStore final : public SecureStore {
 public:
  // Finds nothing even straight after a write that reported success, which only reading the entry
  // back can reveal.
  engine::Task<std::optional<std::string>> read(std::string) override { co_return std::nullopt; }
  engine::Task<void> write(std::string, std::string) override { co_return; }
  engine::Task<void> remove(std::string) override { co_return; }
};

TEST(TokenStore, ReadsTheKeyringThenThePlainCopy) {
  struct Case {
    const char* name;
    std::optional<std::string> inKeyring;  // nothing with `failing`: no entry
    bool failing;
    std::optional<std::string> inPreferences;
    std::optional<std::string> read;
    // The two "after" fields hold what is left in each store once read has returned, since a read
    // may move or drop a copy.
    std::optional<std::string> preferenceAfter;
    std::optional<std::string> keyringAfter;
  };
  const Case cases[] = {
      {"the keyring wins; the stale plain copy goes", "k", false, "p", "k", std::nullopt, "k"},
      {"a plain copy moves into the keyring", std::nullopt, false, "p", "p", std::nullopt, "p"},
      {"a failing keyring: the plain copy is used and kept", std::nullopt, true, "p", "p", "p", std::nullopt},
      {"a failing keyring and no plain copy", std::nullopt, true, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"nothing anywhere", std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::MemoryPreferences prefs;
    if (c.inPreferences) runUntilDone(prefs.setString("token", *c.inPreferences));
    MemorySecureStore memory;
    FailingSecureStore failing;
    // The cast gives both branches the common base type; the two store classes are otherwise
    // unrelated operands.
    SecureStore& secure = c.failing ? static_cast<SecureStore&>(failing) : memory;
    if (c.inKeyring) runUntilDone(memory.write("token", *c.inKeyring));

    EXPECT_EQ(runUntilDone(TokenStore::read(prefs, secure)), c.read);
    EXPECT_EQ(prefs.getString("token"), c.preferenceAfter);
    // With a failing keyring the memory store took no part, so there is nothing to compare.
    if (!c.failing) EXPECT_EQ(runUntilDone(memory.read("token")), c.keyringAfter);
  }
}

TEST(TokenStore, KeepsThePlainCopyUntilTheKeyringShowsItHoldsIt) {
  platform::MemoryPreferences prefs;
  runUntilDone(prefs.setString("token", "p"));
  ForgetfulSecureStore forgetful;
  // The write raises no error here, yet the plain copy must stay, as it is the only one left.
  EXPECT_EQ(runUntilDone(TokenStore::read(prefs, forgetful)), "p");
  EXPECT_EQ(prefs.getString("token"), "p");
}

TEST(TokenStore, WriteAndClearNeverFailAndNeverWriteTheClearText) {
  platform::MemoryPreferences prefs;
  MemorySecureStore keyring;
  runUntilDone(TokenStore::write(prefs, keyring, "t1"));
  EXPECT_EQ(runUntilDone(TokenStore::read(prefs, keyring)), "t1");
  // Still zero although write ended in dropPlainCopy: with no plain copy present, nothing is
  // counted.
  EXPECT_EQ(prefs.writes(), 0);

  FailingSecureStore failing;
  runUntilDone(TokenStore::write(prefs, failing, "t2"));
  EXPECT_EQ(prefs.writes(), 0) << "a failing keyring leaves the preferences alone";
  // "t2" was stored nowhere, neither in the keyring nor as a plain fallback.
  EXPECT_EQ(runUntilDone(TokenStore::read(prefs, failing)), std::nullopt);

  runUntilDone(prefs.setString("token", "old"));
  runUntilDone(TokenStore::clear(prefs, keyring));
  // The keyring held "t1" and the preferences "old", so an empty result means both were removed.
  EXPECT_EQ(runUntilDone(TokenStore::read(prefs, keyring)), std::nullopt);
  EXPECT_FALSE(prefs.contains("token"));

  runUntilDone(prefs.setString("token", "old"));
  runUntilDone(TokenStore::clear(prefs, failing));
  EXPECT_FALSE(prefs.contains("token")) << "the plain copy goes even without a keyring";
}

}  // namespace
}  // namespace zunt::storage
