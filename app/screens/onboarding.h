// The set-up steps after an account was made: the encryption keys with the recovery key, the
// secret code with the app lock, a passkey where the platform has them, two-factor sign-in. The
// encryption set-up page shows it while onboarding runs; every step ends by changing the state.
#pragma once

#include <gtkmm.h>

#include <boost/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/task.h"
#include "screens/auth_screens.h"
#include "state/onboarding_step.h"
#include "toolkit/text_field.h"
#include "widgets/password_field.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

class PageObserver;

// The warning colour of the notes: dark and light themes.
std::uint32_t _warn(bool dark);

// A note row: an information icon in the warning colour, then the text.
class StepNote : public Gtk::Box {
 public:
  explicit StepNote(const Glib::ustring& text);
};

class OnboardingPage : public Gtk::Box {
 public:
  explicit OnboardingPage(state::AppState& app);
  ~OnboardingPage() override;

  bool busy() const { return busy_; }
  const std::string& error() const { return error_; }
  const std::optional<std::string>& recoveryKey() const { return recoveryKey_; }
  int setupRequests() const { return setupRequests_; }
  void refresh();

  // Runs one action at a time; its failure becomes the error text.
  void _run(engine::Task<void> action);
  void _skip(state::OnboardingStep step);

 private:
  void _ensureKeys();
  void _createKeys();
  void _newKey(std::string password);
  engine::Task<void> createKeys(std::shared_ptr<bool> alive);
  engine::Task<void> newKey(std::shared_ptr<bool> alive, std::string password);
  engine::Task<void> saveCode(std::string code, bool appLock);
  engine::Task<void> createPasskey(std::shared_ptr<bool> alive);
  engine::Task<void> loadTotp(std::shared_ptr<bool> alive);
  engine::Task<void> enableTotp(std::string code);
  void startTotp();
  void checkCode();
  StepPageSpec _keys();
  StepPageSpec _secretCode();
  StepPageSpec _passkey();
  StepPageSpec _twoFactor(bool last);
  Gtk::Widget* _errors();

  state::AppState& app_;
  bool busy_ = false;
  std::string error_;
  bool keysStarted_ = false;
  std::optional<std::string> recoveryKey_;
  bool copied_ = false;
  bool totpRequested_ = false;
  bool totpWaiting_ = false;  // asked while another action ran: starts when it ends
  std::optional<boost::json::value> totp_;
  bool passkeyClosed_ = false;
  int setupRequests_ = 0;

  toolkit::TextField recoveryLast_, code_, codeAgain_, totpCode_;
  widgets::PasswordField password_;
  Gtk::Switch appLock_;
  Gtk::Spinner loading_;
  StepPage frame_{StepPageSpec{}};
  std::unique_ptr<PageObserver> observer_;
};

}  // namespace zunt::screens
