// The dialog that approves a new device of the account with the code it shows, its button bar and
// the scrolling that keeps the code field and its error in sight.
#include <glibmm/main.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/viewport.h>

#include <cmath>

#include "crypto/codes.h"
#include "l10n/tr.h"
#include "screens/e2ee_screen.h"
#include "state/app_state.h"
#include "toolkit/dialog.h"
#include "toolkit/icon.h"
#include "toolkit/text_field.h"
#include "widgets/dialogs.h"

namespace zunt::screens {

namespace {

constexpr int kDialogWidth = 360;

// Both colours are packed as 0xAARRGGBB; drawCircle picks one by the scheme. The label is a
// translation key, looked up when the bar is built, and the icon name also ends the button's
// widget name, as in "approval-check".
struct Entry {
  const char* icon;
  std::uint32_t dark;
  std::uint32_t light;
  const char* label;
};
constexpr Entry kDecline{"close", 0xFFFF8A80, 0xFFA51C14, "e2ee_decline"};
constexpr Entry kLater{"schedule", 0xFFFFC25C, 0xFF7A4A00, "update_later"};
constexpr Entry kApprove{"check", 0xFF5BD08A, 0xFF14602C, "e2ee_approve"};

// Unpacks alpha, red, green and blue from the high byte down and scales each to 0..1. For example
// 0xFFFF8A80 gives red 1.0, green 138/255 = 0.54, blue 128/255 = 0.50 and alpha 1.0.
Gdk::RGBA rgba(std::uint32_t argb) {
  Gdk::RGBA c;
  c.set_rgba(((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0, (argb & 255) / 255.0, (argb >> 24) / 255.0);
  return c;
}

// Whether `widget` is drawn in a dark scheme: its surface colour is dark.
bool darkScheme(Gtk::Widget& widget) {
  Gdk::RGBA surface;
  // A theme that defines no "surface" colour counts as light.
  if (!widget.get_style_context()->lookup_color("surface", surface)) return false;
  // Green weighs most and blue least, so a saturated blue surface (0, 0, 1) comes out at 0.07 and
  // is dark, while pure green comes out at 0.72 and is light.
  const double luminance = 0.2126 * surface.get_red() + 0.7152 * surface.get_green() + 0.0722 * surface.get_blue();
  return luminance < 0.5;
}

// The search starts at the parent, so a scrolled window passed in is not its own answer. The
// nearest one wins; null means that nothing above scrolls.
Gtk::ScrolledWindow* scrollerAbove(Gtk::Widget& widget) {
  for (Gtk::Widget* w = widget.get_parent(); w != nullptr; w = w->get_parent())
    if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(w)) return scroller;
  return nullptr;
}

}  // namespace

// Scrolls as little as needed to bring the widget into view. The work waits for an idle moment,
// because a caller has often just changed a text and the new sizes are not allocated yet. The
// extra reference keeps the object in memory until the callback has run.
void reveal(Gtk::Widget& widget) {
  auto* raw = widget.gobj();
  g_object_ref(raw);
  Glib::signal_idle().connect_once([raw] {
    Gtk::Widget* w = Glib::wrap(raw);
    // A widget that was unmapped in the meantime, for instance by a closed dialog, has no position
    // worth scrolling to, so the rest is skipped.
    Gtk::ScrolledWindow* scroller = w && gtk_widget_get_mapped(raw) ? scrollerAbove(*w) : nullptr;
    Gtk::Widget* content = scroller ? scroller->get_child() : nullptr;
    // Offsets count in the scrolled content's own coordinates, not the viewport's.
    if (auto* viewport = dynamic_cast<Gtk::Viewport*>(content)) content = viewport->get_child();
    if (content != nullptr) {
      const Glib::RefPtr<Gtk::Adjustment> v = scroller->get_vadjustment();
      int x = 0, y = 0;
      if (w->translate_coordinates(*content, 0, 0, x, y)) {
        const double page = v->get_page_size();
        const double current = v->get_value();
        // The least scroll value at which the bottom edge is visible. With y = 500, a height of 40
        // and a page of 300 it is 240, while toTop is 500; a current value of 0 moves to 240, one
        // of 300 stays, and one of 600 goes back to 500.
        const double toBottom = y + w->get_allocated_height() - page;
        const double toTop = y;
        // The top limit is applied last, so a widget taller than the page shows its beginning
        // rather than its end.
        double target = std::min(std::max(current, toBottom), toTop);
        // The inner max covers content shorter than the page, where upper - page falls below
        // lower; std::clamp needs its bounds in order.
        target = std::clamp(target, v->get_lower(), std::max(v->get_lower(), v->get_upper() - page));
        if (target != current) v->set_value(target);
      }
    }
    g_object_unref(raw);
  });
}

// One button in two shapes: inline, with a circle of 36 to the left of the label, for a stacked
// bar; otherwise a circle of 48 above a centred label, for a bar in a row.
ApprovalButton::ApprovalButton(std::string icon, std::uint32_t darkArgb, std::uint32_t lightArgb, Glib::ustring label,
                               bool enabled, bool inlineLayout)
    : icon_(std::move(icon)),
      darkArgb_(darkArgb),
      lightArgb_(lightArgb),
      inline_(inlineLayout),
      box_(inlineLayout ? Gtk::ORIENTATION_HORIZONTAL : Gtk::ORIENTATION_VERTICAL, inlineLayout ? 12 : 4) {
  get_style_context()->add_class("approval-button");
  set_relief(Gtk::RELIEF_NONE);
  set_sensitive(enabled);
  const int side = inline_ ? 36 : 48;
  circle_.set_size_request(side, side);
  circle_.set_halign(inline_ ? Gtk::ALIGN_START : Gtk::ALIGN_CENTER);
  circle_.signal_draw().connect(sigc::mem_fun(*this, &ApprovalButton::drawCircle));
  label_.set_text(label);
  label_.get_style_context()->add_class("label-large");
  label_.set_xalign(inline_ ? 0.0F : 0.5F);
  if (inline_) set_hexpand(true);
  box_.pack_start(circle_, Gtk::PACK_SHRINK);
  box_.pack_start(label_, inline_ ? Gtk::PACK_EXPAND_WIDGET : Gtk::PACK_SHRINK);
  add(box_);
  // Announced as one button named by its label.
  get_accessible()->set_name(label);
  // The colours are looked up while drawing, so a theme change needs no more than a redraw of the
  // circle.
  signal_style_updated().connect([this] { circle_.queue_draw(); });
  show_all_children();
}

// Paints the tinted disc, its outline and the icon in one colour, and passes that colour on to the
// label. The colour is worked out anew at each draw from the scheme and the sensitivity.
bool ApprovalButton::drawCircle(const Cairo::RefPtr<Cairo::Context>& cr) {
  Gdk::RGBA colour = rgba(darkScheme(*this) ? darkArgb_ : lightArgb_);
  // A disabled button drops its own colour for the theme's text colour at 38 percent, or black
  // when the theme does not name one.
  if (!get_sensitive()) {
    Gdk::RGBA onSurface;
    if (!get_style_context()->lookup_color("on_surface", onSurface)) onSurface.set_rgba(0, 0, 0);
    colour = onSurface;
    colour.set_alpha(0.38);
  }
  // The label takes the same colour; set here so that a theme change follows.
  Pango::AttrList attributes;
  // Pango counts colour channels in 16 bits, hence the _u getters and the factor 65535 for the
  // alpha.
  auto fg = Pango::Attribute::create_attr_foreground(static_cast<guint16>(colour.get_red_u()),
                                                      static_cast<guint16>(colour.get_green_u()),
                                                      static_cast<guint16>(colour.get_blue_u()));
  auto alpha = Pango::Attribute::create_attr_foreground_alpha(static_cast<guint16>(colour.get_alpha() * 65535));
  attributes.insert(fg);
  attributes.insert(alpha);
  // Setting attributes makes the label lay itself out and draw again. Comparing with the colour
  // applied last keeps a draw from causing the next one without end; the text form includes an
  // alpha below 1, so disabling the button is noticed too.
  if (const std::string applied = colour.to_string(); applied != labelColour_) {
    labelColour_ = applied;
    label_.set_attributes(attributes);
  }

  const double side = circle_.get_allocated_width();
  const double r = side / 2.0;
  // Half the line width of 1.5 is taken off the radius, so the outline stays inside the area. The
  // path is kept after the fill for the stroke.
  cr->arc(r, r, r - 0.75, 0, 2 * M_PI);
  cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), colour.get_alpha() * 0.16);
  cr->fill_preserve();
  cr->set_line_width(1.5);
  cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), colour.get_alpha());
  cr->stroke();
  const int iconSize = inline_ ? 22 : 26;
  if (Glib::RefPtr<Gio::Icon> icon = toolkit::materialIcon(icon_)) {
    // The icon is loaded in device pixels and scaled back, so it stays sharp: at scale 2 an icon
    // of 26 is loaded at 52 and painted at half size.
    const int scale = get_scale_factor();
    Gtk::IconInfo info = Gtk::IconTheme::get_default()->lookup_icon(icon, iconSize * scale, Gtk::ICON_LOOKUP_FORCE_SIZE);
    if (info) {
      bool symbolic = false;
      Glib::RefPtr<Gdk::Pixbuf> pixbuf = info.load_symbolic(colour, colour, colour, colour, symbolic);
      if (pixbuf) {
        cr->save();
        cr->translate(r - iconSize / 2.0, r - iconSize / 2.0);
        cr->scale(1.0 / scale, 1.0 / scale);
        Gdk::Cairo::set_source_pixbuf(cr, pixbuf, 0, 0);
        cr->paint();
        cr->restore();
      }
    }
  }
  return true;
}

ApprovalButtons::ApprovalButtons(Actions actions) : actions_(std::move(actions)) {
  set_name("approval-buttons");
  rebuild();
}

// Replaces the whole set of buttons, even if a single action changed. Pointers to the earlier
// buttons are dead afterwards.
void ApprovalButtons::update(Actions actions) {
  actions_ = std::move(actions);
  rebuild();
}

// Before the bar stands in a window, get_toplevel gives some topmost widget that is no window, so
// the hint is used. Without a hint the result is 360 + 128 = 488, the narrowest window in which
// the dialog's column has its full width.
int ApprovalButtons::windowWidth() {
  Gtk::Widget* top = get_toplevel();
  if (top && top->get_is_toplevel()) return top->get_allocated_width();
  return hint_ > 0 ? hint_ : kDialogWidth + 128;
}

// Measures each text on one line in the font of the "label-large" style, taken from a label that
// is never shown. Four pixels are added to each width as slack.
std::vector<int> ApprovalButtons::labelWidths(const std::vector<Glib::ustring>& labels) {
  Gtk::Label probe;
  probe.get_style_context()->add_class("label-large");
  const Pango::FontDescription font = probe.get_style_context()->get_font();
  std::vector<int> widths;
  for (const auto& text : labels) {
    Glib::RefPtr<Pango::Layout> layout = create_pango_layout(text);
    layout->set_font_description(font);
    int w = 0, h = 0;
    layout->get_pixel_size(w, h);
    widths.push_back(w + 4);
  }
  return widths;
}

void ApprovalButtons::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  const int width = windowWidth();
  // The bar is rebuilt for a changed window width alone; its own allocation does not matter here,
  // so a rebuild that changes the bar's size does not start another.
  if (width == builtForWidth_) return;
  // Laid out again after this pass, never inside it.
  Glib::signal_idle().connect_once([this, width, alive = std::weak_ptr<bool>(alive_)] {
    // The alive test must come first, since windowWidth() already uses the object. A width that is
    // out of date, or one a rebuild has dealt with meanwhile, needs no work.
    if (alive.expired() || width != windowWidth() || width == builtForWidth_) return;
    rebuild();
  });
}

// Takes the old buttons out before destroying them, then measures the labels, lets approvalLayout
// choose the arrangement and fills the bar again.
void ApprovalButtons::rebuild() {
  for (Gtk::Widget* child : get_children()) remove(*child);
  owned_.clear();
  buttons_.clear();
  // The order is fixed: decline, later, approve. The dialog relies on it when it gives the focus
  // to the button at index 1.
  std::vector<std::pair<const Entry*, std::function<void()>>> entries{{&kDecline, actions_.decline},
                                                                      {&kLater, actions_.later}};
  if (actions_.showApprove) entries.emplace_back(&kApprove, actions_.approve);
  std::vector<Glib::ustring> labels;
  for (const auto& [entry, action] : entries) labels.push_back(l10n::tr(entry->label));
  // Stored before the layout is computed from it, so on_size_allocate compares against the width
  // these buttons were really arranged for.
  builtForWidth_ = windowWidth();
  layout_ = approvalLayout(labelWidths(labels), builtForWidth_);
  set_orientation(layout_.row ? Gtk::ORIENTATION_HORIZONTAL : Gtk::ORIENTATION_VERTICAL);
  set_homogeneous(layout_.row && layout_.equalShares);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& [entry, action] = entries[i];
    // An empty action makes a disabled button, which is how the dialog blocks input while it is
    // busy. Buttons are inline exactly when the bar is stacked.
    auto button = std::make_unique<ApprovalButton>(entry->icon, entry->dark, entry->light, labels[i],
                                                   static_cast<bool>(action), !layout_.row);
    button->set_name(std::string("approval-") + entry->icon);
    if (action) button->signal_clicked().connect(action);
    if (layout_.row && !layout_.equalShares && i > 0) {
      // Spread to both ends: the free room goes between the buttons.
      auto spacer = std::make_unique<Gtk::Box>();
      pack_start(*spacer, Gtk::PACK_EXPAND_WIDGET);
      owned_.push_back(std::move(spacer));
    }
    // With a spacer between them the buttons keep their natural width; in equal shares or stacked
    // they fill the room they get.
    pack_start(*button, layout_.row && !layout_.equalShares ? Gtk::PACK_SHRINK : Gtk::PACK_EXPAND_WIDGET);
    buttons_.push_back(button.get());
    owned_.push_back(std::move(button));
  }
  show_all_children();
}

// Both functions hold the app by reference, so it has to outlive the DeviceApproval and a dialog
// that uses it.
DeviceApproval DeviceApproval::of(state::AppState& app) {
  return {[&app](e2ee::E2EEDevice device, std::string code) { return app.approveDevice(std::move(device), std::move(code)); },
          [&app](e2ee::E2EEDevice device) { return app.revokeDevice(std::move(device)); }};
}

namespace {

// The dialog's state while it is open.
struct ApprovalDialog {
  DeviceApproval approval;
  e2ee::E2EEDevice device;
  // Where a failure is told: the opening page and its host, held weakly (the page may be popped
  // while an approval runs).
  widgets::ActionReport report;
  // Stays null for a device without a pair tag; possible() is then false, so such a device cannot
  // be approved here.
  toolkit::TextField* field = nullptr;
  ApprovalButtons* bar = nullptr;
  // Empty until the dialog is built and again after it has ended; open() covers both cases.
  std::optional<toolkit::DialogScope<bool>> scope;
  // Set when a code is refused, cleared by the next edit or attempt.
  bool wrong = false;
  bool busy = false;
  int windowWidth = 0;

  bool open() const { return scope && scope->isOpen(); }
  bool hasPairTag() const { return device.pairTag.has_value(); }
  // Decides for the button and for Enter alike. The text must parse as a pair code, and a running
  // approval makes it false.
  bool possible() const { return !busy && field != nullptr && crypto::parsePairCode(field->text().raw()).has_value(); }

  // Brings the bar and the field in line with busy, wrong and the typed text; call it after
  // changing one of them. The actions hold the state weakly, so the buttons do not keep it alive
  // after the dialog.
  static void refresh(const std::shared_ptr<ApprovalDialog>& self) {
    std::weak_ptr<ApprovalDialog> weak = self;
    ApprovalButtons::Actions actions;
    if (!self->busy) {
      actions.decline = [weak] {
        // The dialog answers true for decline and false after an approval. A true answer alone
        // leads to the device being revoked.
        if (const auto s = weak.lock(); s && s->open()) s->scope->close(true);
      };
      actions.later = [weak] {
        if (const auto s = weak.lock(); s && s->open()) s->scope->dismiss();
      };
    }
    actions.showApprove = self->hasPairTag();
    if (self->possible()) {
      actions.approve = [weak] {
        if (const auto s = weak.lock()) engine::spawn(approve(s), "approve device");
      };
    }
    self->bar->update(std::move(actions));
    if (self->field != nullptr) {
      self->field->setError(self->wrong ? l10n::tr("e2ee_pair_wrong") : "");
      self->field->set_sensitive(!self->busy);
    }
  }

  // Takes the shared pointer by value, so the state lives in the coroutine across the wait even if
  // the dialog closes.
  static engine::Task<void> approve(std::shared_ptr<ApprovalDialog> self) {
    if (!self->possible()) co_return;
    self->wrong = false;
    // Set before the wait: possible() now fails, so Enter cannot start a second approval, and the
    // refresh disables the buttons and the field.
    self->busy = true;
    refresh(self);
    const widgets::ActionReport report = self->report;
    std::exception_ptr failure;
    try {
      co_await self->approval.approve(self->device, self->field->text().raw());
      if (self->open()) self->scope->close(false);
      co_return;
    } catch (const e2ee::WrongPairCodeException&) {
      // A refused code leaves the dialog open with the text still in the field. The refresh comes
      // before reveal, because it puts the error text into the label that is scrolled to.
      if (!self->open()) co_return;
      self->wrong = true;
      self->busy = false;
      refresh(self);
      reveal(self->field->supportingLabel());
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
    // Other failures go to the page's report, provided the dialog is open and the page still
    // stands. The dialog becomes usable again for another try.
    if (!self->open() || !report.view || !report.view->mounted()) co_return;
    self->busy = false;
    refresh(self);
    report.failure(failure);
  }
};

}  // namespace

engine::Task<void> approveDeviceDialog(Gtk::Widget& context, state::AppState& app, e2ee::E2EEDevice device) {
  co_await approveDeviceDialog(context, DeviceApproval::of(app), std::move(device));
}

// Shows the dialog and waits for its answer; revoking happens after it has closed, whereas
// approving runs inside it. Without an overlay host above the context nothing happens.
engine::Task<void> approveDeviceDialog(Gtk::Widget& context, DeviceApproval approval, e2ee::E2EEDevice device) {
  toolkit::OverlayHost* host = widgets::overlayHostOf(context);
  if (host == nullptr) co_return;
  auto self = std::make_shared<ApprovalDialog>();
  self->approval = approval;
  self->device = device;
  self->report = widgets::ActionReport::take(context);
  if (Gtk::Widget* top = context.get_toplevel(); top != nullptr && top->get_is_toplevel())
    self->windowWidth = top->get_allocated_width();
  const std::string name = device.name.empty() ? device.platform : device.name;
  toolkit::DialogOptions options;
  // The dialog acts for its page: it closes when the page is popped or replaced.
  options.owner = &context;
  // The options are captured by reference because the widget to focus is known only once the bar
  // is built.
  const auto build = [self, name, &options](toolkit::DialogScope<bool> scope) -> Gtk::Widget& {
    self->scope = scope;
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    // At most 360 wide: the labels wrap at that measure, and the dialog narrows with the window.
    const int width = self->windowWidth > 0 ? std::min(kDialogWidth, std::max(0, self->windowWidth - 2 * 40 - 48))
                                            : kDialogWidth;
    // Margins of 2 * 40 + 48 = 128 are left: a window of 400 gives a column of 272, one of 488 or
    // more gives 360.
    column->set_size_request(width, -1);
    // The texts' natural width is the column's: the dialog then asks for the height they take
    // wrapped at that width, and nothing is cut off in a narrow window.
    const int chars = std::max(12, width / 8);
    auto* body = Gtk::make_managed<Gtk::Label>(
        l10n::tr(self->hasPairTag() ? "e2ee_approve_body" : "e2ee_approve_old_app", {{"name", name}}));
    body->set_name("approval-body");
    body->get_style_context()->add_class("body-medium");
    body->set_line_wrap(true);
    body->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    body->set_xalign(0);
    // Counted at about 8 pixels a character: 45 for a column of 360, 34 for 272, and never under
    // 12.
    body->set_max_width_chars(chars);
    column->pack_start(*body, Gtk::PACK_SHRINK);
    if (self->hasPairTag()) {
      auto* caption = Gtk::make_managed<Gtk::Label>(l10n::tr("e2ee_pair_code"));
      caption->get_style_context()->add_class("body-medium");
      caption->set_xalign(0);
      caption->set_margin_top(16);
      column->pack_start(*caption, Gtk::PACK_SHRINK);
      auto* field = Gtk::make_managed<toolkit::TextField>();
      field->set_name("approval-code-field");
      field->setHint("XXXX-XXXX-XXXX-XXXX");
      field->set_margin_top(6);
      field->supportingLabel().set_line_wrap(true);
      field->supportingLabel().set_max_width_chars(chars);
      capitaliseTyping(field->entry());
      std::weak_ptr<ApprovalDialog> weak = self;
      // An edit takes the error away and checks the code again, so the approve button turns on and
      // off as the text becomes complete or not.
      field->entry().signal_changed().connect([weak] {
        const auto s = weak.lock();
        if (!s || !s->open()) return;
        s->wrong = false;
        ApprovalDialog::refresh(s);
      });
      field->entry().signal_activate().connect([weak] {
        const auto s = weak.lock();
        if (s && s->possible()) engine::spawn(ApprovalDialog::approve(s), "approve device");
      });
      column->pack_start(*field, Gtk::PACK_SHRINK);
      // Must be set before the refresh below, which reads the text through it to decide on the
      // approve action.
      self->field = field;
    }
    auto* bar = Gtk::make_managed<ApprovalButtons>(ApprovalButtons::Actions{});
    // The refresh below builds the buttons before the bar is in a window, so the width has to be
    // supplied first.
    bar->setWindowWidthHint(self->windowWidth);
    self->bar = bar;
    ApprovalDialog::refresh(self);
    // The field does not take the focus by itself: the later button does.
    if (!self->bar->buttons().empty()) options.focus = self->bar->buttons()[1];
    Gtk::Widget& panel = toolkit::detail::alertBody({}, l10n::tr("e2ee_approve_title"), {}, column, {});
    panel.set_name("approval-dialog");
    // The bar spans the dialog's width, under the scrolling content.
    bar->set_margin_top(24);
    if (auto* box = dynamic_cast<Gtk::Box*>(&panel)) box->pack_start(*bar, Gtk::PACK_SHRINK);
    // The scroller can be found only now that alertBody has placed the column.
    if (Gtk::ScrolledWindow* scroller = scrollerAbove(*column)) {
      std::weak_ptr<ApprovalDialog> weak = self;
      // This signal tells of a changed range or page size, not of scrolling, so it acts when the
      // window shrinks or the error adds a line and does not pull against the user's own
      // scrolling.
      scroller->get_vadjustment()->signal_changed().connect([weak] {
        const auto s = weak.lock();
        if (!s || !s->open() || s->field == nullptr) return;
        if (s->wrong) {
          reveal(s->field->supportingLabel());
        } else if (s->field->entry().has_focus()) {
          reveal(*s->field);
        }
      });
    }
    return panel;
  };
  const std::optional<bool> answer = co_await toolkit::showDialog<bool>(*host, build, options);
  // From here on open() is false, so an approval still under way touches no widget of the dialog.
  self->scope.reset();
  if (answer.value_or(false)) co_await approval.revoke(std::move(device));
}

}  // namespace zunt::screens
