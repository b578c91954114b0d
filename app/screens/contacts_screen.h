// The contacts screen ("/contacts", the shell's contacts section): a header with its large title,
// a search field and two tabs, the contacts with the blocked users at their end, and the contact
// requests; a selection of contacts (remove, block) or of incoming requests (accept, decline)
// with its pills. It keeps only the search text and the selection; every list comes from the
// state, which it follows with one refresh per turn of the loop. What it shows is decided in
// contacts_screen_model; its rows are contacts_rows'.
//
// It also offers `openChatWith`, which the new chat page uses.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/gestureswipe.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/stack.h>
#include <gtkmm/widget.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "engine/task.h"
#include "screens/back_guard.h"
#include "screens/contacts_rows.h"
#include "screens/contacts_screen_model.h"
#include "screens/page_refresh.h"
#include "toolkit/windowed_list.h"
#include "widgets/blocks_state.h"

namespace zunt::state {
class AppState;
}
namespace zunt::widgets {
class AttentionPulse;
class ChatListHeader;
class CountBadge;
class PageBody;
class RoundButton;
class SelectionPillsBar;
class SnowCapped;
}  // namespace zunt::widgets

namespace zunt::screens {

// Opens the direct conversation with `userId`, creating it when needed, then goes to "/c/<id>"
// through `go` while `context` is still shown and the session the same. A failure shows its
// error in the message bar and stays on the page.
engine::Task<void> openChatWith(Gtk::Widget& context, state::AppState& state, std::int64_t userId,
                                std::function<void(const std::string&)> go);

// A tab's rows in a windowed list (a member: it goes before the boxes around it).
class _TabList : public Gtk::Box {
 public:
  _TabList(const char* name, const std::string& spokenName, const widgets::BlocksState* blocks, engine::Clock& clock);
  ~_TabList() override;
  toolkit::WindowedList& list() { return list_; }

 protected:
  virtual std::unique_ptr<Gtk::Widget> create(int kind) = 0;
  virtual void bind(Gtk::Widget& widget, const std::string& key) = 0;

  const widgets::BlocksState* blocks_;
  engine::Clock& clock_;
  // The tab's visible selection while it has one open; the pills' room under the rows.
  std::optional<std::set<std::int64_t>> selected_;
  int pillsRoom_ = 0;
  std::uint64_t generation_ = 0;

 private:
  toolkit::WindowedList list_;
};

// The contacts tab.
class _ContactsTab : public _TabList {
 public:
  struct Actions {
    ContactRowActions row;
    std::function<std::unique_ptr<_BlockedSection>()> makeBlocked;
  };
  _ContactsTab(const widgets::BlocksState* blocks, Actions actions, engine::Clock& clock);
  // `selected`: the visible selection while this tab has one open.
  void show(ContactsTabView view, const std::optional<std::set<std::int64_t>>& selected, int pillsRoom);
  const ContactsTabView& view() const { return view_; }
  _BlockedSection* blocked() { return blocked_.get(); }
  // The section's content changed: the list measures it again.
  void blockedChanged();

 protected:
  std::unique_ptr<Gtk::Widget> create(int kind) override;
  void bind(Gtk::Widget& widget, const std::string& key) override;

 private:
  Actions actions_;
  ContactsTabView view_;
  std::unordered_map<std::int64_t, const api::UserInfo*> byId_;
  std::unique_ptr<_BlockedSection> blocked_;
  std::uint64_t blockedRevision_ = 0;
};

// The requests tab: the incoming requests, then the outgoing ones, as cards.
class _RequestsTab : public _TabList {
 public:
  struct Actions {
    std::function<void(std::int64_t requestId)> onToggle;
    std::function<void(std::int64_t requestId)> onSelect;
    std::function<void(std::int64_t userId)> showProfile;
    // A tile's button: "accept", "decline", "cancel" or "resend".
    std::function<void(const api::ContactRequest& request, const std::string& what)> run;
  };
  _RequestsTab(const widgets::BlocksState* blocks, Actions actions, engine::Clock& clock);
  void show(RequestsTabView view, const std::optional<std::set<std::int64_t>>& selected, int pillsRoom);
  const RequestsTabView& view() const { return view_; }

 protected:
  std::unique_ptr<Gtk::Widget> create(int kind) override;
  void bind(Gtk::Widget& widget, const std::string& key) override;

 private:
  Actions actions_;
  RequestsTabView view_;
};

class ContactsScreen : public Gtk::Overlay, public BackGuard {
 public:
  struct Routes {
    std::function<void(const std::string&)> go;    // replaces the location
    std::function<void(const std::string&)> push;  // pushes a location over the screen
  };
  ContactsScreen(state::AppState& state, Routes routes, engine::Clock& clock = engine::Clock::system());
  ~ContactsScreen() override;

  // `stateChanged`: the state may have changed since the last refresh (else only the screen's own
  // search or selection did).
  void refresh(bool stateChanged = true);
  bool onBackRequest() override;

  int tab() const { return tab_; }
  void setTab(int tab);
  const ContactsSelection& selection() const { return selection_; }
  const std::set<std::int64_t>& visible() const { return visible_; }
  std::string query() const;
  void setSearch(const std::string& text);

  void _select(std::optional<std::int64_t> id = std::nullopt);
  void _toggle(std::int64_t id);
  void endSelection();
  // The header menu's entries (value, text key) on the current tab, and what a choice does.
  std::vector<std::pair<std::string, std::string>> menuEntries() const;
  void _menuChoice(const std::string& value);
  engine::Task<void> _removeSelected();
  engine::Task<void> _blockSelected();
  engine::Task<void> _acceptSelected();
  engine::Task<void> _declineSelected();
  // A contact's sheet, then what its answer asks for; and one answer alone (tests).
  engine::Task<void> _contactMenu(Gtk::Widget& row, api::UserInfo user);
  engine::Task<void> _contactAnswer(Gtk::Widget& row, api::UserInfo user, std::string value);

  widgets::ChatListHeader& header() { return *header_; }
  Gtk::SearchEntry& search() { return search_; }
  Gtk::Button& tabButton(int tab) { return tab == kRequestsTab ? requestsTab_ : contactsTab_; }
  _ContactsTab& contactsTab() { return *contacts_; }
  _RequestsTab& requestsTab() { return *requests_; }
  widgets::SelectionPillsBar& contactsPills() { return *contactsPills_; }
  widgets::SelectionPillsBar& requestsPills() { return *requestsPills_; }
  widgets::AttentionPulse& addPulse() { return *pulse_; }
  widgets::RoundButton& menuButton() { return *more_; }
  widgets::RoundButton& doneButton() { return *done_; }
  Gtk::Widget& addButton();
  // The touch swipe between the tabs.
  Glib::RefPtr<Gtk::GestureSwipe> tabSwipe() { return swipe_; }

 private:
  void buildHeader();
  void buildTabBar();
  void updateTabBar();
  void openHeaderMenu();
  // The state's request operation under `runAction`, its outcome reported by the screen (the card
  // may be gone when the answer comes).
  void runRequest(const api::ContactRequest& request, const std::string& what);
  void followShell();

  state::AppState& state_;
  Routes routes_;
  engine::Clock& clock_;
  widgets::BlocksState blocks_;
  int tab_ = kContactsTab;
  ContactsSelection selection_;
  std::set<std::int64_t> visible_;
  SearchFolds folds_;
  std::optional<std::vector<api::UserInfo>> sorted_;
  bool settingTab_ = false;

  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<widgets::RoundButton> more_, done_, add_;
  std::unique_ptr<widgets::AttentionPulse> pulse_;
  std::unique_ptr<widgets::SnowCapped> addCap_;
  Gtk::Box leading_{Gtk::ORIENTATION_HORIZONTAL};
  std::unique_ptr<widgets::ChatListHeader> header_;
  Gtk::SearchEntry search_;
  std::unique_ptr<widgets::SnowCapped> searchCap_;
  Gtk::Box tabBar_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Button contactsTab_;
  Gtk::Button requestsTab_;
  Gtk::Box requestsLabel_{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Label requestsText_;
  std::unique_ptr<widgets::CountBadge> requestsBadge_;
  std::int64_t badgeCount_ = -1;
  Gtk::Stack stack_;
  std::unique_ptr<widgets::PageBody> body_;
  std::unique_ptr<_ContactsTab> contacts_;
  std::unique_ptr<_RequestsTab> requests_;
  Glib::RefPtr<Gtk::GestureSwipe> swipe_;
  std::unique_ptr<widgets::SelectionPillsBar> contactsPills_;
  std::unique_ptr<widgets::SelectionPillsBar> requestsPills_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  IdleRefresh idle_{[this] { refresh(); }};
};

}  // namespace zunt::screens
