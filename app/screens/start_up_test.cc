// The desktop service's start language.
#include "screens/start_up.h"

#include <gtest/gtest.h>

#include "platform/memory_preferences.h"
#include "tests/support/loop.h"

namespace zunt::screens {
namespace {

TEST(StartLanguage, StoredChoiceElseTheSystemsElseEnglish) {
  platform::MemoryPreferences prefs;
  // Nothing is stored yet, so the system's list decides, and the region is dropped from "de-CH".
  EXPECT_EQ(startLanguage(prefs, {"de-CH", "en-US"}), "de");
  EXPECT_EQ(startLanguage(prefs, {"es"}), "en");
  EXPECT_EQ(startLanguage(prefs, {"iw"}), "en") << "he after replacement, not one of the four";
  EXPECT_EQ(startLanguage(prefs, {}), "en");
  // The write is a task: the loop runs until it is done, so that the next read sees it.
  testing::runUntilDone(prefs.set("locale", std::string("pt")));
  // The stored value still shuts out the system's "de-CH".
  EXPECT_EQ(startLanguage(prefs, {"de-CH"}), "en") << "a stored language outside the four";
  testing::runUntilDone(prefs.set("locale", std::string("it")));
  EXPECT_EQ(startLanguage(prefs, {"de-CH"}), "it");
}

}  // namespace
}  // namespace zunt::screens
