/*
 * Shows queued messages one after another at the bottom of an overlay host. show() appends an
 * entry and hands back its task; showNext() builds the widget and starts the entrance, whose end
 * arms the timer. Buttons and timer lead to hideCurrent(), whose exit tween ends in finish(),
 * which completes the task and calls showNext() again. clear() goes to finish() without the exit.
 */
#include "toolkit/message_bar.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <algorithm>

#include "engine/completer.h"
#include "toolkit/button.h"
#include "toolkit/overlay_host.h"
#include "toolkit/tween.h"

namespace zunt::toolkit {

namespace {

constexpr engine::Duration kEnter{250};
constexpr engine::Duration kExit{250};
constexpr int kMinWidth = 344;
constexpr int kMaxWidth = 672;
constexpr int kSide = 16;  // space to the host's edges

// The bar at the bottom, centred, sliding up from below the edge as it enters.
Gdk::Rectangle placeBar(int width, int height, Gtk::Widget& bar, double progress) {
  int minimum = 0, natural = 0;
  bar.get_preferred_width(minimum, natural);
  const int room = std::max(0, width - 2 * kSide);
  // Capping both bounds by `room` keeps the lower one from exceeding the upper, which std::clamp
  // requires. In a host 1000 wide, a natural width of 200 becomes 344; in one 300 wide both bounds
  // are 268, and just a larger minimum width of the bar goes beyond that.
  const int w = std::max(minimum, std::clamp(natural, std::min(kMinWidth, room), std::min(kMaxWidth, room)));
  int minimumHeight = 0, naturalHeight = 0;
  bar.get_preferred_height_for_width(w, minimumHeight, naturalHeight);
  // With a host 600 high and a bar 48 high, y runs from 600 (just below the edge) through 568 at
  // half progress to 536, which leaves kSide under the bar.
  const int y = height - static_cast<int>((kSide + naturalHeight) * progress);
  return Gdk::Rectangle((width - w) / 2, y, w, naturalHeight);
}

}  // namespace

// Shared by the queue or current_, while callbacks hold it weakly. `reason` is stored when hiding
// starts and delivered through `done` once the bar is gone.
struct MessageBars::Entry {
  MessageBarSpec spec;
  engine::Completer<MessageBarClosed> done;
  Gtk::Widget* view = nullptr;
  Phase phase = Phase::none;
  MessageBarClosed reason = MessageBarClosed::hidden;
};

MessageBars::MessageBars(OverlayHost& host) : host_(host) {}

MessageBars::~MessageBars() {
  // The timer and tween go first because their callbacks capture `this`.
  timer_.cancel();
  tween_.reset();
  if (current_) current_->done.complete(MessageBarClosed::removed);
  for (auto& e : queue_) e->done.complete(MessageBarClosed::removed);
}

engine::Task<MessageBarClosed> MessageBars::show(MessageBarSpec spec) {
  auto entry = std::make_shared<Entry>();
  entry->spec = std::move(spec);
  queue_.push_back(entry);
  if (!current_) showNext();
  return entry->done.wait();
}

MessageBars::Phase MessageBars::phase() const { return current_ ? current_->phase : Phase::none; }
Gtk::Widget* MessageBars::current() const { return current_ ? current_->view : nullptr; }
std::size_t MessageBars::waiting() const { return queue_.size(); }

void MessageBars::showNext() {
  if (queue_.empty()) return;
  current_ = queue_.front();
  queue_.pop_front();
  const MessageBarSpec& spec = current_->spec;

  auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  bar->set_name("message-bar");
  bar->get_style_context()->add_class("m3-message-bar");
  if (spec.error) bar->get_style_context()->add_class("error");
  auto* text = Gtk::make_managed<Gtk::Label>(spec.text);
  text->get_style_context()->add_class("message");
  text->get_style_context()->add_class("body-medium");
  text->set_xalign(0);
  text->set_line_wrap(true);
  text->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  text->set_max_width_chars(60);
  bar->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
  std::weak_ptr<Entry> weak = current_;
  if (!spec.action.empty()) {
    auto* action = Gtk::make_managed<Button>(ButtonStyle::text, spec.action);
    action->set_valign(Gtk::ALIGN_CENTER);
    action->signal_clicked().connect([this, weak] {
      if (auto e = weak.lock(); e && e == current_) hideCurrent(MessageBarClosed::action);
    });
    bar->pack_start(*action, Gtk::PACK_SHRINK);
  }
  if (spec.showClose) {
    auto* close = Gtk::make_managed<IconButton>("close", "");
    close->signal_clicked().connect([this, weak] {
      if (auto e = weak.lock(); e && e == current_) hideCurrent(MessageBarClosed::dismissed);
    });
    bar->pack_start(*close, Gtk::PACK_SHRINK);
  }
  current_->view = bar;
  current_->phase = Phase::entering;
  host_.addFloating(*bar, placeBar, 0.0);

  tween_ = std::make_unique<Tween>(host_, host_.clock());
  tween_->start(
      0.0, 1.0, kEnter, Curves::fastOutSlowIn,
      [this, bar](double v) {
        bar->set_opacity(v);
        host_.setFloatingProgress(*bar, v);
      },
      [this, weak] {
        auto e = weak.lock();
        if (!e || e != current_) return;
        e->phase = Phase::shown;
        // The duration runs from the moment the bar is fully in view.
        timer_ = host_.clock().startTimer(e->spec.duration, [this] { hideCurrent(MessageBarClosed::timeout); });
      });
}

void MessageBars::hideCurrent(MessageBarClosed reason) {
  // The first reason stands: a call during the exit neither restarts it nor changes the answer.
  if (!current_ || current_->phase == Phase::leaving) return;
  // The timer's callback does not check which bar it was meant for, so left running it could hide
  // the next one early.
  timer_.cancel();
  current_->phase = Phase::leaving;
  current_->reason = reason;
  Gtk::Widget* bar = current_->view;
  // Starting from the present opacity, which the entrance keeps equal to the progress, lets a bar
  // hidden halfway in turn back from where it is.
  const double from = bar->get_opacity();
  tween_->start(
      from, 0.0, kExit, Curves::fastOutSlowIn.flipped(),
      [this, bar](double v) {
        bar->set_opacity(v);
        host_.setFloatingProgress(*bar, v);
      },
      [this] { finish(); });
}

void MessageBars::finish() {
  // Leaves current_ null, so phase() reports none if nothing is waiting, while the local pointer
  // keeps the entry alive to the end.
  auto done = std::move(current_);
  host_.removeFloating(*done->view);
  done->view = nullptr;
  done->phase = Phase::none;
  done->done.complete(done->reason);
  showNext();
}

void MessageBars::clear() {
  timer_.cancel();
  for (auto& e : queue_) e->done.complete(MessageBarClosed::removed);
  // Must come before finish(), whose showNext() would otherwise bring up the next bar in line. A
  // bar already leaving for another reason ends as removed too.
  queue_.clear();
  if (current_) {
    tween_->stop();
    current_->reason = MessageBarClosed::removed;
    finish();
  }
}

}  // namespace zunt::toolkit
