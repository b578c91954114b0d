// The root view and the platform services around it: the desktop's current location and refresh,
// openings and shared content left by the push and share entry points, the callbacks left
// behind when the view goes, and the offline page's picture.
#include "screens/zunt_app.h"
#include "tests/state/state_fixture.h"
#include "tests/support/gui.h"
#include "toolkit/button.h"
#include "widgets/brand.h"

namespace zunt::state::testing {
namespace {

// Runs the root view against the services it plugs its callbacks into. A test first arranges the
// account and the server's replies, then calls start(), which builds the view in a window and runs
// the state's init to its end, so the checks see a settled view. The push and share services are
// reached through shared(), so what is left in them outlasts a single view.
class RootServicesTest : public StateTest {
 protected:
  void SetUp() override {
    if (!zunt::testing::initGtk()) GTEST_SKIP() << "needs an X display";
    widgets::setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
  }
  // Resetting an empty pointer does nothing, so a test may call this halfway and the fixture may
  // still run it at the end.
  void TearDown() override {
    root.reset();
    window.reset();
  }
  screens::ZuntApp& start() {
    make();
    root = std::make_unique<screens::ZuntApp>(*state, desktop);
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(800, 600);
    window->add(root->widget());
    window->show_all();
    runUntilDone(state->init());
    settle();
    zunt::testing::drainLoop();
    return *root;
  }

  platform::DesktopService desktop;
  std::unique_ptr<screens::ZuntApp> root;
  std::unique_ptr<Gtk::Window> window;
};

TEST_F(RootServicesTest, TheDesktopAsksWhereTheUserIsAndRefreshesTheViews) {
  signedIn();
  auto& app = start();
  app.router().go("/calls");
  ASSERT_TRUE(desktop.currentLocation);
  EXPECT_EQ(desktop.currentLocation(), "/calls");
  int notified = 0;
  // Added after start(), so notifications from start-up are not counted and one refresh must give
  // exactly one.
  state->addObserver([&] { ++notified; });
  desktop.onRefresh();
  EXPECT_EQ(notified, 1);
}

TEST_F(RootServicesTest, AnOpeningLeftByANotificationAndSharedContentAreTakenOnceSignedIn) {
  auto& push = platform::PushService::shared();
  auto& share = state::ShareIntentService::shared();
  push.pendingOpen = "/contacts";
  // Signed out, nothing is taken.
  auto& signedOut = start();
  EXPECT_TRUE(push.pendingOpen.has_value());
  EXPECT_EQ(signedOut.router().location(), "/login");
  // The view was built on *state, so it goes before the state is disposed of. The opening stays in
  // the push service for the second start.
  TearDown();
  disposeState();

  signedIn();
  auto& app = start();
  zunt::testing::drainLoop();
  EXPECT_FALSE(push.pendingOpen.has_value()) << "taken";
  EXPECT_EQ(app.router().location(), "/contacts");
  share.receive("a shared text");
  zunt::testing::drainLoop();
  EXPECT_EQ(app.router().location(), "/share");
  share.drop();
}

TEST_F(RootServicesTest, NoCallbackPointsIntoARootViewThatWent) {
  signedIn();
  start();
  auto& push = platform::PushService::shared();
  // Checked while the view lives, so that the empty callbacks below mean they were cleared and not
  // that they were never set.
  EXPECT_TRUE(push.onOpenRoute && push.onSyncRequested && push.onAnswer);
  EXPECT_TRUE(state::ShareIntentService::shared().onChanged);
  root.reset();
  EXPECT_FALSE(push.onOpenRoute || push.onSyncRequested || push.onCallPush || push.onAnswer);
  EXPECT_FALSE(platform::ApplePushService::shared().onOpenRoute);
  EXPECT_FALSE(state::ShareIntentService::shared().onChanged);
  EXPECT_FALSE(desktop.currentLocation || desktop.onRefresh || desktop.onOpenRoute || desktop.onAnswer ||
               desktop.onEndCall || desktop.onHangUp);
}

TEST_F(RootServicesTest, TheOfflinePageShowsTheBrandTileAndAFilledRetry) {
  signedIn();
  // Scripted before start(), because init runs inside it and the dropped reply has to be waiting
  // by then.
  server.script({.path = "/api/me", .drop = true});
  auto& app = start();
  ASSERT_EQ(app.layer(), "offline");
  zunt::testing::settle(*window);
  auto* art = dynamic_cast<widgets::ZuntArt*>(zunt::testing::findByName(app.widget(), "offline-art"));
  ASSERT_NE(art, nullptr);
  EXPECT_EQ(art->get_allocated_width(), 88);
  // rfind from position 0 can match only at the very start, so this tests the prefix and leaves
  // the rest of the asset's name open.
  EXPECT_EQ(art->asset().rfind("assets/branding/parlivox-tile", 0), 0u) << art->asset();
  EXPECT_NE(dynamic_cast<toolkit::Button*>(zunt::testing::findByName(app.widget(), "offline-retry")), nullptr);
  zunt::testing::saveScreenshot(*window, "offline-page");
}

}  // namespace
}  // namespace zunt::state::testing
