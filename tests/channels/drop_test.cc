// The "drop" channel under a real X server: a second window of this process is the drag source,
// and XTest moves the pointer and presses the button, so GTK runs its own XDND code on both sides.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/method_channel.h"
#include "runner/channels.h"
#include "tests/support/loop.h"

// Last: Xlib defines macros (None, Bool...) that clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace zunt::engine {
namespace {

using testing::runLoopUntil;

// Right of and below the runner's 1100 × 760 window, in case a runner test shares the display.
constexpr int kLeft = 1110;
// The view covers y 560 to 720 and the source y 820 to 980, both from x = 1110 to 1270, so the
// display must be at least 1270 × 980.
constexpr int kViewTop = 560;
constexpr int kSourceTop = 820;
constexpr int kSide = 160;
constexpr GdkPoint kOverView{kLeft + kSide / 2, kViewTop + kSide / 2};
constexpr GdkPoint kOverSource{kLeft + kSide / 2, kSourceTop + kSide / 2};
// The middle of the gap: y = (560 + 160 + 820) / 2 = 770, 50 pixels from either window.
constexpr GdkPoint kBetween{kLeft + kSide / 2, (kViewTop + kSide + kSourceTop) / 2};

enum Info : guint { kUris, kText };

// Runs the loop for `ms` milliseconds, so that X events and their answers go round.
void pump(int ms) {
  // The monotonic clock counts in microseconds; widening `ms` first keeps the product out of int
  // range trouble.
  const gint64 until = g_get_monotonic_time() + gint64{ms} * 1000;
  while (g_get_monotonic_time() < until) {
    // Handles everything that is ready without blocking, then sleeps a millisecond. The deadline
    // is looked at only between these rounds.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(1000);
  }
}

// Returns the window and, through `box`, the event box inside it that serves as view or source.
// Destroying the window destroys the box too.
GtkWidget* placedWindow(int top, GtkWidget** box) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kSide, kSide);
  gtk_window_move(GTK_WINDOW(window), kLeft, top);
  *box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), *box);
  gtk_widget_show_all(window);
  // Showing the window has realized it, so its GdkWindow exists by now.
  gdk_window_raise(gtk_widget_get_window(window));
  return window;
}

// A fake pointer drags from source_ to view_. The channel on view_ turns what GTK reports into
// calls on the Messenger, and application_ plays the application that records them in received_.
// The source's own signals fill the drag flags, so a test can compare what the application was
// told with what the source learnt. All of it runs on the one main loop, which is why the helpers
// pump it after each pointer event.
class DropChannel : public ::testing::Test {
 protected:
  struct Received {
    std::string method;
    Value arguments;
  };

  static void SetUpTestSuite() { display_ = gtk_init_check(nullptr, nullptr); }

  void SetUp() override {
    ASSERT_TRUE(display_) << "needs an X display";
    // XTest requests use the same connection as GTK, so they reach the server in order with GTK's
    // own.
    xdisplay_ = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    int event, error, major, minor;
    ASSERT_TRUE(XTestQueryExtension(xdisplay_, &event, &error, &major, &minor)) << "the X server has no XTEST";

    viewWindow_ = placedWindow(kViewTop, &view_);
    sourceWindow_ = placedWindow(kSourceTop, &source_);
    // Counts the motions the view sees. Connected first: the channel's handler ends the emission
    // when it takes the drag.
    g_signal_connect(view_, "drag-motion",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self) -> gboolean {
                       ++static_cast<DropChannel*>(self)->motions_;
                       return FALSE;
                     }),
                     this);
    channel_.reset(file_drop_register(messenger_, view_));
    // "entered" is left unanswered and its result kept, so that a test chooses when and how the
    // application replies. The other calls are answered at once.
    application_.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodChannel::Result> result) {
      received_.push_back({call.method, call.arguments});
      if (call.method == "entered")
        pendingEntered_.push_back(std::move(result));
      else
        result->success();
    });

    // Makes the widget a drag source with no targets yet. This has to come before offer(), which
    // can only replace the target list of an existing source.
    gtk_drag_source_set(source_, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    g_signal_connect(source_, "drag-data-get",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint,
                                    gpointer self) { static_cast<DropChannel*>(self)->provide(data, info); }),
                     this);
    g_signal_connect(source_, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer self) {
                       static_cast<DropChannel*>(self)->dragContext_ = context;
                     }),
                     this);
    // Returning FALSE leaves GTK's default handling of a failed drag in place. The signal comes
    // before "drag-end", so dragFailed_ is settled once dragEnded_ is true.
    g_signal_connect(source_, "drag-failed",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult, gpointer self) -> gboolean {
                       static_cast<DropChannel*>(self)->dragFailed_ = true;
                       return FALSE;
                     }),
                     this);
    g_signal_connect(source_, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer self) {
                       static_cast<DropChannel*>(self)->dragEnded_ = true;
                       // Only meaningful once the target finished a drop; a cancelled drag says "failed".
                       static_cast<DropChannel*>(self)->dropFinished_ = gdk_drag_drop_succeeded(context);
                     }),
                     this);
    runLoopUntil([&] { return gtk_widget_get_mapped(viewWindow_) && gtk_widget_get_mapped(sourceWindow_); });
    pump(50);
  }

  // Runs after a failed assertion too, hence the null checks. The button state belongs to the X
  // server and would outlast the test, so it is released first, and the loop then runs while the
  // widgets and this object still exist for the callbacks.
  void TearDown() override {
    if (xdisplay_ != nullptr) {
      XTestFakeButtonEvent(xdisplay_, 1, False, CurrentTime);
      XFlush(xdisplay_);
    }
    pump(50);
    if (viewWindow_ != nullptr) gtk_widget_destroy(viewWindow_);
    if (sourceWindow_ != nullptr) gtk_widget_destroy(sourceWindow_);
    pump(20);
  }

  void provide(GtkSelectionData* data, guint info) {
    if (info == kUris) {
      std::vector<gchar*> uris;
      for (const auto& uri : uris_) uris.push_back(const_cast<gchar*>(uri.c_str()));
      uris.push_back(nullptr);
      gtk_selection_data_set_uris(data, uris.data());
    } else {
      gtk_selection_data_set_text(data, "du texte", -1);
    }
  }

  // What the drag source offers: these URIs, or plain text when empty.
  void offer(std::vector<std::string> uris) {
    // Kept for provide(), which is asked for the data later; the target list only announces its
    // type.
    uris_ = std::move(uris);
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    if (uris_.empty())
      gtk_target_list_add_text_targets(list, kText);
    else
      gtk_target_list_add_uri_targets(list, kUris);
    gtk_drag_source_set_target_list(source_, list);
    gtk_target_list_unref(list);
  }

  void pointerTo(GdkPoint p) {
    // Screen -1 means the one the pointer is on, and the point is in root window coordinates.
    XTestFakeMotionEvent(xdisplay_, -1, p.x, p.y, CurrentTime);
    // Xlib buffers requests, so without the flush the motion could wait on this side during the
    // pump.
    XFlush(xdisplay_);
    pump(30);
  }
  void button(bool down) {
    XTestFakeButtonEvent(xdisplay_, 1, down ? True : False, CurrentTime);
    XFlush(xdisplay_);
    pump(30);
  }
  // Moves in steps, as a hand does; every step is a motion event for whoever is under it.
  void moveTo(GdkPoint from, GdkPoint to) {
    // Multiplying before dividing makes the sixth step land exactly on `to`. From source to view,
    // y goes 900, 857, 814, 770, 727, 684, 640, so the last two steps are over the view.
    for (int i = 1; i <= 6; ++i) pointerTo({from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6});
  }

  // Presses on the source and carries the drag over the view.
  void dragOverView() {
    pointerTo(kOverSource);
    button(true);
    // The first step of 43 pixels is well past GTK's drag threshold, so the drag begins on the
    // way.
    moveTo(kOverSource, kOverView);
    ASSERT_TRUE(runLoopUntil([&] { return dragContext_ != nullptr; })) << "the drag did not start";
  }
  // A small motion over the view; returns once the view was asked for its status again (the
  // status reaches a source in this process as soon as the view gives it).
  void wiggle() {
    // Alternates between x = 1186 and x = 1194, so each call really moves the pointer; a motion to
    // the same place would give the view nothing to handle.
    static int side = 1;
    side = -side;
    // Read before the move, because pointerTo() already runs the loop and may count the motion.
    const int before = motions_;
    pointerTo({kOverView.x + 4 * side, kOverView.y});
    runLoopUntil([&] { return motions_ > before; });
  }
  // Forgets the previous drag when one test makes several, so the indexes for answerEntered()
  // start at 0 again. motions_ may keep growing, as wiggle() only compares it with an earlier
  // count.
  void newDrag() {
    received_.clear();
    pendingEntered_.clear();
    dragContext_ = nullptr;
    dragFailed_ = false;
    dragEnded_ = false;
    dropFinished_ = false;
  }
  // Valid once dragOverView() has seen a context and before release(). 0 means that the target
  // currently refuses the drag.
  GdkDragAction shownAction() const { return gdk_drag_context_get_selected_action(dragContext_); }
  void release() {
    button(false);
    runLoopUntil([&] { return dragEnded_; });
    // Calls to the application may still be queued when the source sees the end, so they are
    // delivered before a test reads methods().
    testing::drainLoop();
    pump(50);
  }

  // What the source learnt: its data was taken.
  bool dropSucceeded() const { return dragEnded_ && !dragFailed_ && dropFinished_; }

  std::vector<std::string> methods() const {
    std::vector<std::string> m;
    for (const auto& r : received_) m.push_back(r.method);
    return m;
  }
  // `index` counts the "entered" calls since the last newDrag(). Draining the loop brings the
  // reply to the channel before the next motion.
  void answerEntered(std::size_t index, bool accept) {
    ASSERT_LT(index, pendingEntered_.size());
    pendingEntered_[index]->success(Value(accept));
    testing::drainLoop();
  }

  static bool display_;
  Display* xdisplay_ = nullptr;
  GtkWidget* viewWindow_ = nullptr;
  GtkWidget* view_ = nullptr;
  GtkWidget* sourceWindow_ = nullptr;
  GtkWidget* source_ = nullptr;
  Messenger messenger_;
  MethodChannel application_{messenger_, "app.brelwood.zunt/drop"};
  std::unique_ptr<MethodChannel> channel_;
  std::vector<Received> received_;
  std::vector<std::unique_ptr<MethodChannel::Result>> pendingEntered_;
  std::vector<std::string> uris_;
  GdkDragContext* dragContext_ = nullptr;
  bool dragFailed_ = false;
  bool dragEnded_ = false;
  bool dropFinished_ = false;
  int motions_ = 0;
};

bool DropChannel::display_ = false;

TEST_F(DropChannel, AcceptedDropSendsTheLocalUtf8Paths) {
  struct Case {
    const char* name;
    std::vector<std::string> uris;
    std::vector<std::string> dropped;  // empty: nothing is sent and the drop fails
  };
  // The last case still expects "entered", since the drag announces URIs; that none of them is
  // usable shows only when the data arrives at the drop.
  const Case cases[] = {
      {"two local files", {"file:///tmp/un.txt", "file:///tmp/deux%20mots.txt"}, {"/tmp/un.txt", "/tmp/deux mots.txt"}},
      {"a non-UTF-8 name next to a valid one", {"file:///tmp/%FF%FE.txt", "file:///tmp/bon.txt"}, {"/tmp/bon.txt"}},
      {"nothing local", {"https://example.org/a.txt", "file:///tmp/%FF.txt"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    newDrag();
    offer(c.uris);
    dragOverView();
    ASSERT_TRUE(runLoopUntil([&] { return pendingEntered_.size() == 1; }));
    EXPECT_TRUE(received_.front().arguments.isNull());
    wiggle();
    EXPECT_EQ(shownAction(), 0) << "no copy before the application answered";
    answerEntered(0, true);
    // The action is given in reply to a motion, so the new answer shows only after another one.
    wiggle();
    EXPECT_EQ(shownAction(), GDK_ACTION_COPY);
    release();
    if (c.dropped.empty()) {
      EXPECT_EQ(methods(), (std::vector<std::string>{"entered", "exited"}));
      EXPECT_FALSE(dropSucceeded());
    } else {
      ValueList paths(c.dropped.begin(), c.dropped.end());
      // GTK reports a leave before the drop itself, so "exited" precedes "dropped" even when the
      // files are taken.
      EXPECT_EQ(methods(), (std::vector<std::string>{"entered", "exited", "dropped"}));
      EXPECT_EQ(received_.back().arguments, Value(paths)) << describe(received_.back().arguments);
      EXPECT_TRUE(dropSucceeded());
    }
  }
}

TEST_F(DropChannel, TextWithoutFilesIsNotOffered) {
  offer({});
  dragOverView();
  wiggle();
  testing::drainLoop();
  EXPECT_TRUE(received_.empty());
  EXPECT_EQ(shownAction(), 0);
  release();
  EXPECT_TRUE(received_.empty());
  EXPECT_FALSE(dropSucceeded());
}

TEST_F(DropChannel, RefusedFilesAreNotDropped) {
  offer({"file:///tmp/un.txt"});
  dragOverView();
  ASSERT_TRUE(runLoopUntil([&] { return pendingEntered_.size() == 1; }));
  answerEntered(0, false);
  wiggle();
  EXPECT_EQ(shownAction(), 0);
  release();
  // The application hears of the leave although it refused the files, but no paths follow.
  EXPECT_EQ(methods(), (std::vector<std::string>{"entered", "exited"}));
  EXPECT_FALSE(dropSucceeded());
}

TEST_F(DropChannel, LateAnswerOfALeftDragDoesNotAcceptTheNext) {
  offer({"file:///tmp/un.txt"});
  dragOverView();
  ASSERT_TRUE(runLoopUntil([&] { return pendingEntered_.size() == 1; }));
  moveTo(kOverView, kBetween);
  // Waits for "exited" before going back, so that the return counts as a new visit. The button
  // stays down: for the source it is one drag, for the view two.
  ASSERT_TRUE(runLoopUntil([&] { return received_.size() == 2; }));
  moveTo(kBetween, kOverView);
  ASSERT_TRUE(runLoopUntil([&] { return pendingEntered_.size() == 2; }));
  EXPECT_EQ(methods(), (std::vector<std::string>{"entered", "exited", "entered"}));

  // Index 0 belongs to the first visit, which is over; only the answer with index 1 may turn the
  // action to copy.
  answerEntered(0, true);
  wiggle();
  EXPECT_EQ(shownAction(), 0) << "the answer for the drag that left was applied";
  answerEntered(1, true);
  wiggle();
  EXPECT_EQ(shownAction(), GDK_ACTION_COPY);
  release();
  EXPECT_EQ(methods(), (std::vector<std::string>{"entered", "exited", "entered", "exited", "dropped"}));
  EXPECT_TRUE(dropSucceeded());
}

}  // namespace
}  // namespace zunt::engine
