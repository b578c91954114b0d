/*
 * Runs the chat and person actions as coroutines: ask in a dialog, check that the view is still
 * there, then hand the state's task to runAction. A MountedView is made before the first wait,
 * because the page can go away while a dialog is open and `context` must not be used after that.
 * Context and state are held by reference, so the state has to outlive a running action.
 */
#include "widgets/chat_actions.h"

#include <gtkmm/label.h>

#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/dialog.h"
#include "toolkit/list_tile.h"
#include "widgets/avatar.h"
#include "widgets/choice_picker.h"
#include "widgets/dialogs.h"

namespace zunt::widgets {

using l10n::tr;

namespace {

// A member who has left keeps an entry with a role, so leftAt is checked before the role counts.
bool administers(const api::Conversation& conversation, std::int64_t me) {
  const api::Member* mine = conversation.member(me);
  return mine != nullptr && !mine->leftAt && (mine->role == "owner" || mine->role == "admin");
}

// Does not stop at an entry that has left, so a later active entry for the same user still counts.
bool activeMember(const api::Conversation& conversation, std::int64_t userId) {
  for (const api::Member& member : conversation.members)
    if (member.userId == userId && !member.leftAt) return true;
  return false;
}

}  // namespace

// Anything other than -1 and 28800 reads as a week, so a new entry in kMuteChoices needs its own
// case here.
std::string muteLabel(std::int64_t seconds) {
  return tr(seconds == -1 ? "mute_always" : seconds == 28800 ? "mute_8h" : "mute_week");
}

// The pointers lead into the state's own conversations: use them before the state changes, and
// keep the id for anything later.
std::vector<const api::Conversation*> groupsToAddTo(const state::AppState& state, std::int64_t userId) {
  std::vector<const api::Conversation*> groups;
  for (const api::Conversation* conversation : state.sortedConversations()) {
    if (!conversation->isGroup() || !administers(*conversation, state.myId())) continue;
    if (activeMember(*conversation, userId)) continue;
    groups.push_back(conversation);
  }
  return groups;
}

engine::Task<std::optional<std::int64_t>> pickMuteDuration(Gtk::Widget& context) {
  std::vector<std::int64_t> choices(std::begin(kMuteChoices), std::end(kMuteChoices));
  // 0 is never offered, so no row is marked as the current one.
  co_return co_await pickChoice<std::int64_t>(
      context, choices, 0, [](const std::int64_t& v) { return "mute-" + std::to_string(v); },
      [](const std::int64_t& v) { return muteLabel(v); }, tr("mute_title"), {}, tr("mute_desc"));
}

engine::Task<void> clearChat(Gtk::Widget& context, state::AppState& state, std::int64_t conversationId) {
  auto mounted = std::make_shared<MountedView>(context);
  const bool confirmed = co_await confirmDialog(context, tr("clear_chat_keep_confirm"), tr("clear_chat"), true);
  if (!confirmed || !mounted->mounted()) co_return;
  co_await runAction(context, state.clearConversation(conversationId, true));
}

// The whole body sits in the try, so a failure in the dialog also ends as false. A false result
// therefore covers a refusal, a closed page and an error alike.
engine::Task<bool> deleteChat(Gtk::Widget& context, state::AppState& state, std::int64_t conversationId) {
  try {
    auto mounted = std::make_shared<MountedView>(context);
    const bool confirmed = co_await confirmDialog(context, tr("clear_chat_confirm"), tr("delete"), true);
    if (!confirmed || !mounted->mounted()) co_return false;
    co_return co_await runAction(context, state.clearConversation(conversationId, false));
  } catch (...) {
    co_return false;  // the runner showed what failed; callers only learn that nothing was deleted
  }
}

// `name` is taken by value because it is used again after the dialog, when a caller's string could
// be gone.
engine::Task<void> toggleBlock(Gtk::Widget& context, state::AppState& state, std::int64_t userId, std::string name) {
  if (state.isBlocked(userId)) {
    co_await runAction(context, state.unblockUser(userId), tr("unblocked_done", {{"name", name}}));
    co_return;
  }
  auto mounted = std::make_shared<MountedView>(context);
  const bool confirmed =
      co_await confirmDialog(context, tr("block_confirm", {{"name", name}}), tr("block"), true);
  if (!confirmed || !mounted->mounted()) co_return;
  co_await runAction(context, state.blockUser(userId), tr("blocked_done", {{"name", name}}));
}

engine::Task<void> addToGroup(Gtk::Widget& context, state::AppState& state, std::int64_t userId, std::string name) {
  // Without an overlay host there is nowhere to show the dialog, so the action ends silently.
  toolkit::OverlayHost* host = overlayHostOf(context);
  if (host == nullptr) co_return;
  auto mounted = std::make_shared<MountedView>(context);
  const std::vector<const api::Conversation*> groups = groupsToAddTo(state, userId);
  const std::int64_t me = state.myId();
  auto build = [&state, groups, name, me](toolkit::DialogScope<std::int64_t> scope) -> Gtk::Widget& {
    auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    body->set_name("add-to-group");
    body->set_size_request(320, -1);
    auto* title = Gtk::make_managed<Gtk::Label>(tr("add_name_to_group", {{"name", name}}));
    title->get_style_context()->add_class("dialog-title");
    title->set_xalign(0);
    title->set_line_wrap(true);
    title->set_margin_start(24);
    title->set_margin_end(24);
    title->set_margin_top(24);
    title->set_margin_bottom(12);
    body->pack_start(*title, Gtk::PACK_SHRINK);
    // With no group to offer, the dialog holds only the title and this note, and can end only
    // without a choice.
    if (groups.empty()) {
      auto* none = Gtk::make_managed<Gtk::Label>(tr("add_to_group_none", {{"name", name}}));
      none->set_name("add-to-group-none");
      none->set_xalign(0);
      none->set_line_wrap(true);
      none->set_margin_start(24);
      none->set_margin_end(24);
      none->set_margin_bottom(24);
      body->pack_start(*none, Gtk::PACK_SHRINK);
      return *body;
    }
    for (const api::Conversation* group : groups) {
      const std::int64_t id = group->id;
      const std::string shown = group->displayTitle(me);
      auto* row = Gtk::make_managed<toolkit::ListTile>(
          shown, tr("members_count", {{"n", std::to_string(group->activeMembers().size())}}));
      row->set_name("add-group-" + std::to_string(id));
      AvatarParams avatar;
      avatar.name = shown;
      avatar.group = true;
      avatar.groupId = id;
      avatar.avatarVersion = group->avatarVersion;
      row->setLeading(Gtk::make_managed<Avatar>(avatar));
      // Closing with the id makes it the dialog's result. The handler holds the id and not the
      // group pointer, so a click does not depend on the conversation object.
      row->signalActivate().connect([scope, id] { scope.close(id); });
      body->pack_start(*row, Gtk::PACK_SHRINK);
    }
    (void)state;
    return *body;
  };
  toolkit::DialogOptions options;
  options.owner = &context;
  const std::optional<std::int64_t> chosen = co_await toolkit::showDialog<std::int64_t>(*host, build, options);
  if (!chosen || !mounted->mounted()) co_return;
  // Looked up afresh, since the conversations may have changed while the dialog was open. If the
  // group is no longer held, only its title in the message is blank; the request still goes out
  // with the chosen id.
  const auto held = state.conversations.find(*chosen);
  const std::string groupTitle = held == state.conversations.end() ? std::string() : held->second.displayTitle(me);
  co_await runAction(context, state.addMembers(*chosen, {userId}),
                              tr("added_to_group", {{"name", name}, {"group", groupTitle}}));
}

}  // namespace zunt::widgets
