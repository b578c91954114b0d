// The settings page of two-factor sign-in by authenticator codes: whether it is on, since when
// and when a code last signed in, how it works, and turning it on (scan the QR code, confirm one
// code) or off (the password with a code or with the recovery key). It keeps no state of its own:
// it draws from the signed-in account and the encryption status, and redraws when the state
// notifies. Pushed as an ordinary page.
#pragma once

#include <gtkmm.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/models/json_read.h"
#include "e2ee/e2ee_records.h"
#include "engine/task.h"
#include "screens/e2ee_views.h"
#include "widgets/settings_kit.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

// What the page shows for an account: the state, the rows and the sections in order (title key,
// then its line keys), and whether turning on is offered or encryption must come first.
struct TwoFactorView {
  bool on = false;
  bool lastUsedRow = false;
  std::vector<std::pair<std::string, std::vector<std::string>>> sections;
  bool enableButton = false;  // off, encryption set up
  bool needE2EE = false;      // off, encryption not set up
};
TwoFactorView twoFactorView(bool on, bool hasLastUse, bool admin, e2ee::E2EEStatus status);

// The date in the language by the skeleton "yMMMMd", " · ", the time by "Hm".
std::string twoFactorWhen(std::string_view lang, api::Time time);

class TwoFactorScreen : public widgets::SettingsScaffold {
 public:
  explicit TwoFactorScreen(state::AppState& state);
  ~TwoFactorScreen() override;

  void refresh();
  // A turn-on is running: its set-up request or its dialog.
  bool enabling() const { return enabling_; }

  engine::Task<void> _enable();
  engine::Task<void> _disable();
  std::string _when(api::Time time) const;

 private:
  void setEnabling(bool on);

  state::AppState& state_;
  CentredColumn content_{widgets::kSettingsMaxWidth, 0};
  bool enabling_ = false;
  Gtk::Widget* enableButton_ = nullptr;
  PageObserver observer_;
};

}  // namespace zunt::screens
