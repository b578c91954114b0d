// "/new-chat" in the root view: pushed over the chat list, which stays under it, sliding in and
// out on the state's clock; the locations it pushes go above it; back empties its search first;
// opened directly it closes to "/".
#include "l10n/tr.h"
#include "screens/new_chat_screen.h"
#include "screens/zunt_app.h"
#include "tests/state/state_fixture.h"
#include "tests/support/gui.h"
#include "toolkit/icon.h"
#include "widgets/brand.h"

namespace zunt::state::testing {
namespace {

class NewChatRouteTest : public StateTest {
 protected:
  void SetUp() override {
    if (!zunt::testing::initGtk()) GTEST_SKIP() << "needs an X display";
    widgets::setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
    signedIn();
    make();
    root = std::make_unique<screens::ZuntApp>(*state, desktop);
    window = std::make_unique<Gtk::Window>();
    zunt::testing::showInWindow(*window, root->widget(), 900, 640);
    runUntilDone(state->init());
    show();
  }
  void TearDown() override {
    root.reset();
    window.reset();
  }
  void show() {
    zunt::testing::drainLoop();
    zunt::testing::settle(*window);
  }
  screens::NewChatPage* page() { return dynamic_cast<screens::NewChatPage*>(root->navigator().top()); }
  // The frame's top edge in the window.
  int frameTop() {
    Gtk::Widget* frame = zunt::testing::findByName(*page(), "new-chat-frame");
    int x = 0, y = 0;
    frame->translate_coordinates(*window, 0, 0, x, y);
    return y;
  }

  platform::DesktopService desktop;
  std::unique_ptr<screens::ZuntApp> root;
  std::unique_ptr<Gtk::Window> window;
};

TEST_F(NewChatRouteTest, SlidesOverTheListAndGivesWayToWhatItPushes) {
  // The chat list's new-chat button.
  auto* compose = dynamic_cast<Gtk::Button*>(zunt::testing::findByName(*window, "new-chat"));
  ASSERT_NE(compose, nullptr);
  compose->clicked();
  show();
  ASSERT_NE(page(), nullptr);
  EXPECT_TRUE(page()->overPage());
  EXPECT_EQ(root->router().location(), "/") << "the chat list stays under it";
  // 320 ms from one full height below; the card's place is 24 px from the top at 640 high.
  EXPECT_GE(frameTop(), 600);
  clock.advance(std::chrono::milliseconds(160));
  show();
  const int halfway = frameTop();
  EXPECT_GT(halfway, 24);
  EXPECT_LT(halfway, 600);
  clock.advance(std::chrono::milliseconds(200));
  show();
  EXPECT_EQ(frameTop(), 24);
  EXPECT_DOUBLE_EQ(page()->progress(), 1.0);

  // A click where the card is drawn reaches its row: a new group, pushed above the page.
  Gtk::Widget* action = zunt::testing::findByName(*page(), "action-new_group");
  ASSERT_NE(action, nullptr);
  zunt::testing::clickAt(*action, 100, action->get_allocated_height() / 2);
  show();
  ASSERT_EQ(root->navigator().depth(), 2u);
  EXPECT_EQ(root->navigator().top()->get_name(), "pushed-location");
  // Back: that page goes, then the search is emptied, then the page slides out in 240 ms.
  ASSERT_TRUE(root->handleBack());
  show();
  ASSERT_NE(page(), nullptr);
  page()->screen().searchField().set_text("al");
  show();
  ASSERT_TRUE(root->handleBack());
  show();
  EXPECT_EQ(page()->screen().searchField().get_text(), "");
  ASSERT_TRUE(root->handleBack());
  show();
  ASSERT_NE(page(), nullptr) << "still sliding out";
  clock.advance(std::chrono::milliseconds(120));
  show();
  EXPECT_GT(frameTop(), 24);
  clock.advance(std::chrono::milliseconds(200));
  show();
  EXPECT_EQ(root->navigator().depth(), 0u);
  EXPECT_EQ(root->router().location(), "/");
}

TEST_F(NewChatRouteTest, OpenedDirectlyClosesToTheStart) {
  root->router().go("/new-chat");
  show();
  auto* routed = dynamic_cast<screens::NewChatPage*>(root->router().widget().get_visible_child());
  ASSERT_NE(routed, nullptr);
  EXPECT_FALSE(routed->overPage());
  ASSERT_TRUE(root->handleBack());
  show();
  EXPECT_EQ(root->router().location(), "/");
}

}  // namespace
}  // namespace zunt::state::testing
