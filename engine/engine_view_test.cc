// The engine's first frame: the application's first tree drawn at the window's size, whether the
// window is on screen yet or not.
#include "engine/engine_view.h"

#include <gtest/gtest.h>

#include "engine/engine_host.h"
#include "tests/support/loop.h"

namespace zunt::engine {
namespace {

// Each test starts with a 320x240 window that holds an engine view but is not shown. The tests
// play the application's part: they hand over trees through host() and count draws and signals.
class EngineViewTest : public ::testing::Test {
 protected:
  // gtk_init_check reports a missing display instead of ending the process, so the tests can be
  // skipped.
  static void SetUpTestSuite() { display_ = gtk_init_check(nullptr, nullptr); }
  void SetUp() override {
    if (!display_) GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 320, 240);
    // No library can be loaded from this directory. If the view is realised, startApplication
    // stops with a warning, and setRootWidget is called by the test alone.
    view_ = zunt_engine_view_new(std::make_shared<EngineProject>("/nonexistent"));
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(view_, "first-frame", G_CALLBACK(+[](ZuntEngineView*, gpointer data) {
                       auto* self = static_cast<EngineViewTest*>(data);
                       self->frames_++;
                       // Keeps the number of draws seen before the signal; -1 means that no signal
                       // has come.
                       self->drawnAtFrame_ = self->drawn_;
                     }),
                     this);
  }
  void TearDown() override {
    // TearDown runs even when SetUp skipped the test, and then there is no window.
    if (window_) gtk_widget_destroy(window_);
  }

  // A cast across two interfaces: the registry object also implements EngineHost. The reference
  // form throws if that stops being true.
  EngineHost& host() { return dynamic_cast<EngineHost&>(zunt_engine_view_get_registry(view_)); }

  // A root that counts its draws.
  GtkWidget* countingRoot() {
    GtkWidget* area = gtk_drawing_area_new();
    g_signal_connect(area, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) {
                       static_cast<EngineViewTest*>(data)->drawn_++;
                       // FALSE lets GTK go on with the remaining draw handlers.
                       return FALSE;
                     }),
                     this);
    return area;
  }

  static inline bool display_ = false;
  GtkWidget* window_ = nullptr;
  ZuntEngineView* view_ = nullptr;
  int frames_ = 0;
  int drawn_ = 0;
  int drawnAtFrame_ = -1;
};

TEST_F(EngineViewTest, AHiddenWindowGetsItsFirstFrameDrawnAtItsSize) {
  GtkWidget* root = countingRoot();
  host().setRootWidget(root);
  EXPECT_EQ(frames_, 0) << "the frame follows the application's return to the loop";
  testing::runLoopUntil([&] { return frames_ == 1; });
  EXPECT_EQ(drawnAtFrame_, 1) << "signalled once the tree was drawn";
  EXPECT_EQ(gtk_widget_get_allocated_width(root), 320);
  EXPECT_EQ(gtk_widget_get_allocated_height(root), 240);
  EXPECT_FALSE(gtk_widget_get_visible(window_)) << "showing the window is the runner's choice";
  EXPECT_TRUE(zunt_engine_view_has_first_frame(view_));

  // The window shown afterwards draws its tree as usual; no second signal.
  gtk_widget_show(window_);
  // The first draw went into the offscreen image, so the second one comes from the window itself.
  testing::runLoopUntil([&] { return drawn_ >= 2; });
  // With the first frame already signalled, setRootWidget swaps the tree without queuing another
  // frame.
  host().setRootWidget(countingRoot());
  testing::drainLoop();
  EXPECT_EQ(frames_, 1);
}

TEST_F(EngineViewTest, AWindowOnScreenSignalsAfterItsNextDraw) {
  gtk_widget_show(window_);
  testing::runLoopUntil([&] { return gtk_widget_get_mapped(window_); });
  host().setRootWidget(countingRoot());
  testing::runLoopUntil([&] { return frames_ == 1; });
  // The signal is sent from an idle callback after the draw, so further draws may have come before
  // it.
  EXPECT_GE(drawnAtFrame_, 1);
}

TEST_F(EngineViewTest, NoTreeNoFrame) {
  // The empty view's child is already null, so setRootWidget returns at its comparison and queues
  // nothing.
  host().setRootWidget(nullptr);
  testing::drainLoop();
  EXPECT_EQ(frames_, 0);
}

}  // namespace
}  // namespace zunt::engine
