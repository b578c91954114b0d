// Creating a group and running one: the new group page ("/new-group"), the group page
// ("/c/<id>/info"), and what they share, the multi-select list of contacts and the large group
// picture with its change button. What they show and offer is decided in group_model; every
// change is an operation of the application state run through the action runner.
//
// Long lists stay light: the new group page is one windowed list whose kept first row is the form
// above the contacts, and the group page one windowed list of its sections and one row per
// member, so that 5,000 contacts or 1,000 members open within a frame or two.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/overlay.h>
#include <gtkmm/textview.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/models/conversation.h"
#include "api/models/user_info.h"
#include "engine/task.h"
#include "files/byte_slice.h"
#include "screens/group_screens/group_model.h"
#include "screens/page_refresh.h"
#include "state/outgoing_file.h"
#include "toolkit/top_bar.h"
#include "widgets/blocks_state.h"

namespace zunt::state {
class AppState;
}
namespace zunt::toolkit {
class Button;
class IconButton;
class TextField;
class WindowedList;
}  // namespace zunt::toolkit
namespace zunt::widgets {
class Avatar;
}

namespace zunt::screens {

// Where the group pages go: a location (the router's go), and back (the root view's back action;
// none: the navigator's pop).
struct GroupRouting {
  std::function<void(const std::string&)> go;
  std::function<void()> back;
  // The router's current location; none: the page's own.
  std::function<std::string()> location;
};

// The contacts to tick, in the order given, on a windowed list; `lead` (managed, optional) is kept
// built as its first row and `endSpace` pixels of room follow the last. Ticking a row or its box
// runs `onToggle` with the new state; the owner changes the selection and calls `refresh`.
class ContactPicker : public Gtk::Box {
 public:
  struct Params {
    std::vector<api::UserInfo> contacts;
    const std::vector<std::int64_t>* selected = nullptr;  // owned by the caller
    std::function<void(std::int64_t userId, bool ticked)> onToggle;
    std::string emptyKey;
    Gtk::Widget* lead = nullptr;
    int endSpace = 0;
  };
  ContactPicker(state::AppState& state, Params params);
  ~ContactPicker() override;
  // Shows the ticks (and the contacts) again.
  void refresh();
  void setContacts(std::vector<api::UserInfo> contacts);
  toolkit::WindowedList& list() { return *list_; }

 private:
  void bindRow(Gtk::Widget& widget, const std::string& key);
  state::AppState& state_;
  Params params_;
  widgets::BlocksState blocks_;
  std::unordered_map<std::string, std::size_t> index_;
  // Owned here, so that it goes before the containers that hold it.
  std::unique_ptr<toolkit::WindowedList> list_;
};

// The group's picture in a circle of radius 48: the photo's bytes, else the given avatar; with an
// action, a small camera button "change_photo" on its bottom-right edge.
class _GroupPhotoButton : public Gtk::Overlay {
 public:
  _GroupPhotoButton();
  ~_GroupPhotoButton() override;
  // `avatar` (managed) shows when there are no bytes.
  void set(std::optional<files::Bytes> bytes, Gtk::Widget* avatar, std::function<void()> onChange);
  bool showsPhoto() const { return static_cast<bool>(photo_); }
  Gtk::Widget* changeButton();

 private:
  Gtk::Box frame_;
  Glib::RefPtr<Gdk::Pixbuf> photo_;
  std::function<void()> onChange_;
  Gtk::Widget* avatar_ = nullptr;
  std::unique_ptr<Gtk::Button> change_;
};

// A text of several lines with a label, a limit in characters and its counter.
class GroupTextArea : public Gtk::Box {
 public:
  GroupTextArea(const Glib::ustring& label, int maxLength, int minLines, int maxLines);
  Glib::ustring text() const;
  void setText(const Glib::ustring& text);
  Gtk::TextView& view() { return view_; }

 private:
  void limit();
  Gtk::Label label_;
  Gtk::Box frame_{Gtk::ORIENTATION_VERTICAL};
  Gtk::TextView view_;
  Gtk::Label counter_;
  int max_;
  bool limiting_ = false;
};

class NewGroupScreen : public Gtk::Box {
 public:
  NewGroupScreen(state::AppState& state, GroupRouting routing);
  ~NewGroupScreen() override;

  bool busy() const { return busy_; }
  const std::vector<std::int64_t>& selected() const { return selected_; }
  void toggle(std::int64_t userId, bool ticked);
  engine::Task<void> _pickPhoto();
  engine::Task<void> create();
  ContactPicker& picker() { return *picker_; }

 private:
  void refreshForm();
  void close();

  state::AppState& state_;
  GroupRouting routing_;
  widgets::BlocksState blocks_;
  toolkit::TopBar bar_;
  Gtk::Overlay overlay_;
  Gtk::Box form_{Gtk::ORIENTATION_VERTICAL, 12};
  _GroupPhotoButton photoButton_;
  std::unique_ptr<toolkit::TextField> name_;
  std::unique_ptr<GroupTextArea> description_;
  Gtk::Label heading_;
  std::unique_ptr<ContactPicker> picker_;
  std::unique_ptr<toolkit::Button> create_;
  std::vector<std::int64_t> selected_;
  std::optional<state::OutgoingFile> photo_;
  std::optional<files::Bytes> photoBytes_;
  std::optional<std::string> avatarName_;
  bool busy_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class GroupInfoScreen : public Gtk::Box {
 public:
  GroupInfoScreen(state::AppState& state, std::int64_t conversationId, GroupRouting routing = {});
  ~GroupInfoScreen() override;

  void rebuild();
  // The member menu's items as the page offers them on that member's row (tests read the table).
  std::vector<MemberMenuItem> menuFor(std::int64_t userId) const;
  engine::Task<void> runMenu(std::int64_t userId, std::string value);
  engine::Task<void> leave();
  engine::Task<void> toggleLock();
  engine::Task<void> toggleFavorite();
  engine::Task<void> editGroup();
  engine::Task<void> photoMenu();
  engine::Task<void> addMembersDialog();
  // Refreshes run so far (benchmarks).
  std::size_t refreshes() const { return refreshes_; }
  toolkit::WindowedList* list() { return list_.get(); }
  // The member menu last opened (tests look at it).
  Gtk::Menu* openMenu() { return menu_.get(); }
  void popMenu(Gtk::Widget& anchor, std::int64_t userId);

 private:
  struct Shown {
    std::string role;
    bool admin = false;
    bool locked = false;
    bool sealed = false;
    bool favorite = false;
    bool muted = false;
    std::size_t media = 0;
    std::size_t active = 0;
    std::int64_t ephemeral = 0;
  };
  const api::Conversation* conversation() const;
  void showEmpty();
  void showPage();
  std::unique_ptr<Gtk::Widget> createRow(int kind);
  void bindRow(Gtk::Widget& widget, const std::string& key);
  void bindHeader(Gtk::Box& box, const api::Conversation& conversation);
  void bindMember(Gtk::Box& box, const api::Member& member, bool lastOfCard);
  void fillCard(Gtk::Box& box, const std::vector<Gtk::Widget*>& rows);
  void goBack();
  bool atOwnLocation() const;

  state::AppState& state_;
  const std::int64_t id_;
  GroupRouting routing_;
  widgets::BlocksState blocks_;
  toolkit::TopBar bar_;
  Glib::RefPtr<Gtk::CssProvider> style_;
  std::unique_ptr<Gtk::Widget> body_;
  // Owned here, so that it goes before the containers that hold it.
  std::unique_ptr<toolkit::WindowedList> list_;
  std::unordered_map<std::string, GroupRow> rows_;
  Shown shown_;
  std::size_t refreshes_ = 0;
  std::unique_ptr<Gtk::Menu> menu_;
  IdleRefresh refresh_{[this] { rebuild(); }};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Writes the photo into the client's private folder, runs `use` with its path, and removes the
// file once `use` ended, however it ended. No bytes: `use` gets none.
engine::Task<std::int64_t> withPhotoFile(std::optional<files::Bytes> bytes,
                                         std::function<engine::Task<std::int64_t>(std::optional<std::filesystem::path>)> use);

}  // namespace zunt::screens
