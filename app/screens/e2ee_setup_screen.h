// The full-window screen of "/setup-encryption": gives a new device its keys (create them, wait for
// another device's approval, or restore them with the recovery key), makes the user save a
// recovery key never confirmed, and asks for the secret code when the account requires one. It
// never navigates: it changes the state, and the router leaves it once no gate holds.
#pragma once

#include <gtkmm.h>

#include <memory>

#include "screens/e2ee_setup_model.h"
#include "screens/e2ee_views.h"
#include "toolkit/progress.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

class OnboardingPage;

class E2EESetupScreen : public Gtk::Box {
 public:
  explicit E2EESetupScreen(state::AppState& state);
  ~E2EESetupScreen() override;

  void refresh();
  SetupStep step() const { return step_; }
  bool busy() const { return busy_; }

  engine::Task<void> _create();
  engine::Task<void> _newKey();
  // Shows a new recovery key until it is typed back, then lowers the unconfirmed flag.
  engine::Task<void> _confirmNewKey(std::string key);
  engine::Task<void> _recover();

 protected:
  // The page refuses to be popped: Escape and the back key stop here.
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  void buildKeyStep(bool saveKey);
  void buildWaitingStep();
  void buildCodeStep();
  void buildOnboarding();
  Gtk::Widget& logoutButton(bool disabledWhileBusy);
  void setBusy(bool busy);

  state::AppState& state_;
  bool busy_ = false;
  SetupStep step_ = SetupStep::create;
  toolkit::LinearProgress progress_;
  CentredColumn content_{440, 12};
  PageObserver observer_;
  // One page for as long as onboarding runs: it holds the shown key and what was typed.
  std::unique_ptr<OnboardingPage> onboarding_;
};

}  // namespace zunt::screens
