/*
 * Shows emoji as a grid of cells under a bar of category tabs, with an optional search bar below,
 * and hands each chosen emoji to the caller. A tab goes through showCategory and typed text
 * through search; both end in fill, which replaces the two parallel lists the grid draws from and
 * hit-tests against. The grid turns clicks and keys into a cell index and passes it to choose or
 * openTones, and a tone button leads back to choose. choose records the emoji in the recent store
 * before calling onChosen. The current category is kept during a search, so clearing the query
 * returns to it.
 */
#include "toolkit/emoji_picker.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include <gtkmm/drawingarea.h>

namespace zunt::toolkit {

namespace {

// The glyph each tab shows, in category order.
constexpr const char* kTabGlyphs[kEmojiCategories] = {"🕘", "😀", "👋", "🐻", "🍔", "✈️", "⚽", "💡", "❤️", "🏳️"};
// The transparent 2px border reserves the underline's space on every tab, so selecting one only
// changes a colour and never shifts the layout. The @ names must be defined as colours by the
// active theme.
constexpr const char* kPickerCss = R"(
.emoji-picker { background-color: @surface_container_high; }
.emoji-picker-tab { padding: 0 6px; min-width: 0; border-radius: 0; border-bottom: 2px solid transparent;
  transition: border-color 300ms; }
.emoji-picker-tab.selected { border-bottom-color: @primary; }
.emoji-picker-bar { border-bottom: 1px solid @outline_variant; }
.emoji-picker-empty { color: @on_surface_variant; }
.emoji-picker-key { color: @on_surface_variant; }
)";

// Parses the style sheet once, on the first call, and shares that provider between all pickers.
void applyPickerCss(Gtk::Widget& widget) {
  static Glib::RefPtr<Gtk::CssProvider> provider = [] {
    auto css = Gtk::CssProvider::create();
    css->load_from_data(kPickerCss);
    return css;
  }();
  // Registered for the whole screen because a provider added to one widget's style context would
  // not reach its children, and the tabs, key and label need these rules too.
  if (auto screen = widget.get_screen())
    Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

// The grid: one drawing area as tall as all its rows, drawing only those in the clip. Cells are
// chosen by click or by the keyboard (arrows, Enter; the menu key opens the tones).
class EmojiPicker::Grid : public Gtk::DrawingArea {
 public:
  // A drawing area takes neither focus nor button and key events by default, so both are asked for
  // here; without them the handlers below would not run.
  explicit Grid(EmojiPicker& owner) : owner_(owner) {
    set_can_focus(true);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK | Gdk::TOUCH_MASK);
    set_hexpand(true);
  }

  // Call after the cells have changed: the new row count alters the height, and the explicit
  // redraw covers a new set that happens to need the same height.
  void reset() {
    focus_ = 0;
    queue_resize();
    queue_draw();
  }
  int rowsDrawn() const { return rowsDrawn_; }

  // Cells are square and fractional, so the columns fill the width exactly: 375 px over 8 columns
  // gives 46.875. Both lower bounds of 1 keep the result above zero, since callers divide by it.
  double cellSize() const {
    const int width = std::max(1, get_allocated_width());
    return static_cast<double>(width) / std::max(1, owner_.config_.columns);
  }
  // Rounds up to count a partly filled last row: 17 cells in 8 columns give (17 + 7) / 8 = 3, and
  // no cells give 0.
  std::size_t rows() const {
    const auto columns = static_cast<std::size_t>(std::max(1, owner_.config_.columns));
    return (owner_.cells_.size() + columns - 1) / columns;
  }
  // Maps a point to a cell, or to nothing in the gap after the last one. The column needs its own
  // check: with 8 columns, a point just past the right edge of row 0 would otherwise compute index
  // 8, the first cell of row 1.
  std::optional<std::size_t> indexAt(double x, double y) const {
    const double cell = cellSize();
    const auto column = static_cast<std::size_t>(x / cell);
    const auto row = static_cast<std::size_t>(y / cell);
    const std::size_t i = row * static_cast<std::size_t>(owner_.config_.columns) + column;
    if (x < 0 || y < 0 || column >= static_cast<std::size_t>(owner_.config_.columns) || i >= owner_.cells_.size())
      return std::nullopt;
    return i;
  }
  // The inverse of indexAt, truncated to whole pixels. With 8 columns of 46.875, cell 10 is column
  // 2 of row 1, so it lies at x 93, y 46 and is 46 wide.
  Gdk::Rectangle cellRect(std::size_t i) const {
    const double cell = cellSize();
    const auto columns = static_cast<std::size_t>(owner_.config_.columns);
    return Gdk::Rectangle(static_cast<int>((i % columns) * cell), static_cast<int>((i / columns) * cell),
                          static_cast<int>(cell), static_cast<int>(cell));
  }

 protected:
  // The height follows from the width, because a wider grid has larger square cells and the same
  // number of rows.
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    minimum = owner_.config_.columns * 24;
    natural = owner_.config_.columns * 46;
  }
  // Rounded up so that the last row is not cut: 3 rows of 46.875 need 140.625, hence 141. Minimum
  // and natural are equal, which leaves any shortage of height to the scroller.
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
    const double cell = static_cast<double>(width) / std::max(1, owner_.config_.columns);
    minimum = natural = static_cast<int>(std::ceil(rows() * cell));
  }
  // Asked without a width, it answers for the natural width of 46 px per column.
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    get_preferred_height_for_width_vfunc(owner_.config_.columns * 46, minimum, natural);
  }

  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    double x1, y1, x2, y2;
    cr->get_clip_extents(x1, y1, x2, y2);
    const double cell = cellSize();
    const auto columns = static_cast<std::size_t>(owner_.config_.columns);
    // Rows partly in the clip count as well: with cells of 46 and a clip from 100 to 300, first is
    // 2 and last is 7, so rows 2 to 6 are drawn.
    const auto first = static_cast<std::size_t>(std::max(0.0, std::floor(y1 / cell)));
    const auto last = std::min(rows(), static_cast<std::size_t>(std::ceil(y2 / cell)));
    // A clip wholly below the rows makes last smaller than first; the test keeps the unsigned
    // subtraction from wrapping.
    rowsDrawn_ = last > first ? static_cast<int>(last - first) : 0;
    auto layout = create_pango_layout("");
    Pango::FontDescription font;
    // The configured size is capped at 62% of the cell, so glyphs still fit when the grid is
    // narrow: a 46 px cell allows at most 28.52.
    font.set_absolute_size(std::min(owner_.config_.emojiSize, cell * 0.62) * PANGO_SCALE);
    layout->set_font_description(font);
    for (std::size_t row = first; row < last; ++row) {
      for (std::size_t c = 0; c < columns; ++c) {
        const std::size_t i = row * columns + c;
        if (i >= owner_.cells_.size()) break;
        layout->set_text(owner_.cells_[i]);
        int w = 0, h = 0;
        layout->get_pixel_size(w, h);
        // Each glyph is measured and centred, since emoji differ in width and the move sets the
        // layout's top left corner.
        cr->move_to(c * cell + (cell - w) / 2, row * cell + (cell - h) / 2);
        layout->show_in_cairo_context(cr);
      }
    }
    if (has_focus() && focus_ < owner_.cells_.size()) {
      const Gdk::Rectangle r = cellRect(focus_);
      get_style_context()->render_focus(cr, r.get_x() + 2, r.get_y() + 2, r.get_width() - 4, r.get_height() - 4);
    }
    return true;
  }

  // A press only marks the cell; the choice waits for the release. Presses outside the cells
  // return false, as does a secondary press on a cell without tones, so the event can travel on to
  // parent widgets.
  bool on_button_press_event(GdkEventButton* event) override {
    grab_focus();
    const auto i = indexAt(event->x, event->y);
    if (!i) return false;
    focus_ = *i;
    if (event->type == GDK_BUTTON_PRESS && event->button == 3) return owner_.openTones(*i);
    if (event->type == GDK_BUTTON_PRESS && event->button == 1) pressed_ = i;
    return true;
  }
  // Chooses only when the release lands on the pressed cell, so dragging away cancels. pressed_ is
  // cleared after choose returns, which means an onChosen handler must leave the picker alive.
  bool on_button_release_event(GdkEventButton* event) override {
    const auto i = indexAt(event->x, event->y);
    if (event->button == 1 && i && pressed_ == i) owner_.choose(*i);
    pressed_.reset();
    return true;
  }
  // Moves through the cells as one sequence, so Left from a row's start goes to the end of the row
  // above. Down stops at the last cell: with 17 cells in 8 columns, 12 goes to min(16, 20) = 16.
  // The early return for an empty grid also keeps n - 1 from wrapping.
  bool on_key_press_event(GdkEventKey* event) override {
    const auto columns = static_cast<std::size_t>(owner_.config_.columns);
    const std::size_t n = owner_.cells_.size();
    if (n == 0) return false;
    switch (event->keyval) {
      case GDK_KEY_Left: focus_ = focus_ > 0 ? focus_ - 1 : 0; break;
      case GDK_KEY_Right: focus_ = std::min(n - 1, focus_ + 1); break;
      case GDK_KEY_Up: focus_ = focus_ >= columns ? focus_ - columns : focus_; break;
      case GDK_KEY_Down: focus_ = std::min(n - 1, focus_ + columns); break;
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
      case GDK_KEY_space: owner_.choose(focus_); return true;
      case GDK_KEY_Menu: return owner_.openTones(focus_);
      default: return false;
    }
    queue_draw();
    return true;
  }

 private:
  EmojiPicker& owner_;
  // The cell the keys act on. It stays 0 when there are no cells, so it must be checked against
  // the cell count before use.
  std::size_t focus_ = 0;
  std::optional<std::size_t> pressed_;
  int rowsDrawn_ = 0;
};

// The store is held by reference and must outlive the picker. The grid and tabs have to exist
// before the closing showCategory, which updates both.
EmojiPicker::EmojiPicker(EmojiPickerConfig config, RecentEmojiStore& recent)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), config_(std::move(config)), recent_(recent) {
  set_name("emoji-picker");
  get_style_context()->add_class("emoji-picker");
  // A widget can reach another screen when it is placed in a window or moved, and the rules are
  // registered per screen.
  signal_screen_changed().connect([this](const Glib::RefPtr<Gdk::Screen>&) { applyPickerCss(*this); });
  applyPickerCss(*this);
  set_size_request(-1, static_cast<int>(config_.height));

  // The category bar: the tabs, then the backspace key.
  tabs_.set_size_request(-1, static_cast<int>(config_.categoryBarHeight));
  tabs_.get_style_context()->add_class("emoji-picker-bar");
  // The loop index serves as glyph index, name index and category value at once, so the three
  // orders must agree; tabButtons_ is indexed by category later for the same reason.
  for (int c = 0; c < kEmojiCategories; ++c) {
    auto button = std::make_unique<Gtk::Button>(kTabGlyphs[c]);
    button->set_relief(Gtk::RELIEF_NONE);
    // Clicking a tab leaves the keyboard focus where it was, for example in the search field.
    button->set_focus_on_click(false);
    button->get_style_context()->add_class("emoji-picker-tab");
    const std::string& name = config_.categoryNames[static_cast<std::size_t>(c)];
    button->get_accessible()->set_name(name);
    button->set_tooltip_text(name);
    button->signal_clicked().connect([this, c] { showCategory(static_cast<EmojiCategory>(c)); });
    tabs_.pack_start(*button, Gtk::PACK_EXPAND_WIDGET);
    tabButtons_.push_back(std::move(button));
  }
  if (config_.backspace) {
    backspace_ = std::make_unique<Gtk::Button>("⌫");
    backspace_->set_name("emoji-backspace");
    backspace_->set_relief(Gtk::RELIEF_NONE);
    backspace_->set_focus_on_click(false);
    backspace_->get_style_context()->add_class("emoji-picker-key");
    backspace_->get_accessible()->set_name(config_.backspaceName);
    backspace_->set_tooltip_text(config_.backspaceName);
    backspace_->signal_clicked().connect([this] {
      if (onBackspace) onBackspace();
    });
    tabs_.pack_start(*backspace_, Gtk::PACK_SHRINK);
  }

  // The grid, or the empty recent tab's text.
  grid_ = std::make_unique<Grid>(*this);
  grid_->set_name("emoji-grid");
  grid_->get_accessible()->set_name(config_.gridName);
  // A grid of choices taken with the arrows and Enter.
  atk_object_set_role(grid_->get_accessible()->gobj(), ATK_ROLE_TABLE);
  // Without horizontal scrolling the grid is given the visible width, from which it derives its
  // cell size; only the rows scroll.
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.add(*grid_);
  empty_.set_text(config_.noRecentsText);
  empty_.get_style_context()->add_class("emoji-picker-empty");
  body_.add(scroller_, "grid");
  body_.add(empty_, "empty");
  body_.set_vexpand(true);

  // The bottom bar: the search button and its field.
  searchButton_.set_label("🔍");
  searchButton_.set_relief(Gtk::RELIEF_NONE);
  searchButton_.get_accessible()->set_name(config_.searchName);
  searchButton_.set_tooltip_text(config_.searchName);
  searchEntry_.set_placeholder_text(config_.searchHint);
  searchEntry_.get_accessible()->set_name(config_.searchName);
  // Keeps show_all below from revealing the field, which appears only while the search button is
  // down.
  searchEntry_.set_no_show_all(true);
  searchEntry_.set_hexpand(true);
  searchButton_.signal_toggled().connect([this] {
    searchEntry_.set_visible(searchButton_.get_active());
    if (searchButton_.get_active()) {
      searchEntry_.grab_focus();
    } else {
      // Closing the search clears the text and restores the category directly, so the result does
      // not depend on a change signal, which an already empty field would not send.
      searchEntry_.set_text("");
      showCategory(category_);
    }
  });
  searchEntry_.signal_search_changed().connect([this] { search(searchEntry_.get_text()); });
  bottom_.pack_start(searchButton_, Gtk::PACK_SHRINK);
  bottom_.pack_start(searchEntry_, Gtk::PACK_EXPAND_WIDGET);

  pack_start(tabs_, Gtk::PACK_SHRINK);
  pack_start(body_, Gtk::PACK_EXPAND_WIDGET);
  if (config_.bottomBar) pack_start(bottom_, Gtk::PACK_SHRINK);
  // Must come before showCategory: a stack switches only to a child that is itself visible.
  show_all();
  showCategory(config_.initCategory);
}

// Defined here, where Grid is a complete type, because the header only declares it and unique_ptr
// needs the full type to delete it.
EmojiPicker::~EmojiPicker() = default;

Gtk::Widget& EmojiPicker::grid() { return *grid_; }
Gtk::Widget& EmojiPicker::tab(EmojiCategory category) { return *tabButtons_[static_cast<std::size_t>(category)]; }
bool EmojiPicker::emptyShown() const { return body_.get_visible_child_name() == "empty"; }
int EmojiPicker::rowsDrawn() const { return grid_->rowsDrawn(); }

// The one place that replaces the cells. Both lists must have the same length, with entries[i]
// describing cells[i] or null when there is no table entry. They are swapped in before the reset,
// as the grid computes its rows from them.
void EmojiPicker::fill(std::vector<std::string> cells, std::vector<const EmojiEntry*> entries) {
  cells_ = std::move(cells);
  entries_ = std::move(entries);
  grid_->reset();
  scroller_.get_vadjustment()->set_value(0);
}

void EmojiPicker::showCategory(EmojiCategory category) {
  category_ = category;
  for (std::size_t c = 0; c < tabButtons_.size(); ++c) {
    auto style = tabButtons_[c]->get_style_context();
    if (c == static_cast<std::size_t>(category))
      style->add_class("selected");
    else
      style->remove_class("selected");
  }
  std::vector<std::string> cells;
  std::vector<const EmojiEntry*> entries;
  if (category == EmojiCategory::recent) {
    for (std::string& e : recent_.recent()) {
      cells.push_back(std::move(e));
      // Recent emoji are plain texts without a table entry, so openTones refuses them and choose
      // passes on the stored text, tone included.
      entries.push_back(nullptr);
    }
  } else {
    for (const EmojiEntry* e : emojiOfCategory(category)) {
      cells.emplace_back(e->emoji);
      entries.push_back(e);
    }
  }
  // Must be worked out before cells is moved into fill. Only the recent tab has an empty text.
  const bool none = category == EmojiCategory::recent && cells.empty();
  fill(std::move(cells), std::move(entries));
  body_.set_visible_child(none ? static_cast<Gtk::Widget&>(empty_) : static_cast<Gtk::Widget&>(scroller_));
}

// Replaces the cells but leaves category_ and the selected tab alone, which is what a blank query
// falls back to. A query without matches shows an empty grid, not the text for missing recents.
void EmojiPicker::search(const std::string& query) {
  if (query.find_first_not_of(" \t") == std::string::npos) {
    showCategory(category_);
    return;
  }
  std::vector<std::string> cells;
  std::vector<const EmojiEntry*> entries = searchEmoji(query, config_.language);
  for (const EmojiEntry* e : entries) cells.emplace_back(e->emoji);
  fill(std::move(cells), std::move(entries));
  body_.set_visible_child(scroller_);
}

// An index out of range is ignored, and a tone outside 0 to 4 or a cell without tones yields the
// plain emoji. The text is copied first, so a handler that refills the cells cannot change it.
void EmojiPicker::choose(std::size_t index, int tone) {
  if (index >= cells_.size()) return;
  std::string emoji = cells_[index];
  const EmojiEntry* entry = entries_[index];
  if (tone >= 0 && tone < 5 && entry && entry->hasTones()) emoji = std::string(entry->tones[static_cast<std::size_t>(tone)]);
  // Hidden rather than destroyed, because this may run inside the click handler of a button that
  // the popover owns.
  if (tones_) tones_->popdown();
  recent_.add(emoji);
  if (onChosen) onChosen(emoji);
}

// The index is checked before the entry is read, and a null entry before its tones. Success
// replaces any earlier popover.
bool EmojiPicker::openTones(std::size_t index) {
  if (!config_.skinTones || index >= entries_.size() || !entries_[index] || !entries_[index]->hasTones()) return false;
  tones_ = std::make_unique<Gtk::Popover>(*grid_);
  tones_->set_pointing_to(grid_->cellRect(index));
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  for (int t = 0; t < 5; ++t) {
    auto* b = Gtk::make_managed<Gtk::Button>(std::string(entries_[index]->tones[static_cast<std::size_t>(t)]));
    b->set_relief(Gtk::RELIEF_NONE);
    b->get_accessible()->set_name(std::string(entries_[index]->tones[static_cast<std::size_t>(t)]));
    // The button remembers the cell's index, not its text; choose looks the tone up again in the
    // current entries.
    b->signal_clicked().connect([this, index, t] { choose(index, t); });
    row->pack_start(*b, Gtk::PACK_SHRINK);
  }
  tones_->add(*row);
  row->show_all();
  tones_->popup();
  return true;
}

}  // namespace zunt::toolkit
