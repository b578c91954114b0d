// Message actions in a real window on a seeded store: the sheet's rows, the delete dialog's
// buttons by conversation and role, the "save" swipe by number of attachments, the reaction
// picker's form by window width, leaving the forward screen; pictures of the sheet in both themes.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>

#include "api/models/app_language.h"
#include "tests/state/store_fixture.h"
#include "tests/widgets/message_widgets_fixture.h"
#include "tests/support/accessibility.h"
#include "tests/support/gui.h"
#include "toolkit/emoji_picker.h"
#include "toolkit/list_tile.h"
#include "toolkit/message_bar.h"
#include "toolkit/navigator.h"
#include "toolkit/overlay_host.h"
#include "toolkit/screen_theme.h"
#include "widgets/brand.h"
#include "widgets/message_actions.h"
#include "widgets/theme.h"

namespace zunt::widgets {
namespace {

using state::testing::at;
using state::testing::conversation;
using state::testing::memberJson;
using zunt::testing::findByName;
using zunt::testing::runLoopUntil;
namespace json = boost::json;

// Runs message actions against a seeded store and a host that only writes down what it is asked to
// do. The host keeps the ids passed to reply, edit and open, and answers the forward page with a
// value set beforehand. The fixture makes user 1 an admin in group 1 and a plain member in
// conversation 2, which decides the buttons of the delete dialog. Dialogs and sheets open in the
// overlay host, so tests wait for a named widget to appear there, act on it, and then wait for the
// task to end.
struct Host : MessageActionsHost {
  explicit Host(Gtk::Widget& v) : view(v) {}
  Gtk::Widget& actionsView() override { return view; }
  void _startReply(const api::Message& m) override { replies.push_back(m.id); }
  void startEdit(const api::Message& m) override { edits.push_back(m.id); }
  void openConversation(std::int64_t id) override { opened.push_back(id); }
  // Ends at once with the preset answer instead of showing a page. forwardAsked rises when the
  // body runs, so a test can tell one request from none or two.
  engine::Task<std::optional<std::vector<std::int64_t>>> forwardPage(api::Message) override {
    ++forwardAsked;
    co_return forwardAnswer;
  }
  Gtk::Widget& view;
  std::vector<std::int64_t> replies, edits, opened;
  std::optional<std::vector<std::int64_t>> forwardAnswer;
  int forwardAsked = 0;
};

// Builds on the store fixture and adds a themed window. Tests reach an open dialog by widget name
// through modal().
class ActionsTest : public testing::MessageWidgetsTest {
 protected:
  void SetUp() override {
    // Comes first because it prepares the store that the lines below write to.
    MessageWidgetsTest::SetUp();
    applyTheme(screen_, buildTheme(toolkit::Brightness::light, state::AccentColor::blue, true));
    json::object admin = memberJson(1);
    admin["role"] = "admin";
    state->_upsertConversation(conversation(1, {admin, memberJson(2)}, "group"));
    state->_upsertConversation(conversation(2, {memberJson(1), memberJson(2)}));
  }
  // Also runs when an ASSERT has left a test early, so the window does not stay open for the next
  // one.
  void TearDown() override { layers_.close(); }
  // Fields in extra replace the defaults by key: {"conversation_id", 2} moves the message to the
  // second conversation, while id 30 and sender 2 stay as they are.
  api::Message message(json::object extra) {
    json::object m{{"id", 30}, {"conversation_id", 1}, {"sender_id", 2}, {"kind", "text"}, {"text", "Salut"},
                   {"created_at", at(1)}};
    for (auto& [k, v] : extra) m[k] = v;
    return api::Message::fromJson(m);
  }
  // Gives nullptr while the widget is not there, which makes it usable both as a condition to wait
  // for and as a check for absence.
  Gtk::Widget* modal(const char* name) { return findByName(*layers_.host, name); }
  void closeModals() {
    layers_.host->dismissTop();
    runLoopUntil([&] { return !layers_.host->dismissTop(); });
  }

  toolkit::ScreenTheme screen_;
  zunt::testing::RootLayers layers_;
};

// Goes from the delete dialog's buttons to the "save" swipe with two attachments and then with
// one.
TEST_F(ActionsTest, DeleteDialogBySheetAndSwipe) {
  Gtk::Box page;
  layers_.show(page, 480, 720);
  Host host(page);

  // Someone else's message in a group where I am admin: for everyone and for me.
  auto groupDelete = deleteMessageDialog(page, *state, message({}));
  groupDelete.start();
  ASSERT_TRUE(runLoopUntil([&] { return modal("delete-everyone") != nullptr; }));
  // No second wait is needed: both buttons belong to the same dialog, and the other one is already
  // there.
  EXPECT_NE(modal("delete-me"), nullptr);
  dynamic_cast<Gtk::Button*>(modal("delete-cancel"))->clicked();
  ASSERT_TRUE(runLoopUntil([&] { return groupDelete.done(); }));
  EXPECT_FALSE(groupDelete.result());

  // In a one-to-one chat: only for me.
  auto directDelete = deleteMessageDialog(page, *state, message({{"conversation_id", 2}}));
  directDelete.start();
  ASSERT_TRUE(runLoopUntil([&] { return modal("delete-me") != nullptr; }));
  // A missing button means something only after "delete-me" has appeared. Before that, nullptr
  // would also be the answer of a dialog that has not opened yet.
  EXPECT_EQ(modal("delete-everyone"), nullptr);
  dynamic_cast<Gtk::Button*>(modal("delete-cancel"))->clicked();
  ASSERT_TRUE(runLoopUntil([&] { return directDelete.done(); }));

  // A "save" swipe with two attachments opens the sheet with one download row each.
  json::array two{json::object{{"id", 7}, {"name", "a.pdf"}}, json::object{{"id", 8}, {"name", "b.pdf"}}};
  auto swipe = _onSwipe(*state, host, message({{"attachments", two}}), state::SwipeAction::save);
  swipe.start();
  ASSERT_TRUE(runLoopUntil([&] { return modal("message-actions") != nullptr; }));
  // Download rows are named after the attachment's id, so ids 7 and 8 give "action-dl:7" and
  // "action-dl:8".
  EXPECT_NE(modal("action-dl:7"), nullptr);
  EXPECT_NE(modal("action-dl:8"), nullptr);
  EXPECT_NE(modal("msg-star"), nullptr);
  zunt::testing::settle(*layers_.window);
  zunt::testing::saveScreenshot(*layers_.window, "message-actions-light");
  // Compared with an empty list and not just tested for emptiness, so a failure prints the
  // findings themselves.
  EXPECT_EQ(zunt::testing::accessibilityFindings(*layers_.window), std::vector<std::string>{});
  // Reply from the sheet runs after it closed.
  dynamic_cast<toolkit::ListTile*>(modal("action-reply"))->signalActivate().emit();
  ASSERT_TRUE(runLoopUntil([&] { return swipe.done(); }));
  // 30 is the default id from message(), so the reply went to the message that was swiped.
  EXPECT_EQ(host.replies, std::vector<std::int64_t>{30});

  // With one attachment it saves at once: no sheet (here no save dialog exists: the error shows).
  json::array one{json::object{{"id", 7}, {"name", "a.pdf"}}};
  auto save = _onSwipe(*state, host, message({{"attachments", one}}), state::SwipeAction::save);
  save.start();
  ASSERT_TRUE(runLoopUntil([&] { return save.done(); }));
  EXPECT_EQ(modal("message-actions"), nullptr);
  EXPECT_NE(layers_.host->messageBars().current(), nullptr);
}

// The first half tries the widths on either side of the picker's switch; the second half checks
// what follows from the forward page's four answers.
TEST_F(ActionsTest, PickerFormAndWhatTheForwardPageAnswered) {
  for (const int width : {599, 600}) {
    SCOPED_TRACE(width);
    Gtk::Box page;
    // The page itself asks for the width, so 599 and 600 fall on the two sides of the limit that
    // chooses between sheet and dialog.
    page.set_size_request(width, 500);
    layers_.show(page, width, 600);
    auto pick = pickEmoji(page);
    pick.start();
    const char* expected = width >= 600 ? "emoji-picker-dialog" : "emoji-picker-sheet";
    ASSERT_TRUE(runLoopUntil([&] { return modal(expected) != nullptr; }));
    auto* picker = dynamic_cast<toolkit::EmojiPicker*>(modal(expected));
    ASSERT_NE(picker, nullptr);
    // Picks a category that has emoji, so cell 0 exists whatever the picker opened with.
    picker->showCategory(toolkit::EmojiCategory::smileys);
    ASSERT_FALSE(picker->cells().empty());
    // Copied before choose(), as choosing ends the picker and its cells cannot be relied on
    // afterwards.
    const std::string first = picker->cells().front();
    picker->choose(0);
    ASSERT_TRUE(runLoopUntil([&] { return pick.done(); }));
    EXPECT_EQ(pick.result(), std::optional<std::string>(first));
    layers_.close();
  }

  // What the forward page answered: back (none), its preview closed, one chat, two chats.
  struct Case {
    const char* name;
    std::optional<std::vector<std::int64_t>> answer;
    std::vector<std::int64_t> opened;
    bool told;
  };
  const Case cases[] = {
      {"left by back", std::nullopt, {}, false},
      {"preview closed", std::vector<std::int64_t>{}, {}, false},
      {"one chat opens it", std::vector<std::int64_t>{5}, {5}, false},
      {"two chats are counted", std::vector<std::int64_t>{5, 6}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gtk::Box page;
    layers_.show(page, 480, 600);
    Host host(page);
    // Set before the task starts, because the host hands out this value as soon as it is asked.
    host.forwardAnswer = c.answer;
    auto forward = _forward(*state, host, message({}));
    forward.start();
    ASSERT_TRUE(runLoopUntil([&] { return forward.done(); }));
    EXPECT_EQ(host.forwardAsked, 1);
    EXPECT_EQ(host.opened, c.opened);
    // Compares two truth values, so the case fails when a bar is missing and equally when one
    // shows without cause.
    EXPECT_EQ(layers_.host->messageBars().current() != nullptr, c.told);
    // The next case shows its page in new layers, so a bar or a dialog left here cannot be counted
    // there.
    layers_.close();
  }
}

}  // namespace
}  // namespace zunt::widgets
