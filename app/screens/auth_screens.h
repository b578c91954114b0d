// The sign-in screen and the building blocks of the sign-up pages: the profile form and the
// numbered step frame. What a sign-in stage shows and what its input check answers are plain
// functions, decided without a display.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// ---- the sign-in page ----

// Pages of the sign-in area change their texts in place on a new language, keeping what was
// typed: the root view leaves them standing.
class RelabelledPage {
 public:
  virtual ~RelabelledPage() = default;
};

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

}  // namespace zunt::screens
