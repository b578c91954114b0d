// The settings page that moves the account to a new e-mail address, in two steps on one page:
// the password (and the authenticator code when two-factor sign-in is on) with the new address
// ask the server to mail a six-digit code there; that code, typed or pasted, completes the change.
// Pushed as an ordinary page; it closes itself once the change is done.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/task.h"
#include "screens/e2ee_views.h"
#include "screens/security_views.h"
#include "toolkit/text_field.h"
#include "widgets/email_tick.h"
#include "widgets/password_field.h"
#include "widgets/settings_kit.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

// The send condition: a valid new address, a password that is not empty (blanks count), and with
// two-factor sign-in six characters of code once trimmed.
bool changeEmailReady(const std::string& newEmail, const std::string& password, bool totpOn, const std::string& totp);

class ChangeEmailPage : public widgets::SettingsScaffold {
 public:
  explicit ChangeEmailPage(state::AppState& state);
  ~ChangeEmailPage() override;

  void refresh();
  // The trimmed address the last code went to; its presence is the second step.
  const std::optional<std::string>& sentTo() const { return sentTo_; }
  bool sending() const { return sending_; }
  bool verifying() const { return verifying_; }
  const std::string& error() const { return error_; }

  bool _ready(bool totpOn) const;
  void _changed();
  engine::Task<void> _sendCode();
  engine::Task<void> _verify();

 private:
  void startSend();

  state::AppState& state_;
  std::optional<std::string> sentTo_;
  bool sending_ = false;
  bool verifying_ = false;
  std::string error_;

  CentredColumn content_{widgets::kSettingsMaxWidth, 0};
  Gtk::Box header_{Gtk::ORIENTATION_VERTICAL};
  widgets::PasswordField password_;
  toolkit::TextField& totp_;
  toolkit::TextField newEmail_;
  widgets::EmailTick tick_;
  BusyButton send_{toolkit::ButtonStyle::filled, ""};
  BusyButton resend_{toolkit::ButtonStyle::outlined, ""};
  Gtk::Label sent_;
  toolkit::TextField code_;
  toolkit::CircularProgress codeSpinner_{20, 2};
  Gtk::Label& errorLine_;
  widgets::SettingsNote noCode_;
  PageObserver observer_;
};

}  // namespace zunt::screens
