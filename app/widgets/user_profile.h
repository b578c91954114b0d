// The profile of one other user (`_ProfilePage`): identity and presence, the actions with that
// person and their one-to-one chat, the chat's media and settings, the groups we share, and
// blocking and reporting. `showUserProfile` opens it from every page that shows a person.
//
// The profile is a building block, but some of what it opens are screens (the per-chat pages, the
// starred messages, the wallpaper and verification pages, the export) and the router's locations:
// the root view hands those over once as `ProfileLinks`, so that the building blocks never include
// the screens. Without links (a widget test) those entries do nothing.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/models/conversation.h"
#include "engine/task.h"
#include "widgets/blocks_state.h"
#include "widgets/settings_kit.h"
#include "widgets/user_profile_model.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

struct ProfileLinks {
  using PageOfChat = std::function<std::unique_ptr<Gtk::Widget>(state::AppState&, std::int64_t conversationId)>;
  // The router: go to a location, and where it stands.
  std::function<void(const std::string&)> go;
  std::function<std::string()> location;
  PageOfChat notificationsPage, ephemeralPage, starredPage;
  std::function<std::unique_ptr<Gtk::Widget>(state::AppState&)> wallpaperPage;
  std::function<std::unique_ptr<Gtk::Widget>(state::AppState&, std::int64_t userId, std::string name)> verificationPage;
  std::function<engine::Task<void>(Gtk::Widget&, state::AppState&, std::int64_t userId, std::string name)>
      userVerification;
  std::function<engine::Task<void>(state::AppState&, api::Conversation)> exportChat;
  // Keeps (or stops keeping) a conversation screen showing that chat once it is locked while the
  // locked area stays closed; false when no screen shows it.
  std::function<bool(std::int64_t conversationId, bool on)> keepShown;
};
// The root view sets them when it is built and clears them when it goes.
void setProfileLinks(ProfileLinks links);
const ProfileLinks& profileLinks();

// My own id goes to "/settings"; anyone else's profile is pushed over `context`, completing when
// it closes.
engine::Task<void> showUserProfile(Gtk::Widget& context, state::AppState& state, std::int64_t userId,
                                   bool fromChat = false);
// The full-screen profile photo of that version.
void showPhoto(Gtk::Widget& context, state::AppState& state, std::int64_t userId, std::int64_t avatarVersion,
               std::string name = {});

class _ProfilePage : public SettingsScaffold {
 public:
  _ProfilePage(state::AppState& state, std::int64_t userId, bool fromChat);
  ~_ProfilePage() override;

  std::int64_t userId() const { return userId_; }
  const std::optional<ProfileView>& shown() const { return view_; }
  const ProfileMediaCache& mediaCache() const { return cache_; }
  // How many times the content was built (a notification that changes nothing builds nothing).
  int builds() const { return builds_; }
  // Reads the state again now (the page does it once per loop turn after notifications).
  void refreshNow();

  // ---- actions (the rows run them) ----
  engine::Task<void> _openChat();
  engine::Task<void> _call(bool video);
  engine::Task<void> _search();
  engine::Task<void> _openChatPage(ProfileLinks::PageOfChat make);
  engine::Task<void> _toggleLock();
  engine::Task<void> _toggleFavorite();
  engine::Task<void> _toggleArchive();
  engine::Task<void> _addContact();
  engine::Task<void> _removeContact();

 private:
  void scheduleRefresh();
  void build(const ProfileView& view);
  void buildHead(const ProfileView& view);
  void buildCards(const ProfileView& view);
  // The chat with the user, created on the server when there is none yet; none when that failed.
  engine::Task<std::optional<std::int64_t>> _direct();
  // Closes the page, then goes to the chat.
  void _goTo(std::int64_t conversationId);
  void run(engine::Task<void> action, const char* name);
  void push(std::unique_ptr<Gtk::Widget> page);

  state::AppState& state_;
  const std::int64_t userId_;
  const bool fromChat_;
  const BlocksState blocks_;
  std::optional<api::UserInfo> info_;
  std::exception_ptr error_;
  std::optional<ProfileView> view_;
  ProfileMediaCache cache_;
  int builds_ = 0;
  Gtk::Stack stack_;
  Gtk::Spinner spinner_;
  Gtk::Label error_label_;
  Gtk::ScrolledWindow scroll_;
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL, 0};
  std::unique_ptr<Gtk::Box> nameRow_;
  sigc::connection pending_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::widgets
