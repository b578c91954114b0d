/*
 * Frames a section of the app with its navigation, a side rail or a floating bottom bar chosen by
 * size, and with warning banners above the body. The constructor builds both forms once and keeps
 * pointers to the parts that change. refresh() reads the app state and sets visibility, padlock,
 * counts and banners from it, so it has to run again when that state changes; a new size schedules
 * it by itself. Clicking a destination calls the navigate callback from an idle step, because
 * navigating replaces the shell.
 */
#include "screens/app_shell.h"

#include "l10n/tr.h"
#include "screens/about_page.h"
#include "screens/storage_settings_page.h"
#include "state/app_state.h"
#include "toolkit/navigator.h"
#include "toolkit/icon.h"
#include "widgets/account_texts.h"
#include "widgets/avatar.h"
#include "widgets/badges.h"
#include "widgets/brand.h"
#include "widgets/paint.h"
#include "widgets/restriction.h"

namespace zunt::screens {

namespace {

// Names such as @primary are colours the theme must define. The rules under .app-shell.dark take
// effect through the class that followTheme() sets, and those under .shell-rail or .shell-bar let
// the same button look different in its two places.
const char* kShellCss =
    ".shell-rail { background-color: @surface_container; min-width: 80px; }"
    ".shell-dest { border: none; background: none; box-shadow: none; padding: 2px; }"
    ".shell-dest .shell-pill { border-radius: 17px; min-width: 56px; min-height: 34px; transition: 220ms ease-out; }"
    ".shell-dest.selected .shell-pill { background-color: alpha(black, 0.08); }"
    ".app-shell.dark .shell-rail .shell-dest.selected .shell-pill { background-color: alpha(white, 0.12); }"
    ".app-shell.dark .shell-bar .shell-dest.selected .shell-pill { background-color: alpha(black, 0.45); }"
    ".app-shell.dark .shell-bar .shell-dest label.shell-label, .app-shell.dark .shell-bar .shell-dest image "
    "{ color: @on_surface; }"
    ".shell-dest { outline-color: @primary; outline-style: solid; outline-width: 2px; outline-offset: -2px; }"
    ".shell-dest label.shell-label { font-size: 12px; color: @on_surface_variant; }"
    ".shell-dest image { color: @on_surface_variant; }"
    ".shell-dest.selected label.shell-label { font-weight: bold; color: @on_surface; }"
    ".shell-dest.selected image { color: @on_surface; }"
    ".shell-me-ring { border: 2px solid transparent; border-radius: 50%; }"
    ".shell-me-ring.selected { border-color: @primary; }";

// The provider is added for the whole screen, so one copy serves every shell and a second would
// only repeat it.
void styleOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  auto provider = Gtk::CssProvider::create();
  try {
    // Text and icons on the bar's glass carry its shadow: a white glow in the light theme, a
    // black one in the dark.
    std::string css = kShellCss;
    // Both themes' rules go into the one sheet. The dark selector has one class more, so it
    // outweighs the light one whenever the shell carries "dark".
    for (const bool dark : {false, true}) {
      const std::string shadow = widgets::glassShadow(dark);
      const std::string scope = dark ? ".app-shell.dark .shell-bar" : ".app-shell .shell-bar";
      css += scope + " label, " + scope + " image { -gtk-icon-shadow: " + shadow + "; text-shadow: " + shadow + "; }";
    }
    provider->load_from_data(css);
  } catch (const Glib::Error&) {
    // The theme's colours are not defined yet: the shell keeps GTK's look.
    return;
  }
  // Above the theme's own stylesheet, which styles every button's label.
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

// The destination's glyph: filled when selected; the locked area's padlock opens while it is open.
std::string iconOf(ShellSection section, bool selected, bool locksOpen) {
  // The padlock ignores selected: it shows the state of the locks, not the place in the
  // navigation.
  if (section == ShellSection::locked) return locksOpen ? "lock_open" : "lock";
  const ShellDest& dest = shellDest(section);
  return selected ? dest.selectedIcon : dest.icon;
}

}  // namespace

// body passes to column_ as a managed widget, so the caller must not delete it. The app state is
// held by reference and must outlive the shell.
AppShell::AppShell(state::AppState& state, Navigate navigate, ShellSection section, Gtk::Widget* body, bool hideBar)
    : state_(state),
      blocks_(widgets::blocksStateOf(state)),
      navigate_(std::move(navigate)),
      section_(section),
      hideBar_(hideBar) {
  styleOnce();
  set_name("app-shell");
  get_style_context()->add_class("app-shell");
  rail_.set_name("shell-rail");
  rail_.get_style_context()->add_class("shell-rail");
  rail_.set_size_request(80, -1);
  auto* brand = Gtk::make_managed<widgets::ZuntAvatar>(44, true, widgets::ZuntFace::app, &blocks_);
  brand->set_name("shell-brand");
  brand->set_halign(Gtk::ALIGN_CENTER);
  brand->set_margin_top(16);
  brand->set_margin_bottom(12);
  rail_.pack_start(*brand, Gtk::PACK_SHRINK);
  for (ShellSection s : {ShellSection::chats, ShellSection::calls, ShellSection::contacts})
    rail_.pack_start(*destination(s, false), Gtk::PACK_SHRINK);
  // Kept as members because refresh() shows the divider and the locked button only while some
  // conversation is locked.
  lockedDivider_ = Gtk::make_managed<Gtk::Separator>();
  rail_.pack_start(*lockedDivider_, Gtk::PACK_SHRINK);
  lockedButton_ = destination(ShellSection::locked, false);
  rail_.pack_start(*lockedButton_, Gtk::PACK_SHRINK);
  auto* me = destination(ShellSection::settings, false);
  me->set_margin_bottom(12);
  // pack_end fills from the bottom up, so the settings button, packed first, stands lowest and the
  // about button above it.
  rail_.pack_end(*me, Gtk::PACK_SHRINK);
  auto* about = Gtk::make_managed<Gtk::Button>();
  about->set_name("shell-about");
  about->set_image(*Gtk::make_managed<toolkit::Icon>("info_outlined", 24));
  about->set_relief(Gtk::RELIEF_NONE);
  about->set_tooltip_text(l10n::tr("about"));
  about->get_accessible()->set_name(l10n::tr("about"));
  about->signal_clicked().connect([this] { engine::spawn(showAboutZunt(*this, state_), "about page"); });
  about->set_halign(Gtk::ALIGN_CENTER);
  rail_.pack_end(*about, Gtk::PACK_SHRINK);

  body->set_name("shell-body");
  body->set_vexpand(true);
  body->set_hexpand(true);
  // Packed from the end and expanding, so banners packed from the start stand above the body and
  // take their height from it.
  column_.pack_end(*Gtk::manage(body), Gtk::PACK_EXPAND_WIDGET);

  row_.pack_start(rail_, Gtk::PACK_SHRINK);
  row_.pack_start(divider_, Gtk::PACK_SHRINK);
  row_.pack_start(column_, Gtk::PACK_EXPAND_WIDGET);
  add(row_);

  bar_.set_name("shell-bar");
  bar_.get_style_context()->add_class("shell-bar");
  tabs_.set_homogeneous(true);
  tabs_.set_margin_top(4);
  tabs_.set_margin_bottom(4);
  bar_.add(tabs_);
  // The bar is an overlay on top of the row and takes the column as what lies behind its glass.
  bar_.setBackdrop(&column_);
  bar_.set_valign(Gtk::ALIGN_END);
  bar_.set_margin_start(14);
  bar_.set_margin_end(14);
  bar_.set_margin_bottom(10);
  bar_.set_size_request(-1, 70);
  // The bar has no locked destination, unlike the rail; settings is an ordinary tab here.
  for (ShellSection s : {ShellSection::chats, ShellSection::calls, ShellSection::contacts, ShellSection::settings})
    tabs_.pack_start(*destination(s, true), Gtk::PACK_EXPAND_WIDGET);
  add_overlay(bar_);

  // Must come before refresh(): show_all() makes every child visible, and refresh() then hides the
  // unused layout and the locked entry.
  show_all();
  signal_size_allocate().connect([this](Gtk::Allocation& allocation) {
    // An allocation with an unchanged size stops here, so a refresh that causes one does not
    // schedule another without end.
    if (allocation.get_width() == width_ && allocation.get_height() == height_) return;
    width_ = allocation.get_width();
    height_ = allocation.get_height();
    // Switching layouts changes sizes: not inside the allocation itself.
    layoutIdle_.disconnect();
    // The idle step pending before was just dropped, so a burst of resizes ends in a single
    // refresh. Returning false makes it run once.
    layoutIdle_ = Glib::signal_idle().connect([this] {
      refresh();
      return false;
    });
  });
  refresh();
}

// The pending idle step captures this and must not run after the shell is gone.
AppShell::~AppShell() { layoutIdle_.disconnect(); }

void AppShell::followTheme() {
  // The pills and the glass's text shadow differ in the dark theme.
  const bool dark = widgets::darkTheme(rail_);
  auto style = get_style_context();
  // Changing a class makes GTK update the style again, which comes back here through
  // on_style_updated(). Acting only on a difference ends that loop.
  if (style->has_class("dark") != dark) {
    if (dark) {
      style->add_class("dark");
    } else {
      style->remove_class("dark");
    }
  }
}

void AppShell::on_style_updated() {
  Gtk::Overlay::on_style_updated();
  followTheme();
}

// Builds one destination button for the rail or the bar. Besides returning it, it records what
// refresh() updates later: the padlock in lockedIcon_ and the counted buttons in badges_.
Gtk::Button* AppShell::destination(ShellSection section, bool onBar) {
  const ShellDest& dest = shellDest(section);
  // The bar compares with barSelection(section_) and the rail with the section itself, so the two
  // can highlight different destinations for the same section.
  const bool selected = (onBar ? barSelection(section_) : section_) == section;
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_name(std::string(onBar ? "bar-" : "rail-") + dest.labelKey);
  button->get_style_context()->add_class("shell-dest");
  if (selected) button->get_style_context()->add_class("selected");
  button->set_relief(Gtk::RELIEF_NONE);
  button->set_tooltip_text(l10n::tr(dest.labelKey));
  // Named by its destination: a button is otherwise named by its first label, the badge's count.
  button->get_accessible()->set_name(l10n::tr(dest.labelKey));
  button->set_halign(Gtk::ALIGN_CENTER);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  // The pill draws the highlight (a box renders its background).
  auto* pill = Gtk::make_managed<Gtk::Box>();
  pill->get_style_context()->add_class("shell-pill");
  pill->set_halign(Gtk::ALIGN_CENTER);
  pill->set_size_request(56, 34);
  // Without a signed-in user the settings destination falls back to its plain icon.
  if (section == ShellSection::settings && state_.me) {
    // The own avatar; on the rail inside a ring shown while the settings are the section.
    widgets::AvatarParams me;
    me.name = state_.me->displayName;
    me.radius = onBar ? 15 : 16;
    me.userId = state_.me->id;
    me.avatarVersion = state_.me->avatarVersion;
    auto* ring = Gtk::make_managed<Gtk::Box>();
    ring->get_style_context()->add_class("shell-me-ring");
    if (selected && !onBar) ring->get_style_context()->add_class("selected");
    ring->set_halign(Gtk::ALIGN_CENTER);
    ring->set_valign(Gtk::ALIGN_CENTER);
    auto* avatar = Gtk::make_managed<widgets::Avatar>(me, &blocks_);
    avatar->set_name(onBar ? "bar-me-avatar" : "rail-me-avatar");
    ring->pack_start(*avatar, Gtk::PACK_SHRINK);
    pill->set_center_widget(*ring);
  } else {
    // The padlock starts closed here; refresh() at the end of the constructor sets it from the
    // real state.
    auto* icon = Gtk::make_managed<toolkit::Icon>(iconOf(section, selected, false),
                                                  section == ShellSection::locked ? 24 : onBar ? 30 : 26);
    icon->set_halign(Gtk::ALIGN_CENTER);
    icon->set_valign(Gtk::ALIGN_CENTER);
    if (section == ShellSection::locked) lockedIcon_ = icon;
    if (section == ShellSection::chats || section == ShellSection::contacts) {
      // The count stands over the icon's top end corner.
      auto* badged = Gtk::make_managed<widgets::CountBadgeOn>(0, *icon, &blocks_);
      badged->set_halign(Gtk::ALIGN_CENTER);
      badged->set_valign(Gtk::ALIGN_CENTER);
      // Chats and contacts are each built for the rail and for the bar, so four entries result,
      // and refresh() updates hidden ones too.
      badges_.push_back({section, button, badged});
      pill->set_center_widget(*badged);
    } else {
      pill->set_center_widget(*icon);
    }
  }
  column->pack_start(*pill, Gtk::PACK_SHRINK);
  // A destination without a navKey shows its icon alone; its tooltip and accessible name still
  // come from labelKey.
  if (dest.navKey) {
    auto* label = Gtk::make_managed<Gtk::Label>(l10n::tr(dest.navKey));
    label->get_style_context()->add_class("shell-label");
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    column->pack_start(*label, Gtk::PACK_SHRINK);
  }
  button->add(*column);
  const std::string path = dest.path;
  button->signal_clicked().connect([this, path] {
    // Navigating replaces this shell: leave its handler first.
    auto navigate = navigate_;
    // The callback and the path are captured by value and this is not, so the step can run after
    // the shell has been destroyed.
    Glib::signal_idle().connect_once([navigate, path] { navigate(path); });
  });
  return button;
}

// Rail and bar exclude each other. Where the rail does not fit, the bar may still stay hidden,
// depending on the section, hideBar_ and an open chat selection.
void AppShell::applyLayout(int width, int height) {
  const bool rail = railLayout(width, height);
  rail_.set_visible(rail);
  divider_.set_visible(rail);
  bar_.set_visible(!rail && !barHidden(section_, hideBar_, state_.chatSelection.has_value()));
}

void AppShell::setHideBar(bool hide) {
  // Callers may repeat the same value at no cost.
  if (hide == hideBar_) return;
  hideBar_ = hide;
  refresh();
}

// Brings every changing part in line with the state. It can be called at any time and repeatedly:
// existing banners are updated in place, and only missing or outdated ones are added or removed.
void AppShell::refresh() {
  Gtk::Widget* top = get_toplevel();
  int width = width_;
  int height = height_;
  // Inside a window, the window's size decides the layout. Before that, get_toplevel() gives a
  // widget that is no toplevel, and the shell's own last size is used.
  if (top && top->get_is_toplevel()) {
    width = top->get_allocated_width();
    height = top->get_allocated_height();
  }
  applyLayout(width, height);
  // The glass finds by itself whether what lies behind it changed.
  followTheme();

  const bool anyLocked = !state_.lockedIds.empty();
  lockedButton_->set_visible(anyLocked);
  lockedDivider_->set_visible(anyLocked);
  // The widget's name changes along with the glyph, so the state can be told from outside without
  // comparing images.
  if (lockedIcon_) {
    lockedIcon_->setIcon(iconOf(ShellSection::locked, section_ == ShellSection::locked, state_.locksOpen));
    lockedIcon_->set_name(state_.locksOpen ? "padlock-open" : "padlock-closed");
  }
  for (const Badge& b : badges_) {
    const std::int64_t count =
        shellBadge(b.section, state_.totalUnread(), static_cast<std::int64_t>(state_.incomingRequests.size()));
    b.badge->setCount(count);
    // The count adds to the destination's name.
    std::string name = l10n::tr(shellDest(b.section).labelKey);
    if (count > 0) {
      name += ", ";
      name += b.section == ShellSection::chats
                  ? l10n::tr("tray_unread", {{"n", b.badge->text()}})
                  : l10n::tr("incoming_requests") + std::string(l10n::colon()) + b.badge->text();
    }
    b.button->get_accessible()->set_name(name);
  }

  // The local copy did not open while signed in: the keys are not loaded until it does.
  const bool unreadable = state_.localStoreUnreadable();
  // Acts on a change only: a banner is made when the store becomes unreadable and removed when it
  // opens; otherwise it is left alone.
  if (unreadable && !localStoreBanner_) {
    localStoreBanner_ = std::make_unique<ShellBanner>("key", l10n::tr("storage_local_locked"), [this] {
      // The state goes in as a parameter, which is copied into the coroutine's frame. A capture
      // would live in the lambda, which is gone once this statement ends.
      engine::spawn([](state::AppState* s) -> engine::Task<void> { co_await s->retryLocalStore(); }(&state_),
                    "retryLocalStore");
    });
    localStoreBanner_->set_name("local-store-banner");
    column_.pack_start(*localStoreBanner_, Gtk::PACK_SHRINK);
    // pack_start appends it after the other banners, so it is moved to the top.
    column_.reorder_child(*localStoreBanner_, 0);
  } else if (!unreadable && localStoreBanner_) {
    // Taken out of the column first, then destroyed by its unique_ptr, which owns it; the banners
    // are not managed widgets.
    column_.remove(*localStoreBanner_);
    localStoreBanner_.reset();
  }

  const auto restriction = state_.restriction();
  // A restriction that changes while shown gets new text in the same banner.
  if (restriction && restrictionBanner_) restrictionBanner_->setText(widgets::restrictionText(*restriction));
  if (restriction && !restrictionBanner_) {
    restrictionBanner_ = std::make_unique<ShellBanner>(
        "do_not_disturb_on", widgets::restrictionText(*restriction),
        [this] { engine::spawn(widgets::openRestriction(*this, state_), "restriction"); });
    restrictionBanner_->set_name("restriction-banner");
    column_.pack_start(*restrictionBanner_, Gtk::PACK_SHRINK);
    // Goes second below the local store banner, or first when that one is absent.
    column_.reorder_child(*restrictionBanner_, localStoreBanner_ ? 1 : 0);
  } else if (!restriction && restrictionBanner_) {
    column_.remove(*restrictionBanner_);
    restrictionBanner_.reset();
  }

  // Stays empty when nobody is signed in or the figure cannot be read, and is passed on like that
  // to storageBannerText().
  std::optional<std::int64_t> pct;
  if (state_.me) {
    try {
      pct = state_.me->storagePct();
    } catch (const std::exception&) {
      pct.reset();  // a malformed storage entry shows no banner
    }
  }
  const auto storageText = storageBannerText(pct);
  if (storageText && !storageBanner_) {
    storageBanner_ = std::make_unique<ShellBanner>("warning", *storageText, [this] {
      // The navigator is looked up at the click; outside one the banner does nothing.
      if (auto* nav = toolkit::Navigator::of(*this)) {
        auto page = std::make_unique<StorageSettingsPage>(state_);
        page->show_all();
        // The navigator takes over the page; the spawned task waits for the push so that the click
        // handler need not.
        engine::spawn(nav->push(std::move(page)), "storage page");
      }
    });
    storageBanner_->set_name("storage-banner");
    column_.pack_start(*storageBanner_, Gtk::PACK_SHRINK);
    // Third in the fixed order of local store, restriction, storage. Its index is the number of
    // banners above it: 2 with both, 1 with either, 0 with none.
    column_.reorder_child(*storageBanner_, (localStoreBanner_ ? 1 : 0) + (restrictionBanner_ ? 1 : 0));
  } else if (storageText) {
    // The banner is already there, and its text follows the current percentage.
    storageBanner_->setText(*storageText);
  } else if (storageBanner_) {
    column_.remove(*storageBanner_);
    storageBanner_.reset();
  }
}

}  // namespace zunt::screens
