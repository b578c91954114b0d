// The settings page about end-to-end encryption on this device: its status, turning encryption on,
// restoring the keys while the device waits, a new recovery key, starting over with new keys, and
// the account's other devices to approve, decline or remove. Pushed as an ordinary page.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <vector>

#include "e2ee/e2ee_records.h"
#include "screens/e2ee_screen_model.h"
#include "screens/e2ee_views.h"
#include "toolkit/progress.h"
#include "toolkit/top_bar.h"
#include "widgets/settings_kit.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

class E2EEScreen : public widgets::SettingsScaffold {
 public:
  explicit E2EEScreen(state::AppState& state);
  ~E2EEScreen() override;

  void refresh();
  bool busy() const { return busy_; }
  // Busy shows the progress bar and disables every action; refreshes.
  void setBusy(bool busy);

  engine::Task<void> _run(std::function<engine::Task<void>()> action);
  engine::Task<void> _activate(bool reset);
  engine::Task<void> _reset();
  engine::Task<void> _newRecoveryKey();
  engine::Task<void> _recover();
  engine::Task<void> _remove(e2ee::E2EEDevice device);

 private:
  Gtk::Widget& header();
  Gtk::Widget& tappableRow(const char* name, const char* icon, const std::string& title, const std::string& subtitle,
                           std::function<void()> onTap, bool errorIcon = false);
  // Updates the device section in place: a row keeps its widgets while what it shows is the same,
  // so a page listing many devices rebuilds within a frame.
  void updateDevices(const std::vector<DeviceRow>& rows);

  struct ShownRow {
    DeviceRow row;
    std::unique_ptr<Gtk::Widget> widget;  // the divider above (if any) and the tile, in a box
    Gtk::Widget* action = nullptr;        // its button, disabled while the page is busy
  };

  state::AppState& state_;
  bool busy_ = false;
  Gtk::Box body_{Gtk::ORIENTATION_VERTICAL};
  toolkit::LinearProgress progress_;
  CentredColumn content_{widgets::kSettingsMaxWidth, 0};
  Gtk::Box devices_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box deviceList_{Gtk::ORIENTATION_VERTICAL};
  std::vector<ShownRow> shownRows_;
  PageObserver observer_;
};

}  // namespace zunt::screens
