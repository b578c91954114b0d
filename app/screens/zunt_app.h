// The root view: the router and the layers around every routed page (start-up spinner, offline
// page, the app-lock gate), the theme and language from the state, and the openings that come
// from the desktop (notifications, tray).
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/clock.h"
#include "platform/desktop_service.h"
#include "platform/push_services.h"
#include "state/share_intent_service.h"
#include "screens/placeholder_pages.h"
#include "screens/route_table.h"
#include "toolkit/navigator.h"
#include "toolkit/overlay_host.h"
#include "toolkit/platform_brightness.h"
#include "toolkit/router.h"
#include "toolkit/screen_theme.h"
#include "widgets/blocks_state.h"
#include "widgets/lock_gates.h"
#include "widgets/locked_chats_idle_watch.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

class ZuntApp {
 public:
  static constexpr auto kBlockStatusDuration = std::chrono::seconds(6);

  ZuntApp(state::AppState& state, platform::DesktopService& desktop);
  ~ZuntApp();
  ZuntApp(const ZuntApp&) = delete;
  ZuntApp& operator=(const ZuntApp&) = delete;

  Gtk::Widget& widget() { return root_; }
  toolkit::Router& router() { return *router_; }

  // Opens a location from a notification or the tray: only while signed in and not signing out.
  void _openRoute(const std::string& location);
  // Pushes a location's page over what is shown: in the router's stack, or on the navigator for
  // a page drawn over the one it comes from and for any location asked while such a page is up.
  void pushLocation(const std::string& location);
  // The short message after blocking or unblocking someone.
  void _showBlockStatus(const std::string& text);

  // The locked area's idle watch expired: close it, and leave a page inside it for "/".
  void _closeIdleLocks();

  // The system back action (Escape, the mouse's back button): the top dialog, sheet or picker
  // closes first, then a pushed page is popped, then the routed page may take it for itself, else
  // the route's pushed page pops or the routed page leads to its parent location.
  // While the app is locked only the lock's own dialog answers. False when nothing handled it.
  bool handleBack();

  // Which layer shows: "spinner", "offline" or "app".
  std::string layer() const { return root_.get_visible_child_name(); }
  bool lockGateShown() const { return lockGate_->get_visible(); }
  widgets::AppLockGate& lockGate() { return *lockGate_; }
  toolkit::OverlayHost& overlays() { return *appLayer_; }
  widgets::LockedChatsIdleWatch& idleWatch() { return *idleWatch_; }
  toolkit::Navigator& navigator() { return navigator_; }
  bool messageShown() const { return messageBar_.get_reveal_child(); }
  std::string messageText() const { return messageText_.get_text(); }
  // How many update prompts were shown.
  int updatePrompts() const { return updatePrompts_; }

 private:
  void _onStateChanged();
  void rebuild();
  void applyThemeOf();
  void showMessage(const std::string& text, engine::Duration duration);
  void promptUpdate();
  void _relockOutside();
  // Asks the routed page's back guard, if it shows one, to take the back action.
  bool routedPageTakesBack();
  // Steps of the state-change handler once ready and signed in: pending openings and answers,
  // the launch location, the full-screen question, shared content.
  void _afterReady();
  void buildOfflinePage();

  state::AppState& state_;
  platform::DesktopService& desktop_;
  platform::PushService& push_ = platform::PushService::shared();
  platform::ApplePushService& applePush_ = platform::ApplePushService::shared();
  state::ShareIntentService& share_ = state::ShareIntentService::shared();
  // What the building blocks read of the state (the season, people's pictures).
  const widgets::BlocksState blocks_;
  PageContext pages_;
  std::unique_ptr<toolkit::Router> router_;
  Gtk::Stack root_;
  Gtk::Box spinnerPage_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Spinner spinner_;
  Gtk::Box offlinePage_{Gtk::ORIENTATION_VERTICAL, 8};
  // Dialogs and sheets over everything; under them, pushed pages over the routed page.
  std::unique_ptr<toolkit::OverlayHost> appLayer_;
  toolkit::Navigator navigator_;
  std::unique_ptr<widgets::AppLockGate> lockGate_;
  Gtk::Revealer messageBar_;
  Gtk::Label messageText_;
  engine::Timer messageTimer_;
  std::optional<std::int64_t> promptedBuild_;
  bool fullScreenAsked_ = false;
  bool launchTaken_ = false;
  int updatePrompts_ = 0;
  sigc::connection coalesce_;
  toolkit::ScreenTheme screenTheme_;
  toolkit::PlatformBrightness brightness_;
  std::string themeKey_;
  std::string shownLocale_;
  std::unique_ptr<widgets::LockedChatsIdleWatch> idleWatch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::screens
