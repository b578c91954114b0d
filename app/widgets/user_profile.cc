/*
 * Shows a user's profile page and carries out the actions on it. showUserProfile pushes the page,
 * whose constructor shows what the state already holds, subscribes to state changes and starts one
 * load of the user. State changes and the finished load both lead to refreshNow, which derives a
 * ProfileView, compares it with the last one and rebuilds the widgets on a difference. Taps start
 * coroutines through run or open further pages through push, and a coroutine that needs the page
 * after a wait asks MountedView first. Other pages and the router are reached through the shared
 * ProfileLinks.
 */
#include "widgets/user_profile.h"

#include <glibmm/main.h>
#include <gtkmm/scrolledwindow.h>

#include "l10n/tr.h"
#include "l10n/tr_error.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/chip.h"
#include "toolkit/icon.h"
#include "toolkit/navigator.h"
#include "toolkit/tap_target.h"
#include "widgets/avatar.h"
#include "widgets/badges.h"
#include "widgets/brand.h"
#include "widgets/chat_actions.h"
#include "widgets/chat_lock.h"
#include "widgets/chat_pickers.h"
#include "widgets/dialogs.h"
#include "widgets/formatters.h"
#include "widgets/kit_style.h"
#include "widgets/media_views.h"
#include "widgets/message_texts.h"
#include "widgets/page_body.h"

namespace zunt::widgets {

using l10n::tr;

namespace {

constexpr int kMaxWidth = 560;
constexpr std::uint32_t kAmber = 0xFFB26A00;
constexpr std::size_t kStripItems = 12;

// The one set of links, created on first use and shared by all profile pages. setProfileLinks
// replaces it whole. A function in it may be unset, so callers test it before the call.
ProfileLinks& links() {
  static ProfileLinks shared;
  return shared;
}

// The order is top, end, bottom, start, unlike the helper of the same name in settings_kit.cc,
// which takes start, end, top, bottom.
void margins(Gtk::Widget& widget, int top, int end, int bottom, int start) {
  widget.set_margin_top(top);
  widget.set_margin_end(end);
  widget.set_margin_bottom(bottom);
  widget.set_margin_start(start);
}

Gtk::Label& centredLabel(const Glib::ustring& text, std::initializer_list<const char*> classes) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  // Names go through here as plain text: a < or & shows as typed instead of being parsed as
  // markup.
  label->set_use_markup(false);
  label->set_justify(Gtk::JUSTIFY_CENTER);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_halign(Gtk::ALIGN_CENTER);
  for (const char* name : classes) label->get_style_context()->add_class(name);
  return *label;
}

// A bordered rounded tile: the icon over its one-line label, sharing the row with its siblings.
class _ActionButton : public Gtk::Button {
 public:
  _ActionButton(const std::string& icon, const Glib::ustring& label, bool enabled, std::function<void()> onTap)
      : icon_(icon, 26) {
    get_style_context()->add_class("profile-action");
    set_relief(Gtk::RELIEF_NONE);
    set_size_request(-1, 76);
    label_.set_text(label);
    label_.set_ellipsize(Pango::ELLIPSIZE_END);
    label_.set_max_width_chars(10);
    label_.get_style_context()->add_class("label-medium");
    icon_.get_style_context()->add_class("profile-action-icon");
    box_.set_valign(Gtk::ALIGN_CENTER);
    box_.pack_start(icon_, Gtk::PACK_SHRINK);
    box_.pack_start(label_, Gtk::PACK_SHRINK);
    add(box_);
    set_sensitive(enabled);
    get_accessible()->set_name(label);
    signal_clicked().connect(std::move(onTap));
  }

 protected:
  // Asks for 110 pixels whatever the label's length, so the tiles come out equally wide in any
  // language. A computed minimum of 140 is cut to 110, while one of 60 stays, which lets the row
  // shrink in a narrow window.
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    Gtk::Button::get_preferred_width_vfunc(minimum, natural);
    minimum = std::min(minimum, 110);
    natural = 110;
  }

 private:
  Gtk::Box box_{Gtk::ORIENTATION_VERTICAL, 6};
  toolkit::Icon icon_;
  Gtk::Label label_;
};

// The rounded pill under the name: verified in green, else the amber invitation to verify.
class _VerifiedLine : public Gtk::Button {
 public:
  _VerifiedLine(bool verified, std::uint32_t green, std::function<void()> onTap)
      : icon_(verified ? "verified" : "warning_amber", 16) {
    set_name("profile-verified");
    get_style_context()->add_class("profile-verified-line");
    set_relief(Gtk::RELIEF_NONE);
    set_halign(Gtk::ALIGN_CENTER);
    const Glib::ustring text = tr(verified ? "contact_verified" : "contact_not_verified");
    label_.set_text(text);
    label_.get_style_context()->add_class("label-large");
    setInk(box_, verified ? green : kAmber);
    box_.pack_start(icon_, Gtk::PACK_SHRINK);
    box_.pack_start(label_, Gtk::PACK_SHRINK);
    add(box_);
    get_accessible()->set_name(text);
    signal_clicked().connect(std::move(onTap));
  }

 private:
  Gtk::Box box_{Gtk::ORIENTATION_HORIZONTAL, 6};
  toolkit::Icon icon_;
  Gtk::Label label_;
};

// SettingsRow's constructor names itself "settings-row", so the row's own name has to be set after
// it. The style class of the same text stays.
SettingsRow& row(const std::string& name, SettingsRowSpec spec) {
  auto* made = Gtk::make_managed<SettingsRow>(std::move(spec));
  made->set_name(name);
  return *made;
}

// A plain row whose label is of medium weight, in the error colour when destructive, else in the
// primary colour.
SettingsRow& textAction(const std::string& name, const Glib::ustring& title, bool destructive,
                        std::function<void()> onTap) {
  SettingsRowSpec spec;
  spec.title = title;
  spec.destructive = destructive;
  spec.onTap = std::move(onTap);
  SettingsRow& made = row(name, std::move(spec));
  made.get_style_context()->add_class("profile-text-action");
  if (!destructive) made.get_style_context()->add_class("primary-title");
  return made;
}

void appendCard(Gtk::Box& into, const std::vector<Gtk::Widget*>& rows, const std::string& name,
                CardOptions options = {}) {
  // Callers may pass a list that ended up empty; then nothing is added, not even the card's
  // margins.
  if (rows.empty()) return;
  auto* card = Gtk::make_managed<SettingsCard>(rows, options);
  card->set_name(name);
  into.pack_start(*card, Gtk::PACK_SHRINK);
}

}  // namespace

void setProfileLinks(ProfileLinks shared) { links() = std::move(shared); }
const ProfileLinks& profileLinks() { return links(); }

engine::Task<void> showUserProfile(Gtk::Widget& context, state::AppState& state, std::int64_t userId, bool fromChat) {
  // The user's own id leads to the settings instead of a profile. In that case, and without a
  // navigator around context, the task ends without pushing anything.
  if (userId == state.myId()) {
    if (links().go) links().go("/settings");
    co_return;
  }
  toolkit::Navigator* navigator = toolkit::Navigator::of(context);
  if (navigator == nullptr) co_return;
  co_await navigator->push(std::make_unique<_ProfilePage>(state, userId, fromChat));
}

void showPhoto(Gtk::Widget& context, state::AppState& state, std::int64_t userId, std::int64_t avatarVersion,
               std::string name) {
  showProfilePhoto(context, state, userId, avatarVersion, std::move(name));
}

_ProfilePage::_ProfilePage(state::AppState& state, std::int64_t userId, bool fromChat)
    : SettingsScaffold(tr("profile")), state_(state), userId_(userId), fromChat_(fromChat), blocks_(blocksStateOf(state)) {
  set_name("user-profile");
  // The navigator is looked up at the tap, since the page is not inside one yet while it is being
  // constructed.
  bar().setBack(
      [this] {
        if (auto* navigator = toolkit::Navigator::of(*this)) navigator->pop();
      },
      backTooltip());
  // A contact's held record lets the first refresh work before the load has come back. For anyone
  // else info_ stays empty until then.
  if (const auto contact = state_.contacts.find(userId_); contact != state_.contacts.end()) info_ = contact->second;
  spinner_.set_halign(Gtk::ALIGN_CENTER);
  spinner_.set_valign(Gtk::ALIGN_CENTER);
  spinner_.set_size_request(32, 32);
  spinner_.start();
  stack_.add(spinner_, "loading");
  error_label_.set_name("profile-error");
  error_label_.set_line_wrap(true);
  error_label_.set_justify(Gtk::JUSTIFY_CENTER);
  margins(error_label_, 24, 24, 24, 24);
  stack_.add(error_label_, "error");
  content_.set_margin_bottom(32);
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll_.add(*Gtk::make_managed<PageBody>(content_, kMaxWidth));
  stack_.add(scroll_, "content");
  // The body is set here and not through the base constructor because stack_ is a member of this
  // class and does not exist yet when the base is built.
  setBody(stack_);
  show_all();

  // The observer only schedules a refresh, so a burst of state changes costs one pass instead of
  // one per change.
  state_.addObserver([this] { scheduleRefresh(); }, alive_);
  // The user's record is fetched once per opening; a contact keeps the held one on a failure.
  engine::spawn(
      [](_ProfilePage* page, std::weak_ptr<bool> alive) -> engine::Task<void> {
        // Taken before the wait, so that an answer arriving after the session has changed can be
        // told apart and dropped.
        const auto session = page->state_.sessionToken();
        std::optional<api::UserInfo> loaded;
        std::exception_ptr failure;
        try {
          loaded = co_await page->state_.loadUser(page->userId_);
        } catch (...) {
          // The failure is only stored: the page may be gone by now, and nothing of it may be
          // touched before the check below.
          failure = std::current_exception();
        }
        // page is a plain pointer, so this test has to come before any use of it after the wait.
        if (alive.expired() || !session.current()) co_return;
        if (loaded)
          page->info_ = std::move(loaded);
        else
          page->error_ = failure;
        page->refreshNow();
      }(this, alive_),
      "profile-load");
  // Gives the page its first state without waiting for the load: the content if a view can already
  // be derived, else the spinner.
  refreshNow();
}

_ProfilePage::~_ProfilePage() {
  *alive_ = false;
  // A queued idle call holds a plain this and must not run once the page is destroyed.
  pending_.disconnect();
}

void _ProfilePage::scheduleRefresh() {
  // One queued refresh is enough, as it reads the state when it runs and so sees changes made
  // after it was queued. Returning false from the handler makes it run once.
  if (pending_.connected()) return;
  pending_ = Glib::signal_idle().connect([this] {
    refreshNow();
    return false;
  });
}

void _ProfilePage::refreshNow() {
  // This pass covers whatever a queued one would have done, so the queued one is dropped.
  pending_.disconnect();
  // The title is set on each pass, ahead of the comparison below, so it follows a user becoming or
  // ceasing to be a contact even when the rest is equal.
  const bool contact = state_.contacts.contains(userId_);
  bar().setTitle(tr(contact ? "contact_info" : "profile"));
  std::optional<ProfileView> view = profileView(state_, userId_, info_, fromChat_, cache_);
  if (!view) {
    // A failed load shows only while there is no view. When one can be derived from held data, the
    // content stays and the error is not displayed.
    if (error_) {
      error_label_.set_text(l10n::trError(error_));
      stack_.set_visible_child("error");
    } else {
      stack_.set_visible_child("loading");
    }
    // With the last view forgotten, the next one is built afresh instead of being compared with
    // it.
    view_.reset();
    return;
  }
  stack_.set_visible_child("content");
  // An equal view leaves the widgets in place; rebuilding on each state change would lose the
  // keyboard focus and reload the avatar and media tiles.
  if (view_ && *view_ == *view) return;
  view_ = std::move(view);
  build(*view_);
}

void _ProfilePage::build(const ProfileView& view) {
  ++builds_;
  // get_children returns its own list, so taking children out inside the loop doesn't disturb it.
  // nameRow_ is released after the loop, once it has left the content.
  for (Gtk::Widget* child : content_.get_children()) {
    content_.remove(*child);
    if (child->is_managed_()) delete child;
  }
  nameRow_.reset();
  buildHead(view);
  buildCards(view);
  // New GTK 3 widgets start hidden, so each rebuild has to show them again.
  content_.show_all();
}

void _ProfilePage::buildHead(const ProfileView& view) {
  AvatarParams params;
  params.name = view.name;
  params.radius = 64;
  params.userId = userId_;
  params.avatarVersion = view.avatarVersion;
  params.online = view.isContact && view.online;
  params.ephemeral = view.chat && view.ephemeral > 0;
  // A version below 1 leaves the avatar without a tap action. The handler copies version and name
  // because view refers to view_, which a later refresh replaces; the handlers below copy what
  // they need for the same reason.
  if (view.avatarVersion >= 1)
    params.onTap = [this, version = view.avatarVersion, name = view.name] {
      showProfilePhoto(*this, state_, userId_, version, name);
    };
  auto* avatar = Gtk::make_managed<Avatar>(params, &blocks_);
  avatar->set_name("profile-avatar");
  avatar->set_halign(Gtk::ALIGN_CENTER);
  avatar->get_accessible()->set_name(view.name);
  margins(*avatar, 24, 0, 12, 0);
  content_.pack_start(*avatar, Gtk::PACK_SHRINK);

  Gtk::Label& name = centredLabel(view.name, {"headline-small"});
  name.set_name("profile-name");
  name.set_lines(3);
  name.set_ellipsize(Pango::ELLIPSIZE_END);
  Gtk::Widget& named = nameWithTag(name, userId_, view.badge, 22, &blocks_, nameRow_);
  named.set_halign(Gtk::ALIGN_CENTER);
  margins(named, 0, 16, 0, 16);
  // When nameWithTag has filled nameRow_, that row is packed in place of the bare label.
  if (nameRow_) {
    content_.pack_start(*nameRow_, Gtk::PACK_SHRINK);
  } else {
    content_.pack_start(name, Gtk::PACK_SHRINK);
  }

  if (view.team) {
    Gtk::Label& team = centredLabel(tr("badge_team_profile"), {"body-small", "muted"});
    team.set_name("profile-badge");
    margins(team, 4, 32, 0, 32);
    content_.pack_start(team, Gtk::PACK_SHRINK);
  }
  if (view.verifiedLine) {
    auto* line = Gtk::make_managed<_VerifiedLine>(view.verified, e2eeGreen(*this), [this, name = view.name] {
      if (links().userVerification) run(links().userVerification(*this, state_, userId_, name), "profile-verify");
    });
    margins(*line, 6, 0, 0, 0);
    content_.pack_start(*line, Gtk::PACK_SHRINK);
  }
  if (!view.username.empty()) {
    Gtk::Label& username = centredLabel("@" + view.username, {"body-medium", "muted"});
    username.set_name("profile-username");
    margins(username, 4, 16, 0, 16);
    content_.pack_start(username, Gtk::PACK_SHRINK);
  }
  // This condition also protects the text below: when the user is not online, lastSeen is sure to
  // hold a value and can be dereferenced.
  if (view.isContact && (view.online || view.lastSeen)) {
    auto* presence = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    presence->set_name("profile-presence");
    presence->set_halign(Gtk::ALIGN_CENTER);
    auto* dot = Gtk::make_managed<Gtk::DrawingArea>();
    dot->set_size_request(8, 8);
    dot->set_valign(Gtk::ALIGN_CENTER);
    const bool online = view.online;
    // Colours are read while drawing, so a new theme shows without a rebuild. Centre and radius of
    // 4 fill the 8 by 8 area.
    dot->signal_draw().connect([this, dot, online](const Cairo::RefPtr<Cairo::Context>& cr) {
      // Green while online, else the outline colour.
      Gdk::RGBA ink;
      if (online) {
        const std::uint32_t green = e2eeGreen(*this);
        ink.set_rgba(((green >> 16) & 0xFF) / 255.0, ((green >> 8) & 0xFF) / 255.0, (green & 0xFF) / 255.0);
      } else if (!dot->get_style_context()->lookup_color("outline", ink)) {
        // A grey for themes that define no outline colour.
        ink.set_rgba(0.47, 0.45, 0.49);
      }
      cr->set_source_rgb(ink.get_red(), ink.get_green(), ink.get_blue());
      cr->arc(4, 4, 4, 0, 2 * M_PI);
      cr->fill();
      return true;
    });
    presence->pack_start(*dot, Gtk::PACK_SHRINK);
    auto* text = Gtk::make_managed<Gtk::Label>(
        view.online ? tr("online") : tr("last_seen", {{"when", formatRelative(*view.lastSeen)}}));
    text->get_style_context()->add_class("body-small");
    presence->pack_start(*text, Gtk::PACK_SHRINK);
    margins(*presence, 4, 0, 0, 0);
    content_.pack_start(*presence, Gtk::PACK_SHRINK);
  }

  // The action area.
  auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  actions->set_name("profile-actions");
  actions->set_homogeneous(true);
  margins(*actions, 16, 16, 8, 16);
  switch (view.actions) {
    case ProfileView::Actions::buttons: {
      const auto add = [&](const std::string& id, const std::string& icon, const char* key, bool enabled,
                           std::function<void()> onTap) {
        auto* button = Gtk::make_managed<_ActionButton>(icon, tr(key), enabled, std::move(onTap));
        button->set_name(id);
        actions->pack_start(*button, Gtk::PACK_EXPAND_WIDGET);
      };
      if (view.messageButton)
        add("profile-action-chat", "chat_bubble_outline", "profile_action_chat", true,
            [this] { run(_openChat(), "profile-message"); });
      add("profile-action-call", "call_outlined", "profile_action_call", view.callsAllowed,
          [this] { run(_call(false), "profile-call"); });
      add("profile-action-video", "videocam_outlined", "profile_action_video", view.callsAllowed,
          [this] { run(_call(true), "profile-video"); });
      add("profile-action-search", "search", "profile_action_search", true, [this] { run(_search(), "profile-search"); });
      // Centred, the row takes its natural width instead of the whole page: four tiles of 110 with
      // three gaps of 8 make 464 pixels, and three tiles without the message button make 346.
      actions->set_halign(Gtk::ALIGN_CENTER);
      content_.pack_start(*actions, Gtk::PACK_SHRINK);
      break;
    }
    case ProfileView::Actions::requestSent: {
      auto* chip = Gtk::make_managed<toolkit::Chip>(tr("request_sent"), "schedule");
      chip->set_name("profile-request-sent");
      chip->set_halign(Gtk::ALIGN_CENTER);
      margins(*chip, 16, 0, 8, 0);
      content_.pack_start(*chip, Gtk::PACK_SHRINK);
      break;
    }
    case ProfileView::Actions::addContact: {
      auto* add = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, tr("add_contact"), "person_add");
      add->set_name("profile-add-contact");
      add->set_halign(Gtk::ALIGN_CENTER);
      margins(*add, 16, 0, 8, 0);
      add->signal_clicked().connect([this] { run(_addContact(), "profile-add-contact"); });
      content_.pack_start(*add, Gtk::PACK_SHRINK);
      break;
    }
    case ProfileView::Actions::none: {
      // Stands in for the missing buttons so that the first card keeps its distance from the head.
      auto* gap = Gtk::make_managed<Gtk::Box>();
      gap->set_size_request(-1, 12);
      content_.pack_start(*gap, Gtk::PACK_SHRINK);
      break;
    }
  }
}

// Adds the cards from top to bottom. Each depends on its part of the view, except the last: it has
// its two rows, block and report, for any user. Rows are collected first and handed over together,
// since SettingsCard places dividers and marks its end rows while it is constructed.
void _ProfilePage::buildCards(const ProfileView& view) {
  if (!view.status.empty()) {
    content_.pack_start(*Gtk::make_managed<SettingsSection>(tr("profile_status")), Gtk::PACK_SHRINK);
    auto* status = Gtk::make_managed<Gtk::Label>(view.status);
    status->set_use_markup(false);
    status->set_line_wrap(true);
    status->set_xalign(0);
    margins(*status, 14, 16, 14, 16);
    status->set_name("profile-status");
    appendCard(content_, {status}, "profile-status-card");
  }

  const std::optional<std::int64_t> chat = view.chat;
  // The media card.
  if (view.mediaCard && chat) {
    std::vector<Gtk::Widget*> rows;
    // Copied out, as the handlers below outlive this view.
    const std::int64_t id = *chat;
    // The media and storage rows come and go with their content, but the starred row is added
    // regardless, so this card is never empty.
    if (view.media && !view.media->isEmpty()) {
      SettingsRowSpec spec;
      spec.icon = "perm_media_outlined";
      spec.title = tr("media_links_docs");
      auto* count = Gtk::make_managed<Gtk::Label>(std::to_string(view.mediaCount));
      count->get_style_context()->add_class("muted");
      spec.trailing = count;
      spec.chevron = true;
      spec.onTap = [this, id] { push(std::make_unique<ChatMediaScreen>(state_, id)); };
      SettingsRow& mediaRow = row("profile-media", std::move(spec));
      const std::vector<const MediaItem*> visual = view.media->visual();
      if (visual.empty()) {
        rows.push_back(&mediaRow);
      } else {
        // The strip belongs to the row above it: no divider between them.
        auto* both = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
        both->pack_start(mediaRow, Gtk::PACK_SHRINK);
        auto* strip = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
        margins(*strip, 0, 16, 12, 16);
        // With 30 pictures the strip shows the first 12; the row above it opens the full screen.
        for (std::size_t i = 0; i < visual.size() && i < kStripItems; ++i)
          strip->pack_start(*Gtk::make_managed<MediaTile>(state_, *visual[i], 80, 8), Gtk::PACK_SHRINK);
        auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroller->set_name("profile-media-strip");
        scroller->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
        // Gives the scroller the height of its tiles, as it doesn't scroll vertically.
        scroller->set_propagate_natural_height(true);
        scroller->add(*strip);
        both->pack_start(*scroller, Gtk::PACK_SHRINK);
        rows.push_back(both);
      }
    }
    if (view.storageBytes > 0) {
      SettingsRowSpec spec;
      spec.icon = "storage";
      spec.title = tr("profile_storage");
      spec.subtitle = formatSize(view.storageBytes);
      spec.chevron = true;
      spec.onTap = [this, id] { push(std::make_unique<ChatMediaScreen>(state_, id)); };
      rows.push_back(&row("profile-storage", std::move(spec)));
    }
    SettingsRowSpec starred;
    starred.icon = "star_outline";
    starred.title = tr("star_add");
    starred.subtitle = view.starredCount > 0 ? std::to_string(view.starredCount) : tr("starred_none");
    starred.chevron = true;
    starred.onTap = [this, id] {
      if (links().starredPage) push(links().starredPage(state_, id));
    };
    rows.push_back(&row("profile-starred", std::move(starred)));
    appendCard(content_, rows, "profile-media-card");
  }

  // The chat's settings, contacts only.
  if (view.isContact) {
    std::vector<Gtk::Widget*> rows;
    SettingsRowSpec notifications;
    notifications.icon = view.chat && view.muted ? "notifications_off" : "notifications";
    notifications.title = tr("notifications");
    if (view.muted) notifications.subtitle = tr("muted");
    notifications.chevron = true;
    notifications.onTap = [this] { run(_openChatPage(links().notificationsPage), "profile-notifications"); };
    rows.push_back(&row("profile-notifications", std::move(notifications)));

    SettingsRowSpec wallpaper;
    wallpaper.icon = "now_wallpaper_outlined";
    wallpaper.title = tr("wallpaper");
    wallpaper.subtitle = view.wallpaper;
    wallpaper.chevron = true;
    wallpaper.onTap = [this] {
      if (links().wallpaperPage) push(links().wallpaperPage(state_));
    };
    rows.push_back(&row("profile-wallpaper", std::move(wallpaper)));

    SettingsRowSpec ephemeral;
    ephemeral.icon = "timer";
    ephemeral.title = tr("ephemeral_messages");
    ephemeral.subtitle = ephemeralLabel(view.chat ? view.ephemeral : 0);
    ephemeral.chevron = true;
    ephemeral.onTap = [this] { run(_openChatPage(links().ephemeralPage), "profile-ephemeral"); };
    rows.push_back(&row("profile-ephemeral", std::move(ephemeral)));

    SettingsRowSpec lock;
    lock.icon = view.locked ? "lock" : "lock_open";
    lock.title = tr("profile_chat_lock");
    lock.subtitle = tr(view.locked ? "profile_on" : "profile_off");
    lock.onTap = [this] { run(_toggleLock(), "profile-lock"); };
    rows.push_back(&row("profile-lock", std::move(lock)));

    // A locked chat offers neither favourite nor archive. Archiving also needs an existing chat,
    // while the favourite row does without one because _toggleFavorite opens the chat when needed.
    if (!view.locked) {
      SettingsRowSpec favorite;
      favorite.icon = view.favorite ? "favorite" : "favorite_border";
      favorite.title = tr(view.favorite ? "favorite_remove" : "favorite_add");
      favorite.onTap = [this] { run(_toggleFavorite(), "profile-favorite"); };
      rows.push_back(&row("profile-favorite", std::move(favorite)));
    }
    if (view.chat && !view.locked) {
      SettingsRowSpec archived;
      archived.icon = "archive_outlined";
      archived.title = tr("profile_chat_archived");
      archived.subtitle = tr(view.archived ? "profile_on" : "profile_off");
      archived.onTap = [this] { run(_toggleArchive(), "profile-archive"); };
      rows.push_back(&row("profile-archive", std::move(archived)));
    }
    if (view.e2eeReady) {
      SettingsRowSpec encryption;
      encryption.title = tr("profile_encryption");
      if (view.keysChanged) {
        // The warning is carried by the icon: it gets the error class once the row is made, and
        // the row itself stays non-destructive.
        encryption.icon = "warning_amber";
        encryption.subtitle = tr("e2ee_keys_changed_short");
        encryption.destructive = false;
      } else {
        encryption.icon = "lock";
        encryption.iconColor = e2eeGreen(*this);
        encryption.subtitle = tr("profile_encryption_desc");
      }
      encryption.chevron = true;
      encryption.onTap = [this, name = view.name] {
        if (links().verificationPage) push(links().verificationPage(state_, userId_, name));
      };
      SettingsRow& made = row("profile-encryption", std::move(encryption));
      if (view.keysChanged && made.icon()) made.icon()->get_style_context()->add_class("error");
      rows.push_back(&made);
    }
    appendCard(content_, rows, "profile-settings-card");
  }

  // The groups we share.
  if (view.groupsSection) {
    content_.pack_start(*Gtk::make_managed<SettingsSection>(tr("common_groups")), Gtk::PACK_SHRINK);
    std::vector<Gtk::Widget*> rows;
    // A contact's card has at least this row. For anyone else without shared groups the list stays
    // empty, and appendCard leaves just the heading.
    if (view.isContact) {
      SettingsRowSpec add;
      add.icon = "group_add";
      add.title = tr("add_name_to_group", {{"name", view.name}});
      add.onTap = [this, name = view.name] { run(addToGroup(*this, state_, userId_, name), "profile-add-to-group"); };
      rows.push_back(&row("profile-add-to-group", std::move(add)));
    }
    for (const CommonGroup& group : view.groups) {
      auto* tile = Gtk::make_managed<toolkit::ListTile>(
          group.title, tr("members_count", {{"n", std::to_string(group.members)}}));
      tile->set_name("profile-group-" + std::to_string(group.id));
      tile->titleLabel().set_ellipsize(Pango::ELLIPSIZE_END);
      tile->titleLabel().set_lines(1);
      AvatarParams avatar;
      avatar.name = group.title;
      avatar.group = true;
      avatar.groupId = group.id;
      avatar.avatarVersion = group.avatarVersion;
      tile->setLeading(Gtk::make_managed<Avatar>(avatar, &blocks_));
      tile->setTrailing(Gtk::make_managed<SettingsChevron>());
      tile->setActivatable(true);
      tile->signalActivate().connect([this, id = group.id] { _goTo(id); });
      rows.push_back(tile);
    }
    appendCard(content_, rows, "profile-groups-card");
  }

  // The text actions.
  std::vector<Gtk::Widget*> texts;
  if (view.verifyAction)
    texts.push_back(&textAction("profile-verify", tr("e2ee_verify_title"), false, [this, name = view.name] {
      if (links().verificationPage) push(links().verificationPage(state_, userId_, name));
    }));
  if (view.exportAction && chat)
    texts.push_back(&textAction("profile-export", tr("export_chat"), false, [this, id = *chat] {
      // Looked up at the tap and not at the build, since the conversation may have left the state
      // in between.
      const auto held = state_.conversations.find(id);
      if (held == state_.conversations.end() || !links().exportChat) return;
      // Wraps the work in a Task<void>, the type run takes, and passes it through runAction. The
      // page goes in as a parameter for the same reason as in the constructor's load.
      run([](Gtk::Widget* page, engine::Task<void> work) -> engine::Task<void> {
            co_await runAction(*page, std::move(work));
          }(this, links().exportChat(state_, held->second)),
          "profile-export");
    }));
  if (view.removeContact)
    texts.push_back(&textAction("profile-remove-contact", tr("remove_contact"), false,
                                [this] { run(_removeContact(), "profile-remove-contact"); }));
  if (view.clearAction && chat)
    texts.push_back(&textAction("profile-clear", tr("clear_chat"), true,
                                [this, id = *chat] { run(clearChat(*this, state_, id), "profile-clear"); }));
  if (view.deleteAction && chat)
    texts.push_back(&textAction("profile-delete", tr("delete_chat"), true, [this, id = *chat] {
      // The page stays open whatever the answer.
      run([](Gtk::Widget* page, state::AppState* app, std::int64_t conversation) -> engine::Task<void> {
            co_await deleteChat(*page, *app, conversation);
          }(this, &state_, id),
          "profile-delete");
    }));
  // These rows have no icon, so their dividers start at 16 instead of the default 56, which leaves
  // room for one.
  CardOptions plain;
  plain.dividerIndent = 16;
  appendCard(content_, texts, "profile-texts-card", plain);

  // Blocking and reporting.
  std::vector<Gtk::Widget*> last;
  // Blocking is styled as destructive; undoing it is not.
  last.push_back(&textAction("profile-block", tr(view.blocked ? "unblock_name" : "block_name", {{"name", view.name}}),
                             !view.blocked,
                             [this, name = view.name] { run(toggleBlock(*this, state_, userId_, name), "profile-block"); }));
  last.push_back(&textAction("profile-report", tr("report_name", {{"name", view.name}}), true, [this, chat, name = view.name] {
    // chat may be empty here: a user can be reported without any conversation with them.
    run([](Gtk::Widget* page, std::optional<std::int64_t> conversation, std::string who,
           std::int64_t user) -> engine::Task<void> { co_await openReport(*page, conversation, who, user, std::nullopt); }(
            this, chat, name, userId_),
        "profile-report");
  }));
  appendCard(content_, last, "profile-block-card", plain);
}

// Starts the action without waiting for it, so a button's handler returns at once. The name goes
// along to engine::spawn.
void _ProfilePage::run(engine::Task<void> action, const char* name) { engine::spawn(std::move(action), name); }

// A null page, or no navigator around this one, makes this a no-op, so the results of the links
// can be passed in directly. The page is shown before it is moved away.
void _ProfilePage::push(std::unique_ptr<Gtk::Widget> page) {
  toolkit::Navigator* navigator = toolkit::Navigator::of(*this);
  if (navigator == nullptr || !page) return;
  page->show_all();
  engine::spawn(navigator->push(std::move(page)), "profile-page");
}

// Finds the direct chat with this user, or opens one when the state holds none. An empty result
// means there is no chat to go on with, and the callers stop there.
engine::Task<std::optional<std::int64_t>> _ProfilePage::_direct() {
  if (const api::Conversation* chat = state_.directWith(userId_)) co_return chat->id;
  co_return co_await runAction(*this, state_.openDirect(userId_));
}

void _ProfilePage::_goTo(std::int64_t conversationId) {
  // The links are fetched before the pop and conversationId is a parameter, so nothing after the
  // pop touches a member of the page.
  const ProfileLinks& shared = links();
  if (auto* navigator = toolkit::Navigator::of(*this)) navigator->pop();
  // This page is gone from here on.
  if (shared.go) shared.go("/c/" + std::to_string(conversationId));
}

engine::Task<void> _ProfilePage::_openChat() {
  const MountedView view(*this);
  // Asks openDirect even when a chat is already held, unlike _direct. The user may leave the page
  // during the wait, and navigating then would pull them away from where they went, hence the
  // mounted test.
  const std::optional<std::int64_t> id = co_await runAction(*this, state_.openDirect(userId_));
  if (id && view.mounted()) _goTo(*id);
}

engine::Task<void> _ProfilePage::_call(bool video) {
  const MountedView view(*this);
  const std::optional<std::int64_t> id = co_await _direct();
  if (!id || !view.mounted()) co_return;
  co_await runAction(*this, state_.calls().startCall(*id, userId_, video));
}

engine::Task<void> _ProfilePage::_search() {
  const MountedView view(*this);
  const std::optional<std::int64_t> id = co_await _direct();
  if (!id || !view.mounted()) co_return;
  // Has to come before _goTo, which ends this page and with it the use of state_.
  state_.openChatSearch(*id);
  _goTo(*id);
}

// make is taken by value, so the coroutine keeps its own copy across the waits even if the shared
// links are replaced meanwhile. An unset function ends the task without a page.
engine::Task<void> _ProfilePage::_openChatPage(ProfileLinks::PageOfChat make) {
  const MountedView view(*this);
  const std::optional<std::int64_t> id = co_await _direct();
  if (!id || !view.mounted() || !make) co_return;
  toolkit::Navigator* navigator = toolkit::Navigator::of(*this);
  if (navigator == nullptr) co_return;
  co_await navigator->push(make(state_, *id));
}

engine::Task<void> _ProfilePage::_toggleLock() {
  const MountedView view(*this);
  const std::optional<std::int64_t> id = co_await _direct();
  if (!id || !view.mounted()) co_return;
  if (state_.isLocked(*id)) {
    co_await unlockChat(*this, state_, *id);
    co_return;
  }
  // Locking goes ahead only once ensureLockCode has succeeded. It may take a while, so the page is
  // checked again afterwards.
  if (!co_await ensureLockCode(*this, state_) || !view.mounted()) co_return;
  // The chat being viewed under this page stays shown until the user leaves it; the locked area
  // itself stays closed, so the other locked chats still ask for the code.
  const ProfileLinks& shared = links();
  const std::string chatPath = "/c/" + std::to_string(*id);
  const std::string location = shared.location ? shared.location() : std::string();
  // The separators matter: for chat 12, "/c/12", "/c/12/x" and "/c/12?x" count as viewing it, but
  // "/c/123" does not. An unset location gives an empty string, which matches nothing.
  const bool viewing = location == chatPath || location.rfind(chatPath + "/", 0) == 0 ||
                       location.rfind(chatPath + "?", 0) == 0;
  // Requested before the lock is set, so that the chat is already exempt when the state change
  // arrives. It is skipped when the locked area is open. kept records whether the exemption was
  // granted, so that only then is it taken back.
  const bool kept = viewing && !state_.locksOpen && shared.keepShown && shared.keepShown(*id, true);
  const bool locked = co_await runAction(*this, state_.setLocked(*id, true), tr("chat_locked_done"));
  // If locking failed, the exemption is withdrawn. After this wait the code uses just locals and
  // the shared links, so it doesn't depend on the page still being open.
  if (!locked && kept && shared.keepShown) shared.keepShown(*id, false);
}

engine::Task<void> _ProfilePage::_toggleFavorite() {
  const MountedView view(*this);
  // Without a chat there is nothing marked yet, so the toggle means adding. The flag is read once,
  // before the wait, so the new value and the message agree: false sets true and says
  // "favorite_added".
  const std::optional<std::int64_t> held =
      state_.directWith(userId_) ? std::optional<std::int64_t>(state_.directWith(userId_)->id) : std::nullopt;
  const bool favorite = held && state_.isFavorite(*held);
  co_await runAction(
      *this,
      [](state::AppState* app, std::optional<std::int64_t> chat, std::int64_t user, bool was) -> engine::Task<void> {
        // Opening the chat and marking it form one task, so runAction treats them as a single
        // action with a single message.
        std::int64_t id = 0;
        if (chat)
          id = *chat;
        else
          id = co_await app->openDirect(user);
        co_await app->setFavorite(id, !was);
      }(&state_, held, userId_, favorite),
      tr(favorite ? "favorite_removed" : "favorite_added"));
}

engine::Task<void> _ProfilePage::_toggleArchive() {
  const api::Conversation* chat = state_.directWith(userId_);
  if (chat == nullptr) co_return;
  // Id and flag are copied before the wait, because chat points into the state, which may change
  // during it.
  const std::int64_t id = chat->id;
  const bool archived = state_.isArchived(id);
  co_await runAction(*this, state_.setArchived(id, !archived), tr(archived ? "chat_unarchived" : "chat_archived"));
}

engine::Task<void> _ProfilePage::_addContact() {
  co_await runAction(*this, state_.requestContact(userId_), tr("request_sent"));
}

engine::Task<void> _ProfilePage::_removeContact() {
  const MountedView view(*this);
  // Copied before the dialog opens, as a refresh may replace or clear view_ while it is up.
  const std::string name = view_ ? view_->name : std::string();
  const bool confirmed = co_await confirmDialog(*this, tr("remove_contact_confirm", {{"name", name}}), std::nullopt, true);
  // The dialog can outlast the page; a confirmation given after the page has closed removes
  // nobody.
  if (!confirmed || !view.mounted()) co_return;
  co_await runAction(*this, state_.removeContact(userId_));
}

}  // namespace zunt::widgets
