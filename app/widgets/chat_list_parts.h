// The chat list's building blocks, also used by the contacts and calls lists: the header that
// collapses from a large title into a toolbar as the list scrolls, the round glassy header button,
// the filter chips, the floating bar of selection pills, the pulse that draws the eye to a button,
// and two plain rows of the chat list pane (a section row and a search-result heading). What they
// show is decided in chat_list_parts_model.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/container.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/togglebutton.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "state/chat_filter.h"
#include "toolkit/button.h"
#include "toolkit/icon.h"
#include "toolkit/tween.h"
#include "widgets/chat_list_parts_model.h"
#include "widgets/winter_stand_ins.h"

namespace zunt::widgets {

// The rim of a glassy surface: a 1 px stroke of the rounded rectangle inset by 0.5 px (corner
// radius half the shorter side), in a vertical gradient from `top` to `bottom`.
void paintRim(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, std::uint32_t top,
              std::uint32_t bottom);
// The raised glassy fill under a round button or a pill: a soft shadow and a top-to-bottom
// gradient, in the primary colour when `filled`, else a light surface tone.
void paintGlassyFill(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, double width, double height,
                     bool filled);

// A 44 × 44 glassy disc with an icon: filled in the primary colour, or in a light surface tone.
// `tooltip` is also its accessible name.
class RoundButton : public toolkit::IconButton {
 public:
  RoundButton(std::string_view icon, const Glib::ustring& tooltip, int size, bool filled, std::function<void()> onPress);
  bool filled() const { return filled_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  bool filled_;
};

// The pinned header of a list, laid over the list's top: `setOffset` with the list's offset sizes
// it between its expanded and collapsed extents, so the list's own allocation never changes.
// `leading` and `actions` are the caller's widgets, kept alive by the caller.
class ChatListHeader : public Gtk::Container {
 public:
  ChatListHeader(double topInset, bool winter, const Glib::ustring& title, Gtk::Widget* leading,
                 std::vector<Gtk::Widget*> actions);
  ~ChatListHeader() override;

  void setOffset(double listOffset);
  void setTitle(const Glib::ustring& title);
  // The winter picture behind and its veil, and the taller expanded extent that come with it.
  void setWinter(bool winter);
  bool winter() const { return winter_; }
  double minExtent() const { return headerMinExtent(topInset_); }
  double maxExtent() const { return headerMaxExtent(topInset_, winter_); }
  double drawnHeight() const { return headerDrawnHeight(topInset_, winter_, offset_); }
  HeaderLook look() const { return headerLook(maxExtent() - drawnHeight(), winter_); }
  Gtk::Label& largeTitle() { return large_; }
  Gtk::Label& smallTitle() { return small_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
  void on_remove(Gtk::Widget* child) override;

 private:
  void applyLook();

  double topInset_;
  bool winter_;
  double offset_ = 0;
  WinterHeader picture_;
  Gtk::Label large_;
  Gtk::Box toolbar_{Gtk::ORIENTATION_HORIZONTAL, 16};
  Gtk::Label small_;
  Gtk::Box actions_{Gtk::ORIENTATION_HORIZONTAL, 10};
};

// The filter chips in a horizontally scrolling row: all, unread (with the unread count when above
// 0), favourites, groups. A chip calls `onChanged` with its filter, the current one included;
// without `onChanged` the chips do nothing.
class ChatFilterBar : public Gtk::ScrolledWindow {
 public:
  ChatFilterBar(state::ChatFilter filter, int unread, std::function<void(state::ChatFilter)> onChanged);
  // Another current filter, without building the chips again.
  void setCurrent(state::ChatFilter filter);
  state::ChatFilter current() const { return filter_; }
  // The chip of `filter` (named "filter-" + its name).
  Gtk::ToggleButton& chip(state::ChatFilter filter);

 private:
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 8};
  std::vector<std::unique_ptr<Gtk::ToggleButton>> chips_;
  std::function<void(state::ChatFilter)> onChanged_;
  state::ChatFilter filter_;
  bool settingCurrent_ = false;
};

// One raised glassy pill of the selection bar, named by its key; inert and dimmed without an
// action, its label in the error colour when `danger`.
class SelectionPill : public Gtk::Button {
 public:
  SelectionPill(const PillSpec& spec, std::function<void()> onTap);
  const std::string& key() const { return key_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::string key_;
  Gtk::Label label_;
};

// Pills spread in one row, sliding one own height down (220 ms ease-out cubic) and fading out
// (160 ms linear) when hidden; while hidden they take no pointer and are hidden from accessibility.
class SelectionPillsBar : public Gtk::EventBox {
 public:
  struct Pill {
    PillSpec spec;
    std::function<void()> onTap;
  };
  SelectionPillsBar(bool visible, std::vector<Pill> pills, engine::Clock& clock = engine::Clock::system());
  void setVisible(bool visible);
  bool shown() const { return visible_; }
  SelectionPill* pill(const std::string& key);
  // The slide (0 shown .. 1 hidden, in own heights) and the opacity as drawn now.
  double slide() const { return slide_; }
  double opacity() const { return opacity_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void settled();

  bool visible_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 8};
  std::vector<std::unique_ptr<SelectionPill>> pills_;
  toolkit::Tween slideTween_;
  toolkit::Tween fadeTween_;
  double slide_ = 0;
  double opacity_ = 1;
};

// The chat list's selection bar: archive, read (dimmed and inert without `onRead`), delete.
class ChatSelectionBar : public SelectionPillsBar {
 public:
  ChatSelectionBar(bool visible, std::function<void()> onArchive, std::function<void()> onDelete,
                   std::function<void()> onRead, engine::Clock& clock = engine::Clock::system());
};

// Pulses its round button a few times to draw the eye: 1400 ms runs, one after another while
// active, at most `maxPulses` in its life, none without animations. GTK 3 has no transforms: it
// paints the halo and the child scaled about its centre, and takes presses within the scaled
// circle for the child.
class AttentionPulse : public Gtk::EventBox {
 public:
  AttentionPulse(bool active, RoundButton& child, int maxPulses = 6, engine::Clock& clock = engine::Clock::system());
  void setActive(bool active);
  bool active() const { return active_; }
  int pulses() const { return count_.count(); }
  bool pulsing() const { return count_.running(); }
  // The child's scale as drawn now.
  double scale() const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;

 private:
  void start();
  void run();

  bool active_;
  RoundButton& child_;
  PulseCount count_;
  toolkit::Tween tween_;
  double value_ = 0;
};

// A section row of the chat list pane: the icon in a 52 px box, the label on one line, then
// `trailing` when given (kept alive by the caller); a tap runs `onTap`.
class DrawerRow : public Gtk::Button {
 public:
  DrawerRow(std::string_view icon, const Glib::ustring& label, Gtk::Widget* trailing, std::function<void()> onTap);

 private:
  Gtk::Box box_{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Box iconBox_;
  toolkit::Icon icon_;
  Gtk::Label label_;
};

// The heading above a group of search results: the large label style in the primary colour.
class SearchHeader : public Gtk::Label {
 public:
  explicit SearchHeader(const Glib::ustring& label);
};

// A row's selection tick: a 26 × 26 circle that turns over 150 ms between a 2 px outline border
// on a clear fill and the primary fill with its 2 px border and an 18 px check.
class SelectionTick : public Gtk::DrawingArea {
 public:
  static constexpr int kSize = 26;
  explicit SelectionTick(bool selected = false, engine::Clock& clock = engine::Clock::system());
  void setSelected(bool on);
  bool selected() const { return selected_; }
  // 0 clear, 1 ticked; between while it turns.
  double amount() const { return amount_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  bool selected_;
  double amount_;
  toolkit::Tween turn_;
};

}  // namespace zunt::widgets
