/*
 * Runs what the user can do with a message: choosing from a sheet or by a swipe, then replying,
 * copying, forwarding, reacting, deleting, reporting or sharing. The sheets return a string token,
 * and runMessageAction turns that token into the action, so the entries and that function must
 * agree on the spelling. The functions are coroutines that take the message by value, which keeps
 * it valid across waits, while the state and the host are references that must outlive them. A
 * MountedView made before a wait tells afterwards whether the view is still there to act on.
 */
#include "widgets/message_actions.h"

#include <gtkmm/clipboard.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <filesystem>

#include "api/models/app_language.h"
#include "engine/worker.h"
#include "l10n/tr.h"
#include "platform/private_temp.h"
#include "platform/voice_playback.h"
#include "state/app_state.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/button.h"
#include "toolkit/dialog.h"
#include "toolkit/emoji_picker.h"
#include "toolkit/list_tile.h"
#include "toolkit/message_bar.h"
#include "toolkit/navigator.h"
#include "toolkit/overlay_host.h"
#include "widgets/chat_pickers.h"
#include "widgets/dialogs.h"
#include "widgets/media_views.h"
#include "widgets/message_actions_model.h"
#include "widgets/message_info.h"
#include "widgets/reaction_bar.h"
#include "widgets/reaction_bar_widgets.h"

namespace zunt::widgets {

using l10n::tr;

namespace {

// The reaction picker's recent emoji, for this run of the client.
toolkit::RecentEmojiStore& reactionRecents() {
  // One list for the process, shared by the pickers that pickEmoji opens, so an emoji chosen for
  // one message is recent for the next.
  static toolkit::MemoryRecentEmoji recent;
  return recent;
}

void showCopied(MessageActionsHost& host) {
  ActionReport::take(host.actionsView()).success(tr("copied"));
}

// A sheet of entries under an optional header; the chosen token, none when dismissed.
engine::Task<std::optional<std::string>> pickEntry(Gtk::Widget& context, std::function<Gtk::Widget*(std::function<void(std::string)>)> header,
                                                   std::vector<ActionEntry> entries, const char* name) {
  // With no overlay host around the widget there is nowhere to show a sheet, and the caller sees
  // the same empty result as for a dismissal.
  toolkit::OverlayHost* host = overlayHostOf(context);
  if (!host) co_return std::nullopt;
  toolkit::BottomSheetOptions options;
  options.maxHeight = 0.85;
  options.owner = &context;
  // The builder copies the entries and the header but only the pointer of `name`, which must stay
  // valid while the sheet is built; the callers here pass literals.
  co_return co_await toolkit::showBottomSheet<std::string>(
      *host,
      [entries, header, name](toolkit::DialogScope<std::string> scope) -> Gtk::Widget& {
        auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
        // A short list takes just its own height, and a list taller than the sheet allows scrolls
        // vertically.
        scroll->set_propagate_natural_height(true);
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
        box->set_name(name);
        // Both an empty function and a header that returns null leave the sheet with entries
        // alone.
        if (header)
          if (Gtk::Widget* top = header([scope](std::string token) { scope.close(std::move(token)); }))
            box->pack_start(*top, Gtk::PACK_SHRINK);
        for (const ActionEntry& entry : entries) {
          auto* tile = Gtk::make_managed<toolkit::ListTile>(entry.label);
          // The star entry is named "msg-star"; other tokens get a prefix, as "copy" becomes
          // "action-copy".
          tile->set_name(entry.token == "star" ? "msg-star" : "action-" + entry.token);
          tile->setLeadingIcon(entry.icon);
          tile->setDestructive(entry.destructive);
          tile->titleLabel().set_ellipsize(Pango::ELLIPSIZE_END);
          // Labels are plain text: as markup, an "&" or "<" in one would be parsed instead of
          // shown.
          tile->titleLabel().set_use_markup(false);
          tile->setActivatable(true);
          // The token is copied into the handler, because `entry` only refers to an element of the
          // loop.
          tile->signalActivate().connect([scope, token = entry.token] { scope.close(token); });
          box->pack_start(*tile, Gtk::PACK_SHRINK);
        }
        scroll->add(*box);
        scroll->show_all();
        return *scroll;
      },
      options);
}

}  // namespace

void copyText(Gtk::Widget& context, const std::string& text) {
  Gtk::Clipboard::get_for_display(context.get_display(), GDK_SELECTION_CLIPBOARD)->set_text(text);
}

// Builds the sheet from the message's state at this moment, waits for a choice and passes its
// token to runMessageAction.
engine::Task<void> _showActions(state::AppState& state, MessageActionsHost& host, api::Message message) {
  Gtk::Widget& view = host.actionsView();
  auto mounted = std::make_shared<MountedView>(view);
  const MessageActions actions = messageActionEntries(state, message);
  // The emoji this user has already put on the message, for the reaction bar; the set keeps each
  // one once.
  std::set<std::string> mine;
  for (const api::Reaction& r : message.reactions)
    if (std::find(r.userIds.begin(), r.userIds.end(), state.myId()) != r.userIds.end()) mine.insert(r.emoji);
  const std::vector<std::string> quick = state.frequentReactions();
  std::function<Gtk::Widget*(std::function<void(std::string)>)> header;
  // Left empty when reactions aren't offered, and pickEntry then shows no row on top.
  if (actions.reactionRow) {
    header = [quick, mine](std::function<void(std::string)> close) -> Gtk::Widget* {
      // The bar closes the sheet with the same kind of token as an entry: choosing a heart gives
      // "react:" followed by the heart, and the other callback gives "more_reactions".
      auto* bar = Gtk::make_managed<ReactionBar>(quick, mine, [close](std::string e) { close("react:" + e); },
                                                 [close] { close("more_reactions"); });
      bar->set_halign(Gtk::ALIGN_CENTER);
      bar->set_margin_start(12);
      bar->set_margin_end(12);
      bar->set_margin_top(4);
      bar->set_margin_bottom(4);
      return bar;
    };
  }
  const auto token = co_await pickEntry(view, header, actions.entries, "message-actions");
  // Nothing runs when the sheet was dismissed or the view went away while it was open.
  if (!token || !mounted->mounted()) co_return;
  co_await runMessageAction(state, host, std::move(message), *token);
}

// Carries out one token. An unknown token, or "report" on a message without a sender, falls
// through all the branches and does nothing.
engine::Task<void> runMessageAction(state::AppState& state, MessageActionsHost& host, api::Message message,
                                    std::string token) {
  Gtk::Widget& view = host.actionsView();
  auto mounted = std::make_shared<MountedView>(view);
  // The prefix "react:" has 6 characters, so substr(6) is the emoji itself.
  if (token.rfind("react:", 0) == 0) {
    co_await runAction(view, state.toggleReaction(message, token.substr(6)));
  } else if (token.rfind("dl:", 0) == 0) {
    // The token carries the attachment's id after a 3-character prefix: "dl:42" saves the
    // attachment whose id is 42. An id that is not in the message saves nothing.
    for (const api::AttachmentRef& a : message.attachments)
      if (std::to_string(a.id) == token.substr(3)) {
        co_await runAction(view, state.saveAttachment(a));
        break;
      }
  } else if (token == "more_reactions") {
    co_await _pickReaction(state, host, message);
  } else if (token == "reply") {
    host._startReply(message);
  } else if (token == "copy") {
    copyText(view, message.text);
    if (mounted->mounted()) showCopied(host);
  } else if (token == "edit") {
    host.startEdit(message);
  } else if (token == "forward") {
    co_await _forward(state, host, message);
  } else if (token == "info") {
    showMessageInfo(view, state, message);
  } else if (token == "star") {
    // Read before the change, so that the request and the text shown for it describe the same
    // direction.
    const bool starring = !state.isStarred(message.id);
    co_await runAction(view, state.setStarred(message.id, starring), tr(starring ? "star_added" : "star_removed"));
  } else if (token == "delete") {
    co_await deleteMessageDialog(view, state, message);
  } else if (token == "report" && message.senderId) {
    // Stays empty when the conversation or the member isn't in the state, and the report is opened
    // all the same.
    std::string name;
    if (auto it = state.conversations.find(message.conversationId); it != state.conversations.end())
      if (const api::Member* member = it->second.member(*message.senderId)) name = member->displayName;
    co_await openReport(view, message.conversationId, name, *message.senderId, message);
  }
}

// Maps the swipe set by the user to the same actions as the sheet; copying goes through
// runMessageAction, which also shows the "copied" notice.
engine::Task<void> _onSwipe(state::AppState& state, MessageActionsHost& host, api::Message message,
                            state::SwipeAction action) {
  Gtk::Widget& view = host.actionsView();
  switch (action) {
    case state::SwipeAction::none:
      co_return;
    case state::SwipeAction::reply:
      host._startReply(message);
      co_return;
    case state::SwipeAction::forward:
      co_await _forward(state, host, message);
      co_return;
    case state::SwipeAction::delete_:
      co_await deleteMessageDialog(view, state, message);
      co_return;
    case state::SwipeAction::copy:
      co_await runMessageAction(state, host, message, "copy");
      co_return;
    case state::SwipeAction::info:
      showMessageInfo(view, state, message);
      co_return;
    case state::SwipeAction::save:
      // Exactly one attachment is saved at once. With none or several there is no single file to
      // take, so the action sheet opens instead.
      if (message.attachments.size() == 1)
        co_await runAction(view, state.saveAttachment(message.attachments.front()));
      else
        co_await _showActions(state, host, message);
      co_return;
  }
}

engine::Task<void> _pickReaction(state::AppState& state, MessageActionsHost& host, api::Message message) {
  Gtk::Widget& view = host.actionsView();
  auto mounted = std::make_shared<MountedView>(view);
  const auto emoji = co_await pickEmoji(view);
  // Covers both a closed picker and a view that disappeared while it was open; `view` must not be
  // used in the second case.
  if (!emoji || !mounted->mounted()) co_return;
  co_await runAction(view, state.toggleReaction(message, *emoji));
}

engine::Task<void> _forward(state::AppState& state, MessageActionsHost& host, api::Message message) {
  Gtk::Widget& view = host.actionsView();
  auto mounted = std::make_shared<MountedView>(view);
  // Taken before the wait, while the view is known to exist, and used after the forward page has
  // closed.
  const ActionReport report = ActionReport::take(view);
  const auto went = co_await host.forwardPage(std::move(message));
  if (!went || !mounted->mounted()) co_return;
  // One target opens that conversation; three targets show the notice with n = "3" and leave the
  // user here. An empty list does neither.
  if (went->size() == 1) host.openConversation(went->front());
  if (went->size() > 1) report.success(tr("forwarded_n", {{"n", std::to_string(went->size())}}));
}

engine::Task<void> _showAlertActions(state::AppState& state, MessageActionsHost& host, api::Message message,
                                     bool inSystemConversation) {
  Gtk::Widget& view = host.actionsView();
  auto mounted = std::make_shared<MountedView>(view);
  const auto token = co_await pickEntry(view, {}, alertActionEntries(message, inSystemConversation), "alert-actions");
  if (!token || !mounted->mounted()) co_return;
  if (*token == "copy") {
    // The text is taken in the application's language; when the message yields no alert, nothing
    // is copied and no notice appears.
    if (const auto alert = message.alert(api::appLanguage(), inSystemConversation)) {
      std::string text = alert->title + "\n\n" + alert->body;
      // Trims both ends, so an alert with an empty body doesn't keep the separator: "Update\n\n"
      // has first = 0 and last = 5, and becomes "Update". Text made only of blanks gives npos and
      // is copied as an empty string.
      const auto first = text.find_first_not_of(" \t\n\r");
      const auto last = text.find_last_not_of(" \t\n\r");
      text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
      copyText(view, text);
      if (mounted->mounted()) showCopied(host);
    }
  } else if (*token == "delete") {
    co_await deleteMessageDialog(view, state, message);
  }
}

// Asks how to delete and waits for the outcome. False covers a missing overlay host, a cancelled
// or dismissed dialog, a view that has gone, and an action for which runAction returns false.
engine::Task<bool> deleteMessageDialog(Gtk::Widget& context, state::AppState& state, api::Message message) {
  toolkit::OverlayHost* host = overlayHostOf(context);
  if (!host) co_return false;
  auto mounted = std::make_shared<MountedView>(context);
  // Decides whether deletion for everyone is offered at all, and whether the "for me" button looks
  // destructive.
  const DeleteChoices choices = deleteChoices(state, message);
  toolkit::AlertDialogSpec<std::string> spec;
  spec.title = tr("delete_message_title");
  if (choices.everyone)
    spec.actions.push_back({tr("delete_for_everyone"), "everyone", toolkit::ButtonStyle::text, true, "delete-everyone"});
  spec.actions.push_back({tr("delete_for_me"), "me", toolkit::ButtonStyle::text, choices.meDestructive, "delete-me"});
  // Cancel closes with an empty string, which the test below treats like a dismissal.
  spec.actions.push_back({tr("cancel"), "", toolkit::ButtonStyle::text, false, "delete-cancel"});
  const auto chosen = co_await toolkit::showAlertDialog<std::string>(*host, spec);
  if (!chosen || chosen->empty() || !mounted->mounted()) co_return false;
  if (*chosen == "everyone") co_return co_await runAction(context, state.deleteMessage(message));
  // Only "me" is left here: the message is hidden through hideMessage rather than deleted.
  co_return co_await runAction(context, state.hideMessage(message));
}

engine::Task<void> shareAttachment(Gtk::Widget& context, state::AppState& state, api::AttachmentRef attachment,
                                   std::string text) {
  // Measured before the first wait, while the widget is known to be in place; the share then
  // carries plain numbers and no longer needs the widget.
  const std::optional<WidgetRect> anchor = widgetRect(context);
  // Captures nothing and takes its data as parameters, which live in the coroutine's frame across
  // its waits.
  auto share = [](state::AppState* app, api::AttachmentRef a, std::optional<WidgetRect> at) -> engine::Task<void> {
    const auto bytes = co_await app->attachmentBytes(a.id, true);
    const std::string extension = std::filesystem::path(a.name).extension().string();
    // The plain copy lives in the private folder, under a name nobody can guess.
    const std::filesystem::path path = co_await engine::onWorker([bytes, extension] {
      // The private file expects the extension without its dot: "plan.pdf" gives ".pdf", then
      // "pdf". The empty case is split off because substr(1) on an empty view throws.
      platform::PrivateTempFile file = platform::PrivateTempDir::instance().create(
          "zunt-share-", extension.empty() ? std::string_view() : std::string_view(extension).substr(1));
      // write may accept fewer bytes than asked, so the loop goes on from `done`: of 10,000 bytes,
      // a first write of 4,096 leaves 5,904 from offset 4,096. Zero or a negative result throws,
      // and the file is then not shared.
      std::size_t done = 0;
      while (done < bytes->size()) {
        const ssize_t n = ::write(file.fd.get(), bytes->data() + done, bytes->size() - done);
        if (n <= 0) throw platform::TempDirError("écriture impossible");
        done += static_cast<std::size_t>(n);
      }
      return file.path;
    });
    // Reached only when the worker has written all the bytes, so the receiving application doesn't
    // open a partial file.
    co_await shareFile(path, a.mime, at);
  };
  (void)text;
  co_await runAction(context, share(&state, std::move(attachment), anchor));
}

engine::Task<std::optional<std::string>> pickEmoji(Gtk::Widget& context) {
  toolkit::OverlayHost* host = overlayHostOf(context);
  if (!host) co_return std::nullopt;
  Gtk::Widget* top = context.get_toplevel();
  // The window's width selects the columns, the height and whether a dialog or a bottom sheet is
  // used; 0 stands in when there is no toplevel.
  const PickerForm form = emojiPickerForm(top ? top->get_allocated_width() : 0);
  auto build = [form](toolkit::DialogScope<std::string> scope) -> Gtk::Widget& {
    // Opens on the recent emoji, without a backspace key.
    auto* picker = Gtk::make_managed<toolkit::EmojiPicker>(emojiPickerConfig(form.columns, form.height),
                                                           reactionRecents());
    picker->set_name(form.dialog ? "emoji-picker-dialog" : "emoji-picker-sheet");
    if (form.dialog) picker->set_size_request(420, -1);
    // The first emoji chosen closes the picker and becomes the result; closing it any other way
    // gives none.
    picker->onChosen = [scope](const std::string& emoji) { scope.close(emoji); };
    picker->show_all();
    return *picker;
  };
  // Both forms use the same builder, so they differ only in their frame, their name and the
  // dialog's requested width of 420 px.
  if (form.dialog) co_return co_await toolkit::showDialog<std::string>(*host, build);
  toolkit::BottomSheetOptions options;
  options.owner = &context;
  co_return co_await toolkit::showBottomSheet<std::string>(*host, build, options);
}

}  // namespace zunt::widgets
