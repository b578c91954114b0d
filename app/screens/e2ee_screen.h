// The views that the encryption setup screen and the encryption screen share: this device's pair
// code as a QR code and as text, and the rules of the recovery-key and approval dialogs that do
// not need a window (which typed text confirms a key, which layout the approval buttons take).
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/entry.h>
#include <gtkmm/entrybuffer.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2ee/e2ee_records.h"
#include "engine/clock.h"
#include "engine/task.h"
#include "toolkit/button.h"

namespace zunt::e2ee {
class E2EEService;
}
namespace zunt::state {
class AppState;
}

namespace zunt::screens {

// The key's last group (after its last "-", the whole key without one), the only text that
// proves it was noted: typed back trimmed and in capitals.
bool recoveryKeyConfirmed(std::string_view key, std::string_view typed);

// The code text's size and the gap above it, for a QR square of `side` pixels.
struct PairCodeMetrics {
  int codeSize;
  int gap;
};
PairCodeMetrics pairCodeMetrics(double side);

// How the approval dialog's buttons stand, from their label widths and the window's width.
struct ApprovalLayout {
  bool row;          // side by side (icon above label); else a column of full-width buttons
  bool equalShares;  // in a row, each button takes an equal share
};
// The available width is the window's less 80 and less 48, at most 360.
int approvalAvailableWidth(int windowWidth);
ApprovalLayout approvalLayout(const std::vector<int>& labelWidths, int windowWidth);

// A QR code drawn on a white box of 12 px corners and `margin` px inner spacing (10 unless told),
// white in the dark theme too, so that every camera reads it.
class QrBox : public Gtk::DrawingArea {
 public:
  QrBox(const std::string& text, int side, int margin = 10);
  int side() const { return side_; }
  int margin() const { return margin_; }
  // The number of modules on a side (0 when the text could not be encoded).
  int modules() const { return static_cast<int>(width_); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  int side_;
  int margin_;
  unsigned width_ = 0;
  std::vector<unsigned char> dark_;  // one flag per module, row by row
};

// This device's pair code: an optional caption, the QR code of its pairing text, the code itself
// selectable, and the warning to give it to nobody.
class PairCodeView : public Gtk::Box {
 public:
  PairCodeView(const std::string& code, std::optional<std::string> captionKey, int side);

  QrBox& qr() { return qr_; }
  Gtk::Label& codeLabel() { return code_; }
  PairCodeMetrics metrics() const { return metrics_; }

 private:
  PairCodeMetrics metrics_;
  Gtk::Label caption_;
  QrBox qr_;
  Gtk::Label code_;
  Gtk::Label private_;
};

// Turns what is typed into `entry` to capitals, and asks for no spelling help.
void capitaliseTyping(Gtk::Entry& entry);

// How long a copied recovery key stays on the clipboard.
constexpr engine::Duration kRecoveryKeyClipboardTime = std::chrono::seconds(60);

// Shows a new recovery key over `context`'s overlay host in a dialog that neither a click outside
// nor Escape closes: the only way out is to type back the key's last group. Completes once closed.
// A key copied from it leaves the clipboard after a minute unless something else was copied since.
// True when the key was typed back; false when the dialog went without it (its page or window gone).
engine::Task<bool> showRecoveryKey(Gtk::Widget& context, std::string key);

// Takes a copied recovery key off the clipboard now, when the clipboard still holds it (the client
// quits before the minute is over).
void clearCopiedRecoveryKey();
// Puts a recovery key on the clipboard, cleared again after a minute unless replaced.
void copyRecoveryKeyText(engine::Clock& clock, const std::string& key);

// Asks for a recovery key typed into `input` (the caller's, read back as typed): true for "OK",
// false for "Cancel", none when dismissed.
engine::Task<std::optional<bool>> enterRecoveryKey(Gtk::Widget& context, Glib::RefPtr<Gtk::EntryBuffer> input);

// A coloured notice about the account's keys: a warning on the error container, else on the
// secondary container; an icon, the title, the body and, under them, `action` (managed, or null).
class Notice : public Gtk::Box {
 public:
  Notice(const std::string& titleKey, const std::string& bodyKey, bool warning, Gtk::Widget* action);
  const std::string& titleKey() const { return titleKey_; }

 private:
  std::string titleKey_;
};

// The outlined button, in the notice's colours, that opens the contact form about keys.
class ContactButton : public toolkit::Button {
 public:
  ContactButton();
};

// A settings section title with an information button that explains it in a dialog.
class InfoSection : public Gtk::Box {
 public:
  InfoSection(const std::string& sectionKey, const std::string& infoTitleKey, const std::string& infoTextKey);
  Gtk::Button& infoButton() { return *info_; }

 private:
  Gtk::Button* info_;
};

// The warnings that an encryption state calls for, the replaced keys first (managed widgets).
std::vector<Notice*> waitingWarnings(const e2ee::E2EEService& e2ee);

// What the approval dialog asks of the state; by default AppState's approveDevice and revokeDevice.
struct DeviceApproval {
  std::function<engine::Task<void>(e2ee::E2EEDevice, std::string)> approve;
  std::function<engine::Task<void>(e2ee::E2EEDevice)> revoke;
  static DeviceApproval of(state::AppState& app);
};

// Lets the user approve a new device of the account with the code it shows, decline it (then
// removes it once the dialog closed; that failure reaches the caller) or put it off.
engine::Task<void> approveDeviceDialog(Gtk::Widget& context, state::AppState& app, e2ee::E2EEDevice device);
engine::Task<void> approveDeviceDialog(Gtk::Widget& context, DeviceApproval approval, e2ee::E2EEDevice device);

// One entry of the approval dialog's bar: a tinted circle with its icon, and the label; icon beside
// the label when `inline`. Drawn in the on-surface colour at 38 % when it has no action.
class ApprovalButton : public Gtk::Button {
 public:
  // The entry's colours in the dark and in the light scheme.
  ApprovalButton(std::string icon, std::uint32_t darkArgb, std::uint32_t lightArgb, Glib::ustring label, bool enabled,
                 bool inlineLayout);
  bool inlineLayout() const { return inline_; }
  Gtk::Label& label() { return label_; }

 private:
  bool drawCircle(const Cairo::RefPtr<Cairo::Context>& cr);
  std::string icon_;
  std::uint32_t darkArgb_;
  std::uint32_t lightArgb_;
  bool inline_;
  std::string labelColour_;
  Gtk::Box box_;
  Gtk::DrawingArea circle_;
  Gtk::Label label_;
};

// The dialog's decline, later and approve entries, side by side when they fit, else stacked.
class ApprovalButtons : public Gtk::Box {
 public:
  struct Actions {
    std::function<void()> decline;
    std::function<void()> later;
    std::function<void()> approve;
    bool showApprove = false;
  };
  explicit ApprovalButtons(Actions actions);
  // Lays the entries out again for the window's width and the current actions.
  void update(Actions actions);
  // The window's width to lay out for until the bar is in a window.
  void setWindowWidthHint(int width) { hint_ = width; }
  const ApprovalLayout& layout() const { return layout_; }
  std::vector<ApprovalButton*> buttons() const { return buttons_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void rebuild();
  std::vector<int> labelWidths(const std::vector<Glib::ustring>& labels);
  int windowWidth();

  Actions actions_;
  ApprovalLayout layout_{true, true};
  int builtForWidth_ = -1;
  int hint_ = 0;
  std::vector<ApprovalButton*> buttons_;
  std::vector<std::unique_ptr<Gtk::Widget>> owned_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Scrolls the nearest vertical scroller above `widget` by the least distance that shows it whole,
// after the next frame.
void reveal(Gtk::Widget& widget);

}  // namespace zunt::screens
