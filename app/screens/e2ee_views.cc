/*
 * Paints the small pieces of the encryption pages and ties a page to state changes and to frames.
 * Discs and boxes resolve their Tint against the widget at each paint, so a redraw picks up the
 * current theme, while text colours go through a CSS provider stored on the widget. PageObserver
 * turns bursts of state notifications into single idle refreshes and runs hooks at chosen points
 * of the frame clock. What it defers either checks a shared alive token or is removed by its
 * destructor, so nothing reaches a page that has gone. CentredColumn measures and places its
 * content with the same width cap.
 */
#include "screens/e2ee_views.h"

#include <cmath>
#include <numbers>

#include "l10n/tr.h"
#include "state/app_state.h"
#include "screens/e2ee_actions.h"
#include "toolkit/dialog.h"
#include "widgets/brand.h"
#include "widgets/paint.h"

namespace zunt::screens {

using l10n::tr;

// The order decides: green wins over a role, and a role over argb. A tint made by
// Tint::fixed(0xFF3F51B5) has neither, so that value comes back unchanged.
std::uint32_t Tint::resolve(Gtk::Widget& widget) const {
  if (green) return widgets::e2eeGreen(widget);
  if (!role.empty()) return widgets::roleColor(widget, role.c_str(), 0xFF000000);
  return argb;
}

namespace {

// Drops the alpha byte: 0xFF3F51B5 gives "#3f51b5". The eight bytes of the buffer are exactly the
// hash, six digits and the terminator, which is why the mask must stay.
std::string cssHex(std::uint32_t argb) {
  char out[8];
  g_snprintf(out, sizeof out, "#%06x", argb & 0xFFFFFF);
  return out;
}

// One provider per widget, replaced on every change, so that a refresh never piles them up.
void setWidgetCss(Gtk::Widget& widget, const std::string& css) {
  // The quark names the slot on the GObject where the provider in force is kept. The old one has
  // to leave the style context before the slot is overwritten, since the slot is the only record
  // of which provider to remove.
  static const Glib::Quark key("zunt-e2ee-css");
  auto* previous = static_cast<GtkCssProvider*>(g_object_get_qdata(G_OBJECT(widget.gobj()), key));
  if (previous != nullptr) gtk_style_context_remove_provider(widget.get_style_context()->gobj(), GTK_STYLE_PROVIDER(previous));
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(widget.get_style_context()->gobj(), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  // The slot takes over the reference from gtk_css_provider_new. Overwriting it, or destroying the
  // widget, unrefs the provider held there.
  g_object_set_qdata_full(G_OBJECT(widget.gobj()), key, provider, g_object_unref);
}

}  // namespace

// A role becomes a named colour such as "@primary", which GTK looks up in the theme again when
// that changes. Green and fixed tints are written as a hex value resolved now, so green must be
// set again after a change of brightness.
void setTextColor(Gtk::Widget& widget, const Tint& tint) {
  const std::string colour = !tint.role.empty() ? "@" + tint.role : cssHex(tint.resolve(widget));
  setWidgetCss(widget, "* { color: " + colour + "; }");
}

// All the type classes are removed before the new one is added, because a label carrying two would
// get its font from whichever CSS rule wins. A class outside this table would not be removed by a
// later call.
Gtk::Label& styled(Gtk::Label& label, const char* typeClass) {
  static const char* kClasses[] = {"display-large", "display-medium", "display-small", "headline-large",
                                   "headline-medium", "headline-small", "title-large", "title-medium",
                                   "title-small", "body-large", "body-medium", "body-small",
                                   "label-large", "label-medium", "label-small"};
  auto context = label.get_style_context();
  for (const char* c : kClasses) context->remove_class(c);
  context->add_class(typeClass);
  return label;
}

IconDisc::IconDisc(double radius, std::string icon, double iconSize, Tint tint, double opacity)
    : radius_(radius), icon_(std::move(icon)), iconSize_(iconSize), tint_(std::move(tint)), opacity_(opacity) {
  // Rounded up so that a fractional diameter is not clipped: radius 20.3 asks for 41 pixels, not
  // 40.
  const int side = static_cast<int>(std::ceil(radius * 2));
  set_size_request(side, side);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
}

void IconDisc::setTint(Tint tint) {
  tint_ = std::move(tint);
  queue_draw();
}

void IconDisc::setIcon(std::string icon) {
  icon_ = std::move(icon);
  queue_draw();
}

bool IconDisc::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The centre comes from the allocation and not from the radius, so the disc stays in the middle
  // if the widget is given more room than it asked for.
  const double cx = get_allocated_width() / 2.0;
  const double cy = get_allocated_height() / 2.0;
  const std::uint32_t colour = tint_.resolve(*this);
  widgets::setArgb(cr, colour, opacity_);
  cr->arc(cx, cy, radius_, 0, 2 * std::numbers::pi);
  cr->fill();
  // The same colour is set again without opacity_, so the icon stands at full strength on its own
  // faint disc.
  widgets::setArgb(cr, colour);
  widgets::drawIcon(*this, cr, icon_, iconSize_, cx, cy);
  return true;
}

namespace {

class NumberDisc : public Gtk::DrawingArea {
 public:
  explicit NumberDisc(int number) : number_(number) {
    set_size_request(22, 22);
    // Aligned to the top, the disc stays beside the first line when the step's text wraps. The
    // fixed centre at 11, 11 relies on this and on the 22 pixel request.
    set_valign(Gtk::ALIGN_START);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    widgets::setArgb(cr, widgets::roleColor(*this, "primary", 0xFF3F51B5));
    cr->arc(11, 11, 11, 0, 2 * std::numbers::pi);
    cr->fill();
    widgets::setArgb(cr, widgets::roleColor(*this, "on_primary", 0xFFFFFFFF));
    widgets::drawCentredText(*this, cr, std::to_string(number_), 12, 700, 11, 11);
    return true;
  }

 private:
  int number_;
};

}  // namespace

// The returned row is managed and has no parent yet: the caller must put it in a container, which
// then owns it.
Gtk::Widget& numberedStep(int number, const std::string& text) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  row->pack_start(*Gtk::make_managed<NumberDisc>(number), Gtk::PACK_SHRINK);
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_line_wrap(true);
  label->set_xalign(0);
  styled(*label, "body-medium");
  row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
  return *row;
}

RoundedBox::RoundedBox(double radius, Tint fill, std::optional<Tint> outline)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), radius_(radius), fill_(std::move(fill)), outline_(std::move(outline)) {
  set_app_paintable(true);
}

bool RoundedBox::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width();
  const double h = get_allocated_height();
  // The radius is capped at half the shorter side, or opposite corners would overlap: a 100 by 20
  // box with radius 16 is drawn with radius 10.
  const double r = std::min(radius_, std::min(w, h) / 2);
  const auto path = [&](double inset) {
    cr->begin_new_sub_path();
    cr->arc(w - r - inset, r + inset, r, -std::numbers::pi / 2, 0);
    cr->arc(w - r - inset, h - r - inset, r, 0, std::numbers::pi / 2);
    cr->arc(r + inset, h - r - inset, r, std::numbers::pi / 2, std::numbers::pi);
    cr->arc(r + inset, r + inset, r, std::numbers::pi, 3 * std::numbers::pi / 2);
    cr->close_path();
  };
  path(0);
  widgets::setArgb(cr, fill_.resolve(*this));
  cr->fill();
  if (outline_) {
    // Half a pixel inwards, the 1 px line covers whole pixels and stays inside the box. On the
    // edge itself half of it would be cut off and the rest blurred.
    path(0.5);
    cr->set_line_width(1);
    widgets::setArgb(cr, outline_->resolve(*this));
    cr->stroke();
  }
  // The children are drawn last, on top of the fill.
  return Gtk::Box::on_draw(cr);
}

// Title and text are taken by value because the coroutine may outlive the caller's strings. The
// context is only referred to, as the dialog's owner. Without an overlay host the task ends at
// once and shows nothing.
engine::Task<void> showInfo(Gtk::Widget& context, std::string title, std::string text, bool okButton) {
  toolkit::OverlayHost* host = overlayHostOf(context);
  if (host == nullptr) co_return;
  toolkit::AlertDialogSpec<bool> spec;
  spec.title = title;
  spec.text = text;
  spec.actions = {{tr(okButton ? "ok" : "close"), true,
                   okButton ? toolkit::ButtonStyle::filled : toolkit::ButtonStyle::text, false, "dialog-close"}};
  spec.options.owner = &context;
  co_await toolkit::showAlertDialog(*host, std::move(spec));
}


}  // namespace zunt::screens

namespace zunt::screens {

PageObserver::PageObserver(state::AppState& state, Gtk::Widget& page, std::function<void()> refresh)
    : page_(page), refresh_(std::move(refresh)) {
  // The observer goes with the page's token.
  state.addObserver([this, weak = std::weak_ptr<bool>(alive_)] {
    // The token is checked before pending_ is read, since `this` may already be gone. While
    // pending_ is set further notifications are dropped: three in one turn lead to one refresh.
    const std::shared_ptr<bool> alive = weak.lock();
    if (!alive || !*alive || pending_) return;
    pending_ = true;
    Glib::signal_idle().connect_once([this, weak] {
      // Checked again, because the page can be destroyed between the notification and the idle
      // call.
      const std::shared_ptr<bool> shown = weak.lock();
      if (!shown || !*shown) return;
      // Cleared before the refresh, so that a state change made by the refresh itself queues
      // another one.
      pending_ = false;
      refresh_();
    });
  }, std::weak_ptr<const void>(observerOwner_));
}

PageObserver::~PageObserver() {
  // Tasks of the page hold the token: they see the page gone after their waits.
  *alive_ = false;
  // Releasing the owner ends the state's observer. The flag above is still needed: a task holding
  // the token keeps it from expiring, so only its value tells that the page is gone.
  observerOwner_.reset();
  // The tick callbacks carry a bare `this` and must not outlive it. Each sets its id to 0 when it
  // runs, so an id is never removed twice. The page itself must still exist here.
  if (tick_ != 0) gtk_widget_remove_tick_callback(page_.gobj(), tick_);
  if (nextFrameTick_ != 0) gtk_widget_remove_tick_callback(page_.gobj(), nextFrameTick_);
}

void PageObserver::afterNextFrame(std::function<void()> run) {
  // Callers before the next tick share one tick callback and one batch. The redraw request makes
  // sure that a frame comes even if nothing else on the page changed.
  nextFrame_.push_back(std::move(run));
  page_.queue_draw();
  if (nextFrameTick_ != 0) return;
  // A tick comes before the frame is laid out and painted; the callbacks wait for its after-paint.
  nextFrameTick_ = gtk_widget_add_tick_callback(
      page_.gobj(),
      [](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
        auto* self = static_cast<PageObserver*>(data);
        self->nextFrameTick_ = 0;
        struct Pending {
          std::vector<std::function<void()>> runs;
          std::weak_ptr<bool> alive;
        };
        // The batch moves to the heap with a weak token, since the page may go before the paint. A
        // hook added while the batch runs lands in the emptied nextFrame_ and waits for another
        // frame.
        auto* pending = new Pending{std::exchange(self->nextFrame_, {}), self->alive_};
        g_signal_connect_data(
            clock, "after-paint",
            G_CALLBACK(+[](GdkFrameClock* c, gpointer p) {
              auto* waiting = static_cast<Pending*>(p);
              // Disconnected first, so that the batch runs for one paint only and is not reached
              // again after the delete.
              g_signal_handlers_disconnect_by_data(c, p);
              for (auto& run : waiting->runs) {
                // Checked before each hook, because the previous one may have destroyed the page.
                const auto alive = waiting->alive.lock();
                if (!alive || !*alive) break;
                run();
              }
              delete waiting;
            }),
            pending, nullptr, GConnectFlags(0));
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// To be called once per page: there is one slot for the hook and one for the tick id.
void PageObserver::afterFirstFrame(std::function<void()> run) {
  firstFrame_ = std::move(run);
  tick_ = gtk_widget_add_tick_callback(
      page_.gobj(),
      [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        auto* self = static_cast<PageObserver*>(data);
        self->tick_ = 0;
        if (self->firstFrame_) self->firstFrame_();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// Gives its child at most maxWidth, centred.
class CentredColumn::Limit : public Gtk::Bin {
 public:
  explicit Limit(int maxWidth) : maxWidth_(maxWidth) {}

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    minimum = natural = 0;
    if (const Gtk::Widget* child = get_child()) {
      child->get_preferred_width(minimum, natural);
      // The natural width is capped but never falls below the child's minimum. With a cap of 440,
      // a child of minimum 200 and natural 900 reports 200 and 440.
      natural = std::max(minimum, std::min(natural, maxWidth_));
      minimum = std::min(minimum, maxWidth_);
    }
  }
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
    minimum = natural = 0;
    // Measured at the width that on_size_allocate will give. In a 600 px window wrapped text is
    // measured at 440; measured at 600 it would come out too short and be cut off.
    if (const Gtk::Widget* child = get_child()) child->get_preferred_height_for_width(std::min(width, maxWidth_), minimum, natural);
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    get_preferred_height_for_width_vfunc(maxWidth_, minimum, natural);
  }
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void on_size_allocate(Gtk::Allocation& allocation) override {
    set_allocation(allocation);
    if (Gtk::Widget* child = get_child()) {
      const int width = std::min(allocation.get_width(), maxWidth_);
      // Spare width is split evenly: 720 px with a cap of 440 puts the child 140 px in. Below the
      // cap the offset is 0 and the child takes the full width.
      Gtk::Allocation inner(allocation.get_x() + (allocation.get_width() - width) / 2, allocation.get_y(), width,
                            allocation.get_height());
      child->size_allocate(inner);
    }
  }

 private:
  int maxWidth_;
};

CentredColumn::CentredColumn(int maxWidth, int spacing)
    : limit_(std::make_unique<Limit>(maxWidth)), column_(Gtk::ORIENTATION_VERTICAL, spacing) {
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  limit_->add(column_);
  add(*limit_);
  // The margins count inside the cap: a column of 440 leaves 408 for its children.
  column_.set_margin_start(16);
  column_.set_margin_end(16);
  column_.set_margin_top(24);
  column_.set_margin_bottom(24);
}

// Defined here because Limit is incomplete in the header and unique_ptr needs the whole type to
// delete it.
CentredColumn::~CentredColumn() = default;

// get_children returns a copy, so children can go during the loop. Managed ones are deleted;
// others are only taken out and stay with their owner. Views packed later come after `keep`.
void CentredColumn::clear(Gtk::Widget* keep) {
  for (Gtk::Widget* child : column_.get_children()) {
    if (child == keep) continue;
    // Deleting a widget takes it out of its container; the column makes only managed children.
    if (child->is_managed_()) {
      delete child;
    } else {
      column_.remove(*child);
    }
  }
}

}  // namespace zunt::screens
