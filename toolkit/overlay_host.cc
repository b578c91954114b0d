/*
 * Stacks modal layers and floating views over a page, and moves them by passing a progress value
 * to their placement functions on each allocation. openModal() builds a layer and returns the task
 * its opener awaits; closeLayer() completes that task and starts the exit; removeLayer() takes the
 * widgets out when the exit ends. In between, a layer stays in layers_ with `closing` set, so it
 * is still drawn and placed but no longer counts as open. A null `host` in a layer tells handles
 * and callbacks that outlive it to do nothing.
 */
#include "toolkit/overlay_host.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/window.h>

#include <algorithm>

#include "engine/completer.h"
#include "toolkit/message_bar.h"
#include "toolkit/tween.h"

namespace zunt::toolkit {

namespace detail {

// Shared by the host's list and the handles, and held weakly by the tween and signal callbacks.
// `barrier` and `panel` may be used only while `host` is set.
struct ModalLayer {
  OverlayHost* host = nullptr;
  ModalRoute route;
  Gtk::EventBox* barrier = nullptr;
  Gtk::Widget* panel = nullptr;
  // The last value shown; an exit starts from here, even in the middle of an entrance.
  double progress = 0;
  bool closing = false;
  bool barrierPressed = false;
  engine::Completer<std::optional<std::any>> done;
  std::unique_ptr<Tween> tween;
  GtkWidget* previousFocus = nullptr;  // weak: cleared when that widget goes away
  GtkWidget* owner = nullptr;          // weak, with the handlers that watch it
  std::vector<gulong> ownerHandlers;
  // Handed to the owner's handlers: outlives neither the layer nor the owner.
  std::unique_ptr<std::weak_ptr<ModalLayer>> ownerSelf;

  // GObject keeps the address of the field and writes null there when the widget goes, so the
  // layer must not move and must unregister before it is freed. Call it once per layer: a second
  // call would leave the first registration behind.
  void rememberFocus(GtkWidget* widget) {
    previousFocus = widget;
    if (widget != nullptr) g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&previousFocus));
  }
  void forgetOwner() {
    // May be called again at any time. When the owner has already been finalized the field is null
    // and its handlers went with it, so only the ids are left to clear.
    if (owner != nullptr) {
      for (gulong handler : ownerHandlers) g_signal_handler_disconnect(owner, handler);
      g_object_remove_weak_pointer(G_OBJECT(owner), reinterpret_cast<gpointer*>(&owner));
      owner = nullptr;
    }
    ownerHandlers.clear();
  }
  ~ModalLayer() {
    // The handlers hold the raw address of what ownerSelf points to, so they are disconnected
    // here, before the members are destroyed.
    forgetOwner();
    if (previousFocus != nullptr) g_object_remove_weak_pointer(G_OBJECT(previousFocus), reinterpret_cast<gpointer*>(&previousFocus));
  }
};

}  // namespace detail

// ---- ModalHandle -------------------------------------------------------------------------------

void ModalHandle::close(std::any value) const {
  // The value is wrapped even when it is an empty any, which keeps a close distinct from a
  // dismissal.
  if (isOpen()) layer_->host->closeLayer(layer_, std::optional<std::any>(std::move(value)));
}

void ModalHandle::dismiss() const {
  if (isOpen()) layer_->host->closeLayer(layer_, std::nullopt);
}

bool ModalHandle::isOpen() const { return layer_ && layer_->host != nullptr && !layer_->closing; }

void ModalHandle::relayout() const {
  if (layer_ && layer_->host != nullptr) layer_->host->queue_allocate();
}

OverlayHost* ModalHandle::host() const { return layer_ ? layer_->host : nullptr; }

// ---- OverlayHost -------------------------------------------------------------------------------

OverlayHost::OverlayHost(engine::Clock& clock) : clock_(clock) {
  get_style_context()->add_class("m3-root");
  // Connected ahead of GtkOverlay's own handler, so placeChild() decides first; where it returns
  // false, the default placement applies.
  signal_get_child_position().connect(sigc::mem_fun(*this, &OverlayHost::placeChild), false);
}

OverlayHost::~OverlayHost() {
  // The message bars were built on this host, so they go while it is still whole.
  messageBars_.reset();
  // Whoever awaits a layer learns it is gone; the widgets go with the host.
  for (auto& layer : layers_) {
    // The tween stops before the host pointer is cleared, and the task completes last: code that
    // resumes with a handle then finds isOpen() false.
    layer->tween.reset();
    layer->host = nullptr;
    layer->forgetOwner();
    layer->done.complete(std::nullopt);
  }
}

void OverlayHost::setContent(Gtk::Widget& page) {
  if (Gtk::Widget* old = get_child()) Gtk::Container::remove(*old);
  add(page);
  page.show();
}

MessageBars& OverlayHost::messageBars() {
  if (!messageBars_) messageBars_ = std::make_unique<MessageBars>(*this);
  return *messageBars_;
}

// Not a coroutine itself: the layer is built and shown during the call, and only the result is
// waited for.
engine::Task<std::optional<std::any>> OverlayHost::openModal(ModalRoute route,
                                                             const std::function<Gtk::Widget&(ModalHandle)>& build,
                                                             Gtk::Widget* focus) {
  auto layer = std::make_shared<detail::ModalLayer>();
  layer->host = this;
  layer->route = std::move(route);
  if (!layer->route.place) layer->route.place = centredPlacement(280, 560, 24);

  // The panel first: should its builder throw, nothing has been added yet.
  Gtk::Widget& panel = build(ModalHandle(layer));
  layer->panel = &panel;

  auto* barrier = Gtk::make_managed<Gtk::EventBox>();
  barrier->set_name("barrier");
  barrier->get_style_context()->add_class("m3-scrim");
  if (!layer->route.scrim) barrier->get_style_context()->add_class("clear");
  barrier->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  // The barrier's handlers can outlast the layer, so they hold it weakly. They return true in
  // every case, which keeps clicks from reaching the page below.
  std::weak_ptr<detail::ModalLayer> weak = layer;
  // A click on the barrier is a press and a release both on it, as a tap would be.
  barrier->signal_button_press_event().connect([weak](GdkEventButton* event) {
    if (auto l = weak.lock()) l->barrierPressed = event->button == GDK_BUTTON_PRIMARY;
    return true;
  });
  barrier->signal_button_release_event().connect([this, weak](GdkEventButton* event) {
    auto l = weak.lock();
    if (!l) return true;
    // Reading the flag also resets it, so one press serves one release. A press with another
    // button stores false, and the release after it closes nothing.
    const bool pressed = std::exchange(l->barrierPressed, false);
    if (pressed && event->button == GDK_BUTTON_PRIMARY && l->route.dismissible && !l->closing) closeLayer(l, std::nullopt);
    return true;
  });
  layer->barrier = barrier;

  // Overlays stack in the order they are added: the barrier covers the earlier layers, and the
  // panel lies over its own barrier.
  add_overlay(*barrier);
  add_overlay(panel);
  barrier->show();
  panel.show_all();

  // Read before the panel takes the focus. For a dialog opened from another dialog, this is a
  // widget inside the lower one.
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel()); window != nullptr && window->get_focus() != nullptr)
    layer->rememberFocus(window->get_focus()->gobj());
  // placeChild() finds the barrier and panel through this list, so the layer must be in it before
  // the next allocation.
  layers_.push_back(layer);
  watchOwner(layer);
  if (focus != nullptr) {
    focus->grab_focus();
  } else if (!panel.child_focus(Gtk::DIR_TAB_FORWARD)) {
    // Nothing to focus inside: the panel itself holds the focus, so Escape reaches the host.
    panel.set_can_focus(true);
    panel.grab_focus();
  }

  layer->tween = std::make_unique<Tween>(*this, clock_);
  layer->tween->start(0.0, 1.0, layer->route.enterDuration, layer->route.curve,
                      [this, weak](double v) { showLayerAt(weak, v); });
  return layer->done.wait();
}

void OverlayHost::watchOwner(const std::shared_ptr<detail::ModalLayer>& layer) {
  if (layer->route.owner == nullptr) return;
  GtkWidget* owner = layer->route.owner->gobj();
  layer->owner = owner;
  g_object_add_weak_pointer(G_OBJECT(owner), reinterpret_cast<gpointer*>(&layer->owner));
  // The C handlers need a plain pointer with a fixed address, hence the heap copy. It is weak
  // because a shared pointer kept inside the layer would keep the layer alive for good.
  layer->ownerSelf = std::make_unique<std::weak_ptr<detail::ModalLayer>>(layer);
  // What the layer acts on is no longer there: its owner is being destroyed, or no longer lies
  // inside this host (its page popped, or replaced by a navigation).
  static const auto check = [](GtkWidget* widget, gpointer data) {
    auto l = static_cast<std::weak_ptr<detail::ModalLayer>*>(data)->lock();
    if (!l || l->host == nullptr || l->closing) return;
    // A move within the host keeps the layer open, and so does moving the whole host to another
    // window, since the host is still an ancestor. closeLayer() is called without looking at
    // `dismissible`.
    if (gtk_widget_in_destruction(widget) || !gtk_widget_is_ancestor(widget, GTK_WIDGET(l->host->gobj())))
      l->host->closeLayer(l, std::nullopt);
  };
  layer->ownerHandlers.push_back(g_signal_connect(
      owner, "hierarchy-changed", G_CALLBACK(+[](GtkWidget* w, GtkWidget*, gpointer d) { check(w, d); }),
      layer->ownerSelf.get()));
  layer->ownerHandlers.push_back(g_signal_connect(owner, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer d) { check(w, d); }),
                                                  layer->ownerSelf.get()));
}

void OverlayHost::showLayerAt(const std::weak_ptr<detail::ModalLayer>& weak, double progress) {
  auto l = weak.lock();
  // removeLayer() nulls the barrier and panel together with the host, so this check also guards
  // the lines below.
  if (!l || l->host == nullptr) return;
  l->progress = progress;
  l->barrier->set_opacity(progress);
  if (l->route.fadePanel) l->panel->set_opacity(progress);
  queue_allocate();
}

void OverlayHost::closeLayer(std::shared_ptr<detail::ModalLayer> layer, std::optional<std::any> value) {
  if (layer->closing || layer->host == nullptr) return;
  // From here the layer ignores input (its barrier and buttons check this) until its exit is over.
  layer->closing = true;
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) {
    Gtk::Widget* focused = window->get_focus();
    // Focus is handed back only if it is in this panel or nowhere. When a lower layer closes
    // because its owner went, a dialog above it keeps the focus.
    if (focused == nullptr || focused == layer->panel || focused->is_ancestor(*layer->panel)) {
      // The remembered widget may have been destroyed, which leaves null, or moved to another
      // window; in both cases the window ends up with no focus.
      if (layer->previousFocus != nullptr && gtk_widget_get_toplevel(layer->previousFocus) == GTK_WIDGET(window->gobj()))
        gtk_widget_grab_focus(layer->previousFocus);
      else
        window->unset_focus();
    }
  }
  // The opener gets its answer before the exit has run, and after the focus was restored, so it
  // can move the focus itself.
  layer->done.complete(std::move(value));

  // The exit runs the entrance backwards from wherever it stands.
  const auto exit = engine::Duration(static_cast<long>(static_cast<double>(layer->route.exitDuration.count()) * layer->progress));
  std::weak_ptr<detail::ModalLayer> weak = layer;
  // If the tween ends inside start(), removeLayer() drops the list's reference there; the by-value
  // `layer` keeps the layer and its tween alive until this function returns.
  layer->tween->start(
      layer->progress, 0.0, exit, layer->route.curve.flipped(),
      [this, weak](double v) { showLayerAt(weak, v); },
      [this, weak] {
        if (auto l = weak.lock()) removeLayer(l);
      });
}

void OverlayHost::removeLayer(std::shared_ptr<detail::ModalLayer> layer) {
  if (layer->host == nullptr) return;
  layers_.erase(std::remove(layers_.begin(), layers_.end(), layer), layers_.end());
  // Cleared, and the owner's handlers dropped, before the widgets are removed, so signals fired by
  // the removal find nothing to close. It also makes a second call return early.
  layer->host = nullptr;
  layer->forgetOwner();
  Gtk::Container::remove(*layer->barrier);
  Gtk::Container::remove(*layer->panel);
  layer->barrier = nullptr;
  layer->panel = nullptr;
}

// Searches from the newest layer down and skips those on their way out, so the dialog beneath
// takes over the keys as soon as the top one starts closing.
detail::ModalLayer* OverlayHost::topLayer() const {
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it)
    if (!(*it)->closing) return it->get();
  return nullptr;
}

std::size_t OverlayHost::modalCount() const {
  return static_cast<std::size_t>(std::count_if(layers_.begin(), layers_.end(), [](const auto& l) { return !l->closing; }));
}

Gtk::Widget* OverlayHost::topPanel() const {
  auto* top = topLayer();
  return top != nullptr ? top->panel : nullptr;
}

bool OverlayHost::dismissTop() {
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    if ((*it)->closing) continue;
    // closeLayer() may erase from layers_ and invalidate the iterator, so the loop must not go on
    // after it.
    if ((*it)->route.dismissible) closeLayer(*it, std::nullopt);
    return true;
  }
  return false;
}

bool OverlayHost::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  get_style_context()->render_background(cr, 0, 0, get_allocated_width(), get_allocated_height());
  return Gtk::Overlay::on_draw(cr);
}

bool OverlayHost::on_key_press_event(GdkEventKey* event) {
  // The key is used up even when the top layer may not be dismissed.
  if (event->keyval == GDK_KEY_Escape && topLayer() != nullptr) {
    dismissTop();
    return true;
  }
  return Gtk::Overlay::on_key_press_event(event);
}

// Tab and the arrow keys move among the top layer's views only, wrapping around at its ends.
bool OverlayHost::on_focus(Gtk::DirectionType direction) {
  auto* top = topLayer();
  if (top == nullptr) return Gtk::Overlay::on_focus(direction);
  if (top->panel->child_focus(direction)) return true;
  // The focus has reached the panel's end. Clearing it makes the next child_focus() start over:
  // with Cancel and Delete, Tab on Delete lands on Cancel.
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) window->unset_focus();
  if (!top->panel->child_focus(direction) && top->panel->get_can_focus()) top->panel->grab_focus();
  // True even when nothing took the focus, or GTK would carry it on to the page below.
  return true;
}

void OverlayHost::addFloating(Gtk::Widget& view, Placement place, double progress) {
  // This puts the view on top, above any open dialog, so it is then moved down to the index after
  // the existing floating views: with two present, the third gets index 2.
  add_overlay(view);
  // Above the page and the floating views before it, below every modal layer.
  reorder_overlay(view, static_cast<int>(floating_.size()));
  floating_.push_back({&view, std::move(place), progress});
  view.show_all();
}

void OverlayHost::setFloatingProgress(Gtk::Widget& view, double progress) {
  for (auto& f : floating_)
    if (f.view == &view) f.progress = progress;
  // The new progress takes effect only through the allocation that follows, where placeChild()
  // reads it.
  queue_allocate();
}

void OverlayHost::removeFloating(Gtk::Widget& view) {
  floating_.erase(std::remove_if(floating_.begin(), floating_.end(), [&](const Floating& f) { return f.view == &view; }),
                  floating_.end());
  Gtk::Container::remove(view);
}

bool OverlayHost::placeChild(Gtk::Widget* child, Gdk::Rectangle& allocation) {
  const int width = get_allocated_width(), height = get_allocated_height();
  // Closing layers are still in the list, so their panels keep following the progress until they
  // are removed.
  for (const auto& layer : layers_) {
    if (child == layer->barrier) {
      allocation = Gdk::Rectangle(0, 0, width, height);
      return true;
    }
    if (child == layer->panel) {
      allocation = layer->route.place(width, height, *child, layer->progress);
      return true;
    }
  }
  for (const auto& f : floating_) {
    if (child == f.view) {
      allocation = f.place(width, height, *child, f.progress);
      return true;
    }
  }
  return false;
}

// Needs minWidth <= maxWidth, as std::clamp requires ordered bounds. The progress is ignored, so
// such a panel does not slide.
Placement centredPlacement(int minWidth, int maxWidth, int inset) {
  return [=](int width, int height, Gtk::Widget& view, double) {
    int minimum = 0, natural = 0;
    view.get_preferred_width(minimum, natural);
    const int room = std::max(0, width - 2 * inset);
    // With limits 280 and 560 and inset 24, a host 800 wide leaves 752: a natural width of 900
    // becomes 560, at x = 120. A host 300 wide leaves 252, which replaces both limits.
    int w = std::clamp(natural, std::min(minWidth, room), std::min(maxWidth, room));
    // The view's own minimum wins over the inset: at 300 wide, a minimum of 280 gives x = 10
    // instead of 24.
    w = std::max(w, minimum);
    int minimumHeight = 0, naturalHeight = 0;
    view.get_preferred_height_for_width(w, minimumHeight, naturalHeight);
    // In a host 320 high, a natural height of 500 is cut to 272, at y = 24, unless the view's
    // minimum is larger.
    const int h = std::max(minimumHeight, std::min(naturalHeight, height - 2 * inset));
    return Gdk::Rectangle((width - w) / 2, (height - h) / 2, w, h);
  };
}

}  // namespace zunt::toolkit
