#include "toolkit/windowed_list.h"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/window.h>

#include <cstdio>
#include <map>
#include <random>

#include "engine/clock.h"
#include "tests/support/gui.h"
#include "tests/support/loop.h"
#include "toolkit/height_index.h"
#include "toolkit/motion.h"

namespace zunt::toolkit {
namespace {

using testing::initGtk;
using testing::settle;
using testing::showInWindow;

TEST(HeightIndex, AnswersOffsetsAndRowsLikeAPlainSum) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(0, 120);
  std::vector<double> heights(50000);
  for (auto& h : heights) h = pick(random) < 5 ? 0 : pick(random);
  HeightIndex index(heights);
  // Heights change in place, as rows are measured.
  for (int i = 0; i < 500; ++i) {
    const std::size_t row = static_cast<std::size_t>(pick(random)) * 400;
    heights[row] = pick(random);
    index.set(row, heights[row]);
  }
  std::vector<double> prefix(heights.size() + 1, 0);
  for (std::size_t i = 0; i < heights.size(); ++i) prefix[i + 1] = prefix[i] + heights[i];
  EXPECT_DOUBLE_EQ(index.total(), prefix.back());
  for (std::size_t i = 0; i <= heights.size(); i += 997) EXPECT_DOUBLE_EQ(index.offsetOf(i), prefix[i]);
  for (double offset = 0; offset < prefix.back(); offset += 1234.5) {
    const std::size_t row = index.rowAt(offset);
    EXPECT_LE(prefix[row], offset);
    EXPECT_GT(prefix[row + 1], offset) << "row " << row << " does not cover " << offset;
  }
}

TEST(HeightIndex, EdgesAndEmptyRows) {
  struct Case {
    const char* name;
    std::vector<double> heights;
    double offset;
    std::size_t row;
  };
  const Case cases[] = {
      {"below zero", {10, 10}, -5, 0},
      {"on a boundary: the row starting there", {10, 10, 10}, 10, 1},
      {"past the end: the last row", {10, 10}, 25, 1},
      {"empty rows are skipped", {10, 0, 0, 10}, 10, 3},
      {"a single row", {30}, 29.9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HeightIndex(c.heights).rowAt(c.offset), c.row);
  }
}

// A row of a given height, found again by key.
class TestRow : public Gtk::DrawingArea {
 public:
  std::string key;
};

struct ListFixture : ::testing::Test {
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
  }
  void TearDown() override {
    // The list goes before the window that holds it.
    if (window) window->remove();
    list.reset();
    window.reset();
  }

  void make(WindowedList::Origin origin, int width = 400, int height = 600) {
    list = std::make_unique<WindowedList>(
        origin,
        WindowedList::Delegate{
            [this](int) {
              ++created;
              return std::make_unique<TestRow>();
            },
            [this](Gtk::Widget& w, const std::string& key) {
              ++binds;
              auto& row = static_cast<TestRow&>(w);
              row.key = key;
              const int h = heightOf(key);
              int width = 0, height = 0;
              row.get_size_request(width, height);
              if (height != h) row.set_size_request(-1, h);
            }},
        clock);
    window = std::make_unique<Gtk::Window>();
    showInWindow(*window, *list, width, height);
  }

  int heightOf(const std::string& key) const {
    const auto it = heights.find(key);
    return it != heights.end() ? it->second : 40 + static_cast<int>(std::hash<std::string>{}(key) % 60);
  }

  // Rows "m<first>" … "m<last>", newest first for a conversation.
  static std::vector<WindowedList::Row> rowsFrom(int newest, int oldest) {
    std::vector<WindowedList::Row> out;
    for (int i = newest; i >= oldest; --i) out.push_back({"m" + std::to_string(i), 0, 1});
    return out;
  }

  double topOnScreen(const std::string& key) {
    const auto rect = list->rowRect(key);
    EXPECT_TRUE(rect.has_value()) << key << " is not built";
    return rect ? rect->get_y() : -1;
  }

  // The key of the row in the middle of the view.
  std::string middleKey() {
    std::string best;
    double bestDistance = 1e9;
    const double mid = list->viewportHeight() / 2.0;
    for (const auto& row : current) {
      const auto rect = list->rowRect(row.key);
      if (!rect) continue;
      const double d = std::abs(rect->get_y() + rect->get_height() / 2.0 - mid);
      if (d < bestDistance) {
        bestDistance = d;
        best = row.key;
      }
    }
    return best;
  }

  void setRows(std::vector<WindowedList::Row> rows) {
    current = rows;
    list->setRows(std::move(rows));
    settle(*list);
  }

  engine::FakeClock clock;
  std::unique_ptr<Gtk::Window> window;
  std::unique_ptr<WindowedList> list;
  std::map<std::string, int> heights;
  std::vector<WindowedList::Row> current;
  int created = 0;
  int binds = 0;
};

TEST_F(ListFixture, BuildsOnlyAroundTheViewThroughAWholeHistory) {
  make(WindowedList::Origin::bottom, 400, 600);
  setRows(rowsFrom(49999, 0));
  EXPECT_EQ(list->offset(), 0);
  // The newest row sits on the bottom edge.
  const auto newest = list->rowRect("m49999");
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->get_y() + newest->get_height(), 600);

  // Rows are 40 to 99 px: three viewports hold at most 1800 / 40 rows, plus one at each edge.
  const std::size_t bound = 1800 / 40 + 2;
  std::size_t peak = 0;
  int steps = 0;
  while (list->offset() < list->maxOffset() && steps < 100000) {
    list->jumpTo(list->offset() + 600);
    // The rows are built as the offset moves; a frame is drawn now and then.
    if (steps % 500 == 0) settle(*list);
    else testing::drainLoop();
    peak = std::max(peak, list->liveRowCount());
    ASSERT_LE(list->liveRowCount(), bound) << "at offset " << list->offset();
    ++steps;
  }
  EXPECT_EQ(list->offset(), list->maxOffset());
  EXPECT_TRUE(list->isBuilt("m0"));
  EXPECT_LE(static_cast<std::size_t>(created), 2 * bound + 8) << "widgets are reused, not made per row";

  // A smaller window holds fewer rows.
  window->resize(400, 300);
  settle(*list);
  list->jumpTo(list->maxOffset() / 2);
  settle(*list);
  EXPECT_LE(list->liveRowCount(), 900 / 40 + 2);
  EXPECT_LT(list->liveRowCount(), peak);
}

TEST_F(ListFixture, AtTheOriginNewRowsShowAndTheOffsetStaysZero) {
  make(WindowedList::Origin::bottom);
  setRows(rowsFrom(99, 0));
  setRows(rowsFrom(100, 0));
  EXPECT_EQ(list->offset(), 0);
  const auto rect = list->rowRect("m100");
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->get_y() + rect->get_height(), 600);
}

TEST_F(ListFixture, ARowInViewKeepsItsPlaceThroughChanges) {
  make(WindowedList::Origin::bottom);
  setRows(rowsFrom(1999, 1000));
  list->jumpTo(3000);
  settle(*list);
  const std::string middle = middleKey();
  ASSERT_FALSE(middle.empty());
  const double top = topOnScreen(middle);

  struct Step {
    const char* name;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"20 new messages", [&] { setRows(rowsFrom(2019, 1000)); }},
      {"200 older ones", [&] { setRows(rowsFrom(2019, 800)); }},
      {"one between, rows removed", [&] {
         auto rows = rowsFrom(2019, 800);
         rows.erase(rows.begin() + 5);
         rows.insert(rows.begin() + 40, {"between", 0, 1});
         setRows(rows);
       }},
      {"a row above it grows by 100 px", [&] {
         auto rows = current;
         for (auto& r : rows) {
           if (r.key == middle) break;
           if (list->isBuilt(r.key) && r.key != middle) {
             heights[r.key] = heightOf(r.key) + 100;
             ++r.revision;
           }
         }
         setRows(rows);
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    EXPECT_NEAR(topOnScreen(middle), top, 1.0);
  }
}

TEST_F(ListFixture, ARowUnfoldingKeepsItsTopEdge) {
  make(WindowedList::Origin::bottom);
  setRows(rowsFrom(999, 0));
  list->jumpTo(5000);
  settle(*list);
  const std::string key = middleKey();
  const double top = topOnScreen(key);
  auto* row = list->rowWidget(key);
  ASSERT_NE(row, nullptr);
  // The row grows by itself (its size request changes); the list sees it when it lays out.
  row->set_size_request(-1, heightOf(key) + 300);
  settle(*list);
  EXPECT_NEAR(topOnScreen(key), top, 1.0);
  // The row's own report afterwards changes nothing more.
  list->rowResized(*row, heightOf(key), heightOf(key) + 300);
  settle(*list);
  EXPECT_NEAR(topOnScreen(key), top, 1.0);
  EXPECT_EQ(list->rowRect(key)->get_height(), heightOf(key) + 300);
}

TEST_F(ListFixture, BringsAFarRowToTheCentre) {
  make(WindowedList::Origin::bottom);
  // Rows of the first kind are estimated from those measured near the origin; far rows differ.
  setRows(rowsFrom(4999, 0));
  for (int i = 0; i < 5000; i += 3) heights["m" + std::to_string(i)] = 150;
  ASSERT_TRUE(list->bringToCentre("m999", false));
  settle(*list);
  const auto rect = list->rowRect("m999");
  ASSERT_TRUE(rect);
  EXPECT_NEAR(rect->get_y() + rect->get_height() / 2.0, 300, 1.0);
  EXPECT_FALSE(list->bringToCentre("nowhere", false));

  // Animated: 250 ms on the frame clock, then centred.
  ASSERT_TRUE(list->bringToCentre("m4000", true));
  EXPECT_TRUE(list->animating());
  testing::runLoopUntil([&] {
    clock.advance(std::chrono::milliseconds(16));
    return !list->animating();
  });
  settle(*list);
  const auto far = list->rowRect("m4000");
  ASSERT_TRUE(far);
  EXPECT_NEAR(far->get_y() + far->get_height() / 2.0, 300, 1.0);
}

// Rows measured in a later pass of the same layout, between the row and the origin, still move it
// back to the centre.
TEST_F(ListFixture, StaysCentredWhileRowsAroundItAreMeasured) {
  make(WindowedList::Origin::bottom);
  setRows(rowsFrom(4999, 0));
  // Everything older than the newest few hundred is three times the estimate.
  for (int i = 0; i < 4700; ++i) heights["m" + std::to_string(i)] = 130 + (i % 7) * 9;
  for (const std::string key : {"m1000", "m3000", "m4600"}) {
    ASSERT_TRUE(list->bringToCentre(key, false));
    const auto now = list->rowRect(key);
    ASSERT_TRUE(now) << key;
    EXPECT_NEAR(now->get_y() + now->get_height() / 2.0, 300, 1.0) << key;
    settle(*list);
    const auto settled = list->rowRect(key);
    ASSERT_TRUE(settled) << key;
    EXPECT_NEAR(settled->get_y() + settled->get_height() / 2.0, 300, 1.0) << key;
  }
}

TEST_F(ListFixture, ARefreshBindsOnlyChangedRows) {
  make(WindowedList::Origin::top);
  setRows(rowsFrom(499, 0));
  const int before = binds;
  auto rows = current;
  setRows(rows);
  EXPECT_EQ(binds, before) << "nothing changed: nothing bound";
  rows[2].revision = 2;
  rows[400].revision = 2;  // not built: bound when it comes into view
  setRows(rows);
  EXPECT_EQ(binds, before + 1);
}

TEST_F(ListFixture, FixedHeightsAreTakenAsGivenAndNeverMeasured) {
  make(WindowedList::Origin::top, 400, 600);
  // Widgets that would measure 40 to 99 px; their owner fixes 30 and 70.
  std::vector<WindowedList::Row> rows = rowsFrom(999, 0);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].height = i % 2 ? 70 : 30;
  setRows(rows);
  EXPECT_DOUBLE_EQ(list->maxOffset(), 500 * 100.0 - 600);
  // Far rows are where their sums put them, before any was built.
  list->jumpTo(250 * 100.0);  // row 500: 250 pairs of rows above it
  settle(*list);
  const std::string key = rows[500].key;
  ASSERT_TRUE(list->isBuilt(key));
  EXPECT_DOUBLE_EQ(topOnScreen(key), 0);
  EXPECT_EQ(list->rowRect(key)->get_height(), 30);
  // A new height in a refresh moves what follows, with or without a new revision.
  rows[500].height = 50;
  setRows(rows);
  EXPECT_EQ(list->rowRect(key)->get_height(), 50);
  EXPECT_DOUBLE_EQ(list->maxOffset(), 500 * 100.0 + 20 - 600);
}

// A wheel notch through the display's path, as the desktop delivers it.
void wheel(WindowedList& list, GdkScrollDirection direction) {
  GdkEvent* scroll = gdk_event_new(GDK_SCROLL);
  scroll->scroll.window = GDK_WINDOW(g_object_ref(list.get_window()->gobj()));
  scroll->scroll.direction = direction;
  scroll->scroll.x = 100;
  scroll->scroll.y = 100;
  gdk_event_set_device(scroll, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(scroll);
  gdk_event_free(scroll);
}

TEST_F(ListFixture, WheelKeysAndTheScrollbarMoveTheOffset) {
  make(WindowedList::Origin::bottom);
  setRows(rowsFrom(999, 0));

  // A wheel notch upwards goes back in the history.
  wheel(*list, GDK_SCROLL_UP);
  settle(*list);
  EXPECT_GT(list->offset(), 0);

  // Page Up from the focused list goes a screen further back; Ctrl+End returns to the newest.
  list->grab_focus();
  const double before = list->offset();
  testing::pressKey(*list, GDK_KEY_Page_Up);
  settle(*list);
  EXPECT_NEAR(list->offset(), before + 540, 1);

  // Dragging the thumb to the top of the bar reaches the oldest rows.
  list->jumpTo(0);
  settle(*list);
  testing::dragAt(*list, 400 - 4, 595, 0, -700);
  settle(*list);
  EXPECT_NEAR(list->offset(), list->maxOffset(), 1);
}

TEST_F(ListFixture, BounceLetsAShortListBePulledPastItsTopAndSpringsBack) {
  make(WindowedList::Origin::top);
  list->setBounce(true);
  setRows(rowsFrom(2, 0));  // three rows, far fewer than fit
  ASSERT_EQ(list->maxOffset(), 0);
  int starts = 0, ends = 0;
  std::vector<std::pair<double, double>> updates;
  list->signalScrollStart().connect([&] { ++starts; });
  list->signalScrollEnd().connect([&] { ++ends; });
  list->signalDragUpdate().connect([&](double delta, double offset) { updates.emplace_back(delta, offset); });

  const double top = topOnScreen("m2");
  list->beginDrag();
  for (int i = 0; i < 10; ++i) list->dragBy(10);  // the finger moves down 100 px
  settle(*list);
  EXPECT_LT(list->offset(), -20);
  EXPECT_NEAR(topOnScreen("m2"), top - list->offset(), 1) << "rows move with the offset";
  ASSERT_EQ(updates.size(), 10u);
  EXPECT_DOUBLE_EQ(updates.back().second, list->offset());
  EXPECT_NEAR(updates.front().first, -10 * 0.52, 1e-9);

  list->endDrag(0);
  EXPECT_TRUE(list->scrolling());
  testing::runLoopUntil([&] {
    clock.advance(std::chrono::milliseconds(16));
    EXPECT_LE(list->offset(), 0) << "never crosses the edge";
    return !list->scrolling();
  });
  EXPECT_EQ(list->offset(), 0);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ends, 1);

  // Under reduce motion the release returns to the edge at once.
  setReduceMotion(true);
  list->beginDrag();
  list->dragBy(50);
  list->endDrag(0);
  EXPECT_EQ(list->offset(), 0);
  EXPECT_FALSE(list->scrolling());
  setReduceMotion(false);
}

TEST_F(ListFixture, WithBounceAWheelStaysWithinTheContentAndAMouseDragDoesNotScroll) {
  make(WindowedList::Origin::top);
  list->setBounce(true);
  setRows(rowsFrom(99, 0));
  std::vector<double> deltas;
  list->signalScrollInput().connect([&](WindowedList::ScrollSource source, double delta) {
    EXPECT_EQ(source, WindowedList::ScrollSource::wheel);
    deltas.push_back(delta);
  });
  wheel(*list, GDK_SCROLL_UP);
  settle(*list);
  EXPECT_EQ(list->offset(), 0);
  ASSERT_EQ(deltas.size(), 1u);
  EXPECT_LT(deltas[0], 0) << "an upward notch reports a delta toward the start";
  list->jumpTo(list->maxOffset());
  wheel(*list, GDK_SCROLL_DOWN);
  settle(*list);
  EXPECT_EQ(list->offset(), list->maxOffset());

  list->jumpTo(200);
  settle(*list);
  testing::dragAt(*list, 100, 300, 0, 150);
  settle(*list);
  EXPECT_EQ(list->offset(), 200);
}

TEST_F(ListFixture, KeptRowsStayBuiltAndAFillerReachesTheBottom) {
  make(WindowedList::Origin::top);
  auto rows = rowsFrom(499, 0);
  rows[0].kept = true;
  setRows(rows);
  list->jumpTo(list->maxOffset());
  settle(*list);
  EXPECT_TRUE(list->isBuilt("m499")) << "a kept row is not let go of";
  EXPECT_FALSE(list->isBuilt("m498"));

  // Two rows and a filler: the filler takes the rest of the 600 px view, and nothing scrolls.
  heights = {{"a", 50}, {"b", 50}, {"f", 30}};
  setRows({{"a", 0, 1}, {"b", 0, 1}, {"f", 1, 1, false, true}});
  list->jumpTo(0);
  settle(*list);
  const auto filler = list->rowRect("f");
  ASSERT_TRUE(filler);
  EXPECT_EQ(filler->get_y(), 100);
  EXPECT_EQ(filler->get_height(), 500);
  EXPECT_EQ(list->maxOffset(), 0);
}

}  // namespace
}  // namespace zunt::toolkit

namespace zunt::toolkit {
namespace {

// Counts GLib criticals and warnings while it lives.
struct CriticalCount {
  CriticalCount() {
    id = g_log_set_handler(nullptr, GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                           [](const gchar* d, GLogLevelFlags, const gchar* m, gpointer data) { fprintf(stderr, "LOG %s: %s\n", d ? d : "", m); ++*static_cast<int*>(data); },
                           &count);
    for (const char* domain : {"Gtk", "GLib-GObject", "gtkmm"})
      ids.push_back({domain, g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                                               [](const gchar* d, GLogLevelFlags, const gchar* m, gpointer data) {
                                                 std::fprintf(stderr, "%s: %s\n", d, m);
                                                 ++*static_cast<int*>(data);
                                               },
                                               &count)});
  }
  ~CriticalCount() {
    g_log_remove_handler(nullptr, id);
    for (const auto& [domain, handler] : ids) g_log_remove_handler(domain, handler);
  }
  int count = 0;
  guint id = 0;
  std::vector<std::pair<const char*, guint>> ids;
};

TEST(WindowedListOwnership, AManagedListGoesWithItsContainerQuietly) {
  if (!initGtk()) GTEST_SKIP() << "no display";
  auto window = std::make_unique<Gtk::Window>();
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* list = Gtk::make_managed<WindowedList>(
      WindowedList::Origin::top,
      WindowedList::Delegate{[](int) {
                               auto row = std::make_unique<Gtk::DrawingArea>();
                               row->set_size_request(-1, 40);
                               return row;
                             },
                             [](Gtk::Widget&, const std::string&) {}});
  box->pack_start(*list, true, true);
  showInWindow(*window, *box, 300, 300);
  std::vector<WindowedList::Row> rows;
  for (int i = 0; i < 100; ++i) rows.push_back({"r" + std::to_string(i), 0, 1});
  list->setRows(rows);
  settle(*list);
  list->jumpTo(1000);
  settle(*list);
  ASSERT_GT(list->pooledCount() + list->liveRowCount(), 0u);
  CriticalCount criticals;
  window.reset();
  testing::drainLoop();
  EXPECT_EQ(criticals.count, 0);
}

}  // namespace
}  // namespace zunt::toolkit
