#include "screens/starred_page.h"

#include <glibmm/main.h>
#include <gtkmm/label.h>

#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/icon.h"
#include "toolkit/list_tile.h"
#include "toolkit/navigator.h"
#include "widgets/avatar.h"
#include "widgets/dialogs.h"
#include "widgets/formatters.h"
#include "widgets/message_texts.h"

namespace zunt::screens {

using l10n::tr;

std::vector<StarredRow> starredRows(const state::AppState& state, std::optional<std::int64_t> conversationId) {
  std::vector<StarredRow> rows;
  const std::int64_t me = state.myId();
  for (const api::Message& message : state.starredMessages(conversationId)) {
    StarredRow row;
    row.messageId = message.id;
    row.conversationId = message.conversationId;
    row.senderId = message.senderId;
    row.createdAt = message.createdAt;
    row.preview = widgets::messagePreview(state, message);
    const auto held = state.conversations.find(message.conversationId);
    const api::Conversation* chat = held == state.conversations.end() ? nullptr : &held->second;
    if (chat && message.senderId) {
      if (const api::Member* member = chat->member(*message.senderId)) row.senderName = member->displayName;
    }
    const bool mine = message.senderId && *message.senderId == me;
    row.label = mine ? tr("you") : row.senderName;
    if (!conversationId && chat) {
      if (chat->isGroup()) {
        row.label = chat->displayTitle(me) + " \u00B7 " + row.label;
      } else if (mine) {
        row.label = row.label + " \u203A " + chat->displayTitle(me);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

StarredPage::StarredPage(state::AppState& state, std::optional<std::int64_t> conversationId,
                         std::function<void(const std::string&)> go)
    : widgets::SettingsPage(tr("starred_title"), {}),
      state_(state),
      conversationId_(conversationId),
      go_(std::move(go)) {
  set_name("starred-page");
  bar().setBack([this] {
    if (auto* nav = toolkit::Navigator::of(*this)) nav->pop();
  }, widgets::backTooltip());
  state_.addObserver([this] { refresh_.schedule(); }, alive_);
  rebuild();
}

StarredPage::~StarredPage() = default;

void StarredPage::rebuild() {
  presses_.clear();
  clearBox(list());
  const std::vector<StarredRow> rows = starredRows(state_, conversationId_);
  if (rows.empty()) {
    auto* empty = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    empty->set_name("starred-empty");
    empty->set_margin_top(96);
    empty->set_halign(Gtk::ALIGN_CENTER);
    auto* star = Gtk::make_managed<toolkit::Icon>("star_outline", 56);
    star->get_style_context()->add_class("muted");
    empty->pack_start(*star, Gtk::PACK_SHRINK);
    auto* title = Gtk::make_managed<Gtk::Label>(tr("starred_empty"));
    title->get_style_context()->add_class("title-medium");
    empty->pack_start(*title, Gtk::PACK_SHRINK);
    auto* hint = Gtk::make_managed<Gtk::Label>(tr("starred_empty_hint"));
    hint->get_style_context()->add_class("muted");
    hint->set_line_wrap(true);
    hint->set_justify(Gtk::JUSTIFY_CENTER);
    hint->set_max_width_chars(40);
    empty->pack_start(*hint, Gtk::PACK_SHRINK);
    list().pack_start(*empty, Gtk::PACK_SHRINK);
    list().show_all_children();
    return;
  }
  std::vector<Gtk::Widget*> tiles;
  for (const StarredRow& row : rows) {
    auto* tile = Gtk::make_managed<toolkit::ListTile>(row.label, row.preview);
    tile->set_name("starred-" + std::to_string(row.messageId));
    tile->setThreeLine(true);
    tile->titleLabel().set_ellipsize(Pango::ELLIPSIZE_END);
    tile->subtitleLabel().set_lines(3);
    tile->subtitleLabel().set_ellipsize(Pango::ELLIPSIZE_END);
    widgets::AvatarParams avatar;
    avatar.name = row.senderName;
    avatar.radius = 18;
    avatar.userId = row.senderId;
    tile->setLeading(Gtk::make_managed<widgets::Avatar>(avatar));
    auto* when = Gtk::make_managed<Gtk::Label>(widgets::formatShort(state_.locale, row.createdAt, state_.nowTime()));
    when->get_style_context()->add_class("body-small");
    when->get_style_context()->add_class("muted");
    when->set_valign(Gtk::ALIGN_START);
    tile->setTrailing(when);
    tile->setActivatable(true);
    // A long press unstars; the tap that ends it opens nothing.
    auto held = std::make_shared<bool>(false);
    tile->signalActivate().connect([this, row, held] {
      if (*held) {
        *held = false;
        return;
      }
      open(row);
    });
    auto press = Gtk::GestureLongPress::create(*tile);
    press->set_touch_only(false);
    press->set_propagation_phase(Gtk::PHASE_CAPTURE);
    const std::int64_t id = row.messageId;
    press->signal_pressed().connect([this, id, held](double, double) {
      *held = true;
      unstar(id);
    });
    presses_.push_back(press);
    tile->signal_key_press_event().connect(
        [this, id](GdkEventKey* event) {
          if (event->keyval != GDK_KEY_Delete && event->keyval != GDK_KEY_Menu) return false;
          unstar(id);
          return true;
        },
        false);
    tiles.push_back(tile);
  }
  auto* card = Gtk::make_managed<widgets::SettingsCard>(tiles);
  card->set_name("starred-card");
  list().pack_start(*card, Gtk::PACK_SHRINK);
  auto* note = Gtk::make_managed<widgets::SettingsNote>(tr("starred_note"));
  note->set_name("starred-note");
  list().pack_start(*note, Gtk::PACK_SHRINK);
  list().show_all_children();
}

void StarredPage::open(const StarredRow& row) {
  state_.openMessage(row.conversationId, row.messageId);
  if (go_) go_("/c/" + std::to_string(row.conversationId));
}

void StarredPage::unstar(std::int64_t messageId) {
  // The report is taken now; the row goes when the answer is applied.
  auto task = widgets::runAction(*this, state_.setStarred(messageId, false), tr("star_removed"));
  engine::spawn([](engine::Task<bool> run) -> engine::Task<void> { co_await std::move(run); }(std::move(task)),
                "unstar");
}

}  // namespace zunt::screens
