/*
 * Builds GTK 3 widgets that paint themselves with Cairo: their on_draw overrides lay down fills,
 * rims and halos, then hand the children on with propagate_draw. A setter or a tween callback
 * stores a number such as offset_, slide_, value_ or amount_ and queues a draw or a resize, and
 * the next allocation or draw reads it back. The round button and the pills share one glassy look,
 * fill first, then rim, then content. Text that grows with the desktop's scale is sized in label
 * attributes, which are worked out again whenever GTK reports a style update.
 */
#include "widgets/chat_list_parts.h"

#include <atkmm/object.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/settings.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "l10n/tr.h"
#include "toolkit/curves.h"
#include "toolkit/motion.h"
#include "toolkit/theme_css.h"
#include "widgets/kit_style.h"
#include "widgets/paint.h"

namespace zunt::widgets {

namespace {

constexpr double kToolbarHeight = 44;
// Taken off both sides of the large title and the toolbar and added twice to the header's minimum
// width; the winter picture ignores it and spans the full width.
constexpr double kSide = 16;
constexpr double kLargeTitleHeight = 46;
constexpr int kRoundIcon = 25;  // 24.64 px, at the icon font's whole sizes

// The desktop's text scale: its font resolution over 96 dpi. Text in pixels does not follow it
// by itself in GTK 3, so the parts that grow with it within a limit size their text from it.
double desktopTextScale() {
  // GTK keeps gtk-xft-dpi in 1024ths of a dpi, so 96 dpi reads as 98304, and -1 stands for the
  // default. Without a settings object the resolution passed on is 0.
  auto settings = Gtk::Settings::get_default();
  return textScaleOfResolution(settings ? settings->property_gtk_xft_dpi().get_value() : 0);
}

// `label` in `px` pixels, weight from its classes unless given.
void setTextSize(Gtk::Label& label, double px, std::optional<Pango::Weight> weight = std::nullopt) {
  // set_attributes replaces the label's whole list, so size and weight have to go in together; a
  // second call with only one of them would drop the other. Absolute sizes are in Pango units,
  // 1024 to the pixel: 18 px becomes 18432.
  Pango::AttrList attrs;
  auto size = Pango::Attribute::create_attr_size_absolute(static_cast<int>(std::lround(px * PANGO_SCALE)));
  attrs.insert(size);
  if (weight) {
    auto w = Pango::Attribute::create_attr_weight(*weight);
    attrs.insert(w);
  }
  label.set_attributes(attrs);
}

// Looks the size up by CSS class, so that text scaled in code starts from the same size as the
// type scale; a class that is not in the scale gives 14.
double typeSize(std::string_view className) {
  for (const auto& style : toolkit::typeScale())
    if (style.className == className) return style.size;
  return 14;
}

// Replaces the alpha of `argb` instead of multiplying it. The value is clamped to 0..1 and
// rounded: 0.96 gives 244.8, so 245 (0xF5) in the top byte.
std::uint32_t withAlpha(std::uint32_t argb, double alpha) {
  return (static_cast<std::uint32_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255)) << 24) | (argb & 0xFFFFFF);
}

void setGradientStop(const Cairo::RefPtr<Cairo::LinearGradient>& g, double at, std::uint32_t argb) {
  g->add_color_stop_rgba(at, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                         ((argb >> 24) & 0xFF) / 255.0);
}

// The rim colours of a glassy surface: a light top edge fading toward the bottom.
void paintGlassyRim(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
  // The alpha is the top byte: in the light theme the rim goes from about 80% white to 10% black,
  // in the dark one from about 35% to 5% white, since a dark lower edge would hardly show there.
  const bool dark = darkTheme(widget);
  paintRim(cr, w, h, dark ? 0x59FFFFFF : 0xCCFFFFFF, dark ? 0x0DFFFFFF : 0x1A000000);
}

// The chips' look, installed on the screen once: stadiums with a thin border, the current one tinted
// with the primary colour; and the selection pills' ink.
void installChipStyle() {
  // The flag is set only once a screen is found, so a call made without one leaves the work to a
  // later call. Each chip bar and pill calls this, and a second provider would only repeat the
  // same rules.
  static bool installed = false;
  if (installed) return;
  auto screen = Gdk::Screen::get_default();
  if (!screen) return;
  installed = true;
  auto css = Gtk::CssProvider::create();
  css->load_from_data(
      "button.chat-filter-chip { border-radius: 999px; border: 1px solid alpha(@outline, 0.45);"
      " background: transparent; background-image: none; box-shadow: none; padding: 0 14px;"
      " min-height: 32px; color: @on_surface; }"
      "button.chat-filter-chip:hover { background-color: alpha(@on_surface, 0.06); }"
      "button.chat-filter-chip:checked { background-color: alpha(@primary, 0.14);"
      " border-color: alpha(@primary, 0.55); color: @primary; }"
      "button.chat-filter-chip label { color: inherit; }"
      "button.selection-pill label { color: @on_surface; }"
      "button.selection-pill.danger label { color: @error; }");
  // The priority lies above the application's usual one, so these rules win over providers added
  // at that level.
  Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
}

}  // namespace

void paintRim(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, std::uint32_t top,
              std::uint32_t bottom) {
  cr->save();
  // A stroke spreads half its width to each side of the path, so a 1 px line centred on 0.5 fills
  // exactly the pixel from 0 to 1. On the edge itself, half of it would fall outside the surface
  // and the rest would blur.
  roundedRectPath(cr, 0.5, 0.5, width - 1, height - 1, std::min(width, height) / 2);
  auto g = Cairo::LinearGradient::create(0, 0, 0, height);
  setGradientStop(g, 0, top);
  setGradientStop(g, 1, bottom);
  cr->set_source(g);
  cr->set_line_width(1);
  cr->stroke();
  cr->restore();
}

// The body is one pixel shorter than the widget, which leaves room for the shadow to show below
// it: at a height of 44 the body covers 0 to 43 and the shadow starts at 1.5. Whatever is painted
// over the body has to use the same h - 1 to keep its outline.
void paintGlassyFill(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, bool filled) {
  const bool dark = darkTheme(widget);
  const double r = std::min(w, h) / 2;
  cr->save();
  // A soft shadow one pixel below.
  roundedRectPath(cr, 0, 1.5, w, h - 1, r);
  setArgb(cr, 0xFF000000, dark ? 0.35 : 0.12);
  cr->fill();
  const std::uint32_t base = filled ? roleColor(widget, "primary", 0xFF415F91)
                                    : roleColor(widget, dark ? "surface_container_highest" : "surface_container_lowest",
                                                dark ? 0xFF33353A : 0xFFFFFFFF);
  auto g = Cairo::LinearGradient::create(0, 0, 0, h);
  setGradientStop(g, 0, withAlpha(base, filled ? 1.0 : 0.96));
  // A little darker toward the bottom.
  const auto shade = [&](std::uint32_t c, double f) {
    // Each channel is scaled on its own and cut to a whole number before it is shifted back, so
    // nothing carries into its neighbour as long as the factor is at most 1. At 0.86, 0xFF415F91
    // becomes 0xFF37517C (65 to 55, 95 to 81, 145 to 124).
    const auto ch = [&](int shift) { return static_cast<std::uint32_t>(((c >> shift) & 0xFF) * f) << shift; };
    return (c & 0xFF000000) | ch(16) | ch(8) | ch(0);
  };
  // shade keeps the alpha of the base, and withAlpha then sets the final one: a filled surface
  // stays opaque, the other thins from 0.96 at the top to 0.9 at the bottom.
  setGradientStop(g, 1, withAlpha(shade(base, filled ? 0.86 : 0.94), filled ? 1.0 : 0.9));
  roundedRectPath(cr, 0, 0, w, h - 1, r);
  cr->set_source(g);
  cr->fill();
  cr->restore();
}

// ---- RoundButton ----

RoundButton::RoundButton(std::string_view icon, const Glib::ustring& tooltip, int size, bool filled,
                         std::function<void()> onPress)
    : toolkit::IconButton(icon, tooltip, filled ? toolkit::IconButtonStyle::filled : toolkit::IconButtonStyle::standard),
      filled_(filled) {
  set_name("round-button");
  set_size_request(size, size);
  set_valign(Gtk::ALIGN_CENTER);
  set_halign(Gtk::ALIGN_CENTER);
  // The base class puts the icon in as the button's child; a child of another type keeps its own
  // size.
  if (auto* child = dynamic_cast<toolkit::Icon*>(get_child())) child->setSize(kRoundIcon);
  if (onPress) signal_clicked().connect(std::move(onPress));
}

// Paints the whole button without calling the base class, so the theme's own background and frame
// are not drawn. The child, drawn after the rim, and the focus ring have to be painted here for
// the same reason.
bool RoundButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  paintGlassyFill(*this, cr, w, h, filled_);
  // Hover and press lay a translucent film over the body, white on a filled button and the text
  // colour otherwise. A button that is both hovered and pressed takes the stronger 0.12 rather
  // than the sum.
  if (get_state_flags() & (Gtk::STATE_FLAG_PRELIGHT | Gtk::STATE_FLAG_ACTIVE)) {
    roundedRectPath(cr, 0, 0, w, h - 1, std::min(w, h) / 2);
    setArgb(cr, filled_ ? 0xFFFFFFFF : roleColor(*this, "on_surface", 0xFF1B1B1F),
            (get_state_flags() & Gtk::STATE_FLAG_ACTIVE) ? 0.12 : 0.08);
    cr->fill();
  }
  paintGlassyRim(*this, cr, w, h);
  if (auto* child = get_child()) propagate_draw(*child, cr);
  if (has_visible_focus()) get_style_context()->render_focus(cr, 0, 0, w, h);
  return true;
}

// ---- ChatListHeader ----

ChatListHeader::ChatListHeader(double topInset, bool winter, const Glib::ustring& title, Gtk::Widget* leading,
                               std::vector<Gtk::Widget*> actions)
    : topInset_(topInset), winter_(winter) {
  // The header has no window of its own, so its children are allocated in the parent window's
  // coordinates, while on_draw gets a context that starts at the header's corner.
  set_has_window(false);
  set_redraw_on_allocate(true);
  set_name("chat-list-header");
  // set_parent attaches a child directly, without Gtk::Container's add. The three children
  // attached this way must also be listed in forall_vfunc and unparented in the destructor; the
  // small title and the actions belong to the toolbar.
  picture_.set_parent(*this);
  picture_.set_visible(winter_);
  large_.set_xalign(0);
  large_.set_ellipsize(Pango::ELLIPSIZE_END);
  large_.get_accessible()->set_role(Atk::ROLE_HEADING);
  large_.set_parent(*this);
  large_.show();
  small_.set_ellipsize(Pango::ELLIPSIZE_END);
  small_.set_xalign(0);
  small_.set_hexpand(true);
  // The large title speaks for both.
  small_.get_accessible()->set_role(Atk::ROLE_REDUNDANT_OBJECT);
  if (leading != nullptr) toolbar_.pack_start(*leading, Gtk::PACK_SHRINK);
  toolbar_.pack_start(small_, Gtk::PACK_EXPAND_WIDGET);
  for (auto* action : actions) actions_.pack_start(*action, Gtk::PACK_SHRINK);
  toolbar_.pack_end(actions_, Gtk::PACK_SHRINK);
  toolbar_.set_parent(*this);
  toolbar_.show_all();
  setTitle(title);
  // The title sizes are fixed numbers in attributes, which a new theme or text scale would not
  // touch, so setting the same title again recomputes them.
  signal_style_updated().connect([this] { setTitle(large_.get_text()); });
  applyLook();
}

// Undoes the constructor's set_parent calls while the member widgets still exist.
ChatListHeader::~ChatListHeader() {
  picture_.unparent();
  large_.unparent();
  toolbar_.unparent();
}

// Also serves as a refresh: the style handler and setWinter call it with the current text to
// recompute both sizes. At a desktop scale of 1.5 the small title is 18 * 1.15 = 20.7 px.
void ChatListHeader::setTitle(const Glib::ustring& title) {
  // The header's text follows the desktop's text scale up to 1.15.
  const double scale = limitedTextScale(desktopTextScale(), kHeaderMaxTextScale);
  large_.set_text(title);
  TitleStyle style = sectionTitleStyle(*this, winter_);
  style.size *= scale;
  applyTitleStyle(large_, style);
  small_.set_text(title);
  setTextSize(small_, 18 * scale, Pango::WEIGHT_BOLD);
}

// The title's style and the expanded extent both depend on winter_, so the flag has to change
// before the text is styled again and the new size is asked for.
void ChatListHeader::setWinter(bool winter) {
  if (winter == winter_) return;
  winter_ = winter;
  picture_.set_visible(winter_);
  setTitle(large_.get_text());
  queue_resize();
  applyLook();
}

void ChatListHeader::setOffset(double listOffset) {
  const double was = drawnHeight();
  offset_ = listOffset;
  // A resize lays out the header and its surroundings again, so it is requested only if the drawn
  // height differs. Scrolling that leaves the height as it was costs just a redraw.
  if (drawnHeight() != was) queue_resize();
  applyLook();
}

// Sets the cross-fade between the two titles. The veil over the winter picture has no widget of
// its own; on_draw reads it from look(), which is why a redraw is queued as well.
void ChatListHeader::applyLook() {
  const HeaderLook l = look();
  large_.set_opacity(l.largeOpacity);
  small_.set_opacity(l.smallOpacity);
  queue_draw();
}

// Only the toolbar counts toward the minimum. The large title is left out because it ellipsizes,
// so a long one does not force the pane wider. A toolbar minimum of 200 gives 232, and a natural
// width of 360.
void ChatListHeader::get_preferred_width_vfunc(int& minimum, int& natural) const {
  int tmin = 0, tnat = 0;
  toolbar_.get_preferred_width(tmin, tnat);
  minimum = tmin + 2 * static_cast<int>(kSide);
  natural = std::max(minimum, 360);
}

void ChatListHeader::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::lround(drawnHeight()));
}

void ChatListHeader::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  const int x = allocation.get_x(), y = allocation.get_y(), w = allocation.get_width();
  const int inner = std::max(0, w - 2 * static_cast<int>(kSide));
  // The picture keeps the expanded height whatever the header was given, so collapsing cuts it off
  // instead of squeezing it.
  Gtk::Allocation picture(x, y, w, static_cast<int>(maxExtent()));
  int m = 0, n = 0;
  // The results are not used: GTK 3 expects a child to be asked for its size before it is
  // allocated and warns otherwise. The same goes for the two queries below.
  picture_.get_preferred_height(m, n);
  picture_.size_allocate(picture);
  // The large title stays where the expanded header puts it; the shrinking header clips it.
  large_.get_preferred_height(m, n);
  // The title's bottom edge sits 2 px above the expanded extent: with an extent of 150 it covers
  // 102 to 148.
  Gtk::Allocation title(x + static_cast<int>(kSide), y + static_cast<int>(maxExtent() - 2 - kLargeTitleHeight), inner,
                        static_cast<int>(kLargeTitleHeight));
  large_.size_allocate(title);
  toolbar_.get_preferred_height(m, n);
  // An inset of 44 or less gets 8 px of air above the toolbar, a larger one none: an inset of 0
  // puts the bar at 8 to 52, one of 50 puts it at 50 to 94.
  Gtk::Allocation bar(x + static_cast<int>(kSide), y + static_cast<int>(topInset_ + (topInset_ > 44 ? 0 : 8)), inner,
                      static_cast<int>(kToolbarHeight));
  toolbar_.size_allocate(bar);
}

bool ChatListHeader::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  cr->save();
  // The picture and the large title keep their expanded places even when the header is shorter, so
  // without this clip they would paint over the list below.
  cr->rectangle(0, 0, w, h);
  cr->clip();
  setArgb(cr, roleColor(*this, "surface", darkTheme(*this) ? 0xFF111318 : 0xFFF9F9FF));
  cr->paint();
  if (winter_) {
    propagate_draw(picture_, cr);
    const double veil = look().veil;
    if (veil > 0) {
      setArgb(cr, roleColor(*this, "surface", darkTheme(*this) ? 0xFF111318 : 0xFFF9F9FF), veil);
      cr->paint();
    }
  }
  // The titles come after the veil, which therefore dims only the picture; the toolbar is last and
  // lies over the large title.
  propagate_draw(large_, cr);
  propagate_draw(toolbar_, cr);
  cr->restore();
  return true;
}

// GTK reaches a container's children through this walk, for mapping and destruction among other
// things, so a child attached with set_parent but missing here would be skipped.
void ChatListHeader::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  callback(GTK_WIDGET(picture_.gobj()), data);
  callback(GTK_WIDGET(large_.gobj()), data);
  callback(GTK_WIDGET(toolbar_.gobj()), data);
}

void ChatListHeader::on_remove(Gtk::Widget* child) {
  if (child != nullptr && child->get_parent() == this) child->unparent();
}

// ---- ChatFilterBar ----

ChatFilterBar::ChatFilterBar(state::ChatFilter filter, int unread, std::function<void(state::ChatFilter)> onChanged)
    : onChanged_(std::move(onChanged)), filter_(filter) {
  set_name("chat-filter-bar");
  installChipStyle();
  // EXTERNAL lets the row be wider than the bar without showing a scrollbar; NEVER makes the bar
  // as tall as its chips need.
  set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
  set_propagate_natural_height(true);
  row_.property_margin() = 2;
  // chips_ is filled in the order of kChatFilters. setCurrent and chip() pair the two by index and
  // depend on it.
  for (const auto f : kChatFilters) {
    const std::string name = chatFilterName(f);
    auto chip = std::make_unique<Gtk::ToggleButton>();
    chip->set_name("filter-" + name);
    chip->get_style_context()->add_class("chat-filter-chip");
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
    auto* label = Gtk::make_managed<Gtk::Label>(l10n::tr("filter_" + name));
    box->pack_start(*label, Gtk::PACK_SHRINK);
    const std::string count = chatFilterCount(f, unread);
    if (!count.empty()) {
      auto* small = Gtk::make_managed<Gtk::Label>(count);
      small->get_style_context()->add_class("label-small");
      box->pack_start(*small, Gtk::PACK_SHRINK);
    }
    chip->add(*box);
    // Set before the handler is connected, because set_active emits clicked when it changes the
    // state and would otherwise look like a choice.
    chip->set_active(f == filter);
    chip->set_sensitive(true);
    chip->signal_clicked().connect([this, f, raw = chip.get()] {
      // The chip shows the current filter whatever a click toggled; the owner sets the new one.
      // Moving the current chip (setCurrent) clicks the toggles it changes: not a choice.
      if (settingCurrent_) return;
      const bool current = f == filter_;
      // A click on another chip toggles it on first, which disagrees with filter_. Setting it back
      // emits clicked again, and that nested call finds the states equal and reports the filter.
      // Hence the return: going on would report the same click twice.
      if (raw->get_active() != current) {
        raw->set_active(current);
        return;
      }
      if (onChanged_) onChanged_(f);
    });
    chip->show_all();
    row_.pack_start(*chip, Gtk::PACK_SHRINK);
    chips_.push_back(std::move(chip));
  }
  add(row_);
  row_.show();
}

void ChatFilterBar::setCurrent(state::ChatFilter filter) {
  filter_ = filter;
  settingCurrent_ = true;
  // set_active does nothing on a chip that is already right, so just the chips that change emit
  // clicked, and settingCurrent_ silences those.
  for (std::size_t i = 0; i < std::size(kChatFilters); ++i) chips_[i]->set_active(kChatFilters[i] == filter);
  settingCurrent_ = false;
}

Gtk::ToggleButton& ChatFilterBar::chip(state::ChatFilter filter) {
  for (std::size_t i = 0; i < std::size(kChatFilters); ++i)
    if (kChatFilters[i] == filter) return *chips_[i];
  // A filter outside kChatFilters gets the first chip, so the reference is always valid.
  return *chips_.front();
}

// ---- selection pills ----

SelectionPill::SelectionPill(const PillSpec& spec, std::function<void()> onTap) : key_(spec.key) {
  set_name(spec.key);
  set_relief(Gtk::RELIEF_NONE);
  label_.set_text(l10n::tr(spec.label));
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  label_.get_style_context()->add_class("label-large");
  // The pills' text follows the desktop's text scale up to 1.2.
  const auto scaleText = [this] {
    // Runs at construction and after each style update. At a scale of 1 an empty list clears
    // earlier attributes, which hands the size back to the label-large class.
    const double scale = limitedTextScale(desktopTextScale(), kPillsMaxTextScale);
    if (scale != 1) setTextSize(label_, typeSize("label-large") * scale);
    else {
      Pango::AttrList none;
      label_.set_attributes(none);
    }
  };
  scaleText();
  signal_style_updated().connect(scaleText);
  // The ink names the theme's roles, so that it follows a theme changed after the pill was built.
  installChipStyle();
  get_style_context()->add_class("selection-pill");
  if (spec.danger) get_style_context()->add_class("danger");
  label_.property_margin() = 12;
  add(label_);
  label_.show();
  set_hexpand(true);
  set_halign(Gtk::ALIGN_CENTER);
  // Tested before onTap is moved into the signal, as a moved-from function can no longer be relied
  // on to tell.
  const bool enabled = spec.enabled && onTap;
  set_sensitive(enabled);
  if (enabled) signal_clicked().connect(std::move(onTap));
}

bool SelectionPill::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  paintGlassyFill(*this, cr, w, h, false);
  paintGlassyRim(*this, cr, w, h);
  if (!is_sensitive()) {
    // The label is drawn to a group first and then painted at 38%, so it dims as a whole while the
    // pill's fill and rim keep their strength.
    cr->push_group();
    propagate_draw(label_, cr);
    cr->pop_group_to_source();
    cr->paint_with_alpha(0.38);
  } else {
    propagate_draw(label_, cr);
  }
  if (has_visible_focus()) get_style_context()->render_focus(cr, 0, 0, w, h);
  return true;
}

SelectionPillsBar::SelectionPillsBar(bool visible, std::vector<Pill> pills, engine::Clock& clock)
    : visible_(visible), slideTween_(*this, clock), fadeTween_(*this, clock) {
  set_name("selection-pills-bar");
  set_visible_window(false);
  row_.set_homogeneous(false);
  row_.property_margin() = 12;
  for (auto& p : pills) {
    pills_.push_back(std::make_unique<SelectionPill>(p.spec, std::move(p.onTap)));
    row_.pack_start(*pills_.back(), Gtk::PACK_EXPAND_WIDGET);
    pills_.back()->show();
  }
  add(row_);
  row_.show();
  // The starting values are the end points of the animation, so a new bar appears in its final
  // state without moving.
  slide_ = visible ? 0 : 1;
  opacity_ = visible ? 1 : 0;
  settled();
}

SelectionPill* SelectionPillsBar::pill(const std::string& key) {
  for (auto& p : pills_)
    if (p->key() == key) return p.get();
  return nullptr;
}

void SelectionPillsBar::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  settled();
  // Both tweens start from the value drawn now, not from an end, so a change of mind halfway does
  // not jump: a bar caught at 0.4 runs from 0.4 back to 0.
  slideTween_.start(slide_, visible ? 0 : 1, std::chrono::milliseconds(220), toolkit::Curves::easeOutCubic,
                    [this](double v) {
                      slide_ = v;
                      queue_draw();
                    });
  fadeTween_.start(opacity_, visible ? 1 : 0, std::chrono::milliseconds(160), toolkit::Curves::linear,
                   [this](double v) {
                     opacity_ = v;
                     queue_draw();
                   });
}

// Hidden: no pointer, nothing for a screen reader (the row leaves the accessible tree).
void SelectionPillsBar::settled() {
  row_.set_sensitive(visible_);
  row_.set_child_visible(visible_ || slideTween_.running() || fadeTween_.running());
  if (!visible_) {
    // Kept drawn while it slides away, out of the accessible tree at once.
    row_.get_accessible()->set_role(Atk::ROLE_REDUNDANT_OBJECT);
  } else {
    row_.get_accessible()->set_role(Atk::ROLE_PANEL);
  }
  if (!visible_ && !slideTween_.running() && !fadeTween_.running()) row_.set_child_visible(false);
}

bool SelectionPillsBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (opacity_ <= 0) {
    if (!visible_) row_.set_child_visible(false);
    return true;
  }
  cr->save();
  // The slide is measured in the bar's own heights: 0.5 on a bar 72 px tall moves the row down by
  // 36 px.
  cr->translate(0, slide_ * get_allocated_height());
  // Drawn as one group, the overlapping shadow, fill and rim fade together; faded one by one they
  // would show through each other.
  cr->push_group();
  propagate_draw(row_, cr);
  cr->pop_group_to_source();
  cr->paint_with_alpha(opacity_);
  cr->restore();
  return true;
}

ChatSelectionBar::ChatSelectionBar(bool visible, std::function<void()> onArchive, std::function<void()> onDelete,
                                   std::function<void()> onRead, engine::Clock& clock)
    : SelectionPillsBar(visible,
                        [&] {
                          std::vector<Pill> pills;
                          // onRead is tested here, before it is moved into its pill below. The
                          // pills stand in the order archive, read, delete, while the parameters
                          // put delete before read, so each action is matched to its spec by hand.
                          const auto specs = chatSelectionPills(static_cast<bool>(onRead));
                          pills.push_back({specs[0], std::move(onArchive)});
                          pills.push_back({specs[1], std::move(onRead)});
                          pills.push_back({specs[2], std::move(onDelete)});
                          return pills;
                        }(),
                        clock) {
  set_name("chat-selection-bar");
}

// ---- AttentionPulse ----

AttentionPulse::AttentionPulse(bool active, RoundButton& child, int maxPulses, engine::Clock& clock)
    : active_(active), child_(child), count_(maxPulses), tween_(*this, clock) {
  set_name("attention-pulse");
  set_visible_window(false);
  // Keeps the child's window above the box's, so presses on the button itself go to the button
  // first and the box sees those around it.
  set_above_child(false);
  add(child_);
  child_.show();
  // Covers a pulse that is active from the start: start() does nothing until the widget is
  // realized, so this is where the first run begins.
  signal_realize().connect([this] { start(); });
}

void AttentionPulse::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (!active) {
    tween_.stop();
    count_.stop();
    value_ = 0;
    queue_draw();
    return;
  }
  start();
}

// Called on realization and when the pulse becomes active. PulseCount has the last word: it is
// told whether the pulse is active and whether animations are on, and a refusal leaves the button
// still.
void AttentionPulse::start() {
  if (!get_realized()) return;
  if (!count_.start(active_, toolkit::animationsEnabled())) return;
  run();
}

// Plays one pulse. When the tween ends, its callback asks count_ whether another may follow and
// calls run again, so the runs form a chain that ends when count_ declines.
void AttentionPulse::run() {
  value_ = 0;
  tween_.start(0, 1, std::chrono::milliseconds(1400), toolkit::Curves::linear,
               [this](double v) {
                 value_ = v;
                 queue_draw();
               },
               [this] {
                 value_ = 0;
                 queue_draw();
                 if (count_.completed(active_, toolkit::animationsEnabled())) run();
               });
}

double AttentionPulse::scale() const { return count_.running() ? pulseScale(value_) : 1.0; }

bool AttentionPulse::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  if (!count_.running()) {
    propagate_draw(child_, cr);
    return true;
  }
  // The tween itself is linear. The halo follows an eased copy of its value, while scale() uses
  // the raw one, so the two move at different paces within a run.
  const double progress = toolkit::Curves::easeOut.transform(value_);
  const double r = std::min(w, h) / 2 * haloRadiusFactor(progress);
  setArgb(cr, roleColor(*this, "primary", 0xFF415F91), haloAlpha(progress));
  cr->arc(w / 2, h / 2, r, 0, 2 * M_PI);
  cr->fill();
  cr->save();
  const double s = scale();
  // Moves the origin to the centre, scales, and moves it back, so the centre stays put. At a scale
  // of 1.1 in a 44 px box, the left edge goes from 0 to -2.2.
  cr->translate(w / 2, h / 2);
  cr->scale(s, s);
  cr->translate(-w / 2, -h / 2);
  propagate_draw(child_, cr);
  cr->restore();
  return true;
}

bool AttentionPulse::on_button_press_event(GdkEventButton* event) {
  // A press just outside the child that the scaled child covers is the child's.
  if (event->button != 1 || !count_.running()) return false;
  const double w = get_allocated_width(), h = get_allocated_height();
  // The circle grows with the drawn child: a 44 px box at a scale of 1.1 gives a radius of 24.2
  // px. A press beyond it returns false and travels on to other handlers.
  const double r = std::min(w, h) / 2 * scale();
  if (std::hypot(event->x - w / 2, event->y - h / 2) > r) return false;
  child_.clicked();
  return true;
}

// ---- rows of the pane ----

DrawerRow::DrawerRow(std::string_view icon, const Glib::ustring& label, Gtk::Widget* trailing,
                     std::function<void()> onTap)
    : icon_(icon, 24) {
  set_relief(Gtk::RELIEF_NONE);
  get_style_context()->add_class("drawer-row");
  // A fixed width for the icon's column, so labels line up from row to row whatever the icon
  // measures; -1 leaves the height to the content.
  iconBox_.set_size_request(52, -1);
  icon_.set_halign(Gtk::ALIGN_CENTER);
  iconBox_.pack_start(icon_, Gtk::PACK_EXPAND_WIDGET);
  label_.set_text(label);
  label_.set_xalign(0);
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  label_.get_style_context()->add_class("body-large");
  box_.pack_start(iconBox_, Gtk::PACK_SHRINK);
  box_.pack_start(label_, Gtk::PACK_EXPAND_WIDGET);
  if (trailing != nullptr) box_.pack_end(*trailing, Gtk::PACK_SHRINK);
  add(box_);
  // Shows the caller's `trailing` widget too, since it is packed in the box by now.
  box_.show_all();
  if (onTap) signal_clicked().connect(std::move(onTap));
}

SearchHeader::SearchHeader(const Glib::ustring& label) : Gtk::Label(label) {
  set_xalign(0);
  get_style_context()->add_class("label-large");
  property_margin_start() = 16;
  property_margin_top() = 12;
  property_margin_bottom() = 4;
  setInk(*this, roleColor(*this, "primary", 0xFF415F91));
  // Lets a screen reader announce the text as a heading rather than plain text.
  get_accessible()->set_role(Atk::ROLE_HEADING);
}

SelectionTick::SelectionTick(bool selected, engine::Clock& clock)
    : selected_(selected), amount_(selected ? 1 : 0), turn_(*this, clock) {
  set_size_request(kSize, kSize);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  get_style_context()->add_class("selection-tick");
}

void SelectionTick::setSelected(bool on) {
  if (on == selected_) return;
  selected_ = on;
  // Turns from the amount drawn now, so a quick second tap reverses the tick without a jump. The
  // constructor sets amount_ directly, and a tick built selected does not animate.
  turn_.start(amount_, on ? 1 : 0, std::chrono::milliseconds(150), toolkit::Curves::easeOut, [this](double value) {
    amount_ = value;
    queue_draw();
  });
}

bool SelectionTick::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width();
  const double h = get_allocated_height();
  const double cx = w / 2;
  const double cy = h / 2;
  // With a size of 26 the radius is 12, and the 2 px border covers 11 to 13, just touching the
  // widget's edge without being cut.
  const double radius = kSize / 2.0 - 1;  // the 2 px border's middle
  const std::uint32_t primary = roleColor(*this, "primary", 0xFF3A5BA9);
  const std::uint32_t outline = roleColor(*this, "outline", 0xFF74777F);
  const std::uint32_t onPrimary = roleColor(*this, "on_primary", 0xFFFFFFFF);
  cr->arc(cx, cy, radius, 0, 2 * M_PI);
  if (amount_ > 0) {
    setArgb(cr, primary, amount_);
    // Keeps the circle's path for the two border strokes below; a plain fill would clear it.
    cr->fill_preserve();
  }
  // The border turns from the outline colour to the primary one.
  setArgb(cr, outline, 1 - amount_);
  cr->set_line_width(2);
  cr->stroke_preserve();
  setArgb(cr, primary, amount_);
  cr->stroke();
  if (amount_ > 0) {
    setArgb(cr, onPrimary, amount_);
    drawIcon(*this, cr, "check", 18, cx, cy);
  }
  return true;
}

}  // namespace zunt::widgets
