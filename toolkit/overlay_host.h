// The overlays of the root view: modal layers (dialogs, bottom sheets) each with its barrier, and
// floating views (message bars), above the page the host holds.
//
// A modal layer opens at once and ends the task its opener awaits with the value it was closed
// with, or none when it was dismissed: by Escape, a click on its barrier or the back action when
// the layer allows it, or by the host going away. Keyboard focus stays inside the top layer while
// it is open and returns to where it was when it closes. Entrances and exits are tweens on the
// host's frame clock, timed by the host's Clock; under reduce motion they take no time.
#pragma once

#include <gtkmm/overlay.h>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/clock.h"
#include "engine/task.h"
#include "toolkit/curves.h"

namespace zunt::toolkit {

class MessageBars;
class OverlayHost;

namespace detail {
struct ModalLayer;
}

// Where a view lies in the host: for the host's width and height, the view, and the progress of
// its entrance (0 hidden, 1 in place).
using Placement = std::function<Gdk::Rectangle(int width, int height, Gtk::Widget& view, double progress)>;

// How a modal layer behaves and moves.
struct ModalRoute {
  // Escape, a click on the barrier and the back action close it with none.
  bool dismissible = true;
  // The view the layer acts for, or null: when it is destroyed or leaves the host (its page popped
  // or replaced by a navigation), the layer closes with none, dismissible or not. Held weakly.
  Gtk::Widget* owner = nullptr;
  // The barrier darkens what lies below (the scrim), or stays clear.
  bool scrim = true;
  engine::Duration enterDuration{150};
  engine::Duration exitDuration{150};
  // The exit runs the entrance's curve backwards.
  Curve curve = Curves::easeOut;
  // The panel fades in and out with the progress (dialogs); sheets only slide.
  bool fadePanel = true;
  Placement place;
};

// What a panel's builder keeps to close its layer.
class ModalHandle {
 public:
  ModalHandle() = default;
  // Closes the layer with `value`; only the first close counts.
  void close(std::any value) const;
  // Closes it with none.
  void dismiss() const;
  bool isOpen() const;
  // Lays the panel out again (a sheet being dragged).
  void relayout() const;
  OverlayHost* host() const;

 private:
  friend class OverlayHost;
  explicit ModalHandle(std::shared_ptr<detail::ModalLayer> layer) : layer_(std::move(layer)) {}
  std::shared_ptr<detail::ModalLayer> layer_;
};

class OverlayHost : public Gtk::Overlay {
 public:
  explicit OverlayHost(engine::Clock& clock = engine::Clock::system());
  ~OverlayHost() override;

  // The page under the overlays.
  void setContent(Gtk::Widget& page);
  engine::Clock& clock() const { return clock_; }

  // Opens a modal layer over everything: its barrier, and the panel `build` returns (a managed
  // widget; `focus`, when given, takes the keyboard focus, else the panel's first focusable view).
  engine::Task<std::optional<std::any>> openModal(ModalRoute route, const std::function<Gtk::Widget&(ModalHandle)>& build,
                                                  Gtk::Widget* focus = nullptr);
  // Layers open and not closing, the top one last.
  std::size_t modalCount() const;
  Gtk::Widget* topPanel() const;
  // The back action's share: closes the top layer when it is dismissible. True when a layer was
  // open (then the back action goes no further, even when the layer stays).
  bool dismissTop();

  // Floating views (message bars) lie above the page and below the modal layers.
  void addFloating(Gtk::Widget& view, Placement place, double progress = 1.0);
  void setFloatingProgress(Gtk::Widget& view, double progress);
  void removeFloating(Gtk::Widget& view);

  MessageBars& messageBars();

 protected:
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_focus(Gtk::DirectionType direction) override;
  // GtkOverlay draws no background of its own: the root view paints the page colour.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  friend class ModalHandle;
  struct Floating {
    Gtk::Widget* view;
    Placement place;
    double progress;
  };

  // By value: the caller's pointer may live in layers_, which these change.
  // A layer's entrance or exit at `progress` (0 gone, 1 fully in), if the layer is still up.
  void showLayerAt(const std::weak_ptr<detail::ModalLayer>& weak, double progress);
  void closeLayer(std::shared_ptr<detail::ModalLayer> layer, std::optional<std::any> value);
  void removeLayer(std::shared_ptr<detail::ModalLayer> layer);
  // Closes the layer when its owner goes or leaves this host.
  void watchOwner(const std::shared_ptr<detail::ModalLayer>& layer);
  detail::ModalLayer* topLayer() const;
  bool placeChild(Gtk::Widget* child, Gdk::Rectangle& allocation);

  engine::Clock& clock_;
  std::vector<std::shared_ptr<detail::ModalLayer>> layers_;
  std::vector<Floating> floating_;
  std::unique_ptr<MessageBars> messageBars_;
};

// Centred panels (dialogs): at most `maxWidth` wide and at least `minWidth` (within the host less
// `inset` on each side), as high as they need within the host less `inset` above and below.
Placement centredPlacement(int minWidth, int maxWidth, int inset);

}  // namespace zunt::toolkit
