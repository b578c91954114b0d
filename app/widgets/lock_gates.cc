/*
 * Shows the locked pages and starts the unlocking, by itself when a page is mapped and again on a
 * tap. Both pages first appear with the code alone, then ask whether the device's owner check is
 * offered and refresh their icon and second button with the answer. `LockedGate` hands the attempt
 * to `unlockLockedChats` and ignores its result, while `AppLockScreen` verifies the identity and
 * then unlocks the application itself. Callbacks that may outlive a page hold its `alive_` flag
 * weakly and test it before they touch the page.
 */
#include "widgets/lock_gates.h"

#include <glibmm/main.h>

#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/icon.h"
#include "widgets/blocks_state.h"
#include "widgets/brand.h"
#include "widgets/chat_lock.h"
#include "widgets/settings_kit.h"

namespace zunt::widgets {

namespace {

constexpr int kLockIcon = 64;
constexpr double kArtSide = 72;

void styleCentred(Gtk::Label& label, const char* typeClass) {
  label.get_style_context()->add_class(typeClass);
  label.set_justify(Gtk::JUSTIFY_CENTER);
  label.set_line_wrap(true);
  label.set_max_width_chars(40);
  label.set_halign(Gtk::ALIGN_CENTER);
}

// Runs `action` once the first frame is drawn, unless `alive` was cleared meanwhile.
void afterFirstFrame(const std::shared_ptr<bool>& alive, std::function<void()> action) {
  // An expired pointer and a cleared flag both mean the page is gone or being destroyed, and the
  // action is dropped.
  std::weak_ptr<bool> weak = alive;
  Glib::signal_idle().connect_once([weak, action = std::move(action)] {
    const auto held = weak.lock();
    if (held && *held) action();
  });
}

// Asks the platform whether the owner check is offered, then runs `apply` with the answer while
// `alive` holds.
void askOffered(state::AppState& app, const std::shared_ptr<bool>& alive, std::function<void(bool)> apply) {
  // The lambda captures nothing and takes its values as parameters: those are copied into the
  // coroutine's frame, while captures would go with the temporary lambda, before the coroutine
  // resumes.
  engine::spawn(
      [](state::AppState& a, std::weak_ptr<bool> weak, std::function<void(bool)> then) -> engine::Task<void> {
        const bool offered = co_await deviceAuthOffered(a);
        const auto held = weak.lock();
        if (held && *held) then(offered);
      }(app, alive, std::move(apply)),
      "owner check offered");
}

}  // namespace

LockedGate::LockedGate(state::AppState& app, const Glib::ustring& title, std::function<void()> onBack, RouteView route)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      app_(app),
      route_(std::move(route)),
      bar_(title),
      unlock_(toolkit::ButtonStyle::filled, l10n::tr("unlock"), "lock_open"),
      useCode_(toolkit::ButtonStyle::text, l10n::tr("use_code")) {
  set_name("locked-gate");
  if (onBack) bar_.setBack(std::move(onBack), backTooltip());
  pack_start(bar_, Gtk::PACK_SHRINK);
  auto* icon = Gtk::make_managed<toolkit::Icon>("lock", kLockIcon);
  icon->get_style_context()->add_class("lock-gate-icon");
  icon->set_halign(Gtk::ALIGN_CENTER);
  title_.set_text(l10n::tr("chat_locked_title"));
  styleCentred(title_, "title-large");
  title_.set_margin_top(16);
  text_.set_text(l10n::tr("chat_locked_desc"));
  styleCentred(text_, "body-medium");
  text_.set_margin_top(8);
  unlock_.set_name("locked-gate-unlock");
  unlock_.set_halign(Gtk::ALIGN_CENTER);
  unlock_.set_margin_top(24);
  unlock_.signal_clicked().connect([this] { unlock(false); });
  useCode_.set_name("locked-gate-use-code");
  // Keeps `show_all_children()` from revealing the button; its visibility is left to `refresh()`.
  useCode_.set_no_show_all(true);
  useCode_.set_halign(Gtk::ALIGN_CENTER);
  useCode_.set_margin_top(8);
  useCode_.signal_clicked().connect([this] { unlock(true); });
  centre_.set_valign(Gtk::ALIGN_CENTER);
  centre_.set_halign(Gtk::ALIGN_CENTER);
  centre_.set_margin_start(24);
  centre_.set_margin_end(24);
  centre_.pack_start(*icon, Gtk::PACK_SHRINK);
  centre_.pack_start(title_, Gtk::PACK_SHRINK);
  centre_.pack_start(text_, Gtk::PACK_SHRINK);
  centre_.pack_start(unlock_, Gtk::PACK_SHRINK);
  centre_.pack_start(useCode_, Gtk::PACK_SHRINK);
  pack_start(centre_, Gtk::PACK_EXPAND_WIDGET);
  show_all_children();
  refresh();
  askOffered(app_, alive_, [this](bool offered) {
    offered_ = offered;
    refresh();
  });
}

// Cleared before the members are destroyed, so a callback during the teardown already finds the
// page dead.
LockedGate::~LockedGate() { *alive_ = false; }

void LockedGate::refresh() {
  // The second button is of use only with an owner check to bypass; otherwise the main button is
  // the one way in.
  unlock_.setIcon(offered_ ? "fingerprint" : "lock_open");
  useCode_.set_visible(offered_);
}

void LockedGate::on_map() {
  Gtk::Box::on_map();
  // Only the first map prompts. The flag is set before the tests below, so a prompt they suppress
  // is not made up for on a later map, and the user has to tap.
  if (std::exchange(prompted_, true)) return;
  afterFirstFrame(alive_, [this] {
    const std::optional<std::string> location = route_.location ? route_.location() : std::nullopt;
    // Unknown answers count in favour of prompting: no location skips this test, and no route
    // counts as the current one. A known location outside the locked area, or a route covered by
    // another, leaves the page quiet.
    if (location && !inLockedArea(app_, *location)) return;
    const std::optional<bool> current = route_.isCurrent ? route_.isCurrent() : std::nullopt;
    if (current.value_or(true)) unlock(false);
  });
}

void LockedGate::unlock(bool useCode) {
  engine::spawn(
      [](Gtk::Widget& context, state::AppState& app, bool code) -> engine::Task<void> {
        co_await unlockLockedChats(context, app, code);
      }(*this, app_, useCode),
      "unlockLockedChats");
}

// `blocks_` is declared before `art_`, so it exists when its address is handed to the art and is
// destroyed after it. Keep that order in the class.
AppLockScreen::AppLockScreen(state::AppState& app)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      app_(app),
      blocks_(blocksStateOf(app)),
      art_(std::make_unique<ZuntArt>(kArtSide, false, std::nullopt, true, &blocks_)),
      unlock_(toolkit::ButtonStyle::filled, l10n::tr("unlock"), "lock_open"),
      useCode_(toolkit::ButtonStyle::text, l10n::tr("use_code")) {
  set_name("app-lock-screen");
  get_style_context()->add_class("background");
  art_->set_halign(Gtk::ALIGN_CENTER);
  title_.set_text(l10n::tr("app_locked_title"));
  styleCentred(title_, "title-large");
  title_.set_margin_top(24);
  text_.set_text(l10n::tr("app_locked_desc"));
  styleCentred(text_, "body-medium");
  text_.get_style_context()->add_class("secondary-text");
  text_.set_margin_top(8);
  unlock_.set_name("app-lock-unlock");
  unlock_.set_halign(Gtk::ALIGN_CENTER);
  unlock_.set_margin_top(24);
  unlock_.signal_clicked().connect([this] { attempt(false); });
  useCode_.set_name("app-lock-use-code");
  useCode_.set_no_show_all(true);
  useCode_.set_halign(Gtk::ALIGN_CENTER);
  useCode_.set_margin_top(8);
  useCode_.signal_clicked().connect([this] { attempt(true); });
  column_.set_valign(Gtk::ALIGN_CENTER);
  column_.set_halign(Gtk::ALIGN_CENTER);
  column_.set_margin_start(24);
  column_.set_margin_end(24);
  column_.pack_start(*art_, Gtk::PACK_SHRINK);
  column_.pack_start(title_, Gtk::PACK_SHRINK);
  column_.pack_start(text_, Gtk::PACK_SHRINK);
  column_.pack_start(unlock_, Gtk::PACK_SHRINK);
  column_.pack_start(useCode_, Gtk::PACK_SHRINK);
  pack_start(column_, Gtk::PACK_EXPAND_WIDGET);
  show_all_children();
  refresh();
  askOffered(app_, alive_, [this](bool offered) {
    offered_ = offered;
    refresh();
  });
}

AppLockScreen::~AppLockScreen() { *alive_ = false; }

void AppLockScreen::refresh() {
  unlock_.setIcon(offered_ ? "fingerprint" : "lock_open");
  useCode_.set_visible(offered_);
}

void AppLockScreen::on_map() {
  Gtk::Box::on_map();
  // Every time the lock opens (the gate shown again after a return), it asks by itself.
  afterFirstFrame(alive_, [this] {
    // The screen may have been hidden again between the map and this idle call; a prompt would
    // then belong to nothing visible.
    if (get_mapped()) attempt(false);
  });
}

// Disabling the buttons stops taps only; the attempt from `on_map` calls this directly, so `busy_`
// is what keeps it to one at a time.
void AppLockScreen::attempt(bool useCode) {
  // The first frame's attempt and a tap must not overlap.
  if (busy_) return;
  busy_ = true;
  unlock_.set_sensitive(false);
  useCode_.set_sensitive(false);
  engine::spawn(
      [](AppLockScreen& screen, std::weak_ptr<bool> alive, bool code) -> engine::Task<void> {
        state::AppState& app = screen.app_;
        const bool ok = co_await verifyIdentity(screen, app, std::nullopt, code);
        // The screen may have been destroyed during the check, so the flag is read before `screen`
        // is used again.
        const auto held = alive.lock();
        if (!held || !*held) co_return;
        // Reset whatever the result, so that a cancelled or failed check can be repeated.
        screen.busy_ = false;
        screen.unlock_.set_sensitive(true);
        screen.useCode_.set_sensitive(true);
        // A success that arrives after the screen was hidden does not unlock the application.
        if (ok && screen.get_mapped()) app.unlockApp();
      }(*this, alive_, useCode),
      "app unlock");
}

// `screen_` is constructed before it has a parent, so its constructor cannot open a dialog; the
// first attempt waits until the screen is mapped inside this host.
AppLockGate::AppLockGate(state::AppState& app) : toolkit::OverlayHost(app.clock()), screen_(app) {
  set_name("app-lock-gate");
  setContent(screen_);
  show_all_children();
}

}  // namespace zunt::widgets
