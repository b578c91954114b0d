// The encryption footer under the chat lists: the account's end-to-end encryption status in one
// tappable line (lock icon, text, link) that leads to the encryption screen; nothing while the
// status is unknown. What it says is decided by `e2eeFooterView`.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>

#include <memory>

#include "screens/home_layout_model.h"
#include "toolkit/icon.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

class E2EEFooter : public Gtk::Box {
 public:
  // `pinned`: the page's bottom bar rather than the last row of a list.
  E2EEFooter(state::AppState& state, bool pinned);
  ~E2EEFooter() override;

  const E2EEFooterView& view() const { return view_; }
  bool pinned() const { return pinned_; }
  Gtk::Button& line() { return line_; }
  // Follows the encryption status (the state's notifications call it).
  void refresh();
  // The tap: pushes the encryption screen.
  void open();

 protected:
  void on_style_updated() override;

 private:
  void paint();

  state::AppState& state_;
  bool pinned_;
  E2EEFooterView view_;
  bool built_ = false;
  Gtk::Separator divider_;
  Gtk::Button line_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 4};
  toolkit::Icon icon_{"lock_open", 14};
  Gtk::Label text_;
  Glib::RefPtr<Gtk::CssProvider> ink_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::screens
