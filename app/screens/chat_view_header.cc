// What the conversation screen draws around its list: the header (back, avatar, title, marks,
// subtitle line, call and menu buttons), the banners above the list, the key-change notes, the
// bottom region (composer or status bar) and the encryption dialog.
#include <algorithm>

#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "screens/chat_view.h"
#include "screens/contact_verification.h"
#include "screens/e2ee_screen_page.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/dialog.h"
#include "toolkit/icon.h"
#include "toolkit/navigator.h"
#include "toolkit/overlay_host.h"
#include "toolkit/windowed_list.h"
#include "widgets/avatar.h"
#include "widgets/badges.h"
#include "widgets/brand.h"
#include "widgets/chat_stand_ins.h"
#include "widgets/message_actions_model.h"
#include "widgets/dialogs.h"
#include "widgets/formatters.h"
#include "widgets/icon_menu_item.h"
#include "widgets/message_cards.h"
#include "widgets/message_texts.h"
#include "widgets/paint.h"
#include "widgets/restriction.h"
#include "widgets/settings_kit.h"

namespace zunt::screens {

using l10n::tr;

namespace {

// Falls back to the username when the display name is empty: with displayName "" and username
// "ann" it returns "ann". The banner and bottom bar signatures include this result, so a renamed
// member causes those widgets to be rebuilt with the new name.
std::string displayName(const api::Member& member) {
  return member.displayName.empty() ? member.username : member.displayName;
}

// A full-width band in a theme colour with the given inner margins.
class Band : public Gtk::EventBox {
 public:
  // The role is kept as a bare pointer, not copied, so it has to outlive the band; the callers
  // below pass string literals. The numbers are the start, top, end and bottom margins of the
  // inner row, and the colour still fills the margin area because on_draw paints the whole band.
  Band(const char* role, std::uint32_t fallback, int left, int top, int right, int bottom)
      : role_(role), fallback_(fallback), row_(Gtk::ORIENTATION_HORIZONTAL, 0) {
    // Without a window of its own the event box draws on its parent's surface, so the background
    // has to come from on_draw.
    set_visible_window(false);
    set_app_paintable(true);
    row_.set_margin_start(left);
    row_.set_margin_top(top);
    row_.set_margin_end(right);
    row_.set_margin_bottom(bottom);
    Gtk::EventBox::add(row_);
  }
  // Callers pack their icon, text and buttons in here and not in the band itself, since an event
  // box holds a single child and the row already takes that place.
  Gtk::Box& row() { return row_; }

 protected:
  // The fill has to come before the base class call, which draws the row; in the reverse order the
  // colour would cover the icon and text. The role is looked up again at each draw and not cached,
  // so a redraw uses whatever colour the role gives at that time.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    widgets::setArgb(cr, widgets::roleColor(*this, role_, fallback_));
    cr->paint();
    return Gtk::EventBox::on_draw(cr);
  }

 private:
  const char* role_;
  std::uint32_t fallback_;
  Gtk::Box row_;
};

// Returns a managed label, so the caller must pack it into a container that then owns it. Only a
// size of 13 has an effect, adding the "body-small" class; the default 0 leaves the normal text
// style. The label expands to push later widgets to the end of the row, which _notContactBar turns
// off for its "request sent" text.
Gtk::Label& bandText(const std::string& text, const Tint& tint, int size = 0) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_line_wrap(true);
  label->set_xalign(0);
  label->set_hexpand(true);
  if (size == 13) label->get_style_context()->add_class("body-small");
  setTextColor(*label, tint);
  return *label;
}

// Also used outside the bands, for the encryption mark, the muted bell and the verification mark,
// where spaceAfter is 0 because the surrounding box or button does the spacing. The icon is
// managed and must be packed by the caller.
toolkit::Icon& bandIcon(const char* icon, int size, const Tint& tint, int spaceAfter) {
  auto* image = Gtk::make_managed<toolkit::Icon>(icon, size);
  image->set_valign(Gtk::ALIGN_CENTER);
  image->set_margin_end(spaceAfter);
  setTextColor(*image, tint);
  return *image;
}

}  // namespace

// ---- header ----

void ChatView::updateHeader(const api::Conversation& conversation) {
  const api::Member* other = otherMember(conversation, state_.myId());
  const HeaderButtons buttons = headerButtons(state_, conversation);
  const e2ee::E2EEStatus status = state_.e2ee().status;
  // Title and kind are set apart by newlines; then come nine one-digit flags and the avatar
  // version. An encrypted chat on a ready device, not muted, without a timer, with calls shown and
  // enabled, no group call, a menu and avatar version 3 ends in "1100110013". A new value drawn by
  // buildHeader must be added here, or its change will not show until something else differs.
  std::string signature = conversation.displayTitle(state_.myId()) + '\n' + conversation.kind + '\n' +
                          std::to_string(conversation.e2ee) + std::to_string(status == e2ee::E2EEStatus::ready) +
                          std::to_string(state_.isMuted(_id)) + std::to_string(conversation.ephemeralSeconds > 0) +
                          std::to_string(buttons.calls) + std::to_string(buttons.callsEnabled) +
                          std::to_string(buttons.groupCall) + std::to_string(buttons.groupCallEnabled) +
                          std::to_string(buttons.menu) + std::to_string(conversation.avatarVersion);
  // Presence and badge belong to the other member, so they join the signature only when there is
  // one. A contact that is not in the store, or whose online state is unknown, counts as offline,
  // the same rule buildHeader uses for the avatar.
  if (other != nullptr) {
    const auto contact = state_.contacts.find(other->userId);
    signature += "\n" + std::to_string(other->userId) +
                 std::to_string(contact != state_.contacts.end() && contact->second.online.value_or(false)) + other->badge;
  }
  if (signature != headerSignature_ || !header_) {
    headerSignature_ = std::move(signature);
    // While the search bar is up the header is not in the app bar, so it is neither removed nor
    // packed here. It is still rebuilt, which keeps header_ current for when it is shown again.
    if (header_ && !searchBar_) appBar_->remove(*header_);
    header_ = buildHeader(conversation);
    // The new header comes with an empty subtitle box. Without clearing this signature, an
    // unchanged subtitle would make updateSubtitleLine return early and leave the line blank.
    subtitleSignature_.clear();
    if (!searchBar_) {
      appBar_->pack_start(*header_, Gtk::PACK_SHRINK);
      header_->show_all();
    }
  }
  updateSubtitleLine(conversation);
}

// Creates the whole bar from the current state and hands it to the caller, who owns it; the
// widgets inside are managed and go with it. As a side effect it points subtitleBox_ at the new,
// still empty subtitle line, so updateSubtitleLine has to run afterwards to fill it.
std::unique_ptr<Gtk::Widget> ChatView::buildHeader(const api::Conversation& conversation) {
  const std::int64_t me = state_.myId();
  const api::Member* other = otherMember(conversation, me);
  const HeaderButtons buttons = headerButtons(state_, conversation);
  auto bar = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  bar->set_name("chat-header");
  bar->get_style_context()->add_class("top-bar");
  bar->set_size_request(-1, 64);

  // The back button exists only in a standalone view. Its slot is 60 px wide around a 44 px
  // button, and the title block then starts 4 px after it; without the slot the block gets a 16 px
  // margin.
  if (standalone_) {
    auto* slot = Gtk::make_managed<Gtk::Box>();
    slot->set_size_request(60, -1);
    auto* back = Gtk::make_managed<widgets::RoundButton>("arrow_back", widgets::backTooltip(), 44, false, [this] { goBack(); });
    back->set_name("chat-back");
    slot->set_center_widget(*back);
    bar->pack_start(*slot, Gtk::PACK_SHRINK);
  }

  // The title block: avatar, title line and subtitle line, one tap area.
  auto* block = Gtk::make_managed<Gtk::Button>();
  block->set_name("chat-title");
  block->set_relief(Gtk::RELIEF_NONE);
  block->set_margin_start(standalone_ ? 4 : 16);
  block->set_hexpand(true);
  block->get_style_context()->add_class("chat-title-block");
  auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  widgets::AvatarParams avatar;
  avatar.name = conversation.displayTitle(me);
  avatar.radius = 18;
  avatar.system = conversation.isSystem();
  avatar.group = conversation.isGroup();
  if (other != nullptr) {
    avatar.userId = other->userId;
    avatar.avatarVersion = other->avatarVersion;
    const auto contact = state_.contacts.find(other->userId);
    avatar.online = contact != state_.contacts.end() && contact->second.online.value_or(false);
  }
  // Comes after the block for the other member on purpose: for a group, the group's id and avatar
  // version take over.
  if (conversation.isGroup()) {
    avatar.groupId = conversation.id;
    avatar.avatarVersion = conversation.avatarVersion;
  }
  avatar.ephemeral = conversation.ephemeralSeconds > 0;
  inner->pack_start(*Gtk::make_managed<widgets::Avatar>(avatar, &blocks_), Gtk::PACK_SHRINK);
  auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  lines->set_valign(Gtk::ALIGN_CENTER);
  auto* first = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  if (!conversation.isSystem()) {
    // The encryption mark: its own tap opens the encryption dialog.
    const bool ready = state_.e2ee().status == e2ee::E2EEStatus::ready;
    // The conversation's own encryption outranks the device state, so an encrypted conversation
    // shows "lock" even if this device is not ready. Otherwise a ready device gives
    // "lock_outline", and one that is not ready gives "lock_open" in the error colour. Tint and
    // tooltip below follow the same order and must be changed together with this line.
    const char* icon = conversation.e2ee ? "lock" : ready ? "lock_outline" : "lock_open";
    const Tint tint = conversation.e2ee ? Tint::e2ee() : ready ? Tint::of("on_surface_variant") : Tint::of("error");
    const char* tip = conversation.e2ee ? "e2ee_conv_on" : ready ? "e2ee_conv_new" : "err_device_not_approved";
    auto* mark = Gtk::make_managed<Gtk::Button>();
    mark->set_name("chat-e2ee-mark");
    mark->set_relief(Gtk::RELIEF_NONE);
    mark->set_tooltip_text(tr(tip));
    mark->get_accessible()->set_name(tr(tip));
    auto& image = bandIcon(icon, 16, tint, 0);
    mark->add(image);
    mark->get_style_context()->add_class("circular");
    mark->set_margin_end(6);
    // Captures a copy of the conversation as it was when the header was built, since the reference
    // parameter may be gone by the time of the click. Encryption and device readiness are part of
    // the header signature, so a change in either rebuilds this button with a new copy.
    mark->signal_clicked().connect([this, conversation] { engine::spawn(_showEncryption(conversation), "encryption"); });
    first->pack_start(*mark, Gtk::PACK_SHRINK);
  }
  auto* title = Gtk::make_managed<Gtk::Label>(conversation.displayTitle(me));
  title->set_name("chat-title-text");
  title->set_ellipsize(Pango::ELLIPSIZE_END);
  title->set_xalign(0);
  title->get_style_context()->add_class("title-medium");
  setTextColor(*title, Tint::of("on_surface"));
  // Receives a row from nameWithTag when the name needs one around it; it stays null otherwise.
  std::unique_ptr<Gtk::Box> tagRow;
  Gtk::Widget& name = widgets::nameWithTag(*title, other ? std::optional(other->userId) : std::nullopt,
                                           other ? other->badge : std::string(), 11, &blocks_, tagRow);
  first->pack_start(name, Gtk::PACK_EXPAND_WIDGET);
  // Gives the row up to the container it was packed into. Left in the unique_ptr, it would be
  // destroyed when this function returns, while the header still shows it.
  if (tagRow) Gtk::manage(tagRow.release());
  if (state_.isMuted(_id)) {
    auto& bell = bandIcon("notifications_off", 16, Tint::of("on_surface_variant"), 0);
    bell.set_name("chat-muted");
    bell.set_margin_start(4);
    bell.set_tooltip_text(tr("muted"));
    first->pack_start(bell, Gtk::PACK_SHRINK);
  }
  lines->pack_start(*first, Gtk::PACK_SHRINK);
  // A plain pointer into the header's widget tree. It is valid only as long as that header lives,
  // and is replaced whenever buildHeader runs.
  subtitleBox_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  subtitleBox_->set_name("chat-subtitle-line");
  lines->pack_start(*subtitleBox_, Gtk::PACK_SHRINK);
  inner->pack_start(*lines, Gtk::PACK_EXPAND_WIDGET);
  block->add(*inner);
  const std::string spoken = conversation.displayTitle(me);
  block->get_accessible()->set_name(spoken.empty() ? tr("conversations") : spoken);
  // Looks the conversation up again at click time, so it acts on the store's current data and does
  // nothing if the conversation is gone. System chats ignore the tap, a group goes to its info
  // route (for id 42, "/c/42/info"), and a direct chat opens the other member's profile.
  block->signal_clicked().connect([this] {
    const auto found = state_.conversations.find(_id);
    if (found == state_.conversations.end()) return;
    const api::Conversation& c = found->second;
    if (c.isSystem()) return;
    if (c.isGroup()) {
      if (routing_.push) routing_.push("/c/" + std::to_string(_id) + "/info");
      return;
    }
    if (const api::Member* o = otherMember(c, state_.myId()))
      engine::spawn(widgets::showUserProfile(*this, state_, o->userId, true), "profile");
  });
  bar->pack_start(*block, Gtk::PACK_EXPAND_WIDGET);

  // At most one call button is packed: the direct one wins over the group one. Whether the button
  // exists and whether it is enabled are separate flags. The first string of each choice is the
  // token onCallChoice tests, so the two places must agree.
  if (buttons.calls) {
    auto* calls = Gtk::make_managed<widgets::CallButton>(
        tr("calls_new"),
        std::vector<widgets::CallButton::Choice>{{"voice", "call", tr("call_start")},
                                                 {"video", "videocam", tr("call_start_video")}},
        buttons.callsEnabled, [this](const std::string& value) { onCallChoice(value); });
    calls->set_name("chat-calls");
    calls->set_margin_end(12);
    bar->pack_start(*calls, Gtk::PACK_SHRINK);
  } else if (buttons.groupCall) {
    auto* calls = Gtk::make_managed<widgets::CallButton>(
        tr("calls_new"),
        std::vector<widgets::CallButton::Choice>{{"group_voice", "call", tr("call_start_group")},
                                                 {"group_video", "videocam", tr("call_start_group_video")}},
        buttons.groupCallEnabled, [this](const std::string& value) { onCallChoice(value); });
    calls->set_name("chat-group-call");
    calls->set_margin_end(4);
    bar->pack_start(*calls, Gtk::PACK_SHRINK);
  }
  if (buttons.menu) {
    auto* menu = Gtk::make_managed<toolkit::IconButton>("more_vert", tr("more_actions"));
    menu->set_name("chat-menu");
    menu->set_margin_end(8);
    menu->set_valign(Gtk::ALIGN_CENTER);
    // Fetches the conversation at click time, unlike the encryption mark, so the menu reflects
    // changes that did not rebuild the header.
    menu->signal_clicked().connect([this] {
      const auto found = state_.conversations.find(_id);
      if (found != state_.conversations.end()) openMenu(found->second);
    });
    bar->pack_start(*menu, Gtk::PACK_SHRINK);
  }
  return bar;
}

std::string ChatView::_subtitle(const api::Conversation& conversation) const { return subtitleText(state_, conversation); }

// Refills the line in the current header when its text, the mark or the verified state has
// changed. Does nothing before the first header has been built, as there is no box yet.
void ChatView::updateSubtitleLine(const api::Conversation& conversation) {
  if (subtitleBox_ == nullptr) return;
  const std::string text = _subtitle(conversation);
  const bool marked = showsVerificationMark(state_, conversation);
  const api::Member* other = otherMember(conversation, state_.myId());
  // Verification is looked up only if the mark is shown and there is another member; otherwise it
  // counts as false.
  const bool verified = marked && other != nullptr && state_.e2ee().isVerified(other->userId);
  const std::string signature = text + '\n' + std::to_string(marked) + std::to_string(verified);
  if (signature == subtitleSignature_) return;
  subtitleSignature_ = signature;
  // These children are made with plain new, not managed, so taking them out of the box does not
  // free them; they are removed first and then deleted.
  for (Gtk::Widget* child : subtitleBox_->get_children()) {
    subtitleBox_->remove(*child);
    delete child;
  }
  // With a mark following, the text ends in a dot that separates the two, for example "online · "
  // before the verification button.
  subtitle_ = new Gtk::Label(marked ? text + " · " : text);
  subtitle_->set_name("chat-subtitle");
  subtitle_->set_ellipsize(Pango::ELLIPSIZE_END);
  subtitle_->set_single_line_mode(true);
  subtitle_->set_xalign(0);
  subtitle_->get_style_context()->add_class("body-small");
  subtitle_->get_style_context()->add_class("secondary-text");
  subtitleBox_->pack_start(*subtitle_, Gtk::PACK_SHRINK);
  if (marked) {
    auto* mark = new Gtk::Button();
    mark->set_name("chat-verify-mark");
    mark->set_relief(Gtk::RELIEF_NONE);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
    const Tint tint = verified ? Tint::e2ee() : Tint::fixed(0xFFB26A00);
    row->pack_start(bandIcon(verified ? "verified" : "warning_amber", 13, tint, 0), Gtk::PACK_SHRINK);
    auto* label = Gtk::make_managed<Gtk::Label>(tr(verified ? "e2ee_verified" : "header_not_verified"));
    label->set_name("chat-verify-text");
    label->get_style_context()->add_class("body-small");
    Pango::AttrList attributes;
    auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_SEMIBOLD);
    attributes.insert(weight);
    label->set_attributes(attributes);
    setTextColor(*label, tint);
    row->pack_start(*label, Gtk::PACK_SHRINK);
    mark->add(*row);
    // Id and name are copied because the member pointer is tied to the conversation passed in,
    // which may no longer exist when the button is clicked.
    const std::int64_t userId = other->userId;
    const std::string name = displayName(*other);
    mark->signal_clicked().connect([this, userId, name] {
      engine::spawn(openUserVerification(*this, state_, userId, name), "verification");
    });
    subtitleBox_->pack_start(*mark, Gtk::PACK_SHRINK);
  }
  subtitleBox_->show_all();
}

// The target is computed from the state at the time of the click. Without a go callback in the
// routing the button has no effect.
void ChatView::goBack() {
  if (routing_.go) routing_.go(backLocation(state_, _id));
}

// Receives the tokens given to the call buttons in buildHeader. "group_video" starts a group call
// with the video flag true and "group_voice" with false; for the other two, "video" sets the flag
// and "voice" does not. A direct call also needs another member, and both kinds need the
// conversation to be in the store still.
void ChatView::onCallChoice(const std::string& value) {
  const auto found = state_.conversations.find(_id);
  if (found == state_.conversations.end()) return;
  if (value == "group_voice" || value == "group_video") {
    spawnAction(*this, state::callGroup(_id, value == "group_video"), "group call");
    return;
  }
  const api::Member* other = otherMember(found->second, state_.myId());
  if (other == nullptr) return;
  spawnAction(*this, state_.calls().startCall(_id, other->userId, value == "video"), "call");
}

void ChatView::openMenu(const api::Conversation& conversation) {
  // Built each time it opens, from the store as it is now.
  auto* menu = Gtk::make_managed<Gtk::Menu>();
  menu->set_name("chat-menu");
  // Held as a copy and not a pointer, because the chosen action runs after this function has
  // returned. It stays empty for groups and system chats.
  std::optional<api::Member> member;
  if (!conversation.isGroup() && !conversation.isSystem())
    if (const api::Member* other = conversation.other(state_.myId())) member = *other;
  for (const widgets::ActionEntry& entry : widgets::conversationMenuEntries(state_, conversation)) {
    // An entry with an empty token stands for a separator line.
    if (entry.token.empty()) {
      menu->append(*Gtk::make_managed<Gtk::SeparatorMenuItem>());
      continue;
    }
    auto& item = widgets::iconMenuItem(entry.token, entry.icon, entry.label, entry.destructive);
    item.set_name("menu-" + entry.token);
    // Everything the action needs is captured by value, since the entry list and the conversation
    // reference do not outlast this call. The weak pointer tells whether the view still exists.
    item.signal_activate().connect([this, value = entry.token, conversation, member, alive = std::weak_ptr<bool>(alive_)] {
      // After the menu has closed.
      Glib::signal_idle().connect_once([this, value, conversation, member, alive] {
        // The view may be destroyed between the click and this idle callback. The check must come
        // before _onMenu is called, as that uses the view itself.
        if (alive.lock()) engine::spawn(_onMenu(value, conversation, member), "chat-menu");
      });
    });
    menu->append(item);
  }
  menu->show_all();
  // The menu hangs from the header with its top right corner at the header's bottom right corner,
  // which puts it under the menu button. With no header there is nothing to anchor to and it is
  // not shown.
  if (Gtk::Widget* anchor = header_.get()) {
    menu->attach_to_widget(*anchor);
    menu->popup_at_widget(anchor, Gdk::GRAVITY_SOUTH_EAST, Gdk::GRAVITY_NORTH_EAST, nullptr);
  }
}

// ---- banners ----

void ChatView::updateBanners(const api::Conversation& conversation) {
  const std::int64_t me = state_.myId();
  // Points into the conversation's member list, so it is good only during this call; the click
  // handlers below copy the id and name instead.
  std::vector<const api::Member*> changed;
  std::vector<api::Member> active = conversation.activeMembers();
  if (!conversation.isSystem()) {
    // Members who have left and the user's own entry get no warning, even if their ids are in the
    // changed set.
    for (const api::Member& member : conversation.members)
      if (!member.leftAt && member.userId != me && state_.e2ee().changed.contains(member.userId)) changed.push_back(&member);
  }
  // For a group with a 3600 second timer and changed keys for member 7 named Ann this gives
  // "1:3600:7Ann". A different timer, name or set of changed members therefore triggers a rebuild.
  std::string signature = std::to_string(conversation.isGroup()) + ':' + std::to_string(conversation.ephemeralSeconds);
  for (const api::Member* member : changed) signature += ':' + std::to_string(member->userId) + displayName(*member);
  if (signature == bannersSignature_) return;
  bannersSignature_ = std::move(signature);
  // Same rule as for the subtitle: the banners are unmanaged, so each is removed and then deleted
  // explicitly.
  for (Gtk::Widget* child : banners_->get_children()) {
    banners_->remove(*child);
    delete child;
  }
  if (conversation.isGroup()) {
    auto* slot = new widgets::GroupCallBanner(state_, _id);
    slot->set_name("group-call-banner-slot");
    banners_->pack_start(*slot, Gtk::PACK_SHRINK);
  }
  if (conversation.ephemeralSeconds > 0) {
    auto* band = new Band("secondary_container", 0xFFE8DEF8, 16, 6, 16, 6);
    band->set_name("chat-ephemeral-banner");
    const Tint on = Tint::of("on_secondary_container");
    band->row().pack_start(bandIcon("timer", 16, on, 8), Gtk::PACK_SHRINK);
    band->row().pack_start(
        bandText(tr("ephemeral_banner", {{"duration", widgets::ephemeralLabel(conversation.ephemeralSeconds)}}), on, 13),
        Gtk::PACK_EXPAND_WIDGET);
    banners_->pack_start(*band, Gtk::PACK_SHRINK);
  }
  for (const api::Member* member : changed) {
    auto* band = new Band("error_container", 0xFFF9DEDC, 16, 4, 8, 4);
    band->set_name("chat-keys-changed-" + std::to_string(member->userId));
    const Tint on = Tint::of("on_error_container");
    band->row().pack_start(bandIcon("warning_amber", 18, on, 8), Gtk::PACK_SHRINK);
    const std::string name = displayName(*member);
    band->row().pack_start(bandText(tr("e2ee_keys_changed", {{"name", name}}), on, 13), Gtk::PACK_EXPAND_WIDGET);
    const std::int64_t userId = member->userId;
    auto* verify = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("e2ee_verify_action"));
    verify->set_name("chat-keys-verify-" + std::to_string(userId));
    verify->set_valign(Gtk::ALIGN_CENTER);
    verify->signal_clicked().connect([this, userId, name] {
      pushPage(std::make_unique<ContactVerificationPage>(state_, userId, name));
    });
    auto* ok = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("ok"));
    ok->set_name("chat-keys-ok-" + std::to_string(userId));
    ok->set_valign(Gtk::ALIGN_CENTER);
    // The band is not taken away here. It disappears on a later updateBanners call, once the
    // member's id is no longer in the changed set.
    ok->signal_clicked().connect([this, userId] { engine::spawn(state_.e2ee().acknowledgeChange(userId), "acknowledgeChange"); });
    band->row().pack_start(*verify, Gtk::PACK_SHRINK);
    band->row().pack_start(*ok, Gtk::PACK_SHRINK);
    banners_->pack_start(*band, Gtk::PACK_SHRINK);
  }
  banners_->show_all();
}

// Builds a chip for one key change; a tap opens the same verification page as the banner's verify
// button. The caller owns the chip, and the id and name are copied so the note itself need not
// outlive it.
std::unique_ptr<Gtk::Widget> ChatView::keyNote(const KeyNote& note) {
  auto chip = std::make_unique<widgets::KeyChangeChip>(note.name, [this, userId = note.userId, name = note.name] {
    pushPage(std::make_unique<ContactVerificationPage>(state_, userId, name));
  });
  chip->set_name("chat-key-note-" + std::to_string(note.userId));
  return chip;
}

// Takes ownership of the page. If no navigator is found for this view, the page is simply
// destroyed on return and nothing is shown.
void ChatView::pushPage(std::unique_ptr<Gtk::Widget> page) {
  if (auto* navigator = toolkit::Navigator::of(*this)) engine::spawn(navigator->push(std::move(page)), "chat page");
}

// ---- bottom region ----

void ChatView::updateBottom(const api::Conversation& conversation) {
  const BottomRegion region = bottomRegion(state_, conversation);
  const api::Member* other = otherMember(conversation, state_.myId());
  std::string signature = std::to_string(static_cast<int>(region));
  // The bars show the name and, for a non-contact, one of three actions, so both belong in the
  // signature. Sending a request, for instance, changes the action and replaces the add button
  // with the "request sent" text.
  if (other != nullptr) signature += ':' + displayName(*other);
  if (region == BottomRegion::notContact && other != nullptr)
    signature += ':' + std::to_string(static_cast<int>(notContactAction(state_, other->userId)));
  if (region == BottomRegion::restricted) signature += ':' + state_.restriction()->reason;
  // Equal signatures are not enough: there must also be something built already, either a bar or
  // the composer.
  if (signature == bottomSignature_ && (bottomView_ || composer_)) return;
  bottomSignature_ = std::move(signature);
  bottomShown_ = region;
  // Unparent first, then drop the old bar. The composer is only detached here, because composer_
  // still owns it.
  for (Gtk::Widget* child : bottom_->get_children()) bottom_->remove(*child);
  bottomView_.reset();
  switch (region) {
    case BottomRegion::readOnly: bottomView_ = _readOnlyBar(); break;
    // This case, blockedByThem and notContact dereference the other member, so they rely on
    // bottomRegion choosing them only for a conversation that has one. In the same way, restricted
    // relies on a restriction being set.
    case BottomRegion::blocked: bottomView_ = _blockedBar(other->userId, displayName(*other), false); break;
    case BottomRegion::blockedByThem: bottomView_ = _blockedBar(other->userId, displayName(*other), true); break;
    case BottomRegion::restricted: {
      auto bar = std::make_unique<widgets::RestrictionBar>(*state_.restriction(), [] {});
      bar->set_name("chat-restriction-bar");
      bottomView_ = std::move(bar);
      break;
    }
    case BottomRegion::notContact: bottomView_ = _notContactBar(*other); break;
    case BottomRegion::composer: break;
  }
  if (region == BottomRegion::composer) {
    // The composer keeps its text while other regions come and go.
    if (!composer_) composer_ = composer();
    bottom_->pack_start(*composer_, Gtk::PACK_SHRINK);
    composer_->show();
  } else {
    bottom_->pack_start(*bottomView_, Gtk::PACK_SHRINK);
    bottomView_->show_all();
  }
}

std::unique_ptr<Gtk::Widget> ChatView::_readOnlyBar() {
  auto band = std::make_unique<Band>("surface_container", 0xFFF3EDF7, 16, 12, 16, 12);
  band->set_name("chat-read-only-bar");
  const Tint tint = Tint::of("on_surface_variant");
  band->row().pack_start(bandIcon("dns", 20, tint, 10), Gtk::PACK_SHRINK);
  band->row().pack_start(bandText(tr("system_chat_read_only"), tint), Gtk::PACK_EXPAND_WIDGET);
  return band;
}

// One bar for both directions of a block. Only when the user did the blocking is there an unblock
// button; the other variant gets an empty spacer with the button's 40 px minimum height.
std::unique_ptr<Gtk::Widget> ChatView::_blockedBar(std::int64_t userId, const std::string& name, bool byThem) {
  auto band = std::make_unique<Band>("surface_container", 0xFFF3EDF7, 16, 10, 8, 10);
  band->set_name(byThem ? "chat-blocked-by-bar" : "chat-blocked-bar");
  band->row().pack_start(bandIcon("block", 20, Tint::of("error"), 10), Gtk::PACK_SHRINK);
  band->row().pack_start(bandText(tr(byThem ? "chat_blocked_you" : "chat_blocked", {{"name", name}}), Tint::of("on_surface")),
                         Gtk::PACK_EXPAND_WIDGET);
  if (byThem) {
    // Both variants keep one height.
    auto* box = Gtk::make_managed<Gtk::Box>();
    box->set_name("chat-blocked-spacer");
    box->set_size_request(-1, 40);
    band->row().pack_start(*box, Gtk::PACK_SHRINK);
  } else {
    auto* unblock = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("unblock"));
    unblock->set_name("chat-unblock");
    unblock->set_valign(Gtk::ALIGN_CENTER);
    unblock->set_size_request(-1, 40);
    unblock->signal_clicked().connect([this, userId, name] {
      engine::spawn(widgets::toggleBlock(*this, state_, userId, name), "unblock");
    });
    band->row().pack_start(*unblock, Gtk::PACK_SHRINK);
  }
  return band;
}

// Offers what fits the state of the contact request: accept an incoming one, show that one was
// sent, or add the person. The text differs only for the incoming case.
std::unique_ptr<Gtk::Widget> ChatView::_notContactBar(const api::Member& other) {
  auto band = std::make_unique<Band>("surface_container", 0xFFF3EDF7, 16, 10, 8, 10);
  band->set_name("chat-not-contact-bar");
  const Tint variant = Tint::of("on_surface_variant");
  band->row().pack_start(bandIcon("person_off_outlined", 20, variant, 10), Gtk::PACK_SHRINK);
  const std::string name = displayName(other);
  const NotContactAction action = notContactAction(state_, other.userId);
  band->row().pack_start(
      bandText(tr(action == NotContactAction::accept ? "chat_not_contact_incoming" : "chat_not_contact", {{"name", name}}),
               Tint::of("on_surface")),
      Gtk::PACK_EXPAND_WIDGET);
  const std::int64_t userId = other.userId;
  if (action == NotContactAction::accept) {
    auto* accept = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("accept"));
    accept->set_name("chat-accept-request");
    accept->set_valign(Gtk::ALIGN_CENTER);
    // Searches the incoming requests at click time by sender id, so a request that has since
    // vanished is quietly ignored. It returns right after starting the action and does not
    // continue through the list.
    accept->signal_clicked().connect([this, userId] {
      for (const api::ContactRequest& request : state_.incomingRequests)
        if (request.from.id == userId) {
          spawnAction(*this, state_.acceptRequest(request), "accept request");
          return;
        }
    });
    band->row().pack_start(*accept, Gtk::PACK_SHRINK);
  } else if (action == NotContactAction::sent) {
    auto& sent = bandText(tr("chat_request_sent"), variant);
    sent.set_name("chat-request-sent");
    sent.set_hexpand(false);
    sent.set_margin_start(8);
    sent.set_margin_end(8);
    band->row().pack_start(sent, Gtk::PACK_SHRINK);
  } else {
    auto* add = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("chat_add_contact"));
    add->set_name("chat-add-contact");
    add->set_valign(Gtk::ALIGN_CENTER);
    add->signal_clicked().connect([this, userId] {
      spawnAction(*this, state_.requestContact(userId), "request contact");
    });
    band->row().pack_start(*add, Gtk::PACK_SHRINK);
  }
  return band;
}

// Starts from the stored hooks and then sets three callbacks to this view's own methods, so values
// supplied for those three through setComposerHooks are overwritten; the rest pass through
// unchanged.
std::unique_ptr<ChatComposer> ChatView::composer() {
  ChatComposer::Host host = composerHooks_;
  host.acceptsFiles = [this] { return acceptsFiles(); };
  host.onFilesDropped = [this](std::vector<state::OutgoingFile> files, bool skippedFolders) {
    onFilesDropped(std::move(files), skippedFolders);
  };
  host.changed = [this] { onComposerChanged(); };
  return std::make_unique<ChatComposer>(state_, _id, std::move(host), clock_);
}

// Copies the composer's editing, recording and emoji state into the view's own fields. The
// composer reports through host_.changed, for example after its emoji panel opens or closes. A
// report that arrives before composer_ has been assigned is ignored.
void ChatView::onComposerChanged() {
  if (!composer_) return;
  // Cleared first so that ending an edit leaves no old message id behind.
  _editing.reset();
  if (composer_->editing()) _editing = composer_->editing()->id;
  _recording = composer_->recording();
  _emojiOpen = composer_->emojiOpen();
}

// Hooks are read only when a composer is created, so an existing one has to be discarded for new
// hooks to take effect.
void ChatView::setComposerHooks(ChatComposer::Host hooks) {
  composerHooks_ = std::move(hooks);
  if (!composer_) return;
  // The composer must leave its parent before it is destroyed.
  if (composer_->get_parent() != nullptr) composer_->get_parent()->remove(*composer_);
  composer_.reset();
  // Forces updateBottom to build again: a real signature starts with the region number and so
  // never equals the empty string.
  bottomSignature_.clear();
  refresh();
}

// Has no effect until a composer has been created. It may exist without being visible, while a
// status bar takes its place.
void ChatView::_startReply(const api::Message& message) {
  if (composer_) composer_->_startReply(message);
}

void ChatView::startEdit(const api::Message& message) {
  if (composer_) composer_->startEdit(message);
}

// ---- encryption dialog ----

engine::Task<void> ChatView::_showEncryption(api::Conversation conversation) {
  // Kept as a local weak pointer so that it can be tested after a wait without touching the view,
  // which may have been destroyed meanwhile.
  const std::weak_ptr<bool> alive = alive_;
  const bool ready = state_.e2ee().status == e2ee::E2EEStatus::ready;
  // On a device that is not ready, an unencrypted conversation leads to the encryption screen
  // instead of the dialog.
  if (!conversation.e2ee && !ready) {
    if (auto* navigator = toolkit::Navigator::of(*this)) co_await navigator->push(std::make_unique<E2EEScreen>(state_));
    co_return;
  }
  std::string description = tr("e2ee_conv_on_desc");
  bool missing = false;
  const std::vector<api::Member> active = conversation.activeMembers();
  // Only a conversation that is not yet encrypted needs the members' keys looked up. If the lookup
  // gives no result, or the view has gone in the meantime, no dialog follows.
  if (!conversation.e2ee) {
    std::vector<std::int64_t> ids;
    for (const api::Member& m : active) ids.push_back(m.userId);
    auto peers = co_await widgets::runAction(*this, state_.e2ee().peers(ids, true));
    if (!peers || !alive.lock()) co_return;
    std::string names;
    for (const api::Member& m : active) {
      const e2ee::PeerKeys* keys = peers->find(m.userId);
      // A member counts as having keys only if an entry was found and it has a userPub. With Ann
      // lacking one and Bo having one, names becomes "Ann", missing is true, and the dialog shows
      // "lock_open" marked as an error; if both have one, names stays empty and the icon is
      // "lock_outline".
      if (keys != nullptr && keys->userPub) continue;
      if (!names.empty()) names += ", ";
      names += displayName(m);
    }
    missing = !names.empty();
    description = tr("e2ee_conv_new_desc") + "\n\n" +
                  (missing ? tr("e2ee_conv_off_members", {{"names", names}}) : tr("e2ee_conv_off_next"));
  }
  toolkit::OverlayHost* host = widgets::overlayHostOf(*this);
  if (host == nullptr) co_return;
  const api::Member* other = otherMember(conversation, state_.myId());
  toolkit::AlertDialogSpec<bool> spec;
  spec.icon = conversation.e2ee ? "lock" : missing ? "lock_open" : "lock_outline";
  spec.iconError = !conversation.e2ee && missing;
  spec.title = tr(conversation.e2ee ? "e2ee_conv_on" : "e2ee_conv_new");
  spec.text = description;
  // Verification is offered only for an encrypted conversation with another member. This action
  // yields true and the ok action false.
  if (conversation.e2ee && other != nullptr)
    spec.actions.push_back({tr("e2ee_verify_action"), true, toolkit::ButtonStyle::text, false, "chat-e2ee-verify"});
  spec.actions.push_back({tr("ok"), false, toolkit::ButtonStyle::filled, false, "chat-e2ee-ok"});
  spec.options.owner = this;
  const std::optional<bool> verify = co_await toolkit::showAlertDialog(*host, std::move(spec));
  // An empty result means the dialog closed without a choice and is treated like ok. The view is
  // checked again because the dialog may have outlasted it, and pushPage needs the view.
  if (!verify || !*verify || other == nullptr || !alive.lock()) co_return;
  pushPage(std::make_unique<ContactVerificationPage>(state_, other->userId, displayName(*other)));
}

}  // namespace zunt::screens
