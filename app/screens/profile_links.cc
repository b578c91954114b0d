/*
 * Fills a ProfileLinks with callbacks that open the screens a profile leads to. Most of them build
 * a page on demand and return it as a unique_ptr, leaving the caller to show it. The export
 * returns a task, and keepShown searches the routed page's widget tree for views of one chat.
 */
#include "screens/profile_links.h"

#include <gtkmm/container.h>

#include "screens/chat_export.h"
#include "screens/chat_settings_pages.h"
#include "screens/chat_view.h"
#include "screens/contact_verification.h"
#include "screens/settings/chat_look_pages.h"
#include "screens/starred_page.h"
#include "state/app_state.h"

namespace zunt::screens {

namespace {

// Every conversation screen under `root` that shows the chat.
void forEachChatView(Gtk::Widget& root, std::int64_t conversationId, const std::function<void(ChatView&)>& each) {
  // A match does not end the walk: children are visited too, so nested or repeated views of the
  // chat are all reached.
  if (auto* view = dynamic_cast<ChatView*>(&root); view && view->conversationId() == conversationId) each(*view);
  if (auto* container = dynamic_cast<Gtk::Container*>(&root))
    for (Gtk::Widget* child : container->get_children()) forEachChatView(*child, conversationId, each);
}

}  // namespace

widgets::ProfileLinks screenProfileLinks(std::function<void(const std::string&)> go,
                                         std::function<std::string()> location,
                                         std::function<Gtk::Widget*()> routed) {
  widgets::ProfileLinks links;
  // Copied, not moved, because the starred page's callback captures it again below.
  links.go = go;
  links.location = std::move(location);
  links.notificationsPage = [](state::AppState& state, std::int64_t id) -> std::unique_ptr<Gtk::Widget> {
    return std::make_unique<ChatNotificationsPage>(state, id);
  };
  links.ephemeralPage = [](state::AppState& state, std::int64_t id) -> std::unique_ptr<Gtk::Widget> {
    return std::make_unique<EphemeralPage>(state, id);
  };
  links.starredPage = [go](state::AppState& state, std::int64_t id) -> std::unique_ptr<Gtk::Widget> {
    return std::make_unique<StarredPage>(state, id, go);
  };
  links.wallpaperPage = [](state::AppState& state) -> std::unique_ptr<Gtk::Widget> {
    return std::make_unique<WallpaperPage>(state);
  };
  links.verificationPage = [](state::AppState& state, std::int64_t userId,
                              std::string name) -> std::unique_ptr<Gtk::Widget> {
    return std::make_unique<ContactVerificationPage>(state, userId, std::move(name));
  };
  links.userVerification = [](Gtk::Widget& context, state::AppState& state, std::int64_t userId,
                              std::string name) { return openUserVerification(context, state, userId, std::move(name)); };
  links.exportChat = [](state::AppState& state, api::Conversation conversation) {
    // The inner lambda captures nothing on purpose. A coroutine's parameters are copied into its
    // frame, while captures stay in the lambda object, which is gone before the task finishes;
    // `held` thus lives as long as the export.
    return [](state::AppState* app, api::Conversation held) -> engine::Task<void> {
      co_await exportChat(*app, held);
    }(&state, std::move(conversation));
  };
  links.keepShown = [routed = std::move(routed)](std::int64_t conversationId, bool on) {
    // Asked anew on each call, as the routed page changes with navigation. With no function or no
    // page the answer is false, the same as when no view shows the chat.
    Gtk::Widget* root = routed ? routed() : nullptr;
    if (root == nullptr) return false;
    bool found = false;
    forEachChatView(*root, conversationId, [&](ChatView& view) {
      view.keepOpen(on);
      found = true;
    });
    return found;
  };
  return links;
}

}  // namespace zunt::screens
