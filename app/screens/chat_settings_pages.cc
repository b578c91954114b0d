/*
 * Builds the settings pages of one chat, for its notifications and its disappearing messages,
 * along with the plain functions that decide their texts and rights. A page keeps only the
 * conversation's id and fills itself again from the state when a refresh runs. User actions start
 * coroutines that may wait for a dialog, then send the change through the state. The page can go
 * away during such a wait, so it is checked before it is used again.
 */
#include "screens/chat_settings_pages.h"

#include <glibmm/main.h>
#include <gtkmm/label.h>

#include <chrono>

#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/dialog.h"
#include "toolkit/list_tile.h"
#include "toolkit/navigator.h"
#include "toolkit/selection.h"
#include "widgets/avatar.h"
#include "widgets/choice_picker.h"
#include "widgets/dialogs.h"
#include "widgets/formatters.h"
#include "widgets/message_texts.h"

namespace zunt::screens {

using l10n::tr;

namespace {

// Does nothing when the page isn't inside a navigator.
void popOf(Gtk::Widget& page) {
  if (auto* nav = toolkit::Navigator::of(page)) nav->pop();
}

}  // namespace

// Returns nothing when there is no end or it has passed; an end equal to now counts as passed. An
// end in year 9999 or later means a mute without end.
std::optional<std::string> muteSubtitle(std::optional<api::Time> until, api::Time now, std::string_view lang) {
  if (!until || *until <= now) return std::nullopt;
  // The day is taken in UTC, not local time. Ten hours west of UTC, 1 January 9999 at 00:00 is
  // still 9998 and would otherwise be shown as a date.
  const auto day = std::chrono::floor<std::chrono::days>(*until);
  if (static_cast<int>(std::chrono::year_month_day(day).year()) >= 9999) return l10n::trLang(lang, "mute_always");
  return l10n::trLang(lang, "muted_until", {{"when", widgets::formatSkeleton(lang, "MMMdHm", *until)}});
}

bool mayChangeEphemeral(const state::AppState& state, const api::Conversation& conversation) {
  if (!conversation.isGroup()) return true;
  // The signed-in user may not be among the group's members, and then has no right to change the
  // delay.
  const api::Member* mine = conversation.member(state.myId());
  return mine != nullptr && (mine->role == "owner" || mine->role == "admin");
}

// Starts with "you" whatever the member list holds, then adds the others who haven't left, in the
// list's order. The username stands in for an empty display name.
std::string membersLine(const state::AppState& state, const api::Conversation& conversation) {
  std::string line = tr("you");
  const std::int64_t me = state.myId();
  for (const api::Member& member : conversation.members) {
    if (member.leftAt || member.userId == me) continue;
    line += ", ";
    line += member.displayName.empty() ? member.username : member.displayName;
  }
  return line;
}

// ---- the pages ----

ChatPage::ChatPage(state::AppState& state, std::int64_t conversationId, std::string titleKey)
    : widgets::SettingsPage({}, {}), state_(state), conversationId_(conversationId), titleKey_(std::move(titleKey)) {
  bar().setBack([this] { popOf(*this); }, widgets::backTooltip());
  // A state change only schedules a refresh. The constructor doesn't call rebuild itself, because
  // a virtual call from here would not reach the derived page's fill; each derived constructor
  // does it.
  state_.addObserver([this] { refresh_.schedule(); }, alive_);
}

ChatPage::~ChatPage() = default;

// When the conversation is no longer held, the page stays open with an empty title and no rows.
// New GTK widgets start hidden, hence the final show.
void ChatPage::rebuild() {
  clearBox(list());
  const auto held = state_.conversations.find(conversationId_);
  bar().setTitle(held == state_.conversations.end() ? Glib::ustring() : Glib::ustring(tr(titleKey_)));
  if (held != state_.conversations.end()) fill(held->second);
  list().show_all_children();
}

ChatNotificationsPage::ChatNotificationsPage(state::AppState& state, std::int64_t conversationId)
    : ChatPage(state, conversationId, "notifications") {
  set_name("chat-notifications-page");
  rebuild();
}

void ChatNotificationsPage::fill(const api::Conversation&) {
  const bool muted = state_.isMuted(conversationId_);
  const auto end = state_.mutes.find(conversationId_);
  std::optional<api::Time> until;
  // The end may be missing even when the chat counts as muted. The row then shows the muted icon
  // without a subtitle.
  if (end != state_.mutes.end()) until = end->second;
  auto* control = Gtk::make_managed<toolkit::Switch>();
  control->set_name("mute-switch");
  control->set_active(muted);
  control->set_valign(Gtk::ALIGN_CENTER);
  widgets::SettingsRowSpec spec;
  spec.icon = muted ? "notifications_off" : "notifications";
  spec.title = tr("mute_notifications");
  if (muted) {
    if (auto subtitle = muteSubtitle(until, state_.nowTime(), state_.locale)) spec.subtitle = *subtitle;
  }
  spec.trailing = control;
  // A tap on the row only flips the switch. The signal below then does the work, so both ways of
  // switching follow one path.
  spec.onTap = [control] { control->set_active(!control->get_active()); };
  auto* row = Gtk::make_managed<widgets::SettingsRow>(spec);
  row->set_name("mute-notifications");
  // Connected after set_active above, so that showing the stored value on a rebuild doesn't send a
  // request.
  control->property_active().signal_changed().connect([this, control] {
    switched(control->get_active());
  });
  list().pack_start(*Gtk::make_managed<widgets::SettingsSection>(tr("notif_messages")), Gtk::PACK_SHRINK);
  list().pack_start(*Gtk::make_managed<widgets::SettingsCard>(std::vector<Gtk::Widget*>{row}), Gtk::PACK_SHRINK);
  auto* note = Gtk::make_managed<widgets::SettingsNote>(tr("notif_sound_android_only"));
  note->set_name("notif-sound-note");
  list().pack_start(*note, Gtk::PACK_SHRINK);
}

void ChatNotificationsPage::switched(bool on) {
  // The lambda captures nothing and takes its values as parameters, which are copied into the
  // coroutine. Captures would die with the lambda object while the coroutine is still suspended.
  engine::spawn(
      [](ChatNotificationsPage* page, std::weak_ptr<bool> alive, bool on) -> engine::Task<void> {
        state::AppState& state = page->state_;
        const std::int64_t id = page->conversationId_;
        auto mounted = std::make_shared<widgets::MountedView>(*page);
        if (!on) {
          co_await widgets::runAction(*page, state.setMute(id, 0));
        } else {
          const std::optional<std::int64_t> seconds = co_await pickMuteDuration(*page);
          // The page may have been destroyed or taken off screen while the dialog was open. alive
          // is tested first, before anything touches the page.
          if (seconds && !alive.expired() && mounted->mounted()) co_await widgets::runAction(*page, state.setMute(id, *seconds));
        }
        // The switch shows the state's answer, whatever was chosen or dismissed.
        if (!alive.expired()) page->refresh_.schedule();
      }(this, alive_, on),
      "chat-mute");
}

EphemeralPage::EphemeralPage(state::AppState& state, std::int64_t conversationId)
    : ChatPage(state, conversationId, "ephemeral_messages") {
  set_name("ephemeral-page");
  rebuild();
}

void EphemeralPage::fill(const api::Conversation& conversation) {
  const bool may = mayChangeEphemeral(state_, conversation);
  auto* header = Gtk::make_managed<widgets::SettingsHeader>(
      "timer", std::nullopt, Glib::ustring(membersLine(state_, conversation)),
      tr(may ? "ephemeral_desc" : "ephemeral_admins_only"));
  header->set_name("ephemeral-header");
  list().pack_start(*header, Gtk::PACK_SHRINK);
  widgets::SettingsRowSpec spec;
  spec.icon = "timer";
  spec.title = tr("ephemeral_delay");
  spec.subtitle = widgets::ephemeralLabel(conversation.ephemeralSeconds);
  spec.chevron = true;
  // Without the right the row gets no handler and is greyed out as well, but still shows the
  // current delay.
  if (may) spec.onTap = [this] { choose(); };
  auto* row = Gtk::make_managed<widgets::SettingsRow>(spec);
  row->set_name("ephemeral-delay");
  row->setActivatable(may);
  row->set_sensitive(may);
  list().pack_start(*Gtk::make_managed<widgets::SettingsCard>(std::vector<Gtk::Widget*>{row}), Gtk::PACK_SHRINK);
}

// Looks the chat up again, since it may have gone since the row was built. The current delay is
// passed by value, because the iterator may not stay valid while the dialog is open.
void EphemeralPage::choose() {
  const auto held = state_.conversations.find(conversationId_);
  if (held == state_.conversations.end()) return;
  engine::spawn(
      [](EphemeralPage* page, std::weak_ptr<bool> alive, std::int64_t current) -> engine::Task<void> {
        auto mounted = std::make_shared<widgets::MountedView>(*page);
        std::vector<std::int64_t> choices(std::begin(kEphemeralChoices), std::end(kEphemeralChoices));
        const auto picked = co_await widgets::pickChoice<std::int64_t>(
            *page, choices, current, [](const std::int64_t& v) { return "ephemeral-" + std::to_string(v); },
            [](const std::int64_t& v) { return widgets::ephemeralLabel(v); }, tr("ephemeral_delay"));
        // Choosing the delay already set sends nothing. No refresh is needed after a failure
        // either: unlike the mute switch, the row never shows a value the state doesn't hold.
        if (!picked || *picked == current || alive.expired() || !mounted->mounted()) co_return;
        co_await widgets::runAction(*page, page->state_.setEphemeral(page->conversationId_, *picked));
      }(this, alive_, held->second.ephemeralSeconds),
      "chat-ephemeral");
}

}  // namespace zunt::screens
