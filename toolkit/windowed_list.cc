#include "toolkit/windowed_list.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <cmath>

namespace zunt::toolkit {

namespace {

// Widgets kept per kind for rows coming into view; more are destroyed.
constexpr std::size_t kPoolPerKind = 8;
// The height a row of a kind never measured counts with.
constexpr double kDefaultEstimate = 48;
// Below this the list is at its origin and stays there when rows come.
constexpr double kAtOrigin = 0.5;
constexpr double kMinThumb = 32;
// The bar's hit area is wider than what it draws.
constexpr int kScrollbarHit = 12;
constexpr double kScrollbarInset = 2;
// Passes of build, measure and re-anchor before the view is taken as settled.
constexpr int kFillPasses = 6;

}  // namespace

// The thin bar over the rows' right edge: draws the thumb, drags it, and jumps where the track is
// pressed.
class WindowedList::Scrollbar : public Gtk::DrawingArea {
 public:
  explicit Scrollbar(WindowedList& list) : list_(list) {
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON_MOTION_MASK);
    set_name("windowed-list-scrollbar");
  }

  // Top and length of the thumb in the view, or nothing when everything fits.
  std::optional<std::pair<double, double>> thumb() const {
    const double view = list_.height_;
    const double total = list_.heights_.total();
    const double max = list_.maxOffset();
    if (view <= 0 || max <= 0.5) return std::nullopt;
    const double length = std::max(kMinThumb, view * view / total);
    const double travel = std::max(0.0, view - length);
    double fraction = list_.offset_ / max;
    if (list_.origin_ == Origin::bottom) fraction = 1 - fraction;
    return std::make_pair(fraction * travel, length);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const auto t = thumb();
    if (!t) return false;
    const Gdk::RGBA color = get_style_context()->get_color(get_state_flags());
    const double x = get_allocated_width() - kScrollbarWidth - kScrollbarInset;
    const double y = t->first, h = t->second, w = kScrollbarWidth, r = kScrollbarRadius;
    cr->begin_new_sub_path();
    cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
    cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
    cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
    cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
    cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), dragging_ ? 0.6 : 0.4);
    cr->fill();
    return false;
  }

  bool on_button_press_event(GdkEventButton* event) override {
    const auto t = thumb();
    if (!t || event->button != 1) return false;
    if (event->y < t->first || event->y > t->first + t->second) {
      // A press on the track brings the thumb's middle there, then drags from it.
      jumpThumbTo(event->y - t->second / 2);
    }
    dragging_ = true;
    dragY_ = event->y;
    dragOffset_ = list_.offset_;
    queue_draw();
    return true;
  }

  bool on_motion_notify_event(GdkEventMotion* event) override {
    if (!dragging_) return false;
    const auto t = thumb();
    if (!t) return true;
    const double travel = list_.height_ - t->second;
    if (travel <= 0) return true;
    double delta = (event->y - dragY_) / travel * list_.maxOffset();
    if (list_.origin_ == Origin::bottom) delta = -delta;
    list_.setOffset(dragOffset_ + delta, true);
    return true;
  }

  bool on_button_release_event(GdkEventButton*) override {
    if (!dragging_) return false;
    dragging_ = false;
    queue_draw();
    return true;
  }

 private:
  void jumpThumbTo(double top) {
    const auto t = thumb();
    const double travel = list_.height_ - t->second;
    if (travel <= 0) return;
    double fraction = std::clamp(top / travel, 0.0, 1.0);
    if (list_.origin_ == Origin::bottom) fraction = 1 - fraction;
    list_.setOffset(fraction * list_.maxOffset(), true);
  }

  WindowedList& list_;
  bool dragging_ = false;
  double dragY_ = 0;
  double dragOffset_ = 0;
};

WindowedList::WindowedList(Origin origin, Delegate delegate, engine::Clock& clock)
    : origin_(origin),
      delegate_(std::move(delegate)),
      clock_(clock),
      adjustment_(Gtk::Adjustment::create(0, 0, 0)),
      tween_(*this, clock) {
  set_has_window(true);
  set_redraw_on_allocate(false);
  add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::KEY_PRESS_MASK);
  set_name("windowed-list");
  // Focusable so that a keyboard reaches it and pages through it; Tab goes on into the rows.
  set_can_focus(true);
  setRowResizeListener(*this, this);
  g_signal_connect(Gtk::Widget::gobj(), "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<WindowedList*>(self)->releaseChildren(); }),
                   this);
  scrollbar_ = std::make_unique<Scrollbar>(*this);
  scrollbar_->set_parent(*this);
  scrollbar_->show();
  // The adjustment mirrors the offset the way a scrollbar reads it (0 at the top), for whoever
  // drives the list through one.
  adjustmentChanged_ = adjustment_->signal_value_changed().connect([this] {
    if (syncingAdjustment_) return;
    const double value = adjustment_->get_value();
    setOffset(origin_ == Origin::top ? value : maxOffset() - value, true);
  });
}

WindowedList::~WindowedList() {
  adjustmentChanged_.disconnect();
  tween_.stop();
  bounceStopSettling();
  touchEvents_.disconnect();
  marginsIdle_.disconnect();
  // A managed list may go after its GObject: then its children went with it.
  if (GtkWidget* self = Gtk::Widget::gobj()) {
    setRowResizeListener(*this, nullptr);
    if (afterFrameTick_ != 0) gtk_widget_remove_tick_callback(self, afterFrameTick_);
    releaseChildren();
    for (auto& [widget, slot] : slots_) {
      unregister_window(slot);
      gdk_window_destroy(slot->gobj());
    }
  }
  slots_.clear();
  live_.clear();
  pool_.clear();
  scrollbar_.reset();
}

void WindowedList::releaseChildren() {
  // Rows are the list's own: they leave before a container's destruction would try to remove
  // them one by one.
  const auto letGo = [this](Gtk::Widget& w) {
    if (w.get_parent() == this) w.unparent();
  };
  for (auto& [key, live] : live_) letGo(*live.widget);
  for (auto& [kind, widgets] : pool_)
    for (auto& w : widgets) letGo(*w);
  if (scrollbar_) letGo(*scrollbar_);
}

double WindowedList::maxOffset() const { return std::max(0.0, heights_.total() - height_); }

std::size_t WindowedList::pooledCount() const {
  std::size_t n = 0;
  for (const auto& [kind, widgets] : pool_) n += widgets.size();
  return n;
}

std::optional<std::size_t> WindowedList::indexOf(const std::string& key) const {
  const auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

bool WindowedList::isBuilt(const std::string& key) const { return live_.count(key) != 0; }

Gtk::Widget* WindowedList::rowWidget(const std::string& key) const {
  const auto it = live_.find(key);
  return it == live_.end() ? nullptr : it->second.widget.get();
}

std::optional<Gdk::Rectangle> WindowedList::rowRect(const std::string& key) const {
  const auto row = indexOf(key);
  if (!row || !isBuilt(key)) return std::nullopt;
  return Gdk::Rectangle(0, static_cast<int>(std::lround(topOf(*row))), width_,
                        static_cast<int>(std::lround(heights_.height(*row))));
}

double WindowedList::topOf(std::size_t row) const {
  const double start = heights_.offsetOf(row);
  if (origin_ == Origin::top) return start - offset_;
  return height_ - start - heights_.height(row) + offset_;
}

// The row in the middle of the view and where its top edge stands; nothing at the origin, where
// the list keeps to its origin instead.
std::optional<WindowedList::Anchor> WindowedList::anchor() const {
  if (rows_.empty() || height_ <= 0) return std::nullopt;
  if (centreKey_) return std::nullopt;
  if (offset_ < kAtOrigin) return std::nullopt;
  const std::size_t row = heights_.rowAt(offset_ + height_ / 2.0);
  return Anchor{rows_[row].key, topOf(row)};
}

void WindowedList::restore(const std::optional<Anchor>& anchor) {
  double next = offset_;
  if (anchor) {
    if (const auto row = indexOf(anchor->key)) {
      const double start = heights_.offsetOf(*row);
      next = origin_ == Origin::top ? start - anchor->top
                                    : start + heights_.height(*row) - height_ + anchor->top;
    }
  } else if (offset_ < kAtOrigin && !centreKey_) {
    next = 0;
  }
  offset_ = bounceClamp(next);
}

void WindowedList::setRows(std::vector<Row> rows) {
  const auto kept = anchor();
  bool sameKeys = rows.size() == rows_.size();
  for (std::size_t i = 0; sameKeys && i < rows.size(); ++i) sameKeys = rows[i].key == rows_[i].key;

  if (sameKeys) {
    // The usual refresh: the same rows, a few of them changed.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].revision == rows_[i].revision && rows[i].kind == rows_[i].kind && rows[i].height == rows_[i].height)
        continue;
      const bool kindChanged = rows[i].kind != rows_[i].kind;
      rows_[i] = std::move(rows[i]);
      if (isBuilt(rows_[i].key)) {
        if (kindChanged) {
          release(rows_[i].key);
          acquire(i);
        } else {
          Live& live = live_.at(rows_[i].key);
          live.revision = rows_[i].revision;
          delegate_.bind(*live.widget, rows_[i].key);
          heights_.set(i, measure(*live.widget, i));
        }
      } else {
        measured_.erase(rows_[i].key);
        if (rows_[i].height > 0) heights_.set(i, rows_[i].height);
      }
    }
  } else {
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(rows.size());
    std::vector<double> heights;
    heights.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      index.emplace(rows[i].key, i);
      const auto m = measured_.find(rows[i].key);
      heights.push_back(rows[i].height > 0        ? rows[i].height
                        : m != measured_.end() ? m->second.height
                                               : estimate(rows[i].kind));
    }
    // Rows gone, or now of another kind, give their widgets back; changed ones are bound again.
    std::vector<std::string> gone;
    for (auto& [key, live] : live_) {
      const auto it = index.find(key);
      if (it == index.end() || rows[it->second].kind != live.kind) gone.push_back(key);
    }
    for (const auto& key : gone) release(key);
    for (auto& [key, live] : live_) {
      const Row& row = rows[index.at(key)];
      if (row.revision == live.revision) continue;
      live.revision = row.revision;
      delegate_.bind(*live.widget, key);
      measured_.erase(key);
    }
    for (auto it = measured_.begin(); it != measured_.end();) {
      it = index.count(it->first) ? std::next(it) : measured_.erase(it);
    }
    rows_ = std::move(rows);
    index_ = std::move(index);
    heights_ = HeightIndex(std::move(heights));
    for (auto& [key, live] : live_) {
      const std::size_t i = index_.at(key);
      if (!measured_.count(key)) heights_.set(i, measure(*live.widget, i));
    }
  }
  restore(kept);
  update();
}

double WindowedList::estimate(int kind) const {
  const auto it = kindSums_.find(kind);
  if (it == kindSums_.end() || it->second.second == 0) return kDefaultEstimate;
  return it->second.first / static_cast<double>(it->second.second);
}

double WindowedList::measure(Gtk::Widget& widget, std::size_t row) {
  if (rows_[row].height > 0) return rows_[row].height;
  if (width_ <= 0) return heights_.height(row);
  int minimum = 0, natural = 0;
  widget.get_preferred_height_for_width(width_, minimum, natural);
  const double height = std::max(minimum, natural);
  const Row& r = rows_[row];
  auto& m = measured_[r.key];
  auto& sums = kindSums_[r.kind];
  if (m.generation != 0) sums.first -= m.height;
  else ++sums.second;
  sums.first += height;
  m = Measure{height, generation_};
  return height;
}

void WindowedList::acquire(std::size_t row) {
  const Row& r = rows_[row];
  std::unique_ptr<Gtk::Widget> widget;
  auto& pool = pool_[r.kind];
  if (!pool.empty()) {
    widget = std::move(pool.back());
    pool.pop_back();
  } else {
    widget = delegate_.create(r.kind);
    attachSlot(*widget);
    widget->set_parent(*this);
    widget->show();
  }
  widget->set_child_visible(true);
  delegate_.bind(*widget, r.key);
  Gtk::Widget& w = *widget;
  live_[r.key] = Live{std::move(widget), r.kind, r.revision};
  const auto m = measured_.find(r.key);
  if (m == measured_.end() || m->second.generation != generation_) {
    heights_.set(row, measure(w, row));
  } else {
    // Known at this width: the row is placed at its measured height without asking again.
    heights_.set(row, m->second.height);
  }
  if (scrollbar_ && scrollbar_->get_window()) scrollbar_->get_window()->raise();
}

void WindowedList::release(const std::string& key) {
  auto it = live_.find(key);
  if (it == live_.end()) return;
  Live live = std::move(it->second);
  live_.erase(it);
  // Kept whatever the pool's size: rows coming in during the same pass take them back, and the
  // pools are trimmed after it.
  live.widget->set_child_visible(false);
  showSlot(*live.widget, false);
  pool_[live.kind].push_back(std::move(live.widget));
}

void WindowedList::trimPools() {
  for (auto& [kind, widgets] : pool_) {
    while (widgets.size() > kPoolPerKind) {
      widgets.back()->unparent();
      dropSlot(*widgets.back());
      widgets.pop_back();
    }
  }
}

// Builds the rows within one viewport either side of the view and lets go of the others; true when
// a row was measured anew (the layout moved).
bool WindowedList::fillWindow() {
  // The rows in view first; the viewport above and below follows once the frame is drawn.
  const bool withMargins = marginsNow_;
  if (rows_.empty() || width_ <= 0 || height_ <= 0) {
    std::vector<std::string> all;
    for (auto& [key, live] : live_) all.push_back(key);
    for (const auto& key : all) release(key);
    trimPools();
    return false;
  }
  const double before = heights_.total();
  const std::size_t lo = heights_.rowAt(std::max(0.0, offset_ - height_));
  const std::size_t hi = heights_.rowAt(offset_ + 2.0 * height_);
  std::vector<std::string> outside;
  for (auto& [key, live] : live_) {
    const std::size_t i = index_.at(key);
    if ((i < lo || i > hi) && !rows_[i].kept) outside.push_back(key);
  }
  for (const auto& key : outside) release(key);
  const std::size_t first = withMargins ? lo : heights_.rowAt(std::max(0.0, offset_));
  const std::size_t last = withMargins ? hi : heights_.rowAt(offset_ + height_);
  if (!withMargins && (first > lo || last < hi)) scheduleMargins();
  bool measuredAnew = false;
  for (std::size_t i = first; i <= last; ++i) {
    if (isBuilt(rows_[i].key)) continue;
    const double was = heights_.height(i);
    acquire(i);
    measuredAnew |= heights_.height(i) != was;
  }
  // While the margins wait, the widgets that left stay pooled for them.
  if (!marginsIdle_.connected()) trimPools();
  const bool filled = fitFiller();
  return measuredAnew || filled || heights_.total() != before;
}

void WindowedList::scheduleMargins() {
  if (marginsIdle_.connected()) return;
  // After the frame under way is painted (idle runs below the redraw's priority).
  marginsIdle_ = Glib::signal_idle().connect(
      [this] {
        marginsIdle_.disconnect();
        marginsNow_ = true;
        update();
        marginsNow_ = false;
        return false;
      },
      G_PRIORITY_DEFAULT_IDLE);
}

void WindowedList::update() {
  if (updating_) return;
  updating_ = true;
  const auto kept = anchor();
  for (int pass = 0; pass < kFillPasses; ++pass) {
    const bool moved = fillWindow();
    restore(kept);
    if (centreKey_) correctCentre();
    if (!moved) break;
  }
  // Centred once the row and the rows that place it are measured: the last pass built nothing new.
  if (centreKey_ && !tween_.running() && isBuilt(*centreKey_)) {
    const auto m = measured_.find(*centreKey_);
    if (m != measured_.end() && m->second.generation == generation_) centreKey_.reset();
  }
  updating_ = false;
  syncAdjustment();
  queue_allocate();
  scrollbar_->queue_draw();
}

void WindowedList::correctCentre() {
  const auto row = indexOf(*centreKey_);
  if (!row) {
    centreKey_.reset();
    return;
  }
  const double target =
      std::clamp(heights_.offsetOf(*row) + heights_.height(*row) / 2.0 - height_ / 2.0, 0.0, maxOffset());
  // An animation under way finishes first; its end corrects the place.
  if (tween_.running()) return;
  offset_ = target;
}

void WindowedList::setOffset(double offset, bool fromUser) {
  if (fromUser) {
    tween_.stop();
    centreKey_.reset();
    bounceStopSettling();
  }
  const double next = std::clamp(offset, 0.0, maxOffset());
  if (next == offset_ && !live_.empty()) return;
  offset_ = next;
  update();
}

void WindowedList::jumpTo(double offset) { setOffset(offset, true); }

void WindowedList::animateTo(double offset) {
  centreKey_.reset();
  const double from = offset_;
  const double to = std::clamp(offset, 0.0, maxOffset());
  tween_.start(from, to, kAnimation, Curves::easeOutCubic, [this](double value) { setOffset(value, false); });
}

bool WindowedList::bringToCentre(const std::string& key, bool animated) {
  const auto row = indexOf(key);
  if (!row) return false;
  tween_.stop();
  centreKey_ = key;
  const double target =
      std::clamp(heights_.offsetOf(*row) + heights_.height(*row) / 2.0 - height_ / 2.0, 0.0, maxOffset());
  if (animated) {
    tween_.start(offset_, target, kAnimation, Curves::easeOutCubic, [this](double value) { setOffset(value, false); },
                 [this] {
                   // Measures on the way may have moved the row: finish on its true place.
                   if (centreKey_) update();
                 });
  } else {
    offset_ = target;
    update();
  }
  return true;
}

void WindowedList::rowResized(Gtk::Widget& inside) {
  Gtk::Widget* w = &inside;
  while (w != nullptr && w->get_parent() != this) w = w->get_parent();
  if (w == nullptr) return;
  for (auto& [key, live] : live_) {
    if (live.widget.get() != w) continue;
    const std::size_t i = index_.at(key);
    const Anchor keep{key, topOf(i)};
    heights_.set(i, measure(*w, i));
    // At the origin the list keeps to it; elsewhere the row's top edge stays put.
    if (offset_ >= kAtOrigin) restore(keep);
    else restore(std::nullopt);
    update();
    return;
  }
}

void WindowedList::rowResized(Gtk::Widget& row, int, int) { rowResized(row); }

void WindowedList::invalidateHeights() {
  const auto kept = anchor();
  ++generation_;
  for (auto& [key, live] : live_) {
    const std::size_t i = index_.at(key);
    heights_.set(i, measure(*live.widget, i));
  }
  restore(kept);
  update();
}

std::vector<std::string> WindowedList::liveKeys() const {
  std::vector<std::string> keys;
  keys.reserve(live_.size());
  for (const auto& [key, live] : live_) keys.push_back(key);
  return keys;
}

void WindowedList::afterNextFrame(std::function<void()> callback) {
  afterFrame_.push_back(std::move(callback));
  queue_draw();
  if (afterFrameTick_ != 0) return;
  // A tick runs before the frame is laid out and drawn; the callbacks run once that frame's
  // "after-paint" has passed.
  afterFrameTick_ = gtk_widget_add_tick_callback(
      Gtk::Widget::gobj(),
      [](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
        auto* self = static_cast<WindowedList*>(data);
        self->afterFrameTick_ = 0;
        auto* pending = new std::vector<std::function<void()>>(std::move(self->afterFrame_));
        self->afterFrame_.clear();
        g_signal_connect_data(
            clock, "after-paint",
            G_CALLBACK(+[](GdkFrameClock* c, gpointer p) {
              auto* callbacks = static_cast<std::vector<std::function<void()>>*>(p);
              g_signal_handlers_disconnect_by_data(c, p);
              for (auto& cb : *callbacks) cb();
              delete callbacks;
            }),
            pending, nullptr, GConnectFlags(0));
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void WindowedList::syncAdjustment() {
  syncingAdjustment_ = true;
  const double total = heights_.total();
  const double value = origin_ == Origin::top ? offset_ : maxOffset() - offset_;
  adjustment_->configure(value, 0, std::max(total, static_cast<double>(height_)), height_ * 0.1, height_ * 0.9,
                         height_);
  syncingAdjustment_ = false;
  offsetChanged_.emit(offset_);
}

void WindowedList::attachSlot(Gtk::Widget& widget) {
  if (!window_ || slots_.count(&widget) != 0) return;
  GdkWindowAttr attributes{};
  attributes.width = std::max(1, width_);
  attributes.height = 1;
  attributes.window_type = GDK_WINDOW_CHILD;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.visual = gtk_widget_get_visual(Gtk::Widget::gobj());
  // It selects no events: they go on to the list's window, in the list's coordinates.
  attributes.event_mask = 0;
  auto slot = Gdk::Window::create(window_, &attributes, GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
  // The reference gdk_window_destroy gives back, beside the one the list holds.
  slot->reference();
  register_window(slot);
  gtk_widget_set_parent_window(widget.gobj(), slot->gobj());
  slots_.emplace(&widget, std::move(slot));
  if (scrollbar_ && scrollbar_->get_window()) scrollbar_->get_window()->raise();
}

void WindowedList::dropSlot(Gtk::Widget& widget) {
  const auto it = slots_.find(&widget);
  if (it == slots_.end()) return;
  unregister_window(it->second);
  gdk_window_destroy(it->second->gobj());
  slots_.erase(it);
}

void WindowedList::showSlot(Gtk::Widget& widget, bool shown) {
  const auto it = slots_.find(&widget);
  if (it == slots_.end()) return;
  if (shown && !it->second->is_visible()) it->second->show();
  else if (!shown && it->second->is_visible()) it->second->hide();
}

void WindowedList::place() {
  // Far rows kept built (bounce's kept rows) stand just out of view: windows take no huge places.
  const double reach = height_ + 4096.0;
  for (auto& [key, live] : live_) {
    const std::size_t i = index_.at(key);
    const int top = static_cast<int>(std::lround(std::clamp(topOf(i), -reach, reach)));
    const int height = static_cast<int>(std::lround(heights_.height(i)));
    const auto slot = slots_.find(live.widget.get());
    if (slot == slots_.end()) {
      Gtk::Allocation a(0, top, width_, height);
      live.widget->size_allocate(a);
      continue;
    }
    // Moving the row's window moves the row: its own layout stays as it was.
    Gdk::Window& window = *slot->second.operator->();
    int x = 0, y = 0;
    window.get_position(x, y);
    if (x != 0 || y != top || window.get_width() != std::max(1, width_) || window.get_height() != std::max(1, height))
      window.move_resize(0, top, std::max(1, width_), std::max(1, height));
    if (get_mapped() && live.widget->get_visible()) showSlot(*live.widget, true);
    Gtk::Allocation a(0, 0, width_, height);
    live.widget->size_allocate(a);
  }
  int minimum = 0, natural = 0;
  scrollbar_->get_preferred_width(minimum, natural);
  scrollbar_->get_preferred_height(minimum, natural);
  Gtk::Allocation bar(std::max(0, width_ - kScrollbarHit), 0, std::min(width_, kScrollbarHit), height_);
  scrollbar_->size_allocate(bar);
}

Gtk::SizeRequestMode WindowedList::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void WindowedList::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = kScrollbarHit;
  natural = 360;
}

void WindowedList::get_preferred_height_vfunc(int& minimum, int& natural) const {
  // The list scrolls: it asks for little and takes what it is given.
  minimum = 0;
  natural = static_cast<int>(std::min(heights_.total(), 600.0));
}

void WindowedList::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  get_preferred_height_vfunc(minimum, natural);
}

void WindowedList::on_size_allocate(Gtk::Allocation& allocation) {
  auto kept = anchor();
  set_allocation(allocation);
  if (window_) window_->move_resize(allocation.get_x(), allocation.get_y(), allocation.get_width(), allocation.get_height());
  const bool widthChanged = allocation.get_width() != width_;
  const bool heightChanged = allocation.get_height() != height_;
  width_ = allocation.get_width();
  height_ = allocation.get_height();
  if (widthChanged) {
    // Rows out of view keep their old heights as estimates until they are built again.
    ++generation_;
    for (auto& [key, live] : live_) {
      const std::size_t i = index_.at(key);
      heights_.set(i, measure(*live.widget, i));
    }
  } else {
    // A live row that asked for a new size (its content changed by itself: a text unfolded) is
    // measured again, and it is that row whose top edge stays, not the middle one.
    std::optional<Anchor> own;
    double nearest = 0;
    for (auto& [key, live] : live_) {
      int minimum = 0, natural = 0;
      live.widget->get_preferred_height_for_width(width_, minimum, natural);
      const std::size_t i = index_.at(key);
      const double h = std::max(minimum, natural);
      if (h == heights_.height(i)) continue;
      const double top = topOf(i);
      const double distance = std::abs(top - height_ / 2.0);
      if (!own || distance < nearest) {
        own = Anchor{key, top};
        nearest = distance;
      }
      heights_.set(i, measure(*live.widget, i));
    }
    if (own && kept) kept = own;
  }
  fitFiller();
  restore(kept);
  if (widthChanged || heightChanged || live_.empty()) {
    for (int pass = 0; pass < kFillPasses; ++pass) {
      const bool moved = fillWindow();
      restore(kept);
      if (centreKey_) correctCentre();
      if (!moved) break;
    }
    syncAdjustment();
  }
  place();
}

bool WindowedList::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  Gtk::Container::on_draw(cr);
  if (has_visible_focus()) {
    get_style_context()->render_focus(cr, 1, 1, std::max(0, width_ - 2), std::max(0, height_ - 2));
  }
  return false;
}

void WindowedList::on_realize() {
  set_realized();
  const Gtk::Allocation a = get_allocation();
  GdkWindowAttr attributes{};
  attributes.x = a.get_x();
  attributes.y = a.get_y();
  attributes.width = a.get_width();
  attributes.height = a.get_height();
  attributes.window_type = GDK_WINDOW_CHILD;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.visual = gtk_widget_get_visual(Gtk::Widget::gobj());
  attributes.event_mask = gtk_widget_get_events(Gtk::Widget::gobj()) | GDK_EXPOSURE_MASK | GDK_SCROLL_MASK |
                          GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK;
  window_ = Gdk::Window::create(get_parent_window(), &attributes, GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
  set_window(window_);
  register_window(window_);
  // Rows made before the list had a window get theirs now, before they are realized themselves.
  for (auto& [key, live] : live_) attachSlot(*live.widget);
  for (auto& [kind, widgets] : pool_)
    for (auto& w : widgets) attachSlot(*w);
}

void WindowedList::on_unrealize() {
  // The rows go before the windows they stand in; the base then unregisters and destroys the
  // list's own window.
  for (auto& [widget, slot] : slots_) {
    if (widget->get_realized()) gtk_widget_unrealize(widget->gobj());
    unregister_window(slot);
    gdk_window_destroy(slot->gobj());
  }
  slots_.clear();
  Gtk::Container::on_unrealize();
  window_.reset();
}

void WindowedList::on_map() {
  Gtk::Container::on_map();
  for (auto& [key, live] : live_)
    if (live.widget->get_visible()) showSlot(*live.widget, true);
}

// How far a wheel event moves the offset, or nothing for events that do not scroll vertically.
std::optional<double> WindowedList::wheelDelta(const GdkEventScroll* event) const {
  double dy = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP: dy = -1; break;
    case GDK_SCROLL_DOWN: dy = 1; break;
    case GDK_SCROLL_SMOOTH: dy = event->delta_y; break;
    default: return std::nullopt;
  }
  if (dy == 0) return std::nullopt;
  // The step of the desktop's scrolled windows: a wheel notch moves more in a taller view.
  const double delta = dy * std::pow(std::max(height_, 1), 2.0 / 3.0);
  return origin_ == Origin::top ? delta : -delta;
}

bool WindowedList::on_scroll_event(GdkEventScroll* event) {
  if (bounce_ && bounceScroll(event)) return true;
  const auto delta = wheelDelta(event);
  if (!delta) return false;
  setOffset(offset_ + *delta, true);
  return true;
}

bool WindowedList::on_key_press_event(GdkEventKey* event) {
  const double page = height_ * 0.9;
  double towardsEnd = 0;  // positive: away from the top of the screen
  switch (event->keyval) {
    case GDK_KEY_Page_Up: towardsEnd = -page; break;
    case GDK_KEY_Page_Down: towardsEnd = page; break;
    case GDK_KEY_Home:
      if ((event->state & GDK_CONTROL_MASK) == 0) return Gtk::Container::on_key_press_event(event);
      jumpTo(origin_ == Origin::top ? 0 : maxOffset());
      return true;
    case GDK_KEY_End:
      if ((event->state & GDK_CONTROL_MASK) == 0) return Gtk::Container::on_key_press_event(event);
      jumpTo(origin_ == Origin::top ? maxOffset() : 0);
      return true;
    default: return Gtk::Container::on_key_press_event(event);
  }
  setOffset(offset_ + (origin_ == Origin::top ? towardsEnd : -towardsEnd), true);
  return true;
}

void WindowedList::forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) {
  // The callback may take children away (destruction): walk a copy.
  std::vector<GtkWidget*> children;
  children.reserve(live_.size() + pooledCount() + 1);
  for (auto& [key, live] : live_) children.push_back(live.widget->gobj());
  for (auto& [kind, widgets] : pool_)
    for (auto& w : widgets) children.push_back(w->gobj());
  if (includeInternals && scrollbar_) children.push_back(GTK_WIDGET(scrollbar_->gobj()));
  for (GtkWidget* child : children) callback(child, data);
}

void WindowedList::on_remove(Gtk::Widget* child) {
  // Only the list adds and takes its rows; a row removed from outside is simply let go of.
  if (child != nullptr && child->get_parent() == this) child->unparent();
}

void WindowedList::on_set_focus_child(Gtk::Widget* child) {
  Gtk::Container::on_set_focus_child(child);
  if (child == nullptr) return;
  // Keyboard focus moving to a row brings the whole row into view.
  for (auto& [key, live] : live_) {
    if (live.widget.get() != child) continue;
    const std::size_t i = index_.at(key);
    const double top = topOf(i);
    const double h = heights_.height(i);
    double shift = 0;  // how far the content moves up on screen
    if (top < 0) shift = top;
    else if (top + h > height_) shift = std::min(top, top + h - height_);
    if (shift != 0) setOffset(offset_ + (origin_ == Origin::top ? shift : -shift), true);
    return;
  }
}

}  // namespace zunt::toolkit
