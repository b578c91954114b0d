// The frame around the top-level screens: a side rail on large windows, a translucent bottom bar
// otherwise, and up to three banners (local copy locked or unreadable, restricted account, nearly
// full storage) above the body.
//
// Each top-level page builds its own shell; the shell keeps no state of its own and follows the
// state and the window size on every refresh. The body keeps its widget when banners come or go.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "screens/shell_banner.h"
#include "screens/shell_layout.h"
#include "widgets/blocks_state.h"
#include "widgets/glass.h"

namespace zunt::state {
class AppState;
}
namespace zunt::toolkit {
class Icon;
}
namespace zunt::widgets {
class CountBadgeOn;
}

namespace zunt::screens {

class AppShell : public Gtk::Overlay {
 public:
  using Navigate = std::function<void(const std::string& location)>;
  AppShell(state::AppState& state, Navigate navigate, ShellSection section, Gtk::Widget* body, bool hideBar = false);
  ~AppShell() override;

  // Follows the state and the allocation; called on every notification.
  void refresh();
  // Hides the bottom bar (the side rail stays), as a screen asks while it selects.
  void setHideBar(bool hide);
  // What is shown, for tests.
  bool showsRail() const { return rail_.get_visible(); }
  bool showsBar() const { return bar_.get_visible(); }
  widgets::GlassSurface& bar() { return bar_; }

 protected:
  void on_style_updated() override;

 private:
  struct Badge {
    ShellSection section;
    Gtk::Button* button;
    widgets::CountBadgeOn* badge;
  };
  Gtk::Button* destination(ShellSection section, bool onBar);
  void followTheme();
  void applyLayout(int width, int height);

  state::AppState& state_;
  // What the building blocks read of the state (the season, people's pictures).
  const widgets::BlocksState blocks_;
  Navigate navigate_;
  ShellSection section_;
  bool hideBar_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box rail_{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Separator divider_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  // The bottom bar: glass over the body, its tabs inside.
  widgets::GlassSurface bar_{36, widgets::GlassSurface::Fill::glass, 3.5};
  Gtk::Box tabs_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Button* lockedButton_ = nullptr;
  toolkit::Icon* lockedIcon_ = nullptr;
  Gtk::Separator* lockedDivider_ = nullptr;
  std::unique_ptr<ShellBanner> localStoreBanner_;
  std::unique_ptr<ShellBanner> restrictionBanner_;
  std::unique_ptr<ShellBanner> storageBanner_;
  std::vector<Badge> badges_;
  int width_ = -1;
  int height_ = -1;
  sigc::connection layoutIdle_;
};

}  // namespace zunt::screens
