/*
 * Checks the rounding of wait texts and the locked-area test against tables of inputs, the latter
 * with a real AppState over in-memory stores.
 */
#include "widgets/chat_lock.h"

#include <gtest/gtest.h>

#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "state/app_state.h"

namespace zunt::widgets {
namespace {

using std::chrono::milliseconds;

TEST(WaitText, RoundsUpToTheUnitShown) {
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  // 59,200 ms shows a minute, not 60 s, because seconds are rounded up before the unit is chosen.
  const Case cases[] = {
      {58'500, "59 s"}, {59'200, "1 min"}, {61'000, "2 min"}, {90'000, "2 min"},
      {3'600'000, "1 h"}, {3'601'000, "2 h"}, {30'000, "30 s"}, {1, "1 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(waitText(milliseconds(c.ms)), c.text);
  }
}

TEST(InLockedArea, TheLockedListAndLockedChatsWithWhatLiesUnderThem) {
  api::ApiClient api{"http://127.0.0.1:9"};
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  state::AppState s(api, prefs, state::AppStateServices{.secure = secure});
  s.lockedIds = {12};
  struct Case {
    const char* location;
    bool inside;
  };
  // Chat 13 is a well-formed route outside lockedIds, /locked/x shows that only the exact path
  // counts as the list, and the 20-digit id overflows 64 bits.
  const Case cases[] = {
      {"/locked", true},     {"/c/12", true},   {"/c/12/info", true}, {"/c/13", false},
      {"/c/", false},        {"/", false},      {"/locked/x", false}, {"/c/99999999999999999999", false},
      {"/archived", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(inLockedArea(s, c.location), c.inside);
  }
  s.dispose();
}

}  // namespace
}  // namespace zunt::widgets
