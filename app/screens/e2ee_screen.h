// The views that the encryption setup screen and the encryption screen share: this device's pair
// code as a QR code and as text, and the rules of the recovery-key and approval dialogs that do
// not need a window (which typed text confirms a key, which layout the approval buttons take).
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A QR code drawn on a white box of 12 px corners and 10 px inner spacing, white in the dark
// theme too, so that every camera reads it.
class QrBox : public Gtk::DrawingArea {
 public:
  QrBox(const std::string& text, int side);
  int side() const { return side_; }
  // The number of modules on a side (0 when the text could not be encoded).
  int modules() const { return static_cast<int>(width_); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  int side_;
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

}  // namespace zunt::screens
