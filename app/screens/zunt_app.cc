#include "screens/zunt_app.h"

#include "l10n/tr.h"
#include "screens/app_shell.h"
#include "screens/auth_screens.h"
#include "screens/chat_view.h"
#include "screens/profile_links.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "widgets/brand.h"
#include "widgets/chat_lock.h"
#include "widgets/theme.h"

namespace zunt::screens {

ZuntApp::ZuntApp(state::AppState& state, platform::DesktopService& desktop)
    : state_(state), desktop_(desktop), blocks_(widgets::blocksStateOf(state)), pages_{state, nullptr, nullptr} {
  pages_.navigate = [this](const std::string& location) { router_->go(location); };
  pages_.navigateWith = [this](const std::string& location, std::any extra) { router_->go(location, std::move(extra)); };
  pages_.push = [this](std::unique_ptr<Gtk::Widget> page) { return navigator_.push(std::move(page)); };
  pages_.location = [this] { return router_->location(); };
  pages_.back = [this] {
    Glib::signal_idle().connect_once([this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock()) handleBack();
    });
  };
  pages_.pushLocation = [this](const std::string& location) {
    Glib::signal_idle().connect_once([this, location, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock()) pushLocation(location);
    });
  };
  router_ = std::make_unique<toolkit::Router>(
      routeTable({[this](std::optional<std::int64_t> selected, bool assistant) {
                    return buildHomePage(pages_, selected, assistant);
                  },
                  [this](const toolkit::RouteMatch& match) { return buildRoutePage(pages_, match); }}),
      [this](const std::string& path) { return appRedirect(path, gatesOf(state_)); });
  // What the profile opens of the screens and the router.
  widgets::setProfileLinks(screenProfileLinks([this](const std::string& location) { router_->go(location); },
                                              [this] { return router_->location(); },
                                              [this]() -> Gtk::Widget* { return &router_->widget(); }));

  root_.set_name("zunt-app");
  // Pages lie on the theme's window background, not on the engine view's black.
  root_.get_style_context()->add_class("background");
  root_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);

  spinnerPage_.set_name("start-spinner");
  spinner_.set_size_request(36, 36);
  spinner_.set_valign(Gtk::ALIGN_CENTER);
  spinner_.set_halign(Gtk::ALIGN_CENTER);
  spinner_.set_vexpand(true);
  spinner_.start();
  spinnerPage_.pack_start(spinner_, Gtk::PACK_EXPAND_WIDGET);
  root_.add(spinnerPage_, "spinner");

  buildOfflinePage();
  root_.add(offlinePage_, "offline");

  appLayer_ = std::make_unique<toolkit::OverlayHost>(state_.clock());
  navigator_.setHome(router_->widget());
  appLayer_->setContent(navigator_);
  // The app lock covers every page until unlocked; its screen joins with the chat lock.
  lockGate_ = std::make_unique<widgets::AppLockGate>(state_);
  lockGate_->set_name("app-lock-gate");
  lockGate_->set_valign(Gtk::ALIGN_FILL);
  lockGate_->set_halign(Gtk::ALIGN_FILL);
  lockGate_->set_no_show_all(true);
  appLayer_->add_overlay(*lockGate_);
  messageBar_.set_name("message-bar");
  messageBar_.set_valign(Gtk::ALIGN_END);
  messageBar_.set_halign(Gtk::ALIGN_CENTER);
  messageBar_.set_margin_bottom(24);
  messageText_.set_margin_start(16);
  messageText_.set_margin_end(16);
  messageText_.set_margin_top(10);
  messageText_.set_margin_bottom(10);
  auto* frame = Gtk::make_managed<Gtk::Frame>();
  frame->get_style_context()->add_class("app-notification");
  frame->add(messageText_);
  messageBar_.add(*frame);
  appLayer_->add_overlay(messageBar_);
  // The idle relock of the locked area wraps the whole application, so it sees every activity.
  idleWatch_ = std::make_unique<widgets::LockedChatsIdleWatch>(state_, [this] { _closeIdleLocks(); }, *appLayer_);
  root_.add(*idleWatch_, "app");

  root_.show_all();
  // Escape and the mouse's back button reach the root through the navigator's one window handler.
  navigator_.setBackHandler([this] { return handleBack(); });
  // The platform services' callbacks.
  push_.onOpenRoute = [this](const std::string& location) { _openRoute(location); };
  push_.onSyncRequested = [this] { engine::spawn(state_.sync(), "push sync"); };
  push_.onCallPush = [this] { state_.onCallPush(); };
  push_.onAnswer = [this](const std::string& callId) { state_.calls().answerFromNotification(callId); };
  desktop_.onOpenRoute = [this](const std::string& location) { _openRoute(location); };
  desktop_.currentLocation = [this] { return router_->path(); };
  desktop_.onRefresh = [this] { state_.refreshUi(); };
  // Rows that bake the theme's colours were built while the colours glided: they are built again.
  screenTheme_.onSettled = [this] { state_.refreshUi(); };
  desktop_.onAnswer = [this](const std::string& callId) { state_.calls().answerFromNotification(callId); };
  desktop_.onEndCall = [this](const std::string& callId) { state_.endCallFromSystem(callId); };
  desktop_.onHangUp = [this] { state_.calls().hangup(); };
  applePush_.onOpenRoute = [this](const std::string& location) { _openRoute(location); };
  share_.onChanged = [this] { _onStateChanged(); };
  // Created with the root view; nothing else happens with it on the desktop.
  platform::WebPushService::shared();
  // Keyboard dismissal has nothing to do on the desktop (no pointer is recorded), and the call
  // overlay joins with the calls.
  brightness_.addListener([this](toolkit::Brightness) { applyThemeOf(); });
  state_.addObserver([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) _onStateChanged();
  });
  router_->signalChanged().connect([this] {
    // A chat kept shown after it was locked where it was shown stays so only while the user is in it.
    state_.keepChatsShownOnly(conversationInPath(router_->path()));
    // A navigation replaces the whole stack: pages pushed over the old location go with it.
    if (router_->canPop()) return;  // a page pushed through the router itself
    while (navigator_.pop()) {
    }
    _relockOutside();
  });
  // Another user blocked or unblocked this account: the six-second bar.
  state_._blockStatusListener = [this](const std::string& name, bool blocked) {
    _showBlockStatus(l10n::tr(blocked ? "block_status_blocked" : "block_status_unblocked", {{"name", name}}));
  };
  rebuild();
}

ZuntApp::~ZuntApp() {
  alive_.reset();
  widgets::setProfileLinks({});
  while (navigator_.pop()) {
  }
  idleWatch_.reset();
  coalesce_.disconnect();
  messageTimer_.cancel();
  state_._blockStatusListener = nullptr;
  push_.onOpenRoute = nullptr;
  push_.onCallPush = nullptr;
  push_.onAnswer = nullptr;
  applePush_.onOpenRoute = nullptr;
  // These point into this view and its state as well: a later call must not reach them.
  push_.onSyncRequested = nullptr;
  share_.onChanged = nullptr;
  screenTheme_.onSettled = nullptr;
  desktop_.currentLocation = nullptr;
  desktop_.onRefresh = nullptr;
  desktop_.onOpenRoute = nullptr;
  desktop_.onAnswer = nullptr;
  desktop_.onEndCall = nullptr;
  desktop_.onHangUp = nullptr;
}

void ZuntApp::_onStateChanged() {
  // Notifications come in bursts: one rebuild per turn of the loop.
  if (coalesce_.connected()) return;
  coalesce_ = Glib::signal_idle().connect(
      [this] {
        rebuild();
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

void ZuntApp::applyThemeOf() {
  toolkit::Brightness brightness = brightness_.current();
  if (state_.themeMode == state::ThemeMode::light) brightness = toolkit::Brightness::light;
  if (state_.themeMode == state::ThemeMode::dark) brightness = toolkit::Brightness::dark;
  const bool reduceMotion = state_.device().reduceMotion();
  const std::string key = std::to_string(static_cast<int>(brightness)) + "/" +
                          std::to_string(static_cast<int>(state_.accent)) + "/" + (reduceMotion ? "r" : "m");
  if (key == themeKey_) return;
  themeKey_ = key;
  widgets::applyTheme(screenTheme_, widgets::buildTheme(brightness, state_.accent, reduceMotion));
}

void ZuntApp::rebuild() {
  const bool signedIn = state_.me.has_value() && !state_.signingOut;
  desktop_.setLanguage(state_.locale);
  // Signed out (or signing out) the tray shows no count.
  const std::int64_t unread = signedIn ? state_.totalUnread() : 0;
  desktop_.setUnread(unread, state_.device().iconBadge());
  applePush_.setBadge(unread);
  applyThemeOf();
  if (!state_.ready) {
    root_.set_visible_child("spinner");
    return;
  }
  if (state_.offline && !state_.me) {
    root_.set_visible_child("offline");
    return;
  }
  root_.set_visible_child("app");
  if (router_->location().empty()) {
    router_->go(router_->initialLocation());
  } else if (shownLocale_ != state_.locale &&
             dynamic_cast<RelabelledPage*>(router_->widget().get_visible_child()) == nullptr) {
    // Pages hold their texts: a new language builds the page again where it stands. The sign-in
    // pages relabel themselves and keep what was typed.
    router_->go(router_->location());
  } else {
    router_->refresh();
  }
  shownLocale_ = state_.locale;
  const bool locked = state_.me && !state_.signingOut && state_.appLocked;
  if (locked != lockGate_->get_visible()) {
    lockGate_->set_visible(locked);
    if (locked) lockGate_->show_all();
  }
  if (auto* shell = dynamic_cast<AppShell*>(router_->widget().get_visible_child())) shell->refresh();
  if (signedIn) _afterReady();
  if (signedIn && state_.updateOffer && state_.updateOffer->build != promptedBuild_) {
    promptedBuild_ = state_.updateOffer->build;
    // After the frame that shows the page it is offered over.
    Glib::signal_idle().connect_once([this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock()) promptUpdate();
    });
  }
}

void ZuntApp::buildOfflinePage() {
  offlinePage_.set_name("offline-page");
  offlinePage_.set_valign(Gtk::ALIGN_CENTER);
  offlinePage_.set_halign(Gtk::ALIGN_CENTER);
  // The brand tile, rounded, following the season.
  auto* art = Gtk::make_managed<widgets::ZuntArt>(88, false, std::nullopt, true, &blocks_);
  art->set_name("offline-art");
  art->set_halign(Gtk::ALIGN_CENTER);
  art->set_margin_bottom(24);
  offlinePage_.pack_start(*art, Gtk::PACK_SHRINK);
  auto* title = Gtk::make_managed<Gtk::Label>(l10n::tr("offline_title"));
  title->get_style_context()->add_class("title-large");
  title->set_margin_bottom(8);
  offlinePage_.pack_start(*title, Gtk::PACK_SHRINK);
  auto* text = Gtk::make_managed<Gtk::Label>(l10n::tr("err_network"));
  text->set_line_wrap(true);
  text->set_justify(Gtk::JUSTIFY_CENTER);
  text->set_margin_bottom(24);
  offlinePage_.pack_start(*text, Gtk::PACK_SHRINK);
  auto* retry = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, l10n::tr("retry"));
  retry->set_name("offline-retry");
  retry->set_halign(Gtk::ALIGN_CENTER);
  retry->signal_clicked().connect([this] { engine::spawn(state_.init(), "init"); });
  offlinePage_.pack_start(*retry, Gtk::PACK_SHRINK);
}

void ZuntApp::_afterReady() {
  // An opening a notification left, after the frame that shows the current page.
  if (auto location = push_.takePendingOpen()) {
    Glib::signal_idle().connect_once([this, alive = std::weak_ptr<bool>(alive_), to = *location] {
      if (alive.lock()) _openRoute(to);
    });
  }
  if (!std::exchange(launchTaken_, true)) {
    engine::spawn(
        [](ZuntApp* self, std::weak_ptr<bool> alive) -> engine::Task<void> {
          const auto location = co_await self->applePush_.takeLaunchRoute();
          if (location && alive.lock()) self->_openRoute(*location);
        }(this, alive_),
        "launch location");
  }
  if (auto callId = push_.takePendingAnswer()) state_.calls().answerFromNotification(*callId);
  if (!std::exchange(fullScreenAsked_, true)) {
    // The full-screen question: a desktop can always ring in full screen, so its first step
    // answers no and no dialog is ever shown here (nor asked again during the run).
    engine::spawn([]() -> engine::Task<void> { co_await platform::shouldAskFullScreen(); }(), "full-screen calls");
  }
  if (share_.pending()) {
    Glib::signal_idle().connect_once([this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock() && share_.pending() && router_->path() != "/share") router_->go("/share");
    });
  }
}

void ZuntApp::_relockOutside() {
  if (!state_.locksOpen || widgets::inLockedArea(state_, router_->path())) return;
  // After the navigation has finished: not during the router's own notification.
  Glib::signal_idle().connect_once([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock() && state_.locksOpen && !widgets::inLockedArea(state_, router_->path())) state_.closeLocks();
  });
}

void ZuntApp::_closeIdleLocks() {
  // Inside the locked area, leaving it closes it (the relock handler); elsewhere, close it now.
  if (widgets::inLockedArea(state_, router_->path())) {
    router_->go("/");
  } else {
    state_.closeLocks();
  }
}

void ZuntApp::promptUpdate() {
  // The update service's own prompt comes with the update area; until then, a message bar.
  ++updatePrompts_;
  showMessage(l10n::tr("update_available") + " — " + state_.updateOffer.value_or(state::AppUpdate{}).version,
              std::chrono::seconds(6));
}

bool ZuntApp::handleBack() {
  // While the app is locked nothing under the lock answers: only the lock's own dialog closes.
  if (lockGate_->get_visible()) {
    lockGate_->dismissTop();
    return true;
  }
  if (appLayer_->dismissTop()) return true;
  if (navigator_.popRequest()) return true;
  // The routed page may take the back for itself (a conversation closes its emoji panel, a
  // sign-up goes back a step).
  if (root_.get_visible_child_name() == "app" && routedPageTakesBack()) return true;
  if (router_->pop()) return true;
  if (root_.get_visible_child_name() != "app" || router_->location().empty()) return false;
  const auto parent = backParent(router_->path(), backStateOf(state_));
  if (!parent) return false;
  router_->go(*parent);
  return true;
}

bool ZuntApp::routedPageTakesBack() {
  Gtk::Widget* page = router_->widget().get_visible_child();
  if (page == nullptr) return false;
  // The shown guard nearest the top of the page answers.
  std::function<BackGuard*(Gtk::Widget&)> find = [&find](Gtk::Widget& widget) -> BackGuard* {
    if (!widget.get_visible()) return nullptr;
    if (auto* guard = dynamic_cast<BackGuard*>(&widget)) return guard;
    auto* container = dynamic_cast<Gtk::Container*>(&widget);
    if (container == nullptr) return nullptr;
    for (Gtk::Widget* child : container->get_children())
      if (BackGuard* guard = find(*child)) return guard;
    return nullptr;
  };
  BackGuard* guard = find(*page);
  return guard != nullptr && guard->onBackRequest();
}

void ZuntApp::pushLocation(const std::string& location) {
  const bool over = drawnOverPage(toolkit::pathOf(location));
  if (!over && navigator_.depth() == 0) {
    router_->pushLocation(location);
    return;
  }
  const toolkit::Resolution resolution = router_->resolve(location);
  if (!resolution.route || !resolution.route->page || !resolution.match) return;
  Gtk::Widget* page = resolution.route->page(*resolution.match);
  if (page == nullptr) return;
  std::unique_ptr<Gtk::Widget> pushed(page);
  if (!over) {
    // Above a page drawn over another: opaque, in a box that owns the route's page as the
    // router's stack would.
    auto holder = std::make_unique<Gtk::Box>();
    holder->set_name("pushed-location");
    holder->get_style_context()->add_class("background");
    holder->pack_start(*Gtk::manage(pushed.release()), Gtk::PACK_EXPAND_WIDGET);
    page->show();
    pushed = std::move(holder);
  }
  pushed->show();
  engine::spawn(navigator_.push(std::move(pushed)), "pushed location");
}

void ZuntApp::_openRoute(const std::string& location) {
  if (!state_.me || state_.signingOut) return;
  router_->go(location);
}

void ZuntApp::_showBlockStatus(const std::string& text) { showMessage(text, kBlockStatusDuration); }

void ZuntApp::showMessage(const std::string& text, engine::Duration duration) {
  messageText_.set_text(text);
  messageBar_.show_all();
  messageBar_.set_reveal_child(true);
  messageTimer_ = state_.clock().startTimer(duration, [this] { messageBar_.set_reveal_child(false); });
}

}  // namespace zunt::screens
