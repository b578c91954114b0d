#include "widgets/message_stand_ins.h"

#include <gtkmm/separator.h>
#include <gtkmm/spinner.h>

#include <algorithm>
#include <chrono>

#include "l10n/tr.h"
#include "toolkit/button.h"
#include "toolkit/tooltip.h"
#include "widgets/formatters.h"
#include "widgets/kit_style.h"
#include "widgets/message_texts.h"
#include "widgets/paint.h"

namespace zunt::widgets {

using l10n::tr;

namespace {

constexpr auto kOpenDelay = std::chrono::milliseconds(350);
constexpr auto kCloseDelay = std::chrono::milliseconds(250);

void sized(Gtk::Label& label, double px, int weight = 400) {
  Pango::AttrList attrs;
  auto size = Pango::Attribute::create_attr_size_absolute(static_cast<int>(px * PANGO_SCALE));
  auto bold = Pango::Attribute::create_attr_weight(static_cast<Pango::Weight>(weight));
  attrs.insert(size);
  attrs.insert(bold);
  label.set_attributes(attrs);
}

}  // namespace

// ---- reaction bar ----

ReactionBar::ReactionBar(std::vector<std::string> emojis, std::set<std::string> mine,
                         std::function<void(std::string)> onPick, std::function<void()> onMore,
                         std::function<void()> onReply, std::function<void()> onMoreActions)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0) {
  set_name("reaction-bar");
  get_style_context()->add_class("reaction-bar");
  for (const std::string& emoji : emojis) {
    auto button = std::make_unique<Gtk::Button>();
    auto* label = Gtk::make_managed<Gtk::Label>(emoji);
    sized(*label, 24);
    button->add(*label);
    button->set_relief(Gtk::RELIEF_NONE);
    button->set_size_request(40, 40);
    button->get_accessible()->set_name(emoji);
    if (mine.contains(emoji)) button->get_style_context()->add_class("selected");
    button->signal_clicked().connect([onPick, emoji] { onPick(emoji); });
    pack_start(*button, Gtk::PACK_SHRINK);
    parts_.push_back(std::move(button));
  }
  const auto iconButton = [this](const char* icon, const char* tip, std::function<void()> action, const char* name) {
    auto button = std::make_unique<toolkit::IconButton>(icon, tr(tip));
    button->set_name(name);
    button->signal_clicked().connect(std::move(action));
    pack_start(*button, Gtk::PACK_SHRINK);
    parts_.push_back(std::move(button));
  };
  iconButton("add_reaction_outlined", "more_reactions", std::move(onMore), "reaction-more");
  if (onReply || onMoreActions) {
    auto separator = std::make_unique<Gtk::Separator>(Gtk::ORIENTATION_VERTICAL);
    separator->set_margin_start(4);
    separator->set_margin_end(4);
    separator->set_size_request(1, 24);
    separator->set_valign(Gtk::ALIGN_CENTER);
    pack_start(*separator, Gtk::PACK_SHRINK);
    parts_.push_back(std::move(separator));
  }
  if (onReply) iconButton("reply", "reply", std::move(onReply), "reaction-reply");
  if (onMoreActions) iconButton("more_vert", "more_actions", std::move(onMoreActions), "reaction-more-actions");
  set_margin_start(6);
  set_margin_end(6);
  set_margin_top(2);
  set_margin_bottom(2);
  show_all_children();
}

// ---- hover bar ----

HoverActions::HoverActions(Gtk::Widget& child, Toolbar toolbar, bool alignEnd, bool enabled, engine::Clock& clock)
    : toolbar_(std::move(toolbar)), alignEnd_(alignEnd), enabled_(enabled), clock_(clock) {
  set_name("hover-actions");
  set_visible_window(false);
  add(child);
  if (!enabled_) return;
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
  signal_enter_notify_event().connect([this](GdkEventCrossing*) {
    _enter();
    return false;
  });
  signal_leave_notify_event().connect([this](GdkEventCrossing* event) {
    // Moving onto a control inside the bubble is no leaving.
    if (event->detail != GDK_NOTIFY_INFERIOR) _leave();
    return false;
  });
}

HoverActions::~HoverActions() {
  timer_.cancel();
  if (popover_) popover_->hide();
}

bool HoverActions::showing() const { return popover_ && popover_->get_visible(); }

void HoverActions::_enter() {
  timer_.cancel();
  if (showing()) return;
  timer_ = clock_.startTimer(kOpenDelay, [this] { open(); });
}

void HoverActions::_leave() {
  timer_.cancel();
  timer_ = clock_.startTimer(kCloseDelay, [this] { _close(); });
}

void HoverActions::_close() {
  timer_.cancel();
  if (showing()) popover_->popdown();
}

void HoverActions::open() {
  if (!enabled_ || !get_mapped()) return;
  if (!popover_) {
    popover_ = std::make_unique<Gtk::Popover>(*this);
    popover_->set_modal(false);
    popover_->set_position(Gtk::POS_TOP);
    popover_->set_name("hover-bar");
    bar_ = toolbar_([this] { _close(); });
    popover_->add(*bar_);
    popover_->add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
    popover_->signal_enter_notify_event().connect([this](GdkEventCrossing*) {
      timer_.cancel();
      return false;
    });
    popover_->signal_leave_notify_event().connect([this](GdkEventCrossing* event) {
      if (event->detail != GDK_NOTIFY_INFERIOR) _leave();
      return false;
    });
  }
  // Over the bubble's top corner on its own side, overlapping its edge by 8 px.
  Gdk::Rectangle corner(alignEnd_ ? get_allocated_width() - 1 : 0, 8, 1, 1);
  popover_->set_pointing_to(corner);
  popover_->show_all();
  popover_->popup();
}

// ---- reactions pill ----

std::pair<std::vector<std::string>, std::int64_t> ReactionsPill::summary(const api::Message& message) {
  std::vector<const api::Reaction*> sorted;
  std::int64_t total = 0;
  for (const api::Reaction& r : message.reactions) {
    sorted.push_back(&r);
    total += static_cast<std::int64_t>(r.userIds.size());
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const api::Reaction* a, const api::Reaction* b) { return a->userIds.size() > b->userIds.size(); });
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < sorted.size() && i < 3; ++i) shown.push_back(sorted[i]->emoji);
  return {shown, total};
}

ReactionsPill::ReactionsPill(const api::Message& message, const api::Conversation&,
                             std::function<void(const api::Message&, const std::string&)>) {
  set_name("reactions-pill");
  get_style_context()->add_class("reactions-pill");
  set_relief(Gtk::RELIEF_NONE);
  set_app_paintable(true);
  row_.set_margin_start(6);
  row_.set_margin_end(6);
  const auto [shown, total] = summary(message);
  std::string emoji;
  for (const std::string& e : shown) emoji += e;
  emoji_.set_text(emoji);
  sized(emoji_, 16);
  row_.pack_start(emoji_, Gtk::PACK_SHRINK);
  if (total > 1) {
    total_.set_text(std::to_string(total));
    sized(total_, 13);
    total_.set_margin_start(3);
    total_.set_margin_end(1);
    total_.get_style_context()->add_class("reactions-total");
    row_.pack_start(total_, Gtk::PACK_SHRINK);
  }
  add(row_);
  get_accessible()->set_name(tr("reactions_count", {{"n", std::to_string(total)}}));
  show_all_children();
}

bool ReactionsPill::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // A stadium on the lowest surface with a 1.5 px border inside its edge.
  const double w = get_allocated_width(), h = get_allocated_height();
  const std::uint32_t surface = roleColor(*this, "surface", 0xFFFFFFFF);
  roundedRectPath(cr, 0.75, 0.75, w - 1.5, h - 1.5, h / 2);
  setArgb(cr, roleColor(*this, "surface_container_lowest", surface));
  cr->fill_preserve();
  setArgb(cr, roleColor(*this, "surface_container_highest", surface));
  cr->set_line_width(1.5);
  cr->stroke();
  return Gtk::Button::on_draw(cr);
}

}  // namespace zunt::widgets
