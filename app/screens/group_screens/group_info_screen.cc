// The group page: picture, title and description, media, the chat's settings, the members with
// their roles and menus, the favourite and leaving. It keeps nothing of the group: each refresh
// reads the conversation again and rebinds only the rows whose content changed.
#include <atk/atk.h>
#include <gtkmm/menu.h>
#include <gtkmm/separator.h>

#include "l10n/tr.h"
#include "screens/chat_settings_pages.h"
#include "screens/group_screens/group_screens.h"
#include "screens/route_table.h"
#include "state/app_state.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/button.h"
#include "toolkit/chip.h"
#include "toolkit/dialog.h"
#include "toolkit/list_tile.h"
#include "toolkit/navigator.h"
#include "toolkit/text_field.h"
#include "toolkit/windowed_list.h"
#include "widgets/avatar.h"
#include "widgets/badges.h"
#include "widgets/chat_lock.h"
#include "widgets/chat_pickers.h"
#include "widgets/chat_stand_ins.h"
#include "widgets/dialogs.h"
#include "widgets/icon_menu_item.h"
#include "widgets/media_views.h"
#include "widgets/message_texts.h"
#include "widgets/page_body.h"
#include "widgets/photo_crop.h"
#include "widgets/settings_kit.h"

namespace zunt::screens {

using l10n::tr;

void installGroupStyle();
Gtk::Box& titleRowOf(toolkit::ListTile& tile);

namespace {

// The multiplication makes the order count: mix(1, 2) is 1000001 while mix(2, 1) is 2000007.
// Overflow simply wraps, as the type is unsigned.
std::size_t mix(std::size_t h, std::size_t v) { return h * 1000003u ^ v; }
std::size_t hashText(const std::string& text) { return std::hash<std::string>{}(text); }

// The parts of a header row, found again at each bind.
struct HeaderRow : Gtk::Box {
  // The children are plain members, so they live as long as the row and `bindHeader` can change
  // them in place. Some of them stay hidden, which is why `bindHeader` decides what is shown.
  HeaderRow() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8) {
    set_margin_top(16);
    set_margin_bottom(8);
    set_margin_start(16);
    set_margin_end(16);
    pack_start(photo, Gtk::PACK_SHRINK);
    title.set_name("group-title");
    title.get_style_context()->add_class("headline-small");
    title.set_line_wrap(true);
    title.set_justify(Gtk::JUSTIFY_CENTER);
    titleRow.set_halign(Gtk::ALIGN_CENTER);
    titleRow.pack_start(title, Gtk::PACK_SHRINK);
    edit.set_name("edit-group");
    titleRow.pack_start(edit, Gtk::PACK_SHRINK);
    pack_start(titleRow, Gtk::PACK_SHRINK);
    description.set_name("group-description-text");
    description.set_selectable(true);
    description.set_line_wrap(true);
    description.set_justify(Gtk::JUSTIFY_CENTER);
    description.get_style_context()->add_class("body-medium");
    pack_start(description, Gtk::PACK_SHRINK);
    addDescription.set_name("add-description");
    addDescription.set_halign(Gtk::ALIGN_CENTER);
    pack_start(addDescription, Gtk::PACK_SHRINK);
  }
  _GroupPhotoButton photo;
  Gtk::Box titleRow{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Label title;
  toolkit::IconButton edit{"edit", tr("edit_group")};
  Gtk::Label description;
  toolkit::Button addDescription{toolkit::ButtonStyle::text, tr("add_description"), "add"};
};

// A row inside the member card: the divider at 72 px, then the tile with its avatar, the level
// chip, the role chip and the menu button, kept across binds and changed only where they differ.
struct MemberRow : Gtk::Box {
  MemberRow() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
    get_style_context()->add_class("group-card");
    divider.set_margin_start(72);
    divider.get_style_context()->add_class("settings-divider");
    pack_start(divider, Gtk::PACK_SHRINK);
    tile.setActivatable(true);
    tile.titleLabel().set_ellipsize(Pango::ELLIPSIZE_END);
    trailing.set_valign(Gtk::ALIGN_CENTER);
    chip.set_name("role-chip");
    chip.get_style_context()->add_class("group-role-chip");
    chip.get_style_context()->add_class("label-small");
    chip.set_valign(Gtk::ALIGN_CENTER);
    // With `pack_end` the first widget packed stands outermost, so the menu button is at the edge
    // and the role chip before it.
    trailing.pack_end(more, Gtk::PACK_SHRINK);
    trailing.pack_end(chip, Gtk::PACK_SHRINK);
    tile.setTrailing(&trailing);
    pack_start(tile, Gtk::PACK_SHRINK);
  }
  Gtk::Separator divider;
  toolkit::ListTile tile;
  Gtk::Box trailing{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Label chip;
  toolkit::IconButton more{"more_vert", tr("more_options")};
  // Initialised from `tile`, so it must stay declared after it.
  Gtk::Box& nameRow = titleRowOf(tile);
  // Owned here instead of being managed by GTK, so that `bindMember` can take it out and replace
  // it. Null while the member has no level.
  std::unique_ptr<widgets::LevelTag> tag;
  // The badge text that `tag` was made from. It starts empty, like the missing tag, so a first
  // bind to a member without a level makes nothing.
  std::string badge;
  // What the present avatar was made from; empty before the first bind, which forces one to be
  // made.
  std::optional<widgets::AvatarParams> avatar;
  // The click handlers read this when they run, so a row bound to another member acts on the one
  // it shows now.
  std::int64_t userId = 0;
};

// Compares the fields that `bindMember` varies; the radius is the same for all rows. A field newly
// varied there has to be added here, or a change to it would leave the old avatar in place.
bool sameAvatar(const widgets::AvatarParams& a, const widgets::AvatarParams& b) {
  return a.name == b.name && a.userId == b.userId && a.avatarVersion == b.avatarVersion && a.online == b.online;
}

}  // namespace

GroupInfoScreen::GroupInfoScreen(state::AppState& state, std::int64_t conversationId, GroupRouting routing)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), state_(state), id_(conversationId), routing_(std::move(routing)),
      blocks_(widgets::blocksStateOf(state)) {
  installGroupStyle();
  set_name("group-info");
  get_style_context()->add_class("settings-page");
  bar_.setBack([this] { goBack(); }, widgets::backTooltip());
  pack_start(bar_, Gtk::PACK_SHRINK);

  // The list asks for widgets by kind and fills them by key. `createRow` makes a widget that can
  // serve several rows, and `bindRow` finds the content for the key in `rows_` and `shown_`.
  toolkit::WindowedList::Delegate delegate;
  delegate.create = [this](int kind) { return createRow(kind); };
  delegate.bind = [this](Gtk::Widget& widget, const std::string& key) { bindRow(widget, key); };
  list_ = std::make_unique<toolkit::WindowedList>(toolkit::WindowedList::Origin::top, std::move(delegate), state_.clock());
  list_->set_name("group-list");
  if (auto accessible = list_->get_accessible()) {
    accessible->set_name(tr("group_info"));
    atk_object_set_role(accessible->gobj(), ATK_ROLE_LIST);
  }
  body_ = std::make_unique<widgets::PageBody>(*list_, widgets::kSettingsMaxWidth);
  list_->set_valign(Gtk::ALIGN_FILL);  // the whole height: the list scrolls by itself
  pack_start(*body_, Gtk::PACK_EXPAND_WIDGET);
  show_all_children();
  // Set after the children are shown, since `show_all` passes over a widget with this flag. From
  // then on a `show_all` on the page cannot reveal a body that `rebuild` has hidden.
  body_->set_no_show_all(true);
  state_.addObserver([this] { refresh_.schedule(); }, alive_);
  rebuild();
}

GroupInfoScreen::~GroupInfoScreen() {
  *alive_ = false;
  // The rows go while the page's members are still whole, because their handlers and the list's
  // delegate point back to this page.
  if (list_) list_->setRows({});
}

// Looked up at each use and null once the state no longer holds the chat. The pointer must not be
// kept across a `co_await`, as the conversation may be dropped or replaced during the wait.
const api::Conversation* GroupInfoScreen::conversation() const {
  const auto found = state_.conversations.find(id_);
  return found == state_.conversations.end() ? nullptr : &found->second;
}

// A `back` given by the routing comes before the navigator; with neither, nothing happens.
void GroupInfoScreen::goBack() {
  if (routing_.back) {
    routing_.back();
  } else if (auto* nav = toolkit::Navigator::of(*this)) {
    nav->pop();
  }
}

// Without a location to ask, the page counts as being at its own place. Otherwise the path must
// name this very conversation; a path that names none gives false.
bool GroupInfoScreen::atOwnLocation() const {
  if (!routing_.location) return true;
  const auto shown = conversationInPath(routing_.location());
  return shown && *shown == id_;
}

// Copies what the rows show into `shown_`, lists the rows and gives each a revision number by
// which the list tells a changed row from an unchanged one. Whatever a bind function displays
// therefore has to go into that row's revision, or a change to it stays unseen.
void GroupInfoScreen::rebuild() {
  ++refreshes_;
  const api::Conversation* held = conversation();
  // The chat is gone from the state, for instance after leaving it. The rows are dropped and the
  // body hidden, but the page itself stays until something navigates away.
  if (held == nullptr) {
    bar_.setTitle({});
    body_->hide();
    list_->setRows({});
    rows_.clear();
    return;
  }
  bar_.setTitle(tr("group_info"));
  const api::Conversation& c = *held;
  Shown now;
  now.role = myRole(c, state_.myId());
  now.admin = isAdministrator(now.role);
  now.locked = state_.isLocked(id_);
  // A chat that `toggleLock` keeps shown does not count as sealed, although it is locked.
  now.sealed = state_.isSealed(id_) && !state_.chatKeptShown(id_);
  now.favorite = state_.isFavorite(id_);
  now.muted = state_.isMuted(id_);
  now.ephemeral = c.ephemeralSeconds;
  // The messages of a sealed chat are not even counted, and the row list below is told that there
  // is no media.
  if (!now.sealed) now.media = mediaCount(state_.messages(id_), state_.nowTime());
  shown_ = now;
  const std::vector<GroupRow> rows = groupInfoRows(c, !now.sealed && now.media > 0);
  // Holds the members who have not left. `groupInfoRows` must name nobody else, because `at` below
  // throws for an id that is missing here.
  std::unordered_map<std::int64_t, const api::Member*> members;
  members.reserve(c.members.size());
  for (const api::Member& m : c.members)
    if (!m.leftAt) members.emplace(m.userId, &m);
  now.active = members.size();
  // `shown_` was copied before the members were counted, so the number is filled in here; the
  // members header reads it from there.
  shown_.active = now.active;
  rows_.clear();
  rows_.reserve(rows.size());
  std::vector<toolkit::WindowedList::Row> listed;
  listed.reserve(rows.size());
  // An administrator sees extra buttons in the header and the members header, so gaining or losing
  // that role has to change the revision of both.
  const std::size_t adminBit = now.admin ? 1 : 0;
  for (const GroupRow& row : rows) {
    std::size_t revision = 0;
    switch (row.kind) {
      case GroupRowKind::header:
        revision = mix(mix(mix(hashText(c.title), hashText(c.description)), static_cast<std::size_t>(c.avatarVersion)),
                       adminBit);
        break;
      case GroupRowKind::media:
        revision = now.media;
        break;
      case GroupRowKind::settings:
        // The two states of each flag have different numbers, so a switch changes the result. With
        // 64-bit sizes, a chat that is not muted and has a timer of 0 gives 2000012000022 unlocked
        // and 2000012000017 locked.
        revision = mix(mix(now.muted ? 1 : 2, static_cast<std::size_t>(now.ephemeral)), now.locked ? 3 : 4);
        break;
      case GroupRowKind::membersHeader:
        revision = mix(now.active, adminBit);
        break;
      case GroupRowKind::member: {
        const api::Member& m = *members.at(row.userId);
        const auto contact = state_.contacts.find(m.userId);
        // Someone who is not a contact, or whose presence is unknown, counts as offline.
        // `bindMember` works it out the same way, and the two must agree for the dot to follow the
        // revision.
        const bool online = contact != state_.contacts.end() && contact->second.online.value_or(false);
        // Presence and the card's end share one number: 1 for online plus 2 for the last row, so
        // the four combinations give 0 to 3. The last row matters because it carries the card's
        // lower edge.
        revision = mix(mix(mix(hashText(m.displayName), hashText(m.username)), hashText(m.badge + "|" + roleOf(m))),
                       mix(static_cast<std::size_t>(m.avatarVersion), (online ? 1 : 0) + (row.lastOfCard ? 2 : 0)));
        // The viewer's own role is part of it too, so a change of that role rebinds all the member
        // rows.
        revision = mix(revision, hashText(now.role));
        break;
      }
      case GroupRowKind::last:
        // The lock decides whether this card has a favourite row at all, and the favourite state
        // picks its text and icon.
        revision = mix(now.locked ? 1 : 2, now.favorite ? 3 : 4);
        break;
    }
    // The kind travels as a plain integer and `createRow` casts it back to the enum.
    listed.push_back({row.key, static_cast<int>(row.kind), revision});
    rows_.emplace(row.key, row);
  }
  body_->show();
  // Comes last because binding reads `rows_` and `shown_`; both must already describe the new
  // rows.
  list_->setRows(std::move(listed));
}

// The header and the members get lasting widgets that are changed in place, while other kinds get
// an empty box that `bindRow` fills afresh. Handlers of the lasting widgets are connected here and
// not in the bind functions, where each rebind would add another one and a click would act several
// times.
std::unique_ptr<Gtk::Widget> GroupInfoScreen::createRow(int kind) {
  switch (static_cast<GroupRowKind>(kind)) {
    case GroupRowKind::header: {
      auto header = std::make_unique<HeaderRow>();
      header->edit.signal_clicked().connect([this] { engine::spawn(editGroup(), "edit group"); });
      header->addDescription.signal_clicked().connect([this] { engine::spawn(editGroup(), "edit group"); });
      return header;
    }
    case GroupRowKind::member: {
      auto row = std::make_unique<MemberRow>();
      // The handlers belong to children of this row, so the bare pointer stays good for as long as
      // they can run; the `unique_ptr` itself moves to the caller.
      MemberRow* raw = row.get();
      row->tile.signalActivate().connect([this, raw] {
        engine::spawn(widgets::showUserProfile(*this, state_, raw->userId), "member profile");
      });
      row->more.signal_clicked().connect([this, raw] { popMenu(raw->more, raw->userId); });
      // Everything is shown once here; `bindMember` then hides the parts that do not apply to its
      // member.
      row->show_all();
      return row;
    }
    default:
      return std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  }
}

// Replaces the whole content of a row's box with one card. Since a row may be bound many times,
// the old card is cleared first, or the cards would pile up.
void GroupInfoScreen::fillCard(Gtk::Box& box, const std::vector<Gtk::Widget*>& rows) {
  clearBox(box);
  auto* card = new widgets::SettingsCard(rows);
  card->set_margin_start(16);
  card->set_margin_end(16);
  card->set_margin_top(8);
  card->set_margin_bottom(8);
  box.pack_start(*Gtk::manage(card), Gtk::PACK_SHRINK);
  box.show_all();
}

// A key that is no longer listed, or a chat that is gone, leaves the widget as it was.
void GroupInfoScreen::bindRow(Gtk::Widget& widget, const std::string& key) {
  const api::Conversation* held = conversation();
  const auto found = rows_.find(key);
  if (held == nullptr || found == rows_.end()) return;
  const api::Conversation& c = *held;
  const GroupRow& row = found->second;
  // The casts here and in `bindHeader` and `bindMember` rest on `createRow` having made the widget
  // for the same kind; the two switches must be changed together.
  auto& box = static_cast<Gtk::Box&>(widget);
  switch (row.kind) {
    case GroupRowKind::header:
      bindHeader(box, c);
      return;
    case GroupRowKind::member:
      if (const api::Member* m = c.member(row.userId)) bindMember(box, *m, row.lastOfCard);
      return;
    case GroupRowKind::media: {
      auto* count = Gtk::make_managed<Gtk::Label>(std::to_string(shown_.media));
      count->get_style_context()->add_class("secondary-text");
      auto* media = Gtk::make_managed<widgets::SettingsRow>(widgets::SettingsRowSpec{
          .icon = "photo_library_outlined",
          .title = tr("media_links_docs"),
          .trailing = count,
          .chevron = true,
          .onTap = [this] {
            if (auto* nav = toolkit::Navigator::of(*this))
              engine::spawn(nav->push(std::make_unique<widgets::ChatMediaScreen>(state_, id_)), "group media");
          }});
      media->set_name("group-media");
      fillCard(box, {media});
      return;
    }
    case GroupRowKind::settings: {
      const bool muted = shown_.muted;
      auto* notifications = Gtk::make_managed<widgets::SettingsRow>(widgets::SettingsRowSpec{
          .icon = muted ? "notifications_off" : "notifications",
          .title = tr("notifications"),
          .subtitle = muted ? std::optional<Glib::ustring>(tr("muted")) : std::nullopt,
          .chevron = true,
          .onTap = [this] {
            if (auto* nav = toolkit::Navigator::of(*this))
              engine::spawn(nav->push(std::make_unique<ChatNotificationsPage>(state_, id_)), "group notifications");
          }});
      notifications->set_name("group-notifications");
      auto* ephemeral = Gtk::make_managed<widgets::SettingsRow>(widgets::SettingsRowSpec{
          .icon = "timer_outlined",
          .title = tr("ephemeral_messages"),
          .subtitle = Glib::ustring(widgets::ephemeralLabel(shown_.ephemeral)),
          .chevron = true,
          .onTap = [this] {
            if (auto* nav = toolkit::Navigator::of(*this))
              engine::spawn(nav->push(std::make_unique<EphemeralPage>(state_, id_)), "group ephemeral");
          }});
      ephemeral->set_name("group-ephemeral");
      auto* lock = Gtk::make_managed<widgets::SettingsRow>(widgets::SettingsRowSpec{
          .icon = shown_.locked ? "lock" : "lock_outlined",
          .title = tr("profile_chat_lock"),
          .subtitle = Glib::ustring(tr(shown_.locked ? "profile_on" : "profile_off")),
          .onTap = [this] { engine::spawn(toggleLock(), "group lock"); }});
      lock->set_name("group-lock");
      fillCard(box, {notifications, ephemeral, lock});
      return;
    }
    case GroupRowKind::membersHeader: {
      clearBox(box);
      // The member card is spread over separate list rows. This row has the `top` class, the last
      // member gets `bottom`, and all of them share `group-card`, so that together they look like
      // one card.
      box.get_style_context()->add_class("group-card");
      box.get_style_context()->add_class("top");
      box.set_margin_top(8);
      auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
      line->set_margin_start(16);
      line->set_margin_end(8);
      line->set_size_request(-1, 52);
      auto* title = Gtk::make_managed<Gtk::Label>(tr("members") + " (" + std::to_string(shown_.active) + ")");
      title->set_name("members-count");
      title->set_xalign(0);
      title->get_style_context()->add_class("title-small");
      line->pack_start(*title, Gtk::PACK_EXPAND_WIDGET);
      if (shown_.admin) {
        auto* add = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("add_members"), "person_add");
        add->set_name("add-members");
        add->set_valign(Gtk::ALIGN_CENTER);
        add->signal_clicked().connect([this] { engine::spawn(addMembersDialog(), "add members"); });
        line->pack_start(*add, Gtk::PACK_SHRINK);
      }
      box.pack_start(*line, Gtk::PACK_SHRINK);
      box.show_all();
      return;
    }
    case GroupRowKind::last: {
      std::vector<Gtk::Widget*> rows;
      // A locked chat is not offered as a favourite, so the card then holds the leave row alone.
      if (!shown_.locked) {
        const bool favorite = shown_.favorite;
        auto* favoriteRow = Gtk::make_managed<widgets::SettingsRow>(widgets::SettingsRowSpec{
            .icon = favorite ? "favorite" : "favorite_border",
            .title = tr(favorite ? "favorite_remove" : "favorite_add"),
            .onTap = [this] { engine::spawn(toggleFavorite(), "group favorite"); }});
        favoriteRow->set_name("group-favorite");
        rows.push_back(favoriteRow);
      }
      auto* leaveRow = Gtk::make_managed<widgets::SettingsRow>(widgets::SettingsRowSpec{
          .icon = "logout",
          .title = tr("leave_group"),
          .destructive = true,
          .onTap = [this] { engine::spawn(leave(), "leave group"); }});
      leaveRow->set_name("leave-group");
      rows.push_back(leaveRow);
      fillCard(box, rows);
      box.set_margin_bottom(24);
      return;
    }
  }
}

void GroupInfoScreen::bindHeader(Gtk::Box& box, const api::Conversation& c) {
  auto& header = static_cast<HeaderRow&>(box);
  widgets::AvatarParams avatar;
  avatar.name = c.title;
  avatar.group = true;
  avatar.groupId = c.id;
  avatar.avatarVersion = c.avatarVersion;
  avatar.radius = 48;
  // Stays empty for a viewer who is not an administrator, and the photo button is then given no
  // action.
  std::function<void()> change;
  if (shown_.admin) change = [this] { engine::spawn(photoMenu(), "group photo"); };
  header.photo.set(std::nullopt, Gtk::make_managed<widgets::Avatar>(avatar, &blocks_), std::move(change));
  header.title.set_text(c.displayTitle(state_.myId()));
  header.edit.set_visible(shown_.admin);
  header.description.set_text(c.description);
  header.description.set_visible(!c.description.empty());
  // The invitation to write a description takes the place of the missing text, for administrators.
  // Others see nothing there.
  header.addDescription.set_visible(c.description.empty() && shown_.admin);
  // The parts are shown one by one because a `show_all` on the row would bring back the edit
  // button and the texts hidden above.
  header.show();
  header.photo.show_all();
  header.titleRow.show();
  header.title.show();
}

void GroupInfoScreen::bindMember(Gtk::Box& box, const api::Member& member, bool lastOfCard) {
  auto& row = static_cast<MemberRow&>(box);
  const std::int64_t me = state_.myId();
  const bool mine = member.userId == me;
  row.userId = member.userId;
  row.set_name("member-" + std::to_string(member.userId));
  auto css = row.get_style_context();
  // Both branches are needed: the widget may have served the last member before, and its class and
  // margin would otherwise stay.
  if (lastOfCard) {
    css->add_class("bottom");
    row.set_margin_bottom(8);
  } else {
    css->remove_class("bottom");
    row.set_margin_bottom(0);
  }
  widgets::AvatarParams avatar;
  avatar.name = member.displayName;
  avatar.radius = 20;
  avatar.userId = member.userId;
  avatar.avatarVersion = member.avatarVersion;
  const auto contact = state_.contacts.find(member.userId);
  avatar.online = contact != state_.contacts.end() && contact->second.online.value_or(false);
  // A new avatar is made only when its content differs, so a change of role, for example, leaves
  // the picture alone.
  if (!row.avatar || !sameAvatar(*row.avatar, avatar)) {
    row.tile.setLeading(Gtk::make_managed<widgets::Avatar>(avatar, &blocks_));
    row.avatar = avatar;
  }
  // Without a display name the user name stands in, so a member with the user name sam appears as
  // @sam. The viewer's own row has the word for "you" added in brackets.
  const std::string shownName = member.displayName.empty() ? "@" + member.username : member.displayName;
  const std::string name = mine ? shownName + " (" + tr("you") + ")" : shownName;
  row.tile.setTitle(name);
  row.tile.setSubtitle("@" + member.username);
  if (row.badge != member.badge) {
    // The level chip, made only for a member who has a level (each chip has its own style).
    if (row.tag) row.nameRow.remove(*row.tag);
    // Destroyed only after it has left the name row. The new badge is then remembered even when it
    // is empty, so that the next bind does not come back here.
    row.tag.reset();
    row.badge = member.badge;
    if (!member.badge.empty()) {
      row.tag = std::make_unique<widgets::LevelTag>(member.badge, std::nullopt, 11);
      row.tag->set_valign(Gtk::ALIGN_CENTER);
      row.nameRow.pack_start(*row.tag, Gtk::PACK_SHRINK);
      // A tag can turn out empty for a badge that is not, and is then hidden.
      row.tag->set_visible(!row.tag->empty());
    }
  }
  const std::string chip = roleChipKey(roleOf(member));
  row.chip.set_text(chip.empty() ? std::string() : tr(chip));
  row.chip.set_visible(!chip.empty());
  row.more.set_name("member-menu-" + std::to_string(member.userId));
  // There is no menu for oneself, in step with `menuFor`, which returns no entries in that case.
  row.more.set_visible(!mine);
  row.trailing.show();
  // The first member follows the header without a divider.
  const auto found = rows_.find("member-" + std::to_string(member.userId));
  // A member whose row is not listed keeps the divider.
  row.divider.set_visible(found == rows_.end() || !found->second.first);
}

// Worked out from the roles at the moment the menu opens, so it does not depend on when the row
// was last bound. It is empty for oneself and for someone who has left or is unknown.
std::vector<MemberMenuItem> GroupInfoScreen::menuFor(std::int64_t userId) const {
  const api::Conversation* held = conversation();
  if (held == nullptr || userId == state_.myId()) return {};
  const api::Member* member = held->member(userId);
  if (member == nullptr || member->leftAt) return {};
  return memberMenu(myRole(*held, state_.myId()), roleOf(*member));
}

void GroupInfoScreen::popMenu(Gtk::Widget& anchor, std::int64_t userId) {
  // Held by the page because the menu has to live on after this method returns. Opening another
  // one destroys the previous.
  menu_ = std::make_unique<Gtk::Menu>();
  menu_->set_name("member-menu");
  const api::Conversation* held = conversation();
  const api::Member* member = held ? held->member(userId) : nullptr;
  const std::string name = member ? member->displayName : std::string();
  for (const MemberMenuItem& entry : menuFor(userId)) {
    const std::string text =
        entry.textKey == "make_admin" ? tr(entry.textKey, {{"name", name}}) : tr(entry.textKey);
    auto& item = widgets::iconMenuItem(entry.value, entry.icon, text, entry.danger);
    item.set_name("member-" + entry.value);
    // The user id and the value are captured by copy, as the loop's entry is gone by the time of
    // the click. The page may go before the idle callback runs, so `alive` is tested before `this`
    // is used.
    item.signal_activate().connect([this, userId, value = entry.value, alive = std::weak_ptr<bool>(alive_)] {
      // After the menu has closed.
      Glib::signal_idle().connect_once([this, userId, value, alive] {
        if (alive.lock()) engine::spawn(runMenu(userId, value), "member menu");
      });
    });
    menu_->append(item);
  }
  menu_->show_all();
  menu_->attach_to_widget(anchor);
  menu_->popup_at_widget(&anchor, Gdk::GRAVITY_SOUTH_EAST, Gdk::GRAVITY_NORTH_EAST, nullptr);
}

// Looks the member up again, since the group may have changed while the menu was open. The name is
// copied before the first wait, after which `held` and `member` are not used.
engine::Task<void> GroupInfoScreen::runMenu(std::int64_t userId, std::string value) {
  const api::Conversation* held = conversation();
  const api::Member* member = held ? held->member(userId) : nullptr;
  if (member == nullptr) co_return;
  const std::string name = member->displayName;
  auto mounted = std::make_shared<widgets::MountedView>(*this);
  // These menu values are themselves the role names given to `setMemberRole`. A change of role
  // runs without a question, while handing over ownership and removing someone are confirmed
  // first.
  if (value == "admin" || value == "member") {
    co_await widgets::runAction(*this, state_.setMemberRole(id_, userId, value));
  } else if (value == "owner") {
    // The page may close while the question is open, so `mounted` is asked after the answer and
    // before the action.
    if (co_await widgets::confirmDialog(*this, tr("transfer_owner_confirm", {{"name", name}})) && mounted->mounted())
      co_await widgets::runAction(*this, state_.transferOwnership(id_, userId));
  } else if (value == "remove") {
    if (co_await widgets::confirmDialog(*this, tr("remove_member_confirm", {{"name", name}}), tr("remove_from_group"),
                                        true) &&
        mounted->mounted())
      co_await widgets::runAction(*this, state_.removeMember(id_, userId));
  } else if (value == "report") {
    co_await widgets::openReport(*this, id_, name, userId, std::nullopt);
  }
}

engine::Task<void> GroupInfoScreen::leave() {
  auto mounted = std::make_shared<widgets::MountedView>(*this);
  std::weak_ptr<bool> alive = alive_;
  if (!co_await widgets::confirmDialog(*this, tr("leave_group_confirm"), std::nullopt, true)) co_return;
  if (!mounted->mounted()) co_return;
  // Taken before the request, so that a change of session during the wait can be noticed and the
  // new session is not sent to another page.
  const state::AppState::SessionToken session = state_.sessionToken();
  // Leaving is the removal of one's own id from the members.
  const bool left = co_await widgets::runAction(*this, state_.removeMember(id_, state_.myId()));
  // The order matters: `alive` is tested before `routing_`, which is a member of this page and may
  // be gone with it. The page moves away only if the removal succeeded.
  if (left && session.current() && !alive.expired() && mounted->mounted() && routing_.go) routing_.go("/");
}

engine::Task<void> GroupInfoScreen::toggleFavorite() {
  // Read once before the request, so both the new value and the message follow from the same
  // starting state.
  const bool favorite = state_.isFavorite(id_);
  co_await widgets::runAction(*this, state_.setFavorite(id_, !favorite),
                              tr(favorite ? "favorite_removed" : "favorite_added"));
}

engine::Task<void> GroupInfoScreen::toggleLock() {
  // Unlocking goes its own way through `unlockChat`; what follows is for locking.
  if (state_.isLocked(id_)) {
    co_await widgets::unlockChat(*this, state_, id_);
    co_return;
  }
  auto mounted = std::make_shared<widgets::MountedView>(*this);
  if (!co_await widgets::ensureLockCode(*this, state_) || !mounted->mounted()) co_return;
  // This chat stays reachable while the user is in it; the rest of the locked area still asks for
  // the code (opening it all, as the conversation menu once did, would hand every locked chat over).
  const bool keep = atOwnLocation() && !state_.locksOpen;
  // Has to come before the lock. A refresh that finds the chat sealed and not kept shown would
  // drop the media row under the user's eyes.
  if (keep) state_.keepChatShown(id_);
  const bool locked = co_await widgets::runAction(*this, state_.setLocked(id_, true), tr("chat_locked_done"));
  // Undoes the exception when locking failed, but only if it was made here.
  if (!locked && keep) state_.releaseChatShown(id_);
}

engine::Task<void> GroupInfoScreen::editGroup() {
  const api::Conversation* held = conversation();
  toolkit::OverlayHost* host = widgets::overlayHostOf(*this);
  if (held == nullptr || host == nullptr) co_return;
  auto mounted = std::make_shared<widgets::MountedView>(*this);
  // Shared pointers instead of managed widgets: the fields have to outlive the dialog, because
  // their text is read after it has closed.
  auto name = std::make_shared<toolkit::TextField>(tr("group_name"));
  name->set_name("edit-group-name");
  name->setMaxLength(kGroupNameMax);
  name->setText(held->title);
  name->entry().get_accessible()->set_name(tr("group_name"));
  auto description = std::make_shared<GroupTextArea>(tr("group_description"), kGroupDescriptionMax, 2, 5);
  description->set_name("edit-group-description");
  description->setText(held->description);
  toolkit::DialogOptions options;
  options.owner = this;
  options.focus = &name->entry();
  const std::optional<bool> saved = co_await toolkit::showDialog<bool>(
      *host,
      [name, description](toolkit::DialogScope<bool> scope) -> Gtk::Widget& {
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
        content->set_size_request(420 - 48, -1);
        content->pack_start(*name, Gtk::PACK_SHRINK);
        content->pack_start(*description, Gtk::PACK_SHRINK);
        auto* cancel = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("cancel"));
        cancel->set_name("edit-cancel");
        cancel->signal_clicked().connect([scope] { scope.close(false); });
        auto* save = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("save"));
        save->set_name("edit-save");
        save->signal_clicked().connect([scope] { scope.close(true); });
        return toolkit::detail::alertBody("", tr("edit_group"), "", content, {cancel, save});
      },
      options);
  // The fields leave the closed dialog before they go.
  for (Gtk::Widget* field : std::initializer_list<Gtk::Widget*>{name.get(), description.get()})
    if (field->get_parent()) field->get_parent()->remove(*field);
  // A dialog closed without an answer counts as cancelled.
  if (!saved || !*saved || !mounted->mounted()) co_return;
  const std::string title = name->text().raw();
  // A title of nothing but blanks ends the edit without saving and without a message. Any other
  // title is sent as typed, with its outer blanks.
  if (title.find_first_not_of(" \t\r\n") == std::string::npos) co_return;
  co_await widgets::runAction(*this, state_.updateGroup(id_, title, description->text().raw()));
}

engine::Task<void> GroupInfoScreen::photoMenu() {
  const api::Conversation* held = conversation();
  toolkit::OverlayHost* host = widgets::overlayHostOf(*this);
  if (held == nullptr || host == nullptr) co_return;
  auto mounted = std::make_shared<widgets::MountedView>(*this);
  // The default for a group without a photo: there is nothing to remove, so the sheet is skipped
  // and the picker opens at once.
  std::string choice = "change";
  if (held->avatarVersion != 0) {
    toolkit::BottomSheetOptions options;
    options.owner = this;
    const std::optional<std::string> picked = co_await toolkit::showBottomSheet<std::string>(
        *host,
        [](toolkit::DialogScope<std::string> scope) -> Gtk::Widget& {
          auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
          column->set_margin_bottom(16);
          // The first value of each entry is both the answer the sheet gives and the end of the
          // tile's name, as in `photo-change`. The code after the sheet compares against the same
          // words.
          for (const auto& [value, icon, key] : {std::tuple{"change", "photo_library", "change_photo"},
                                                 std::tuple{"remove", "delete", "remove_photo"}}) {
            auto* tile = Gtk::make_managed<toolkit::ListTile>(tr(key));
            tile->set_name(std::string("photo-") + value);
            tile->setLeadingIcon(icon);
            tile->setActivatable(true);
            tile->signalActivate().connect([scope, v = std::string(value)] { scope.close(v); });
            column->pack_start(*tile, Gtk::PACK_SHRINK);
          }
          column->show_all();
          return *column;
        },
        options);
    if (!picked || !mounted->mounted()) co_return;
    choice = *picked;
  }
  if (choice == "remove") {
    co_await widgets::runAction(*this, state_.deleteGroupPhoto(id_));
    co_return;
  }
  std::optional<state::OutgoingFile> file = co_await widgets::pickAndCropPhoto(*this);
  if (!file || !mounted->mounted()) co_return;
  std::optional<files::Bytes> bytes;
  try {
    bytes = co_await file->readAsBytes();
  } catch (...) {
    bytes.reset();
  }
  if (!bytes || !mounted->mounted()) co_return;
  // The upload captures the state and the id and not the page, so that this step does not reach
  // through `this`.
  auto* state = &state_;
  const std::int64_t id = id_;
  co_await widgets::runAction(
      *this,
      withPhotoFile(std::move(bytes),
                    [state, id](std::optional<std::filesystem::path> path) -> engine::Task<std::int64_t> {
                      co_await state->setGroupPhoto(id, std::move(*path));
                      co_return id;
                    }),
      tr("saved"));
}

engine::Task<void> GroupInfoScreen::addMembersDialog() {
  const api::Conversation* held = conversation();
  toolkit::OverlayHost* host = widgets::overlayHostOf(*this);
  if (held == nullptr || host == nullptr) co_return;
  auto mounted = std::make_shared<widgets::MountedView>(*this);
  const std::vector<api::UserInfo> contacts = state_.sortedContacts();
  std::vector<api::UserInfo> candidates = addMembersCandidates(contacts, *held);
  // Must be read before `candidates` is moved into the parameters. It decides both the height and
  // which buttons the dialog has.
  const bool any = !candidates.empty();
  // Up to five rows at once; more scroll.
  const int listHeight = std::min<int>(360, static_cast<int>(candidates.size()) * 72 + 8);
  // Shared by the picker, which has a bare pointer to it, and by the toggle callback. It therefore
  // has to outlive the picker, which is destroyed further down.
  auto selected = std::make_shared<std::vector<std::int64_t>>();
  // A slot for a button that does not exist yet: the dialog's builder fills it, and the toggle
  // callback checks it first.
  auto addButton = std::make_shared<toolkit::Button*>(nullptr);
  // The toggle callback needs the picker, yet is made before it, hence a shared slot. The picker
  // then holds a callback that holds the slot that owns the picker, a circle that the `reset`
  // after the dialog breaks.
  auto picker = std::make_shared<std::unique_ptr<ContactPicker>>();
  ContactPicker::Params params;
  params.contacts = std::move(candidates);
  params.selected = selected.get();
  params.emptyKey = addMembersEmptyKey(!contacts.empty());
  params.onToggle = [selected, addButton, picker](std::int64_t user, bool ticked) {
    tickMember(*selected, user, ticked);
    if (*picker) (*picker)->refresh();
    if (*addButton) (*addButton)->set_sensitive(!selected->empty());
  };
  *picker = std::make_unique<ContactPicker>(state_, std::move(params));
  (*picker)->set_name("add-members-picker");
  (*picker)->set_size_request(400 - 48, any ? listHeight : -1);
  toolkit::DialogOptions options;
  options.owner = this;
  const std::optional<bool> confirmed = co_await toolkit::showDialog<bool>(
      *host,
      [picker, addButton, any](toolkit::DialogScope<bool> scope) -> Gtk::Widget& {
        std::vector<Gtk::Widget*> buttons;
        if (any) {
          auto* cancel = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("cancel"));
          cancel->set_name("add-cancel");
          cancel->signal_clicked().connect([scope] { scope.close(false); });
          auto* add = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, tr("add_contact"));
          add->set_name("add-confirm");
          // Nothing is ticked at the start; the toggle callback enables the button while at least
          // one contact is selected.
          add->set_sensitive(false);
          add->signal_clicked().connect([scope] { scope.close(true); });
          *addButton = add;
          buttons = {cancel, add};
        } else {
          auto* close = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("close"));
          close->set_name("add-close");
          close->signal_clicked().connect([scope] { scope.close(false); });
          buttons = {close};
        }
        return toolkit::detail::alertBody("", tr("add_members"), "", picker->get(), buttons);
      },
      options);
  *addButton = nullptr;
  // The picker belongs to the slot and not to GTK, so it leaves the dialog's container before it
  // is destroyed.
  if (Gtk::Container* parent = (*picker)->get_parent()) parent->remove(**picker);
  picker->reset();
  if (!confirmed || !*confirmed || selected->empty() || !mounted->mounted()) co_return;
  co_await widgets::runAction(*this, state_.addMembers(id_, *selected));
}

}  // namespace zunt::screens
