/*
 * Signs a user in by password, second factor, recovery key or passkey, and supplies a profile form
 * and a frame for pages made of steps. On the sign-in page, submit checks the inputs, sets busy_
 * and starts signIn, where certain refusals by the server move stage_ on to the next stage.
 * refresh then derives what is visible from stage_, busy_ and error_, with plain functions
 * deciding on texts and fields. The coroutines keep a copy of alive_ and test it after waiting,
 * before they touch the page. The form and the step frame likewise write their state to the
 * widgets in one place, refresh and showStep.
 */
#include "screens/auth_screens.h"

#include "api/api_exception.h"
#include "l10n/tr.h"
#include "l10n/tr_error.h"
#include "platform/passkey_exception.h"
#include "screens/about_page.h"
#include "screens/e2ee_views.h"
#include "state/app_state.h"
#include "state/platform_services.h"
#include "state/update_service.h"
#include "toolkit/message_bar.h"
#include "state/signup_helpers.h"
#include "toolkit/progress.h"
#include "widgets/account_texts.h"
#include "widgets/dialogs.h"
#include "widgets/page_body.h"
#include "widgets/paint.h"
#include "widgets/phone_format.h"
#include "widgets/settings_kit.h"

namespace zunt::screens {

std::string copyrightLine(const state::AppState& app) { return app.footerText(); }

// ---- sign-in, without a display ----

LoginStageView loginStageView(const LoginStage& stage) {
  LoginStageView view;
  // Email and password are locked in the second stage because they are sent once more together
  // with the code.
  view.credentialsEditable = !stage.secondFactor;
  view.seasonal = !stage.secondFactor;
  // The keys left empty here make refresh hide the prompt, the code field and the link.
  if (!stage.secondFactor) return view;
  // Two flags give four variants: emailCode chooses the texts, recovery swaps the code field for
  // the key field. With both set the page shows "login_email_recovery", the key field and a link
  // back to the code.
  if (!stage.recovery) {
    view.prompt = stage.emailCode ? "login_email_prompt" : "totp_prompt";
    view.codeLabel = stage.emailCode ? "login_email_code" : "totp_code";
    view.resend = stage.emailCode;
    view.link = stage.emailCode ? "login_email_lost" : "totp_lost_link";
  } else {
    view.prompt = stage.emailCode ? "login_email_recovery" : "totp_recovery_prompt";
    view.recoveryField = true;
    view.link = stage.emailCode ? "login_email_use_code" : "totp_use_code_link";
  }
  return view;
}

namespace {

// Strips ASCII blanks at both ends and leaves inner ones: " a b\n" becomes "a b". Text made of
// blanks alone becomes empty.
std::string trimmed(const std::string& text) {
  constexpr const char* kBlanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  // A character that is no blank is known to exist here, so the search from the end cannot fail.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

// Gives the translation key of the first gap, or nothing when the request can go out. The password
// is not trimmed, so one made of spaces counts as entered.
std::optional<std::string> loginMissing(const LoginStage& stage, const LoginInputs& inputs, bool resend) {
  if (trimmed(inputs.email).empty() || inputs.password.empty()) return "login_missing";
  // Asking for another email needs no code, so a resend passes with the code field empty.
  if (stage.secondFactor && !resend) {
    if (stage.recovery) {
      if (trimmed(inputs.recoveryKey).empty()) return "login_recovery_missing";
    } else if (trimmed(inputs.code).empty()) {
      return "login_code_missing";
    }
  }
  return std::nullopt;
}

// At most one of the two codes is filled in. In the email stage "123456" goes into emailCode; on a
// resend both stay empty, and signIn expects the server to ask for an email code again.
LoginRequest loginRequest(const LoginStage& stage, const std::string& code, bool resend) {
  LoginRequest request;
  request.withRecoveryKey = stage.secondFactor && stage.recovery;
  if (stage.emailCode && !resend) request.emailCode = code;
  if (stage.secondFactor && !stage.emailCode) request.totpCode = code;
  return request;
}

// Open sign-up wins over invitations; the closed text appears when neither is possible.
std::string signupLineKey(bool signupOpen, bool invitesOpen) {
  if (signupOpen) return "create_account";
  return invitesOpen ? "invite_only" : "signup_all_closed";
}

// Keeps the ASCII digits and drops the rest, digits of other scripts included: "+41 79" gives
// "4179".
std::string digitsOnly(const Glib::ustring& text) {
  std::string out;
  for (gunichar c : text) {
    if (c >= '0' && c <= '9') out += static_cast<char>(c);
  }
  return out;
}

// ---- widgets ----

namespace {

// The long time is for notices about a recovery or a pending approval, the short one for the word
// that a code was sent again.
constexpr auto kLongNotice = std::chrono::seconds(10);
constexpr auto kShortNotice = std::chrono::seconds(4);

// Returns the label so that a call can go straight on to its alignment.
Gtk::Label& styled(Gtk::Label& label, const char* name, std::initializer_list<const char*> classes) {
  label.set_name(name);
  for (const char* style : classes) label.get_style_context()->add_class(style);
  label.set_line_wrap(true);
  return label;
}

// refresh runs on every notification, mostly with the same texts; skipping equal ones spares the
// label a new layout.
void setText(Gtk::Label& label, const std::string& text) {
  if (label.get_text() != text) label.set_text(text);
}

void setButton(toolkit::Button& button, const std::string& text) {
  if (button.labelText() != text) button.setLabel(text);
}

// A notice on the message bars taken before a sign-in: they stay over whatever page follows.
void notice(const widgets::ActionReport& report, const std::string& text, engine::Duration duration) {
  // Nothing is shown once the host of the bars has left the window.
  if (report.bars == nullptr || !report.host || !report.host->mounted()) return;
  // spawn gets a task without a result, so a small coroutine waits for the bar and discards how it
  // was closed. The inner task is passed as a parameter, which lives in the coroutine; a lambda
  // capture would be gone once the lambda is.
  engine::spawn([](engine::Task<toolkit::MessageBarClosed> shown) -> engine::Task<void> { co_await std::move(shown); }(
                    report.bars->show({.text = text, .duration = duration})),
                "notice");
}

// Only the characters `keep` accepts get into the entry; of a paste, the others are dropped and the
// rest goes in.
void keepOnly(Gtk::Entry& entry, bool (*keep)(gunichar)) {
  // The last argument, false, connects ahead of the entry's own handler, which alone makes it
  // possible to stop the insertion.
  entry.signal_insert_text().connect(
      [&entry, keep](const Glib::ustring& text, int* position) {
        Glib::ustring kept;
        for (gunichar c : text) {
          if (keep(c)) kept += c;
        }
        // With nothing to drop the entry inserts the text itself. This also ends the recursion:
        // the insertion below comes through here again, now with accepted characters only.
        if (kept == text) return;
        // The original insertion is stopped and the filtered text put in its place: "12-34"
        // arrives as "1234". The call moves the position on, so the cursor ends up after the
        // inserted part.
        entry.signal_insert_text().emission_stop();
        if (!kept.empty()) entry.insert_text(kept, static_cast<int>(kept.bytes()), *position);
      },
      false);
}

bool digit(gunichar c) { return c >= '0' && c <= '9'; }

}  // namespace

void digitsField(toolkit::TextField& field, int max) {
  Gtk::Entry& entry = field.entry();
  entry.set_max_length(max);
  // The purpose is a hint for on-screen keyboards and rejects nothing; the filter below does that.
  entry.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
  keepOnly(entry, digit);
}

AppVersionLine::AppVersionLine(state::AppState& app) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2), app_(app) {
  set_name("app-version-line");
  set_halign(Gtk::ALIGN_CENTER);
  update_.set_name("update-to");
  update_.set_halign(Gtk::ALIGN_CENTER);
  // Keeps a show_all of the page from revealing the button; refresh decides whether it is visible.
  update_.set_no_show_all(true);
  update_.signal_clicked().connect([this] {
    // The offer is read at the click rather than when the button was labelled, since it may have
    // changed or gone by then.
    if (app_.updateOffer) engine::spawn(state::UpdateService::install(*app_.updateOffer, app_.api.baseUrl), "update");
  });
  styled(version_, "app-version", {"body-small", "secondary-text"}).set_justify(Gtk::JUSTIFY_CENTER);
  styled(footer_, "app-footer", {"label-small", "secondary-text"}).set_justify(Gtk::JUSTIFY_CENTER);
  pack_start(update_, Gtk::PACK_SHRINK);
  pack_start(version_, Gtk::PACK_SHRINK);
  pack_start(footer_, Gtk::PACK_SHRINK);
  refresh();
}

// Safe to repeat: texts that have not changed are left alone. The label is built only with an
// offer present, because it contains the offered version.
void AppVersionLine::refresh() {
  if (app_.updateOffer) setButton(update_, l10n::tr("update_to", {{"v", app_.updateOffer->version}}));
  update_.set_visible(app_.updateOffer.has_value());
  setText(version_, l10n::tr("app_name") + " " + state::kClientVersion + " (" + std::to_string(state::kClientBuild) + ")");
  setText(footer_, copyrightLine(app_));
}

// Builds all parts of all stages once and connects them; later stages only show and hide. Enter
// moves from the email to the password and submits from the fields after it.
LoginScreen::LoginScreen(state::AppState& app, std::function<void(const std::string&)> navigate)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      app_(app),
      navigate_(std::move(navigate)),
      blocks_(std::make_unique<widgets::BlocksState>(widgets::blocksStateOf(app))),
      password_(widgets::PasswordFieldSpec{.autofillHints = {"password"}, .onSubmitted = [this] { submit(); }}),
      version_(app) {
  set_name("login-screen");
  email_.set_name("login-email");
  email_.entry().set_input_purpose(Gtk::INPUT_PURPOSE_EMAIL);
  email_.entry().signal_activate().connect([this] { password_.field().entry().grab_focus(); });
  password_.set_name("login-password");

  styled(prompt_, "login-prompt", {"body-medium"}).set_xalign(0);
  code_.set_name("login-code");
  digitsField(code_, 6);
  code_.entry().signal_changed().connect([this] {
    // The sixth digit submits by itself. Emptying the field from code also raises this signal, but
    // with length 0.
    if (code_.entry().get_text_length() == 6 && !busy_) submit();
  });
  code_.entry().signal_activate().connect([this] { submit(); });
  resend_.set_name("login-resend");
  resend_.set_halign(Gtk::ALIGN_START);
  resend_.signal_clicked().connect([this] { submit(true); });
  recoveryKey_.set_name("login-recovery-key");
  recoveryKey_.setHint("XXXX-XXXX-…");
  recoveryKey_.entry().set_input_hints(Gtk::INPUT_HINT_UPPERCASE_CHARS | Gtk::INPUT_HINT_NO_SPELLCHECK |
                                       Gtk::INPUT_HINT_NO_EMOJI);
  recoveryKey_.entry().get_style_context()->add_class("monospace");
  recoveryKey_.entry().signal_activate().connect([this] { submit(); });
  link_.set_name("login-switch");
  link_.set_halign(Gtk::ALIGN_START);
  link_.signal_clicked().connect([this] {
    stage_.recovery = !stage_.recovery;
    error_.clear();
    // The refresh comes first, since a field in a hidden slot cannot take the focus.
    refresh();
    (stage_.recovery ? recoveryKey_.entry() : code_.entry()).grab_focus();
  });
  styled(errorLabel_, "login-error", {"body-medium"}).set_xalign(0);
  auto errorColour = Gtk::CssProvider::create();
  errorColour->load_from_data("* { color: @error; }");
  // Attached to this label alone, one step above the application's priority, so the error colour
  // wins over the "body-medium" style.
  errorLabel_.get_style_context()->add_provider(errorColour, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);

  submit_.set_name("login-submit");
  submit_.signal_clicked().connect([this] { submit(); });
  spinner_.set_size_request(18, 18);
  spinner_.set_halign(Gtk::ALIGN_CENTER);
  spinner_.set_valign(Gtk::ALIGN_CENTER);
  spinner_.set_no_show_all(true);
  spinner_.set_name("login-spinner");
  // The spinner lies over the button instead of replacing it, and clicks pass through it.
  submitSlot_.add(submit_);
  submitSlot_.add_overlay(spinner_);
  submitSlot_.set_overlay_pass_through(spinner_, true);
  passkey_.set_name("login-passkey");
  passkey_.signal_clicked().connect([this] { passkey(); });
  forgot_.set_name("login-forgot");
  forgot_.set_halign(Gtk::ALIGN_CENTER);
  forgot_.signal_clicked().connect([this] { navigate_("/forgot"); });
  styled(signupLine_, "login-signup-line", {"body-medium", "secondary-text"}).set_justify(Gtk::JUSTIFY_CENTER);
  createAccount_.set_name("login-create-account");
  createAccount_.signal_clicked().connect([this] { navigate_("/signup"); });
  about_.set_name("login-about");
  about_.set_halign(Gtk::ALIGN_CENTER);
  about_.signal_clicked().connect([this] { engine::spawn(showAboutZunt(*this, app_), "about page"); });

  // Each part stands in a slot that the stage shows or hides; the parts keep their state, and a
  // later show_all of the page leaves the slots as the stage set them.
  std::vector<Gtk::Widget*> children;
  // The order here is the order on the page.
  for (Gtk::Widget* child : std::initializer_list<Gtk::Widget*>{
           &email_, &password_, &prompt_, &code_, &resend_, &recoveryKey_, &link_, &errorLabel_, &submitSlot_,
           &passkey_, &forgot_, &signupLine_, &createAccount_, &about_, &version_}) {
    auto* slot = Gtk::make_managed<Gtk::Revealer>();
    slot->set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_NONE);
    slot->set_reveal_child(true);
    slot->add(*child);
    // setShown and shownNow look parts up here with at(), which throws for an unknown one, so a
    // part to be shown or hidden has to be in the list above.
    slots_[child] = slot;
    children.push_back(slot);
  }
  scaffold_ = Gtk::make_managed<widgets::AuthScaffold>(l10n::tr("login"), children, true, blocks_.get(), &app_);
  pack_start(*scaffold_, Gtk::PACK_EXPAND_WIDGET);

  // The value behind blocks_ is overwritten in place, because the scaffold holds a pointer to it.
  observer_ = std::make_unique<PageObserver>(app_, *this, [this] {
    *blocks_ = widgets::blocksStateOf(app_);
    refresh();
  });
  show_all();
  // Shown once with all their parts; from now on only the stage shows or hides a slot.
  for (auto& [child, slot] : slots_) slot->set_no_show_all(true);
  // Sets the right parts for the first stage before the server is asked. Until its answers arrive
  // the sign-up line and the passkey button follow the members' initial values.
  refresh();
  engine::spawn(askServer(), "login page");
}

// The coroutines share this flag, so they can still read it when the page itself is gone.
LoginScreen::~LoginScreen() { *alive_ = false; }

engine::Task<void> LoginScreen::askServer() {
  auto alive = alive_;
  // Both answers are applied only while the page is shown.
  const bool open = co_await app_.signupOpen();
  if (!*alive) co_return;
  signupOpen_ = open;
  // The first answer is shown at once instead of waiting for the second.
  refresh();
  const bool usable = co_await app_.passkeys().available();
  if (!*alive) co_return;
  passkeysUsable_ = usable;
  refresh();
}

LoginInputs LoginScreen::inputs() const {
  // The cast is needed because the fields' accessors are not const; the texts are only read.
  auto& self = const_cast<LoginScreen&>(*this);
  return {self.email_.text(), self.password_.field().text(), self.code_.text(), self.recoveryKey_.text()};
}

void LoginScreen::setShown(Gtk::Widget& widget, bool on) {
  Gtk::Revealer* slot = slots_.at(&widget);
  // Hidden, the slot takes neither room nor the column's spacing.
  if (slot->get_visible() != on) slot->set_visible(on);
  if (slot->get_reveal_child() != on) slot->set_reveal_child(on);
}

// Asks the slot and not the part, which stays visible inside a hidden slot.
bool LoginScreen::shownNow(Gtk::Widget& widget) const { return slots_.at(&widget)->get_visible(); }

void LoginScreen::setError(std::string text) {
  error_ = std::move(text);
  refresh();
}

// Writes the whole page from the current state, so it can run at any time and as often as needed.
// Whoever changes stage_, error_ or busy_ calls it afterwards.
void LoginScreen::refresh() {
  const LoginStageView view = loginStageView(stage_);
  // Texts in the language of the moment: a new language relabels the page where it stands.
  scaffold_->setTitle(l10n::tr("login"));
  email_.setLabel(l10n::tr("email"));
  password_.field().setLabel(l10n::tr("password"));
  email_.entry().set_editable(view.credentialsEditable);
  password_.field().entry().set_editable(view.credentialsEditable);

  setShown(prompt_, !view.prompt.empty());
  if (!view.prompt.empty()) {
    // The prompt for an emailed code names the address it went to, as typed but without blanks
    // around it.
    setText(prompt_, view.prompt == "login_email_prompt" ? l10n::tr(view.prompt, {{"email", trimmed(email_.text())}})
                                                         : l10n::tr(view.prompt));
  }
  const bool codeShown = !view.codeLabel.empty();
  // Read before the slot is changed. The focus moves only when the field appears; without this,
  // each notification would pull it back from wherever the user had gone.
  const bool codeWasShown = shownNow(code_);
  setShown(code_, codeShown);
  if (codeShown) code_.setLabel(l10n::tr(view.codeLabel));
  setShown(resend_, view.resend);
  setButton(resend_, l10n::tr("signup_resend"));
  resend_.set_sensitive(!busy_);
  const bool recoveryWasShown = shownNow(recoveryKey_);
  setShown(recoveryKey_, view.recoveryField);
  recoveryKey_.setLabel(l10n::tr("e2ee_recovery_enter"));
  setShown(link_, !view.link.empty());
  if (!view.link.empty()) setButton(link_, l10n::tr(view.link));
  if (codeShown && !codeWasShown) code_.entry().grab_focus();
  if (view.recoveryField && !recoveryWasShown) recoveryKey_.entry().grab_focus();

  setShown(errorLabel_, !error_.empty());
  setText(errorLabel_, error_);
  // While busy the label is blank to make room for the spinner, so the accessible name is set
  // separately and stays the same.
  setButton(submit_, busy_ ? "" : l10n::tr("login"));
  submit_.get_accessible()->set_name(l10n::tr("login"));
  submit_.set_sensitive(!busy_);
  spinner_.set_visible(busy_);
  if (busy_) {
    spinner_.start();
  } else {
    spinner_.stop();
  }
  setShown(passkey_, passkeyButtonShown(passkeysUsable_, app_.passkeysOffered, stage_));
  setButton(passkey_, l10n::tr("passkey_login"));
  passkey_.set_sensitive(!busy_);
  setButton(forgot_, l10n::tr("forgot_password"));
  const std::string line = signupLineKey(signupOpen_, app_.invitesOpen);
  // With sign-up open the line is a question answered by the button below; otherwise the line
  // alone says why there is no button.
  setText(signupLine_, l10n::tr(line == "create_account" ? "signup_no_account" : line));
  setShown(createAccount_, line == "create_account");
  setButton(createAccount_, l10n::tr("create_account"));
  setButton(about_, l10n::tr("about"));
  version_.refresh();
  scaffold_->setWinter(view.seasonal);
  shownLocale_ = app_.locale;
}

void LoginScreen::submit(bool resend) {
  // One sign-in at a time, whatever started it (Enter, the sixth digit, the button).
  if (busy_) return;
  // A gap is reported without asking the server, and the page stays usable.
  if (auto missing = loginMissing(stage_, inputs(), resend)) {
    setError(l10n::tr(*missing));
    return;
  }
  // Set before the coroutine starts, so a second trigger meets the test above.
  busy_ = true;
  error_.clear();
  refresh();
  engine::spawn(signIn(resend), "login");
}

// Sends one attempt and turns the answer into the next stage, an error or a notice. The page may
// be gone when the answer comes, so what is needed afterwards is gathered first.
engine::Task<void> LoginScreen::signIn(bool resend) {
  auto alive = alive_;
  // The bars and the notices are taken now: a successful sign-in replaces this page.
  const widgets::ActionReport report = widgets::ActionReport::take(*this);
  // Looked up before the wait, like the report, so they do not depend on the page's later state.
  const std::string recovered = l10n::tr("totp_recovered_notice");
  const std::string sent = l10n::tr("login_email_sent");
  // The request works on copies; edits made while it runs do not affect it.
  const LoginStage stage = stage_;
  const LoginInputs typed = inputs();
  const LoginRequest request = loginRequest(stage, typed.code, resend);
  std::optional<api::ApiException> refused;
  std::exception_ptr failure;
  try {
    if (request.withRecoveryKey) {
      co_await app_.loginWithRecoveryKey(typed.email, typed.password, typed.recoveryKey);
      if (!stage.emailCode) notice(report, recovered, kLongNotice);
    } else {
      co_await app_.login(typed.email, typed.password, request.emailCode, request.totpCode);
    }
  } catch (const api::ApiException& e) {
    // Refusals and other failures are kept and dealt with after the alive test, since handling a
    // refusal changes the page.
    refused = e;
  } catch (...) {
    failure = std::current_exception();
  }
  // With the page gone a refusal has nowhere to be shown and is dropped, while an unexpected
  // failure is still passed on to whoever runs the task.
  if (!*alive) {
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  if (refused) {
    // Two refusals are steps of the sign-in and not errors. After "totp_required" secondFactor is
    // set, and the refresh below shows the code field and gives it the focus.
    if (refused->error == "totp_required") {
      stage_.secondFactor = true;
    } else if (refused->error == "email_code_required") {
      // On a resend the same refusal is the sign that a new code was requested, so the old digits
      // go and a notice appears. Clearing the field submits nothing, as its length is 0.
      if (resend) {
        code_.setText("");
        notice(report, sent, kShortNotice);
      }
      stage_.secondFactor = true;
      stage_.emailCode = true;
    } else {
      error_ = l10n::trError(*refused);
    }
  }
  // Released last, after stage and error are settled, so one refresh shows the complete result.
  busy_ = false;
  refresh();
  if (failure) std::rethrow_exception(failure);
}

// Shares busy_ with the password sign-in, so the two cannot run at once.
void LoginScreen::passkey() {
  if (busy_) return;
  busy_ = true;
  error_.clear();
  refresh();
  engine::spawn(signInWithPasskey(), "passkey login");
}

// Follows the pattern of signIn, but has no stages: passkey and server errors become text on the
// page, anything else is passed on after the page is usable again.
engine::Task<void> LoginScreen::signInWithPasskey() {
  auto alive = alive_;
  const widgets::ActionReport report = widgets::ActionReport::take(*this);
  const std::string approval = l10n::tr("passkey_needs_approval");
  std::string shownError;
  std::exception_ptr failure;
  try {
    const state::PasskeySignIn outcome = co_await app_.loginWithPasskey();
    // The notice goes to the bars taken beforehand, so it shows even if the page has been
    // replaced.
    if (outcome == state::PasskeySignIn::needsApproval) notice(report, approval, kLongNotice);
  } catch (const platform::PasskeyException& e) {
    shownError = l10n::trError(e);
  } catch (const api::ApiException& e) {
    shownError = l10n::trError(e);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) {
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  // Empty after a success, which leaves no error on the page.
  error_ = shownError;
  busy_ = false;
  refresh();
  if (failure) std::rethrow_exception(failure);
}

// ---- the profile form ----

std::optional<std::string> ProfileFields::problem(const std::string& password, const std::string& confirmation) {
  // Checked first, so differing entries are reported before the strength is looked at.
  if (password != confirmation) return l10n::tr("password_mismatch");
  if (state::passwordStrength(password) >= 2) return std::nullopt;
  // Counts characters, not bytes, so accented letters count once. A weak password of 12 characters
  // is called too simple; one of 8 gets the full rules instead.
  if (g_utf8_strlen(password.c_str(), static_cast<gssize>(password.size())) >= 10) {
    return l10n::tr("err_too_simple_password");
  }
  return l10n::tr("password_rules");
}

bool ProfileFields::usernameOk(const std::string& name) { return state::usernameOk(name); }

namespace {

// Each word of a display name begins with a capital as it is typed.
void capitaliseWords(Gtk::Entry& entry) {
  entry.signal_insert_text().connect(
      [&entry](const Glib::ustring& text, int* position) {
        // The position counts characters, as substr does here, so this is the text in front of the
        // cursor even with accented letters.
        const Glib::ustring before = entry.get_text().substr(0, static_cast<Glib::ustring::size_type>(*position));
        // A word starts at the very beginning or after a space. Pasting "anna maria" into an empty
        // field gives "Anna Maria", while an "a" typed after "Ann" stays small.
        bool start = before.empty() || g_unichar_isspace(before[before.size() - 1]);
        Glib::ustring out;
        for (gunichar c : text) {
          out += start ? g_unichar_totitle(c) : c;
          start = g_unichar_isspace(c);
        }
        // Text that needs no change goes in normally. The corrected insertion below passes through
        // here a second time and leaves by this way.
        if (out == text) return;
        entry.signal_insert_text().emission_stop();
        entry.insert_text(out, static_cast<int>(out.bytes()), *position);
      },
      false);
}

// A user name takes a to z, A to Z, 0 to 9, "_" and "." and nothing else.
void usernameCharacters(Gtk::Entry& entry) {
  entry.set_max_length(32);
  entry.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
  keepOnly(entry, [](gunichar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  });
}

}  // namespace

ProfileFields::ProfileFields(Inputs inputs, std::function<void()> submit)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), inputs_(inputs) {
  set_name("profile-fields");
  auto& name = inputs_.displayName;
  name.set_name("profile-display-name");
  name.setLabel(l10n::tr("display_name"));
  capitaliseWords(name.entry());
  name.entry().signal_changed().connect([this] {
    // The user name follows the display name until the user edits it. updatingUsername_ marks the
    // change made here, so that the other field's handler does not take it for an edit.
    if (!usernameEdited_) {
      updatingUsername_ = true;
      inputs_.username.setText(state::suggestUsername(inputs_.displayName.text().raw()));
      updatingUsername_ = false;
    }
    refresh();
  });
  name.entry().signal_activate().connect([this] { inputs_.username.entry().grab_focus(); });

  auto& user = inputs_.username;
  user.set_name("profile-username");
  user.setLabel(l10n::tr("username"));
  user.setHint("@");
  usernameCharacters(user.entry());
  user.supportingLabel().set_lines(4);
  user.entry().signal_changed().connect([this] {
    // Emptying the user name hands it back: the next change of the display name suggests one
    // again.
    if (!updatingUsername_) usernameEdited_ = !inputs_.username.text().empty();
    refresh();
  });
  user.entry().signal_activate().connect([this] { inputs_.phone.entry().grab_focus(); });

  auto& phone = inputs_.phone;
  phone.set_name("profile-phone");
  phone.setLabel(l10n::tr("handsfree_phone"));
  phone.setHint("+41 79 123 45 67");
  phone.setHelper(l10n::tr("handsfree_optional") + " · " + l10n::tr("handsfree_recommended"));
  phone.setLeadingIcon("phone_outlined");
  auto* why = Gtk::make_managed<toolkit::IconButton>("info_outline", l10n::tr("handsfree_why_title"));
  why->set_name("profile-phone-why");
  why->signal_clicked().connect([why] { engine::spawn(widgets::showHandsfreeInfo(*why, false), "hands-free info"); });
  phone.setTrailing(why);
  phone.entry().set_input_purpose(Gtk::INPUT_PURPOSE_PHONE);
  widgets::attachPhoneNumberFormatter(phone.entry());
  // The field's focus, not the window's: a field focused in an inactive window counts too.
  phone.entry().property_is_focus().signal_changed().connect([this] {
    Gtk::Entry& entry = inputs_.phone.entry();
    // A "+" is put in when an empty field gets the focus, with the cursor behind it, and taken out
    // again if nothing was added. A number that was typed stays as it is.
    if (entry.is_focus() && entry.get_text().empty()) {
      entry.set_text("+");
      entry.set_position(-1);
    } else if (!entry.is_focus() && trimmed(entry.get_text()) == "+") {
      entry.set_text("");
    }
  });
  phone.entry().signal_activate().connect([this] { inputs_.password.field().entry().grab_focus(); });

  inputs_.password.set_name("profile-password");
  inputs_.password.field().setLabel(l10n::tr("password"));
  inputs_.confirmation.set_name("profile-confirmation");
  inputs_.confirmation.field().setLabel(l10n::tr("password_confirm"));
  // The callback is optional; without one, Enter in the last field does nothing here.
  if (submit) inputs_.confirmation.field().entry().signal_activate().connect(std::move(submit));

  for (Gtk::Widget* field : std::initializer_list<Gtk::Widget*>{&name, &user, &phone, &inputs_.password,
                                                                 &inputs_.confirmation}) {
    pack_start(*field, Gtk::PACK_SHRINK);
  }
  refresh();
}

void ProfileFields::setShowProblems(bool on) {
  // Holds back the complaint about an invalid user name until a caller asks for it, so a
  // half-typed name is not marked. Reserved names are reported regardless.
  showProblems_ = on;
  refresh();
}

void ProfileFields::refresh() {
  inputs_.displayName.setError(
      widgets::reservedNameError(inputs_.displayName.text().raw(), "err_reserved_display_name").value_or(""));
  const std::string name = inputs_.username.text();
  // A reserved name takes precedence over an invalid one. An empty text at the end clears an
  // earlier error.
  std::string error = widgets::reservedNameError(name, "err_reserved_username").value_or("");
  if (error.empty() && showProblems_ && !usernameOk(name)) error = l10n::tr("err_invalid_username");
  inputs_.username.setHelper(l10n::tr("username_help") + "\n" + l10n::tr("username_permanent"));
  inputs_.username.setError(error);
}

// ---- the step frame ----

namespace {

std::string colourText(std::uint32_t argb) {
  // Seven characters and the closing zero fit exactly. The alpha is masked off first: 0xFF1B5E9B
  // gives "#1B5E9B".
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(argb & 0xFFFFFF));
  return text;
}

// The toolkit's bar, 5 pixels high with round ends.
class StepBar : public toolkit::LinearProgress {
 public:
  StepBar() {
    set_name("step-bar");
    set_size_request(-1, 5);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    cr->save();
    // The rounded path clips what the base class then draws, which rounds the ends without drawing
    // the bar anew. save and restore keep the clip from reaching later drawing.
    widgets::roundedRectPath(cr, 0, 0, get_allocated_width(), get_allocated_height(), 3);
    cr->clip();
    toolkit::LinearProgress::on_draw(cr);
    cr->restore();
    return true;
  }
};

}  // namespace

Gtk::Widget* iconBadge(Gtk::Widget& themed, const std::string& icon, const char* name) {
  auto* badge = Gtk::make_managed<Gtk::EventBox>();
  badge->set_name(name);
  badge->get_style_context()->add_class("step-icon");
  badge->set_size_request(68, 68);
  badge->set_halign(Gtk::ALIGN_CENTER);
  // Without a window of its own the badge lets the page behind it show through around the disc.
  badge->set_visible_window(false);
  auto* glyph = Gtk::make_managed<toolkit::Icon>(icon, 34);
  // The primary colour of the theme the page shows when it is made.
  auto css = Gtk::CssProvider::create();
  css->load_from_data("* { color: " + colourText(widgets::roleColor(themed, "primary", 0xFF1B5E9B)) + "; }");
  glyph->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  badge->add(*glyph);
  // Runs ahead of the default drawing and returns false, so the glyph is drawn afterwards on top
  // of the disc. At 68 by 68 the disc has a radius of 34.
  badge->signal_draw().connect(
      [badge](const Cairo::RefPtr<Cairo::Context>& cr) {
        const double w = badge->get_allocated_width(), h = badge->get_allocated_height();
        widgets::setArgb(cr, widgets::roleColor(*badge, "primary", 0xFF1B5E9B), 0.15);
        cr->arc(w / 2, h / 2, std::min(w, h) / 2, 0, 2 * G_PI);
        cr->fill();
        return false;
      },
      false);
  return badge;
}

StepPage::StepPage(StepPageSpec spec) : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  set_name("step-page");
  // Both slots keep their size even when empty, so the counter stays centred with or without a
  // back button.
  for (Gtk::Box* slot : {&backSlot_, &trailingSlot_}) slot->set_size_request(kSlot, kSlot);
  backSlot_.set_name("step-back-slot");
  trailingSlot_.set_name("step-trailing-slot");
  styled(counter_, "step-counter", {"title-small", "step-counter"}).set_justify(Gtk::JUSTIFY_CENTER);
  header_.pack_start(backSlot_, Gtk::PACK_SHRINK);
  header_.pack_start(counter_, Gtk::PACK_EXPAND_WIDGET);
  header_.pack_start(trailingSlot_, Gtk::PACK_SHRINK);
  bar_ = Gtk::make_managed<StepBar>();
  scroll_.set_name("step-body");
  // No sideways scrolling: texts wrap to the width instead. Only this middle part scrolls; the
  // header, the bar and the actions stay in place.
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll_.set_vexpand(true);
  scroll_.add(content_);
  content_.set_margin_top(16);
  content_.set_margin_bottom(16);
  actions_.set_name("step-actions");
  column_.set_name("step-column");
  column_.pack_start(header_, Gtk::PACK_SHRINK);
  column_.pack_start(*bar_, Gtk::PACK_SHRINK);
  column_.pack_start(scroll_, Gtk::PACK_EXPAND_WIDGET);
  column_.pack_start(actions_, Gtk::PACK_SHRINK);
  // At most 440 wide, centred, the whole height.
  pack_start(*Gtk::make_managed<widgets::PageBody>(column_, kMaxWidth), Gtk::PACK_EXPAND_WIDGET);
  column_.set_valign(Gtk::ALIGN_FILL);
  showStep(std::move(spec));
}

// Replaces the contents for a new step, or for the same step in another state such as busy. Inputs
// a page owns can be passed again each time, even if they are in the frame now.
void StepPage::showStep(StepPageSpec spec) {
  // Compared before step_ is overwritten.
  const bool newStep = spec.step != step_;
  step_ = spec.step;
  for (Gtk::Box* box : {&backSlot_, &trailingSlot_, &content_, &actions_}) {
    // Parts a page keeps (its inputs) are only taken out; the frame's own go.
    for (Gtk::Widget* child : box->get_children()) {
      // Removing a managed widget does not delete it, so that is done here. A managed part must
      // therefore be made anew for each call, since the one from the last call is gone after this
      // loop.
      box->remove(*child);
      if (child->is_managed_()) delete child;
    }
  }
  if (spec.back) {
    auto* back = Gtk::make_managed<toolkit::IconButton>("arrow_back", widgets::backTooltip());
    back->set_name("step-back");
    back->signal_clicked().connect(spec.back);
    backSlot_.pack_start(*back, Gtk::PACK_EXPAND_WIDGET);
  }
  if (spec.trailing) trailingSlot_.pack_start(*spec.trailing, Gtk::PACK_EXPAND_WIDGET);
  const std::string primary = colourText(widgets::roleColor(*this, "primary", 0xFF1B5E9B));
  // The translated text is escaped because it goes into markup, where a "&" or "<" would make it
  // invalid.
  counter_.set_markup("<span weight='600' foreground='" + primary + "'>" +
                      Glib::Markup::escape_text(l10n::tr("onb_step", {{"n", std::to_string(spec.step)},
                                                                       {"total", std::to_string(spec.total)}})) +
                      "</span>");
  // Without a value the bar shows activity rather than progress. This also keeps a total of 0 out
  // of the division; step 2 of 4 gives 0.5.
  if (spec.busy || spec.total <= 0) {
    bar_->setValue(std::nullopt);
  } else {
    bar_->setValue(static_cast<double>(spec.step) / spec.total);
  }
  auto* badge = iconBadge(*this, spec.icon, "step-icon");
  content_.pack_start(*badge, Gtk::PACK_SHRINK);
  auto* title = Gtk::make_managed<Gtk::Label>(spec.title);
  styled(*title, "step-title", {"headline-small"}).set_justify(Gtk::JUSTIFY_CENTER);
  content_.pack_start(*title, Gtk::PACK_SHRINK);
  auto* lead = Gtk::make_managed<Gtk::Label>(spec.lead);
  styled(*lead, "step-lead", {"body-medium", "secondary-text"}).set_justify(Gtk::JUSTIFY_CENTER);
  content_.pack_start(*lead, Gtk::PACK_SHRINK);
  for (Gtk::Widget* part : spec.body) content_.pack_start(*part, Gtk::PACK_SHRINK);
  for (Gtk::Widget* action : spec.actions) actions_.pack_start(*action, Gtk::PACK_SHRINK);
  // The empty bar must also be exempt from the show_all below, which would bring it back. Both
  // settings are reversed as soon as a step has actions.
  actions_.set_visible(!spec.actions.empty());
  actions_.set_no_show_all(spec.actions.empty());
  show_all();
  // A new step starts at the top; showing the same step again leaves the user where they had
  // scrolled to.
  if (newStep) scroll_.get_vadjustment()->set_value(0);
}

}  // namespace zunt::screens
