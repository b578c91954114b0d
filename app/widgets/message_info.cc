/*
 * Shows one message with its receipts and details, and rebuilds the whole body from the store at
 * each refresh. The page keeps only the two ids; state notifications and finished fetches both end
 * in refresh(), which groups the members by their marks and takes the times from _receipts. When
 * the marks of an own message move, refresh() schedules another _fetch(). Work that can outlive
 * the page holds a copy of alive_ and tests it before it touches a member.
 */
#include "widgets/message_info.h"

#include <gtkmm/label.h>

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "l10n/tr_error.h"
#include "state/app_state.h"
#include "toolkit/icon.h"
#include "toolkit/list_tile.h"
#include "toolkit/navigator.h"
#include "toolkit/top_bar.h"
#include "widgets/avatar.h"
#include "widgets/badges.h"
#include "widgets/brand.h"
#include "widgets/kit_style.h"
#include "widgets/message_info_model.h"
#include "widgets/message_widgets.h"
#include "widgets/paint.h"

namespace zunt::widgets {

using l10n::tr;

namespace {

constexpr std::uint32_t kReadBlue = 0xFF4FC3F7;

Gtk::Label& styled(Gtk::Label& label, const char* cssClass, std::uint32_t colour) {
  label.get_style_context()->add_class(cssClass);
  label.set_xalign(0);
  label.set_line_wrap(true);
  setInk(label, colour);
  return label;
}

// A preview that takes no pointer input.
class InertPreview : public Gtk::EventBox {
 public:
  // The event window lies above the child, so clicks meant for the bubble land here. It is
  // invisible, so the band painted behind the preview still shows through.
  InertPreview() {
    set_above_child(true);
    set_visible_window(false);
  }

 protected:
  // Returning true ends the event here, so it goes neither to the bubble's handlers nor up to the
  // parents.
  bool on_button_press_event(GdkEventButton*) override { return true; }
  bool on_button_release_event(GdkEventButton*) override { return true; }
  bool on_motion_notify_event(GdkEventMotion*) override { return true; }
};

}  // namespace

// Builds the fixed frame once (top bar, scroller, viewport); refresh() later replaces only the
// body inside the viewport. _loading starts as true and must be settled here, because someone
// else's message is never fetched and would otherwise stay in the loading state.
MessageInfoPage::MessageInfoPage(state::AppState& state, std::int64_t conversationId, std::int64_t messageId)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), state_(state), conversationId_(conversationId), messageId_(messageId) {
  set_name("message-info");
  auto* bar = Gtk::make_managed<toolkit::TopBar>(tr("message_info"));
  bar->setBack([this] { if (auto* nav = toolkit::Navigator::of(*this)) nav->pop(); }, tr("back"));
  pack_start(*bar, Gtk::PACK_SHRINK);
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  viewport_.set_shadow_type(Gtk::SHADOW_NONE);
  scroll_.add(viewport_);
  pack_start(scroll_, Gtk::PACK_EXPAND_WIDGET);
  state_.addObserver([this] { refresh(); }, alive_);
  // Start: an own message is fetched; anything else is loaded at once.
  const api::Message* message = state_.findMessage(conversationId_, messageId_);
  if (message && message->senderId == state_.myId()) {
    engine::spawn(_fetch(alive_), "message-info");
  } else {
    _loading = false;
  }
  refresh();
  show_all_children();
}

// Clears the flag before the members are destroyed. Suspended fetches and idle callbacks share
// ownership of the flag, so they can still read it after the page is gone.
MessageInfoPage::~MessageInfoPage() { *alive_ = false; }

// Takes the flag by value, so the coroutine keeps it while suspended. The session token is taken
// before the wait, which lets an answer that arrives after a session change be dropped.
engine::Task<void> MessageInfoPage::_fetch(std::shared_ptr<bool> alive) {
  const auto session = state_.sessionToken();
  ++fetches_;
  try {
    const std::vector<api::MessageReceipt> receipts = co_await state_.messageReceipts(messageId_);
    // The page may have been destroyed during the wait, so this test comes before any member is
    // used; the catch branch needs the same test.
    if (!*alive || !session.current()) co_return;
    _receipts.clear();
    // Keyed by user for the lookup in section(). If a user occurs twice, the later receipt
    // replaces the earlier one.
    for (const api::MessageReceipt& r : receipts) _receipts[r.userId] = r;
    _loading = false;
    _error = nullptr;
  } catch (...) {
    if (!*alive || !session.current()) co_return;
    _loading = false;
    // The receipts of an earlier fetch are kept, so after a failure the known times stay on screen
    // below the error.
    _error = std::current_exception();
  }
  refresh();
}

// Builds a new body from the current store each time. If the conversation or the message is gone,
// the page keeps its top bar and shows an empty body.
void MessageInfoPage::refresh() {
  // The viewport holds a single child, so the old body is taken out before it is destroyed and the
  // next one is added.
  if (body_) viewport_.remove();
  body_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  body_->set_margin_bottom(24);
  const auto conv = state_.conversations.find(conversationId_);
  const api::Message* message = state_.findMessage(conversationId_, messageId_);
  if (conv == state_.conversations.end() || !message) {
    viewport_.add(*body_);
    body_->show_all();
    return;
  }
  const api::Conversation& conversation = conv->second;
  // Works on a copy, so the rest of the build does not depend on the store's pointer.
  const api::Message m = *message;
  const bool mine = m.senderId == state_.myId();
  const ReceiptGroups groups = receiptGroups(conversation, m, state_.myId());
  if (mine) {
    const std::string counts = receiptCounts(groups);
    // During loading the counts are only recorded. Afterwards a difference, such as "0/1" becoming
    // "1/0" when a member reads the message, schedules one fetch. The new counts are stored before
    // that, so a further refresh with the same marks does not schedule another.
    if (_loading) {
      _seenCounts = counts;
    } else if (counts != _seenCounts) {
      _seenCounts = counts;
      // Once this frame is drawn; the rows keep their times until it ends.
      auto alive = alive_;
      Glib::signal_idle().connect_once([this, alive] {
        if (*alive) engine::spawn(_fetch(alive), "message-info");
      });
    }
  }

  // The preview.
  auto* band = Gtk::make_managed<Gtk::EventBox>();
  band->set_name("message-info-preview");
  const std::uint32_t lowest = roleColor(*this, "surface_container_lowest", 0xFFFFFFFF);
  // Connected to run before the default drawing, and returning false lets that drawing go on, so
  // the preview is painted over the band.
  band->signal_draw().connect(
      [band, lowest](const Cairo::RefPtr<Cairo::Context>& cr) {
        setArgb(cr, lowest, 0.4);
        cr->rectangle(0, 0, band->get_allocated_width(), band->get_allocated_height());
        cr->fill();
        return false;
      },
      false);
  auto* inert = Gtk::make_managed<InertPreview>();
  // The bubble gets an empty set of actions, as it is only there to be looked at.
  auto* bubble = Gtk::make_managed<MessageBubble>(state_, MessageBubbleInput{m, conversation, true, std::nullopt},
                                                  MessageBubbleActions{});
  inert->add(*bubble);
  inert->set_margin_start(8);
  inert->set_margin_end(8);
  inert->set_margin_top(12);
  inert->set_margin_bottom(12);
  band->add(*inert);
  body_->pack_start(*band, Gtk::PACK_SHRINK);

  const std::uint32_t variant = roleColor(*this, "on_surface_variant", 0xFF49454F);
  // The error stands above the sections and does not replace them: the groups come from the member
  // marks and are known even when the fetch failed.
  if (_error) {
    auto* error = Gtk::make_managed<Gtk::Label>(l10n::trError(_error));
    error->set_name("message-info-error");
    styled(*error, "body-medium", roleColor(*this, "error", 0xFFB3261E));
    error->set_margin_start(16);
    error->set_margin_end(16);
    error->set_margin_top(12);
    body_->pack_start(*error, Gtk::PACK_SHRINK);
  }
  // An empty group gets no section. For someone else's message all three groups are empty, so only
  // the preview and the details remain.
  if (!groups.read.empty())
    body_->pack_start(section("receipts_read", "done_all", kReadBlue, groups.read, true, false, conversation), Gtk::PACK_SHRINK);
  if (!groups.delivered.empty())
    body_->pack_start(section("receipts_delivered", "done_all", variant, groups.delivered, false, false, conversation),
                      Gtk::PACK_SHRINK);
  if (!groups.pending.empty())
    body_->pack_start(section("receipts_pending", "done", variant, groups.pending, false, true, conversation),
                      Gtk::PACK_SHRINK);
  if (conversation.isGroup() && mine) {
    auto* hint = Gtk::make_managed<Gtk::Label>(tr("receipts_group_hint"));
    hint->set_name("receipts-group-hint");
    styled(*hint, "body-small", variant);
    hint->set_margin_start(16);
    hint->set_margin_end(16);
    hint->set_margin_top(20);
    body_->pack_start(*hint, Gtk::PACK_SHRINK);
  }
  // Appends to body_, so it has to run after the sections for the details to stand last.
  details(m, conversation, mine);
  viewport_.add(*body_);
  body_->show_all();
}

// Builds a header with the icon and the member count, then one tile per member. `readTimes`
// chooses between the read and the delivery time; `pending` leaves out the subtitle, since those
// members have no time to show.
Gtk::Widget& MessageInfoPage::section(const char* titleKey, const char* icon, std::uint32_t colour,
                                      const std::vector<api::Member>& members, bool readTimes, bool pending,
                                      const api::Conversation&) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  box->set_name(titleKey);
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  header->set_margin_start(16);
  header->set_margin_end(16);
  header->set_margin_top(20);
  header->set_margin_bottom(6);
  auto* glyph = Gtk::make_managed<toolkit::Icon>(icon, 18);
  setInk(*glyph, colour);
  header->pack_start(*glyph, Gtk::PACK_SHRINK);
  const std::string n = std::to_string(members.size());
  auto* title = Gtk::make_managed<Gtk::Label>(tr(titleKey, {{"n", n}}));
  styled(*title, "title-small", roleColor(*this, "on_surface_variant", 0xFF49454F));
  header->pack_start(*title, Gtk::PACK_SHRINK);
  box->pack_start(*header, Gtk::PACK_SHRINK);
  const std::string lang = api::appLanguage();
  for (const api::Member& member : members) {
    auto* tile = Gtk::make_managed<toolkit::ListTile>(member.displayName);
    tile->set_name("receipt-" + std::to_string(member.userId));
    AvatarParams params;
    params.name = member.displayName;
    params.userId = member.userId;
    params.avatarVersion = member.avatarVersion;
    params.radius = 20;
    tile->setLeading(Gtk::make_managed<Avatar>(params));
    if (!pending) {
      const auto it = _receipts.find(member.userId);
      std::optional<api::Time> time;
      // A member without a receipt keeps an empty time. That can happen because the groups come
      // from the marks and the times from the server; receiptSubtitle turns the gap into a text.
      if (it != _receipts.end()) time = readTimes ? it->second.readAt : it->second.deliveredAt;
      tile->setSubtitle(receiptSubtitle(lang, _loading, time, api::timeNow()));
    }
    box->pack_start(*tile, Gtk::PACK_SHRINK);
  }
  return *box;
}

void MessageInfoPage::details(const api::Message& m, const api::Conversation& conversation, bool mine) {
  const std::string lang = api::appLanguage();
  const std::uint32_t variant = roleColor(*this, "on_surface_variant", 0xFF49454F);
  auto* header = Gtk::make_managed<Gtk::Label>(tr("msg_info_details"));
  styled(*header, "title-small", variant);
  header->set_margin_start(16);
  header->set_margin_end(16);
  header->set_margin_top(20);
  header->set_margin_bottom(6);
  body_->pack_start(*header, Gtk::PACK_SHRINK);
  // One instant serves all rows, so their relative days agree even when the page is built around
  // midnight.
  const auto now = api::timeNow();
  // Adds one dense tile to body_. It captures by reference and is used only within this call; a
  // row without its own colour gets the muted one.
  const auto row = [&](const char* name, const std::string& icon, const std::string& title, const std::string& subtitle,
                       std::optional<std::uint32_t> colour = std::nullopt) {
    auto* tile = Gtk::make_managed<toolkit::ListTile>(title, subtitle);
    tile->set_name(name);
    auto* glyph = Gtk::make_managed<toolkit::Icon>(icon, 24);
    setInk(*glyph, colour.value_or(variant));
    tile->setLeading(glyph);
    tile->get_style_context()->add_class("dense");
    body_->pack_start(*tile, Gtk::PACK_SHRINK);
  };
  // The question mark stays when the message has no sender id or the sender is not found among the
  // conversation's members.
  std::string sender = "?";
  if (mine)
    sender = tr("you");
  else if (m.senderId)
    if (const api::Member* member = conversation.member(*m.senderId)) sender = member->displayName;
  row("info-sender", "person", tr("msg_info_sent_by"), sender);
  row("info-sent", "schedule", tr("msg_info_sent_at"), detailTime(lang, m.createdAt, now));
  if (m.editedAt) row("info-edited", "edit", tr("msg_info_edited_at"), detailTime(lang, *m.editedAt, now));
  if (m.forwarded) row("info-forwarded", "forward", tr("forwarded"), "");
  if (m.expiresAt) row("info-expires", "timer", tr("msg_info_expires_at"), detailTime(lang, *m.expiresAt, now));
  const EncryptionRow e2ee = encryptionRow(m);
  const std::uint32_t colour = e2ee.colour == EncryptionRow::Colour::green   ? e2eeGreen(*this)
                               : e2ee.colour == EncryptionRow::Colour::error ? roleColor(*this, "error", 0xFFB3261E)
                                                                             : variant;
  row("info-e2ee", e2ee.icon, tr(e2ee.key), "", colour);
  int i = 0;
  // Files are named from info-file-0 upwards in attachment order. The temporary name string lives
  // until the call to row() ends, so passing its c_str() is valid.
  for (const api::AttachmentRef& a : m.attachments)
    row(("info-file-" + std::to_string(i++)).c_str(), "attach_file", a.name, fileLine(lang, a));
}

// Hands over ids and not the message, so the page looks up the current state itself. Without a
// navigator around `context` nothing happens; otherwise the navigator takes ownership of the page.
void showMessageInfo(Gtk::Widget& context, state::AppState& state, const api::Message& message) {
  toolkit::Navigator* nav = toolkit::Navigator::of(context);
  if (!nav) return;
  auto page = std::make_unique<MessageInfoPage>(state, message.conversationId, message.id);
  page->show_all();
  engine::spawn(nav->push(std::move(page)), "message-info");
}

}  // namespace zunt::widgets
