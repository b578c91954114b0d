// The rows of the contacts screen: a contact (`ContactRow`: tick, avatar with presence, name and
// level, subtitle; a tap opens the chat or toggles, a long press, a right click or the Menu key
// opens its sheet), a contact request's card (`_RequestTile`, whose buttons sit beside the name on
// a wide card and under it on a narrow one) and the blocked users at the end of the contacts tab
// (`_BlockedSection`, fetched from the server whenever the blocked set changes). What they show is
// decided in contacts_screen_model.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/container.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/models/user_info.h"
#include "engine/clock.h"
#include "engine/task.h"
#include "toolkit/button.h"
#include "toolkit/card.h"
#include "widgets/blocks_state.h"

namespace zunt::state {
class AppState;
}
namespace zunt::widgets {
class SelectionTick;
}

namespace zunt::screens {

// Two children laid out by the width given: `side` beside `main` (vertically centred, `main`
// taking the rest) from `threshold` pixels on, else under it aligned to the end. A hidden `side`
// takes no room.
class BesideOrBelow : public Gtk::Container {
 public:
  BesideOrBelow(Gtk::Widget& main, Gtk::Widget& side, int threshold, int spacing = 8);
  ~BesideOrBelow() override;
  bool besideAt(int width) const { return width >= threshold_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
  void on_remove(Gtk::Widget* child) override;

 private:
  Gtk::Widget* main_;
  Gtk::Widget* side_;
  int threshold_;
  int spacing_;
};

// What a contact row does outside itself.
struct ContactRowActions {
  std::function<void(std::int64_t userId)> toggle;
  std::function<void(std::int64_t userId)> openChat;
  std::function<void(std::int64_t userId)> showProfile;
  // The contact's sheet, opened from the row.
  std::function<void(Gtk::Widget& row, const api::UserInfo& user)> menu;
};

class ContactRow : public Gtk::EventBox {
 public:
  ContactRow(const widgets::BlocksState* blocks, ContactRowActions actions, engine::Clock& clock);

  // `selected`: none outside selection mode.
  void bind(const api::UserInfo& user, std::optional<bool> selected, const std::string& subtitle);
  const api::UserInfo& user() const { return user_; }
  std::optional<bool> selected() const { return selected_; }
  const std::string& subtitle() const { return subtitle_; }
  // A tap as the row takes it: toggles while selecting, else opens the chat.
  void activate();
  // A long press, right click or Menu key: the sheet outside selection, nothing while selecting.
  void openMenu();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  const widgets::BlocksState* blocks_;
  ContactRowActions actions_;
  engine::Clock& clock_;
  api::UserInfo user_;
  std::optional<bool> selected_;
  std::string subtitle_;
  std::unique_ptr<Gtk::Box> row_;
  // Parts of `row_`, kept across binds.
  Gtk::Box* tickSlot_ = nullptr;
  Gtk::Box* faceSlot_ = nullptr;
  Gtk::Box* nameSlot_ = nullptr;
  Gtk::Label* subtitleLabel_ = nullptr;
  // The name alone, while it has no level chip.
  Gtk::Label* nameLabel_ = nullptr;
  widgets::SelectionTick* tick_ = nullptr;
  Glib::RefPtr<Gtk::GestureLongPress> longPress_;
  bool pressed_ = false;
};

// The header of a contact's sheet: the avatar (radius 30, presence), the name at 17 px weight 600
// with the level chip, and "@" with the user name.
std::unique_ptr<Gtk::Widget> contactSheetHeader(const widgets::BlocksState* blocks, const api::UserInfo& user);

// One contact request as a card.
class _RequestTile : public toolkit::Card {
 public:
  struct Action {
    std::string name;  // widget name
    toolkit::ButtonStyle style;
    std::string label;  // translated
    std::string icon;   // empty for none
    std::function<void()> run;
  };
  _RequestTile(const widgets::BlocksState* blocks, std::function<void(std::int64_t userId)> showProfile,
               engine::Clock& clock);
  ~_RequestTile() override;

  // `selected`: none while no selection is open (the actions show only then).
  void bind(const std::string& name, const api::UserInfo& user, const std::string& subtitle, std::vector<Action> actions,
            std::optional<bool> selected, std::function<void()> onTap, std::function<void()> onLongPress);
  const std::string& subtitle() const { return subtitle_; }
  std::optional<bool> selected() const { return selected_; }
  Gtk::Widget& actionsBox() { return actions_; }
  // A tap on the card (also the keyboard's), as the card takes it.
  void tap();
  // Also the Menu key's.
  void longPress();

 protected:
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  const widgets::BlocksState* blocks_;
  std::function<void(std::int64_t)> showProfile_;
  engine::Clock& clock_;
  std::string subtitle_;
  std::optional<bool> selected_;
  std::function<void()> onTap_;
  std::function<void()> onLongPress_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Box actions_{Gtk::ORIENTATION_HORIZONTAL, 8};
  BesideOrBelow layout_{row_, actions_, 560};
  Glib::RefPtr<Gtk::GestureLongPress> press_;
  // The release that ends a long press is no tap.
  bool swallowTap_ = false;
};

// The blocked users at the end of the contacts tab: the server's list, fetched whenever the
// state's blocked set changes by content, showing only those still blocked.
class _BlockedSection : public Gtk::Box {
 public:
  struct Actions {
    std::function<void(std::int64_t userId)> showProfile;
    std::function<void(Gtk::Widget& context, std::int64_t userId, std::string name)> unblock;
    // The rows changed (the list measures the section again).
    std::function<void()> changed;
  };
  _BlockedSection(state::AppState& state, const widgets::BlocksState* blocks, Actions actions);
  ~_BlockedSection() override;

  // After each notification of the state: fetches again when the blocked set changed, and shows
  // the users still blocked.
  void refresh();
  const std::vector<api::UserInfo>& users() const { return _users; }
  // The ids of the rows shown, in order.
  const std::vector<std::int64_t>& shownIds() const { return shown_; }

 private:
  engine::Task<void> _load(std::uint64_t generation);
  void build();

  state::AppState& state_;
  const widgets::BlocksState* blocks_;
  Actions actions_;
  std::vector<api::UserInfo> _users;
  std::set<std::int64_t> _seen;
  std::vector<std::int64_t> shown_;
  std::uint64_t loads_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::screens
