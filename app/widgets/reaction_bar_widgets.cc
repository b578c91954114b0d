/*
 * Draws emoji buttons and the reaction bar, and floats a toolbar over a widget while the pointer
 * rests on it. Pointer crossings arrive through watchPointer, whose controllers the widgets hold
 * and release. In HoverActions one timer serves both opening and closing, so starting either
 * cancels the other. The floating bar lives in an overlay host and must be removed from it before
 * it is destroyed.
 */
#include "widgets/reaction_bar_widgets.h"

#include <gtkmm/separator.h>

#include <chrono>

#include "l10n/tr.h"
#include "toolkit/button.h"
#include "toolkit/curves.h"
#include "toolkit/overlay_host.h"
#include "toolkit/tween.h"
#include "widgets/dialogs.h"
#include "widgets/paint.h"

namespace zunt::widgets {

using l10n::tr;

namespace {

constexpr auto kOpenDelay = std::chrono::milliseconds(350);
// Gives the pointer time to go from the widget to the bar, whose own enter callback cancels the
// closing.
constexpr auto kCloseDelay = std::chrono::milliseconds(250);
constexpr auto kGrow = std::chrono::milliseconds(120);
constexpr int kOverlap = 8;

// A motion controller on `widget` calling `enter` and `leave` (GTK 3.24; gtkmm 3 wraps none).
GtkEventController* watchPointer(Gtk::Widget& widget, std::function<void()> enter, std::function<void()> leave) {
  // The new controller's reference goes to the caller, who must release it before the widget dies,
  // since the callbacks usually point back at that widget.
  GtkEventController* controller = gtk_event_controller_motion_new(widget.gobj());
  gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
  struct Calls {
    std::function<void()> enter, leave;
  };
  auto* calls = new Calls{std::move(enter), std::move(leave)};
  // Ties the callbacks' lifetime to the controller: they are deleted when it is finalised.
  g_object_set_data_full(G_OBJECT(controller), "zunt-calls", calls, +[](gpointer p) { delete static_cast<Calls*>(p); });
  g_signal_connect(controller, "enter", G_CALLBACK(+[](GtkEventControllerMotion*, double, double, gpointer p) {
                     static_cast<Calls*>(p)->enter();
                   }),
                   calls);
  g_signal_connect(controller, "leave", G_CALLBACK(+[](GtkEventControllerMotion*, gpointer p) {
                     static_cast<Calls*>(p)->leave();
                   }),
                   calls);
  return controller;
}

}  // namespace

// ---- emoji button ----

EmojiButton::EmojiButton(std::string emoji, bool selected, std::function<void()> onTap)
    : emoji_(std::move(emoji)), selected_(selected) {
  set_name("emoji-" + emoji_);
  set_relief(Gtk::RELIEF_NONE);
  set_size_request(40, 40);
  get_accessible()->set_name(emoji_);
  get_style_context()->add_class("emoji-button");
  if (selected_) get_style_context()->add_class("selected");
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::POINTER_MOTION_MASK);
  signal_clicked().connect(std::move(onTap));
  motion_ = watchPointer(*this, [this] { setHover(true); }, [this] { setHover(false); });
}

EmojiButton::~EmojiButton() {
  if (motion_) g_object_unref(motion_);
}

void EmojiButton::setHover(bool on) {
  // Repeated events in the same state must not restart the animation.
  if (_hover == on) return;
  _hover = on;
  if (!tween_) tween_ = std::make_unique<toolkit::Tween>(*this);
  // Starts from the current scale, so leaving halfway through, at 1.15, shrinks from there without
  // a jump.
  tween_->start(scale_, on ? 1.3 : 1.0, kGrow, toolkit::Curves::linear, [this](double v) {
    scale_ = v;
    queue_draw();
  });
}

// The base class is not called, so only what is painted here shows: the disc of a selected emoji,
// the glyph and the focus ring.
bool EmojiButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  if (selected_) {
    setArgb(cr, roleColor(*this, "secondary_container", roleColor(*this, "secondary", 0xFFE8DEF8)));
    cr->arc(w / 2, h / 2, std::min(w, h) / 2, 0, 2 * M_PI);
    cr->fill();
  }
  auto layout = create_pango_layout(emoji_);
  Pango::FontDescription font;
  // An absolute size is in pixels times PANGO_SCALE: 24 px at rest and 31.2 px at the full hover
  // scale. The layout is measured afterwards, so the glyph stays centred while it grows.
  font.set_absolute_size(24 * scale_ * PANGO_SCALE);
  layout->set_font_description(font);
  int tw = 0, th = 0;
  layout->get_pixel_size(tw, th);
  cr->move_to((w - tw) / 2, (h - th) / 2);
  layout->show_in_cairo_context(cr);
  if (has_visible_focus()) showFocusRing(*this);
  return true;
}

// ---- reaction bar ----

ReactionBar::ReactionBar(std::vector<std::string> emojis, std::set<std::string> mine,
                         std::function<void(std::string)> onPick, std::function<void()> onMore,
                         std::function<void()> onReply, std::function<void()> onMoreActions) {
  set_name("reaction-bar");
  // Without a window of its own the bar leaves the area outside its rounded ends to what lies
  // behind.
  set_visible_window(false);
  get_style_context()->add_class("reaction-bar");
  for (const std::string& emoji : emojis) {
    // Each button keeps its own copies of the callback and the emoji, since the loop variable does
    // not outlive this constructor.
    auto button = std::make_unique<EmojiButton>(emoji, mine.contains(emoji), [onPick, emoji] { onPick(emoji); });
    row_.pack_start(*button, Gtk::PACK_SHRINK);
    parts_.push_back(std::move(button));
  }
  const auto iconButton = [this](const char* icon, const char* tip, std::function<void()> action, const char* name) {
    auto button = std::make_unique<toolkit::IconButton>(icon, tr(tip));
    button->set_name(name);
    button->signal_clicked().connect(std::move(action));
    row_.pack_start(*button, Gtk::PACK_SHRINK);
    parts_.push_back(std::move(button));
  };
  iconButton("add_reaction_outlined", "more_reactions", std::move(onMore), "reaction-more");
  // Both callbacks are tested here before the calls below move them away.
  if (onReply || onMoreActions) {
    auto separator = std::make_unique<Gtk::Separator>(Gtk::ORIENTATION_VERTICAL);
    separator->set_name("reaction-separator");
    separator->set_margin_start(4);
    separator->set_margin_end(4);
    separator->set_size_request(1, 24);
    separator->set_valign(Gtk::ALIGN_CENTER);
    row_.pack_start(*separator, Gtk::PACK_SHRINK);
    parts_.push_back(std::move(separator));
    separator_ = true;
  }
  if (onReply) iconButton("reply", "reply", std::move(onReply), "reaction-reply");
  if (onMoreActions) iconButton("more_vert", "more_actions", std::move(onMoreActions), "reaction-more-actions");
  row_.set_margin_start(6);
  row_.set_margin_end(6);
  row_.set_margin_top(2);
  row_.set_margin_bottom(2);
  add(row_);
  show_all_children();
}

bool ReactionBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // A raised stadium: a soft shadow under the surface-container-high fill.
  const double w = get_allocated_width(), h = get_allocated_height();
  // The order sets the layers: shadow, fill, then the children through the base class. The shadow
  // ends at h and the fill at h - 2, so 2 px of shadow show below; a radius of half the height
  // rounds the ends fully.
  roundedRectPath(cr, 1, 2, w - 2, h - 2, (h - 2) / 2);
  cr->set_source_rgba(0, 0, 0, 0.18);
  cr->fill();
  roundedRectPath(cr, 1, 0.5, w - 2, h - 2.5, (h - 2.5) / 2);
  setArgb(cr, roleColor(*this, "surface_container_high", roleColor(*this, "surface", 0xFFF3EDF7)));
  cr->fill();
  return Gtk::EventBox::on_draw(cr);
}

// ---- hover bar ----

HoverActions::HoverActions(Gtk::Widget& child, Toolbar toolbar, bool alignEnd, bool enabled, engine::Clock& clock)
    : toolbar_(std::move(toolbar)), alignEnd_(alignEnd), enabled_(enabled), clock_(clock) {
  set_name("hover-actions");
  set_visible_window(false);
  add(child);
  // When disabled, this is a plain wrapper: no controller is attached, and open() refuses as well.
  if (!enabled_) return;
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::POINTER_MOTION_MASK);
  motion_ = watchPointer(*this, [this] { _enter(); }, [this] { _leave(); });
}

HoverActions::~HoverActions() {
  *alive_ = false;
  // The timer callbacks hold `this`, so a pending one must not outlive it. The flag above does the
  // same for the placement callback given to the host.
  _timer.cancel();
  if (bar_ && host_) host_->removeFloating(*bar_);
  if (motion_) g_object_unref(motion_);
  if (barMotion_) g_object_unref(barMotion_);
}

void HoverActions::_enter() {
  // Also cancels a pending close, so a pointer that comes back in time keeps the bar.
  _timer.cancel();
  if (showing()) return;
  _timer = clock_.startTimer(kOpenDelay, [this] {
    // The widget may have been hidden during the delay.
    if (get_mapped()) open();
  });
}

void HoverActions::_leave() {
  _timer.cancel();
  _timer = clock_.startTimer(kCloseDelay, [this] { _close(); });
}

void HoverActions::_close() {
  _timer.cancel();
  if (!bar_) return;
  if (host_) host_->removeFloating(*bar_);
  // Releasing the bar's controller first keeps its pointer callbacks from starting the timer again
  // while the bar goes.
  if (barMotion_) g_object_unref(barMotion_);
  barMotion_ = nullptr;
  // The bar may be closing from one of its own buttons: it goes once that handler returned.
  auto* bar = bar_.release();
  auto* view = toolbarView_.release();
  // Captures the two pointers and not `this`, so the deletion still works if this widget is
  // destroyed before the loop is idle.
  Glib::signal_idle().connect_once([bar, view] {
    delete bar;
    delete view;
  });
}

void HoverActions::on_unrealize() {
  _timer.cancel();
  // Closing needs the host, so it comes before the host is forgotten; open() looks the host up
  // again.
  _close();
  host_ = nullptr;
  Gtk::EventBox::on_unrealize();
}

void HoverActions::open() {
  if (!enabled_ || showing()) return;
  host_ = overlayHostOf(*this);
  if (!host_) return;
  bar_ = std::make_unique<Gtk::EventBox>();
  bar_->set_name("hover-bar");
  bar_->set_visible_window(false);
  // The toolbar gets a callback to close the bar, for instance from one of its own buttons.
  toolbarView_ = toolbar_([this] { _close(); });
  bar_->add(*toolbarView_);
  bar_->show_all();
  // Entering the bar cancels the close that leaving the widget started; leaving the bar starts it
  // again.
  barMotion_ = watchPointer(*bar_, [this] { _timer.cancel(); }, [this] { _leave(); });
  // The bar follows the bubble: its bottom corner on the bubble's top corner, 8 px down.
  Gtk::Widget* anchor = this;
  const bool end = alignEnd_;
  // Shares the alive flag, because the host may hold this callback after the widget is gone; the
  // anchor is touched only while the flag is true.
  host_->addFloating(*bar_, [anchor, end, alive = alive_](int, int, Gtk::Widget& view, double) {
    int minimum = 0, natural = 0, minH = 0, natH = 0;
    view.get_preferred_width(minimum, natural);
    view.get_preferred_height(minH, natH);
    int x = 0, y = 0;
    if (*alive && anchor->get_toplevel())
      anchor->translate_coordinates(*anchor->get_toplevel(), 0, 0, x, y);
    const int width = *alive ? anchor->get_allocated_width() : 0;
    // Aligned at the end, the right edges meet: a widget at x 400, 200 wide, with a 260 px bar
    // gives 340.
    const int left = end ? x + width - natural : x;
    // At y 300 a 44 px high bar starts at 264 and ends at 308, overlapping by 8 px so the pointer
    // crosses no gap. Near the top or left edge the position is held at 0.
    return Gdk::Rectangle(std::max(0, left), std::max(0, y - natH + kOverlap), natural, natH);
  });
}

}  // namespace zunt::widgets
