// The pages shown in place of what is locked: `LockedGate` in place of a locked chat or of the
// locked list while the locked area is closed, and `AppLockGate` over the whole application while
// it is locked. Both open the lock with the secret code (or the device's owner check where the
// platform offers one).
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/button.h"
#include "toolkit/overlay_host.h"
#include "toolkit/top_bar.h"
#include "widgets/blocks_state.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// What a page knows of the router: the current location (none when unknown) and whether the page's
// own route is the current one (none when the page is in no route).
struct RouteView {
  std::function<std::optional<std::string>()> location;
  std::function<std::optional<bool>()> isCurrent;
};

class LockedGate : public Gtk::Box {
 public:
  LockedGate(state::AppState& app, const Glib::ustring& title, std::function<void()> onBack, RouteView route);
  ~LockedGate() override;

  toolkit::Button& unlockButton() { return unlock_; }
  bool deviceAuthOffered() const { return offered_; }

 protected:
  void on_map() override;

 private:
  void refresh();
  void unlock(bool useCode);

  state::AppState& app_;
  RouteView route_;
  toolkit::TopBar bar_;
  Gtk::Box centre_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label title_;
  Gtk::Label text_;
  toolkit::Button unlock_;
  toolkit::Button useCode_;
  bool offered_ = false;
  bool prompted_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class AppLockScreen : public Gtk::Box {
 public:
  explicit AppLockScreen(state::AppState& app);
  ~AppLockScreen() override;

  bool busy() const { return busy_; }
  toolkit::Button& unlockButton() { return unlock_; }
  // Starts an unlock attempt unless one is running.
  void attempt(bool useCode);

 protected:
  void on_map() override;

 private:
  void refresh();

  state::AppState& app_;
  const BlocksState blocks_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<Gtk::Widget> art_;
  Gtk::Label title_;
  Gtk::Label text_;
  toolkit::Button unlock_;
  toolkit::Button useCode_;
  bool offered_ = false;
  bool busy_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Its own overlay host, so that the code dialog opens above the lock screen and under nothing else.
class AppLockGate : public toolkit::OverlayHost {
 public:
  explicit AppLockGate(state::AppState& app);
  AppLockScreen& screen() { return screen_; }

 private:
  AppLockScreen screen_;
};

}  // namespace zunt::widgets
