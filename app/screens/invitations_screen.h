// Adding contacts: the add-contact page (an address gets a contact request or an e-mail
// invitation within the weekly quota), the list of what was sent from it (requests and
// invitations, with their archive), and how the sending of an invitation is told. What they show
// is decided in invitations_model; these views only draw it and run the state's operations.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/models/user_info.h"
#include "engine/clock.h"
#include "engine/task.h"
#include "screens/invitations_model.h"
#include "screens/page_refresh.h"
#include "toolkit/button.h"
#include "toolkit/progress.h"
#include "toolkit/text_field.h"
#include "toolkit/tween.h"
#include "toolkit/windowed_list.h"
#include "widgets/blocks_state.h"
#include "widgets/settings_kit.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {
class EmailTick;
}

namespace zunt::screens {

// Tells how sending `invitation` went: a message bar when it was mailed ("invitation_sent", or
// "invitation_resent" for a resend), the dialog with its link and QR code when it was not but the
// server gave the link, a message bar of the failure when neither. Completes when the dialog
// closes, or at once.
engine::Task<void> showInvitationResult(Gtk::Widget& context, api::Invitation invitation, bool mailed,
                                        bool resent = false);

// A row that a swipe from the end towards the start, or its menu (a long press at the pressed
// point, the menu key, Shift+F10), archives or brings back; the row slides back in place either way.
class ArchivableRow : public Gtk::EventBox {
 public:
  ArchivableRow(Gtk::Widget& child, bool archived, std::function<void()> onArchive,
                engine::Clock& clock = engine::Clock::system());
  ~ArchivableRow() override;

  // The drag's steps (also from tests): a move of dx pixels, and the release at a speed in px/s
  // (negative towards the start).
  void _start();
  void _update(double dx);
  void _end(double velocity);
  double shift() const { return shift_; }
  // Opens the one-entry menu at a point of the row.
  void openMenu(int x, int y);
  Gtk::Menu* menu() { return menu_.get(); }

 protected:
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_button_press_event(GdkEventButton* event) override;

 private:
  bool archived_;
  std::function<void()> onArchive_;
  Gtk::Widget* backdrop_ = nullptr;
  double shift_ = 0;
  double dragX_ = 0;
  bool dragging_ = false;
  std::int64_t lastTime_ = 0;
  double lastX_ = 0;
  double velocity_ = 0;
  toolkit::Tween back_;
  Glib::RefPtr<Gtk::GestureDrag> drag_;
  Glib::RefPtr<Gtk::GestureLongPress> press_;
  std::unique_ptr<Gtk::Menu> menu_;
};

// The header of one section of the list, made by the page that holds it from a text key.
using SectionHeader = std::function<Gtk::Widget*(const std::string& key)>;

// What was sent and may still be acted on: the outgoing requests (followed in the state), the
// invitations (fetched by the list itself) and their archive. It scrolls as the page's body: its
// rows, under the page's own `head` (kept built), are widgets only while in view (or near it),
// each at most 720 px wide and centred.
class SentList : public Gtk::Box {
 public:
  SentList(state::AppState& state, SectionHeader header, Gtk::Widget* head = nullptr);
  ~SentList() override;

  // Fetches the invitations again; they stay as they were after a failure.
  engine::Task<void> reload();
  // Shows this list of invitations (what a load does once the server answered).
  void setInvitations(std::vector<api::Invitation> invitations);
  void refresh();
  // The head changed its height by itself.
  void headResized();
  const std::optional<std::vector<api::Invitation>>& invitations() const { return invitations_; }
  bool archiveOpen() const { return archiveOpen_; }
  void setArchiveOpen(bool open);
  // The row of that key ("req-4-false", "inv-2-true") while it is built, or null.
  ArchivableRow* row(const std::string& key);
  toolkit::WindowedList& rows() { return list_; }

  engine::Task<void> _resend(std::int64_t id);
  engine::Task<void> _revoke(std::int64_t id);
  engine::Task<void> _archiveInvitation(api::Invitation invitation);
  engine::Task<void> _archiveRequest(api::ContactRequest request);
  engine::Task<void> _cancel(api::ContactRequest request);

 private:
  // What a row shows, kept for binding it whenever it comes into view.
  struct Shown {
    SentEntry entry;
    std::optional<api::ContactRequest> request;  // a copy: the state's list may change before a bind
    std::string text;  // headers: the key; none: its text
  };
  void bind(Gtk::Widget& slot, const std::string& key);
  // Each builds a managed widget.
  Gtk::Widget* requestRow(const api::ContactRequest& request);
  Gtk::Widget* invitationRowWidget(const api::Invitation& invitation, const InvitationRow& shown);
  Gtk::Widget* archiveRow(int count);

  state::AppState& state_;
  SectionHeader header_;
  Gtk::Widget* head_;
  widgets::BlocksState blocks_;
  std::optional<std::vector<api::Invitation>> invitations_;
  bool loadStarted_ = false;
  bool archiveOpen_ = false;
  std::map<std::string, Shown> shown_;
  std::vector<std::pair<std::string, std::string>> revisions_;
  toolkit::WindowedList list_;
  IdleRefresh refresh_{[this] { refresh(); }};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The page of "/contacts/add": the help, the way to the personal QR code, the invitation card,
// the address field with its send button, then the sent list.
class AddContactScreen : public widgets::SettingsScaffold {
 public:
  // `back` is the top bar's back action (the route's parent); without one the page pops itself.
  explicit AddContactScreen(state::AppState& state, std::function<void()> back = {});
  ~AddContactScreen() override;

  engine::Task<void> _send();
  void refresh();
  bool busy() const { return busy_; }
  std::optional<std::string> error() const { return error_; }
  toolkit::TextField& email() { return email_; }
  SentList& sentList() { return sentList_; }

 private:
  void update();
  void setError(std::optional<std::string> error);
  void openQr();

  state::AppState& state_;
  std::function<void()> back_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};  // the head of the sent list's rows
  Gtk::Label help_;
  Gtk::Box quota_{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Box quotaRow_{Gtk::ORIENTATION_HORIZONTAL, 16};
  Gtk::Label quotaText_;
  toolkit::LinearProgress quotaBar_;
  Gtk::Label quotaCount_;
  toolkit::Icon quotaIcon_{"lock", 24};
  toolkit::TextField email_;
  std::unique_ptr<widgets::EmailTick> tick_;
  toolkit::Button send_;
  SentList sentList_;
  bool busy_ = false;
  bool focusedOnce_ = false;
  std::optional<std::string> error_;
  IdleRefresh refresh_{[this] { refresh(); }};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::screens
