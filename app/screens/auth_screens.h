// The sign-in screen and the building blocks of the sign-up pages: the profile form and the
// numbered step frame. What a sign-in stage shows and what its input check answers are plain
// functions, decided without a display.
#pragma once

#include <gtkmm.h>

#include <boost/json.hpp>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screens/back_guard.h"
#include "engine/task.h"
#include "toolkit/button.h"
#include "toolkit/text_field.h"
#include "widgets/auth_scaffold.h"
#include "widgets/blocks_state.h"
#include "widgets/password_field.h"

namespace zunt::state {
class AppState;
}

namespace zunt::toolkit {
class LinearProgress;
}

namespace zunt::widgets {
class EmailTick;
}

namespace zunt::screens {

class PageObserver;

// The footer line under the version: the stored "footer_text", else the built-in line.
std::string copyrightLine(const state::AppState& app);

// ---- sign-in, without a display ----

// The second factor asked by the server, and whether the recovery key replaces it.
struct LoginStage {
  bool secondFactor = false;
  bool emailCode = false;
  bool recovery = false;
  bool operator==(const LoginStage&) const = default;
};

// What one stage shows: text keys, empty for none.
struct LoginStageView {
  bool credentialsEditable = true;
  std::string prompt;
  std::string codeLabel;     // the code field's label; empty: no code field
  bool resend = false;
  bool recoveryField = false;
  std::string link;          // the link that switches between code and recovery key
  bool seasonal = true;
};
LoginStageView loginStageView(const LoginStage& stage);

struct LoginInputs {
  std::string email, password, code, recoveryKey;
};
// The key of the text telling what is missing, or none.
std::optional<std::string> loginMissing(const LoginStage& stage, const LoginInputs& inputs, bool resend);

// What a sign-in sends: the recovery key, or the password with the two codes.
struct LoginRequest {
  bool withRecoveryKey = false;
  std::string emailCode;
  std::string totpCode;
};
LoginRequest loginRequest(const LoginStage& stage, const std::string& code, bool resend);

// Usable here, offered by the server, and only with the credentials.
inline bool passkeyButtonShown(bool usable, bool offered, const LoginStage& stage) {
  return usable && offered && !stage.secondFactor;
}

// "create_account" when sign-up is open, else "invite_only" or "signup_all_closed".
std::string signupLineKey(bool signupOpen, bool invitesOpen);

// The digits of what was typed or pasted, the rest dropped.
std::string digitsOnly(const Glib::ustring& text);
// Makes `field` a code field: digits only (those of a mixed paste kept), at most `max` of them on
// the entry, with no counter.
void digitsField(toolkit::TextField& field, int max);

// A code field: digits only, at most `max` of them on the entry.
void digitsField(toolkit::TextField& field, int max);

// ---- the sign-in page ----

// Pages of the sign-in area change their texts in place on a new language, keeping what was
// typed: the root view leaves them standing.
class RelabelledPage {
 public:
  virtual ~RelabelledPage() = default;
};

// How a sign-up page moves on: a location and the navigation's extra value.
using Navigate = std::function<void(const std::string&, std::any)>;

// The version line: the update offer, "Parlivox 2.3.2 (87)" and the footer line.
class AppVersionLine : public Gtk::Box {
 public:
  explicit AppVersionLine(state::AppState& app);
  void refresh();

 private:
  state::AppState& app_;
  toolkit::Button update_{toolkit::ButtonStyle::text, ""};
  Gtk::Label version_;
  Gtk::Label footer_;
};

class LoginScreen : public Gtk::Box, public RelabelledPage {
 public:
  LoginScreen(state::AppState& app, std::function<void(const std::string&)> navigate);
  ~LoginScreen() override;

  const LoginStage& stage() const { return stage_; }
  bool busy() const { return busy_; }
  std::string error() const { return error_; }
  // Runs the sign-in (Enter, the button, the sixth digit, the resend).
  void submit(bool resend = false);
  // Runs the passkey sign-in.
  void passkey();

 private:
  engine::Task<void> signIn(bool resend);
  engine::Task<void> signInWithPasskey();
  engine::Task<void> askServer();
  void refresh();
  void setError(std::string text);
  void setShown(Gtk::Widget& widget, bool on);
  bool shownNow(Gtk::Widget& widget) const;
  LoginInputs inputs() const;

  state::AppState& app_;
  std::function<void(const std::string&)> navigate_;
  std::unique_ptr<widgets::BlocksState> blocks_;
  LoginStage stage_;
  bool busy_ = false;
  std::string error_;
  bool signupOpen_ = false;
  bool passkeysUsable_ = false;
  std::string shownLocale_;

  toolkit::TextField email_;
  widgets::PasswordField password_;
  Gtk::Label prompt_;
  toolkit::TextField code_;
  toolkit::Button resend_{toolkit::ButtonStyle::text, ""};
  toolkit::TextField recoveryKey_;
  toolkit::Button link_{toolkit::ButtonStyle::text, ""};
  Gtk::Label errorLabel_;
  Gtk::Overlay submitSlot_;
  toolkit::Button submit_{toolkit::ButtonStyle::filled, ""};
  Gtk::Spinner spinner_;
  toolkit::Button passkey_{toolkit::ButtonStyle::outlined, "", "fingerprint"};
  toolkit::Button forgot_{toolkit::ButtonStyle::text, ""};
  Gtk::Label signupLine_;
  toolkit::Button createAccount_{toolkit::ButtonStyle::tonal, "", "person_add"};
  toolkit::Button about_{toolkit::ButtonStyle::text, "", "info_outline"};
  AppVersionLine version_;
  widgets::AuthScaffold* scaffold_ = nullptr;
  std::map<Gtk::Widget*, Gtk::Revealer*> slots_;
  std::unique_ptr<PageObserver> observer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- the sign-up pages' building blocks ----

// The profile form of sign-up and invited registration, on inputs the page owns.
class ProfileFields : public Gtk::Box {
 public:
  struct Inputs {
    toolkit::TextField& displayName;
    toolkit::TextField& username;
    toolkit::TextField& phone;
    widgets::PasswordField& password;
    widgets::PasswordField& confirmation;
  };
  ProfileFields(Inputs inputs, std::function<void()> submit);

  // The text of the first broken password rule in the current language, or none.
  static std::optional<std::string> problem(const std::string& password, const std::string& confirmation);
  static bool usernameOk(const std::string& name);

  // Invalid user names show their error from now on.
  void setShowProblems(bool on);
  bool usernameEdited() const { return usernameEdited_; }
  void refresh();

 private:
  Inputs inputs_;
  bool showProblems_ = false;
  bool usernameEdited_ = false;
  bool updatingUsername_ = false;
};

// An icon in a circle tinted with the primary colour of `themed`'s theme, 68 pixels wide.
Gtk::Widget* iconBadge(Gtk::Widget& themed, const std::string& icon, const char* name);

// The numbered frame of a step: counter and bar, icon, title, lead, body and actions.
struct StepPageSpec {
  int step = 1;
  int total = 1;
  std::string icon;
  Glib::ustring title;
  Glib::ustring lead;
  std::vector<Gtk::Widget*> body;     // managed
  std::vector<Gtk::Widget*> actions;  // managed; none hides the row
  std::function<void()> back;         // none: an empty slot
  Gtk::Widget* trailing = nullptr;    // managed
  bool busy = false;
};

class StepPage : public Gtk::Box {
 public:
  static constexpr int kMaxWidth = 440;
  static constexpr int kSlot = 48;

  explicit StepPage(StepPageSpec spec);
  // The next step (or the same with other content): a new step number starts scrolled to the top.
  void showStep(StepPageSpec spec);
  int step() const { return step_; }
  toolkit::LinearProgress& bar() { return *bar_; }
  Gtk::ScrolledWindow& body() { return scroll_; }
  Gtk::Box& column() { return column_; }

 private:
  int step_ = 0;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box backSlot_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label counter_;
  Gtk::Box trailingSlot_{Gtk::ORIENTATION_HORIZONTAL};
  toolkit::LinearProgress* bar_ = nullptr;
  Gtk::ScrolledWindow scroll_;
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Box actions_{Gtk::ORIENTATION_VERTICAL, 8};
};

// ---- sign-up, invited registration, password reset ----

// A focused input that a page takes out of its frame and puts back keeps the keyboard focus and
// its cursor.
class FocusKeeper {
 public:
  explicit FocusKeeper(Gtk::Widget& page);
  // Only inputs the page keeps: the frame's own widgets are gone by then.
  void restore(std::initializer_list<Gtk::Entry*> kept);

 private:
  Gtk::Widget& page_;
  Gtk::Entry* entry_ = nullptr;
  int position_ = -1;
};

class TermsStep;

// The phone as typed, or nothing when it is only "+".
std::string _phoneTyped(const std::string& phone);

// Open sign-up: terms (when published), the e-mail with its mailed code, the profile.
class SignupScreen : public Gtk::Box, public RelabelledPage, public BackGuard {
 public:
  SignupScreen(state::AppState& app, Navigate navigate);
  ~SignupScreen() override;

  bool onBackRequest() override {
    _back();
    return true;
  }
  void _sendCode();
  void _verify();
  void _create();
  void _back();
  void _changeEmail();
  bool busy() const { return busy_; }
  bool verifying() const { return verifying_; }
  bool verified() const { return verified_; }
  bool termsAccepted() const { return termsAccepted_; }
  const std::optional<std::string>& sentTo() const { return sentTo_; }
  const std::string& error() const { return error_; }

 protected:
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_button_press_event(GdkEventButton* event) override;

 private:
  void _emailChanged();
  void _codeChanged();
  void refresh();
  void setError(std::string text);
  void showFrame(StepPageSpec spec, const std::string& key);

  state::AppState& app_;
  Navigate navigate_;
  toolkit::TextField email_, code_, username_, displayName_, phone_;
  widgets::PasswordField password_, confirmation_;
  ProfileFields profile_;
  widgets::EmailTick* tick_ = nullptr;
  std::optional<std::string> sentTo_;
  bool emailValid_ = false, verified_ = false, showProblems_ = false, termsAccepted_ = false;
  bool busy_ = false, verifying_ = false;
  std::string error_;

  StepPage frame_{StepPageSpec{}};
  std::string frameKey_;
  TermsStep* terms_ = nullptr;
  std::string termsKey_;
  Gtk::Box emailBody_{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Box detailsBody_{Gtk::ORIENTATION_VERTICAL, 12};
  toolkit::Button send_{toolkit::ButtonStyle::filled, ""};
  toolkit::Button resend_{toolkit::ButtonStyle::outlined, ""};
  Gtk::Spinner sendSpinner_;
  Gtk::Label sentLabel_;
  Gtk::Spinner codeSpinner_;
  Gtk::Label emailError_;
  Gtk::Label hint_;
  toolkit::Button forgot_{toolkit::ButtonStyle::text, ""};
  Gtk::Label confirmed_;
  Gtk::Label detailsError_;
  toolkit::Button create_{toolkit::ButtonStyle::filled, ""};
  std::unique_ptr<PageObserver> observer_;
};

// Registration by an invitation: the terms (when published) and the profile.
class RegisterScreen : public Gtk::Box, public RelabelledPage {
 public:
  RegisterScreen(state::AppState& app, std::string code, Navigate navigate);
  ~RegisterScreen() override;
  void _submit();
  bool busy() const { return busy_; }
  const std::string& error() const { return error_; }

 private:
  void refresh();
  state::AppState& app_;
  std::string code_;
  Navigate navigate_;
  toolkit::TextField username_, displayName_, phone_;
  widgets::PasswordField password_, confirmation_;
  ProfileFields profile_;
  std::optional<boost::json::value> invitation_;
  std::optional<std::string> loadError_;
  std::string error_;
  bool busy_ = false, termsAccepted_ = false, showProblems_ = false;

  StepPage frame_{StepPageSpec{}};
  std::string frameKey_;
  Gtk::Widget* other_ = nullptr;  // the terms step, the spinner or the load error
  Gtk::Box detailsBody_{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Label confirmed_;
  Gtk::Label detailsError_;
  toolkit::Button create_{toolkit::ButtonStyle::filled, ""};
  std::unique_ptr<PageObserver> observer_;
};

// The address a reset link is mailed to.
class ForgotPasswordScreen : public Gtk::Box, public RelabelledPage {
 public:
  ForgotPasswordScreen(state::AppState& app, std::optional<std::string> initialEmail, Navigate navigate);
  ~ForgotPasswordScreen() override;
  void send();
  bool sent() const { return sent_; }
  bool busy() const { return busy_; }

 private:
  void refresh();
  state::AppState& app_;
  Navigate navigate_;
  toolkit::TextField email_;
  bool sent_ = false, busy_ = false;
  std::string error_;
  Gtk::Box body_{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Label help_, sentText_, errorLabel_;
  toolkit::Button send_{toolkit::ButtonStyle::filled, ""};
  toolkit::Button back_{toolkit::ButtonStyle::text, ""};
  widgets::AuthScaffold* scaffold_ = nullptr;
  std::unique_ptr<PageObserver> observer_;
};

// The new password of a mailed reset link.
class ResetPasswordScreen : public Gtk::Box, public RelabelledPage {
 public:
  ResetPasswordScreen(state::AppState& app, std::string token, Navigate navigate);
  ~ResetPasswordScreen() override;
  void reset();
  bool done() const { return done_; }
  const std::string& error() const { return error_; }

 private:
  void refresh();
  state::AppState& app_;
  std::string token_;
  Navigate navigate_;
  widgets::PasswordField password_, confirmation_;
  bool done_ = false;
  std::string error_;
  Gtk::Box body_{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Label doneText_, errorLabel_, removeSub_;
  Gtk::CheckButton remove_;
  toolkit::Button save_{toolkit::ButtonStyle::filled, ""};
  toolkit::Button back_{toolkit::ButtonStyle::text, ""};
  widgets::AuthScaffold* scaffold_ = nullptr;
  std::unique_ptr<PageObserver> observer_;
};

}  // namespace zunt::screens
