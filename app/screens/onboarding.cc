/*
 * Draws one account set-up step at a time from the app state and runs the work behind it.
 * refresh() asks the state for the current step, has that step's builder fill a StepPageSpec and
 * hands it to the frame, so a change of state or input is shown by drawing again rather than by
 * editing widgets. Key creation, the secret code, the passkey and the two-factor calls go through
 * _run(), which admits one at a time and turns a failure into the shared error text. The input
 * fields and the switch are members, so what was typed outlives a redraw, and work that ends late
 * checks the observer's alive flag before it touches the page.
 */
#include "screens/onboarding.h"

#include "api/api_exception.h"
#include "crypto/chat_lock_code.h"
#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "l10n/tr_error.h"
#include "platform/passkey_exception.h"
#include "screens/e2ee_screen.h"
#include "screens/e2ee_views.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/icon.h"
#include "widgets/dialogs.h"
#include "widgets/lock_code_dialogs.h"
#include "widgets/paint.h"

namespace zunt::screens {

namespace {

using state::OnboardingStep;

std::string trimmedUpper(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Whitespace is dropped inside the text too, so " ef 5 6" becomes "EF56".
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string lastGroup(const std::string& key) {
  // "AB12-CD34-EF56" gives "EF56"; a key without a dash is its own last group.
  const auto dash = key.rfind('-');
  return dash == std::string::npos ? key : key.substr(dash + 1);
}

Gtk::Label* bodyText(const Glib::ustring& text, const char* name = nullptr) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  if (name != nullptr) label->set_name(name);
  label->set_line_wrap(true);
  label->set_xalign(0);
  label->get_style_context()->add_class("body-medium");
  return label;
}

toolkit::Button* action(toolkit::ButtonStyle style, const Glib::ustring& text, const char* name,
                        std::string_view icon = {}) {
  auto* button = Gtk::make_managed<toolkit::Button>(style, text, icon);
  button->set_name(name);
  return button;
}

}  // namespace

std::uint32_t _warn(bool dark) { return dark ? 0xFFF0B35A : 0xFF8F5400; }

StepNote::StepNote(const Glib::ustring& text) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10) {
  set_name("step-note");
  auto* icon = Gtk::make_managed<toolkit::Icon>("info_outline", 20);
  icon->set_valign(Gtk::ALIGN_START);
  // The theme may change while shown: the colour follows it at each style change.
  icon->signal_style_updated().connect([icon] { setTextColor(*icon, Tint::fixed(_warn(widgets::darkTheme(*icon)))); });
  // A first colour, the light theme's, until a style change brings the one that fits the actual
  // theme.
  setTextColor(*icon, Tint::fixed(_warn(false)));
  pack_start(*icon, Gtk::PACK_SHRINK);
  pack_start(*bodyText(text), Gtk::PACK_EXPAND_WIDGET);
}

OnboardingPage::OnboardingPage(state::AppState& app)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), app_(app), password_(widgets::PasswordFieldSpec{}) {
  set_name("onboarding-page");
  recoveryLast_.set_name("onb-recovery-last");
  recoveryLast_.setHint("XXXX");
  recoveryLast_.entry().set_input_hints(Gtk::INPUT_HINT_UPPERCASE_CHARS | Gtk::INPUT_HINT_NO_SPELLCHECK);
  // Typing redraws the page because the done button's sensitivity is worked out while the keys
  // step is built.
  recoveryLast_.entry().signal_changed().connect([this] { refresh(); });
  code_.set_name("onb-code");
  codeAgain_.set_name("onb-code-again");
  // The first field's callback moves on to the second, whose callback submits both, so checkCode()
  // can be reached without the continue button.
  widgets::setUpCodeField(code_, l10n::tr("lock_code_hint"), [this] { codeAgain_.entry().grab_focus(); });
  widgets::setUpCodeField(codeAgain_, l10n::tr("lock_code_confirm"), [this] { checkCode(); });
  appLock_.set_name("onb-app-lock");
  appLock_.property_active().signal_changed().connect([this] { refresh(); });
  totpCode_.set_name("onb-totp");
  digitsField(totpCode_, 6);
  totpCode_.entry().signal_changed().connect([this] { refresh(); });
  password_.set_name("onb-password");
  loading_.set_name("onboarding-loading");
  loading_.set_size_request(32, 32);
  loading_.set_halign(Gtk::ALIGN_CENTER);
  loading_.set_valign(Gtk::ALIGN_CENTER);
  loading_.set_vexpand(true);
  // The spinner and the frame take turns, so a show_all() from outside must not reveal both;
  // refresh() alone decides which one is visible.
  loading_.set_no_show_all(true);
  pack_start(loading_, Gtk::PACK_EXPAND_WIDGET);
  frame_.set_no_show_all(true);
  pack_start(frame_, Gtk::PACK_EXPAND_WIDGET);
  // The observer comes before the first refresh(): the step builders take its alive flag for their
  // idle callbacks and actions.
  observer_ = std::make_unique<PageObserver>(app_, *this, [this] { refresh(); });
  observer_->afterFirstFrame([this, alive = observer_->alive()] {
    if (*alive) engine::spawn(app_.prepareOnboarding(), "prepare onboarding");
  });
  refresh();
}

namespace {

// The page's own parts leave the frame's containers before they go.
void detach(std::initializer_list<Gtk::Widget*> parts) {
  // A part has no parent when its step is not the one drawn, hence the test.
  for (Gtk::Widget* part : parts) {
    if (auto* parent = part->get_parent()) parent->remove(*part);
  }
}

}  // namespace

// These are the members that the step builders place in the frame or in a card. They belong to the
// page, not to the containers, so a new member field used in a step has to be added here as well.
OnboardingPage::~OnboardingPage() { detach({&recoveryLast_, &code_, &codeAgain_, &totpCode_, &password_, &appLock_}); }

// Rebuilds the whole step from the state. It runs often, at keystrokes and at the start and end of
// an action, so the builders must bear being called again and start their one-time work behind a
// flag.
void OnboardingPage::refresh() {
  // The switch lives in a card made at each drawing.
  detach({&appLock_});
  const auto steps = app_.onboardingSteps();
  const auto step = app_.onboardingStep();
  // Stays -1 when there is no step or the list lacks it. With the steps keys, code and totp and
  // the current step code, the index is 1 and the page reads as step 2 of 3.
  std::ptrdiff_t index = -1;
  if (step) {
    const auto found = std::find(steps.begin(), steps.end(), *step);
    if (found != steps.end()) index = found - steps.begin();
  }
  const bool drawn = step && index >= 0 &&
                     (*step == OnboardingStep::keys || *step == OnboardingStep::code ||
                      *step == OnboardingStep::passkey || *step == OnboardingStep::totp);
  // No step, one that is not in the list or one without a builder here leaves the spinner up until
  // a later refresh.
  if (!drawn) {
    frame_.hide();
    loading_.show();
    loading_.start();
    return;
  }
  loading_.stop();
  loading_.hide();
  const int n = static_cast<int>(index) + 1;
  const int total = static_cast<int>(steps.size());
  StepPageSpec spec;
  switch (*step) {
    case OnboardingStep::keys:
      spec = _keys();
      break;
    case OnboardingStep::code:
      spec = _secretCode();
      break;
    case OnboardingStep::passkey:
      spec = _passkey();
      break;
    // Only totp is left for this case, as the test for drawn has turned away every other value.
    // Its builder is told whether it is the last step because that changes the text of the later
    // button.
    default:
      spec = _twoFactor(n == total);
      break;
  }
  spec.step = n;
  spec.total = total;
  spec.busy = busy_;
  auto* logout = Gtk::make_managed<toolkit::IconButton>("logout", l10n::tr("logout"));
  logout->set_name("onb-logout");
  logout->set_sensitive(!busy_);
  logout->signal_clicked().connect([this] { engine::spawn(widgets::confirmLogout(*this, app_), "logout"); });
  spec.trailing = logout;
  // Taken before the step is replaced and restored after it: a keystroke redraws the page, and
  // without this the field being typed in could lose the focus.
  FocusKeeper focus(*this);
  // GTK ignores show_all() on a widget that has this flag, so it is cleared before the frame gets
  // its content.
  frame_.set_no_show_all(false);
  frame_.showStep(std::move(spec));
  frame_.show();
  focus.restore({&recoveryLast_.entry(), &code_.entry(), &codeAgain_.entry(), &totpCode_.entry(),
                 &password_.field().entry()});
}

Gtk::Widget* OnboardingPage::_errors() {
  auto* label = Gtk::make_managed<Gtk::Label>(error_);
  label->set_name("onb-error");
  label->set_line_wrap(true);
  label->set_xalign(0);
  label->get_style_context()->add_class("body-small");
  setTextColor(*label, Tint::of("error"));
  // With no error the label stays in the body but is kept out of show_all(), so it takes no room.
  label->set_no_show_all(error_.empty());
  return label;
}

// Wraps an action with the busy state and the error text. A second action given while one runs is
// not taken up; a caller that must not lose its request has to remember it, as startTotp() does.
void OnboardingPage::_run(engine::Task<void> action) {
  if (busy_) return;
  busy_ = true;
  error_.clear();
  // Drawn at once, so that the buttons go insensitive and the old error disappears before the
  // action makes progress.
  refresh();
  // The page, the flag and the task are parameters, not captures: parameters are kept in the
  // coroutine's own frame, while captures would go with the temporary lambda at the first
  // suspension.
  engine::spawn(
      [](OnboardingPage* self, std::shared_ptr<bool> alive, engine::Task<void> task) -> engine::Task<void> {
        std::optional<std::string> failure;
        try {
          co_await std::move(task);
        } catch (const platform::PasskeyException& ex) {
          // Dismissing the passkey prompt is a choice, not a failure, so the page returns to idle
          // without an error text.
          if (ex.code != "cancelled") failure = l10n::trError(ex);
        } catch (const std::exception& ex) {
          failure = l10n::trError(ex);
        }
        // The page may have gone during the wait. The failure is held in a local until here so
        // that no member is touched before this test.
        if (!*alive) co_return;
        // Without a failure error_ is left alone, so an action can end normally and still leave
        // its own message, as createPasskey() does.
        if (failure) self->error_ = *failure;
        // Cleared before the redraw, which would otherwise show the buttons insensitive, and
        // before startTotp(), which would otherwise put itself off again.
        self->busy_ = false;
        self->refresh();
        // A two-factor set-up that had to wait for this action starts now.
        if (self->totpWaiting_) self->startTotp();
      }(this, observer_->alive(), std::move(action)),
      "onboarding action");
}

void OnboardingPage::_skip(OnboardingStep step) {
  // The error text is shared by the steps, so it is emptied here or it would appear on the next
  // one.
  error_.clear();
  refresh();
  engine::spawn(app_.nextOnboardingStep(step), "onboarding skip");
}

// ---- keys ----

void OnboardingPage::_ensureKeys() {
  // Called at each drawing of the keys step: the flag keeps the automatic start to one per page,
  // and a key already held needs no other.
  if (keysStarted_ || recoveryKey_) return;
  const auto status = app_.e2ee().status;
  if (status == e2ee::E2EEStatus::notActivated) {
    keysStarted_ = true;
    // Put off to idle because this runs inside refresh(), and _createKeys() calls refresh() itself
    // through _run().
    Glib::signal_idle().connect_once([this, alive = observer_->alive()] {
      if (*alive) _createKeys();
    });
  } else if (status == e2ee::E2EEStatus::ready && app_.recoveryKeyUnconfirmed() && app_.onboardingPassword) {
    // The keys exist but their recovery key was never confirmed, so a new one is made without
    // asking, as long as the sign-up password is still held.
    keysStarted_ = true;
    Glib::signal_idle().connect_once([this, alive = observer_->alive()] {
      // The password is tested again, since it may have been cleared between the drawing and this
      // idle call.
      if (*alive && app_.onboardingPassword) _newKey(*app_.onboardingPassword);
    });
  }
}

engine::Task<void> OnboardingPage::createKeys(std::shared_ptr<bool> alive) {
  // Flagged first: a key that is never confirmed is replaced later.
  co_await app_.setRecoveryKeyUnconfirmed(true);
  std::string key = co_await app_.activateE2EE();
  // The key is kept in the page only; once set, the redraw at the end of _run() shows it.
  if (*alive) recoveryKey_ = std::move(key);
}

engine::Task<void> OnboardingPage::newKey(std::shared_ptr<bool> alive, std::string password) {
  std::string key = co_await app_.e2ee().newRecoveryKey(std::move(password));
  if (*alive) recoveryKey_ = std::move(key);
}

void OnboardingPage::_createKeys() { _run(createKeys(observer_->alive())); }

void OnboardingPage::_newKey(std::string password) { _run(newKey(observer_->alive(), std::move(password))); }

// Has three forms: the recovery key with its confirmation, a password request when the keys are
// ready but no key is held, and otherwise a spinner, with a retry button after a failure.
StepPageSpec OnboardingPage::_keys() {
  _ensureKeys();
  StepPageSpec spec;
  spec.icon = "lock_outline";
  spec.title = l10n::tr("e2ee_setup_title");
  spec.lead = l10n::tr("onb_keys_lead");
  if (recoveryKey_) {
    auto* key = Gtk::make_managed<Gtk::Label>(*recoveryKey_);
    key->set_name("onb-recovery-key");
    key->set_selectable(true);
    key->set_line_wrap(true);
    // A key has no spaces to break at, so it may wrap after any character.
    key->set_line_wrap_mode(Pango::WRAP_CHAR);
    key->set_justify(Gtk::JUSTIFY_CENTER);
    // The markup replaces the plain text set above; the key is escaped so that no character in it
    // is read as a tag.
    key->set_markup("<span font_family='monospace' size='large' weight='600'>" +
                    Glib::Markup::escape_text(*recoveryKey_) + "</span>");
    auto* box = Gtk::make_managed<Gtk::Frame>();
    box->get_style_context()->add_class("recovery-key-box");
    key->set_margin_top(14);
    key->set_margin_bottom(14);
    key->set_margin_start(12);
    key->set_margin_end(12);
    box->add(*key);
    spec.body.push_back(box);
    auto* copy = action(toolkit::ButtonStyle::outlined, l10n::tr("e2ee_recovery_copy"), "onb-recovery-copy",
                        copied_ ? "check" : "content_copy");
    copy->set_halign(Gtk::ALIGN_CENTER);
    copy->signal_clicked().connect([this] {
      copyRecoveryKeyText(app_.clock(), *recoveryKey_);
      copied_ = true;
      // The redraw, which swaps the copy icon for a check, waits until the click handler has
      // returned because it replaces the clicked button.
      Glib::signal_idle().connect_once([this, alive = observer_->alive()] {
        if (*alive) refresh();
      });
    });
    spec.body.push_back(copy);
    spec.body.push_back(Gtk::make_managed<StepNote>(l10n::tr("e2ee_recovery_intro")));
    spec.body.push_back(bodyText(l10n::tr("e2ee_recovery_confirm")));
    spec.body.push_back(&recoveryLast_);
    auto* done = action(toolkit::ButtonStyle::filled, l10n::tr("e2ee_recovery_done"), "onb-recovery-done");
    // Only the typed side is normalised: for a key ending in "-EF56", "ef56" and "EF 56" both
    // enable the button, while the whole key typed with its dashes does not.
    done->set_sensitive(trimmedUpper(recoveryLast_.text()) == lastGroup(*recoveryKey_));
    done->signal_clicked().connect([this] {
      // Only the flag is changed here; the page does not advance by itself but follows the step
      // that the state reports.
      engine::spawn(app_.setRecoveryKeyUnconfirmed(false), "recovery key confirmed");
    });
    spec.actions.push_back(done);
  } else if (app_.e2ee().status == e2ee::E2EEStatus::ready && !busy_) {
    // Made earlier and never confirmed, and the password is no longer held.
    spec.body.push_back(bodyText(l10n::tr("onb_keys_again"), "onb-keys-again"));
    // This form is left out while busy, so the spinner replaces it as _newKey() runs, and a
    // failure brings it back with the error below.
    password_.field().setLabel(l10n::tr("password"));
    spec.body.push_back(&password_);
    auto* next = action(toolkit::ButtonStyle::filled, l10n::tr("onb_continue"), "onb-keys-continue");
    next->signal_clicked().connect([this] { _newKey(password_.field().text()); });
    spec.actions.push_back(next);
  } else {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_name("onb-keys-progress");
    spinner->set_size_request(28, 28);
    spinner->start();
    spec.body.push_back(spinner);
    if (!error_.empty() && !busy_) {
      auto* retry = action(toolkit::ButtonStyle::filled, l10n::tr("retry"), "onb-keys-retry");
      // Calls _createKeys() directly, since _ensureKeys() has already used its one automatic
      // start.
      retry->signal_clicked().connect([this] { _createKeys(); });
      spec.actions.push_back(retry);
    }
  }
  spec.body.push_back(_errors());
  return spec;
}

// ---- the secret code ----

void OnboardingPage::checkCode() {
  // The continue button is insensitive while busy, but the second field's callback can still
  // arrive here.
  if (busy_) return;
  const std::string code = code_.text();
  // Only the first problem is reported, in this order: the form of the code, its simplicity, then
  // the repetition. Two equal but invalid entries are therefore called invalid.
  const char* problem = nullptr;
  if (!crypto::ChatLockCode::valid(code)) {
    problem = "lock_code_invalid";
  } else if (crypto::ChatLockCode::tooSimple(code)) {
    problem = "lock_code_simple";
  } else if (codeAgain_.text() != code_.text()) {
    problem = "lock_code_mismatch";
  }
  if (problem != nullptr) {
    error_ = l10n::tr(problem);
    refresh();
    return;
  }
  _run(saveCode(code, appLock_.get_active()));
}

engine::Task<void> OnboardingPage::saveCode(std::string code, bool appLock) {
  // The code is set before the app lock, so a failure here leaves the lock untouched. Unlike the
  // passkey and two-factor actions, this one does not ask for the next step.
  co_await app_.setLockCode(std::move(code));
  if (appLock) co_await app_.setAppLock(true);
}

StepPageSpec OnboardingPage::_secretCode() {
  StepPageSpec spec;
  spec.icon = "pin_outlined";
  spec.title = l10n::tr("secret_code_setup_title");
  spec.lead = l10n::tr("secret_code_setup_intro");
  code_.setLabel(l10n::tr("lock_code_hint"));
  codeAgain_.setLabel(l10n::tr("lock_code_confirm"));
  spec.body.push_back(&code_);
  spec.body.push_back(&codeAgain_);
  auto* card = Gtk::make_managed<Gtk::Frame>();
  card->get_style_context()->add_class("settings-card");
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->set_margin_start(16);
  row->set_margin_end(16);
  row->set_margin_top(12);
  row->set_margin_bottom(12);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto* title = bodyText(l10n::tr("app_lock"));
  auto* sub = bodyText(l10n::tr("app_lock_desc"));
  sub->get_style_context()->add_class("secondary-text");
  texts->pack_start(*title, Gtk::PACK_SHRINK);
  texts->pack_start(*sub, Gtk::PACK_SHRINK);
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  appLock_.set_valign(Gtk::ALIGN_CENTER);
  appLock_.get_accessible()->set_name(l10n::tr("app_lock"));
  // A GTK widget has one parent at most, so this works only because refresh() has taken the switch
  // out of the previous card.
  row->pack_start(appLock_, Gtk::PACK_SHRINK);
  card->add(*row);
  spec.body.push_back(card);
  spec.body.push_back(_errors());
  auto* next = action(toolkit::ButtonStyle::filled, l10n::tr("onb_continue"), "onb-code-continue");
  next->set_sensitive(!busy_);
  next->signal_clicked().connect([this] { checkCode(); });
  spec.actions.push_back(next);
  return spec;
}

// ---- passkey ----

engine::Task<void> OnboardingPage::createPasskey(std::shared_ptr<bool> alive) {
  std::vector<api::PasskeyInfo> keys;
  try {
    keys = co_await app_.addPasskey(app_.onboardingPassword.value_or(""), "linux");
  } catch (const api::ApiException& ex) {
    // These two refusals concern the password that was passed along, and trying again would send
    // the same one, so they close the step's create button for this page. Any other error goes on
    // to _run().
    if (ex.error != "invalid_credentials" && ex.error != "invalid_password") throw;
    if (*alive) {
      passkeyClosed_ = true;
      error_ = l10n::tr("onb_passkey_closed");
    }
    // Ends without throwing, so _run() keeps the message set above; the user can still leave the
    // step with the later button.
    co_return;
  }
  if (!*alive) co_return;
  // The last entry of the returned list picks the message: "passkey_added" if it unlocks,
  // "passkey_added_only" if it does not or if the list is empty.
  widgets::ActionReport::take(*this).success(
      l10n::tr(!keys.empty() && keys.back().unlocks ? "passkey_added" : "passkey_added_only"));
  co_await app_.nextOnboardingStep(OnboardingStep::passkey);
}

StepPageSpec OnboardingPage::_passkey() {
  StepPageSpec spec;
  spec.icon = "key_outlined";
  spec.title = l10n::tr("onb_passkey_title");
  spec.lead = l10n::tr("onb_passkey_lead");
  spec.body.push_back(Gtk::make_managed<StepNote>(l10n::tr("passkeys_warning")));
  spec.body.push_back(Gtk::make_managed<StepNote>(l10n::tr("passkey_add_manager")));
  spec.body.push_back(_errors());
  auto* create = action(toolkit::ButtonStyle::filled, l10n::tr("onb_passkey_create"), "onb-passkey-create",
                        "fingerprint");
  create->set_sensitive(!busy_ && !passkeyClosed_);
  create->signal_clicked().connect([this] {
    // Tested again at the click, so a closed step sends no request even if the button is still an
    // earlier drawing's.
    if (!passkeyClosed_) _run(createPasskey(observer_->alive()));
  });
  auto* later = action(toolkit::ButtonStyle::text, l10n::tr("onb_later"), "onb-later");
  later->set_sensitive(!busy_);
  later->signal_clicked().connect([this] { _skip(OnboardingStep::passkey); });
  spec.actions = {create, later};
  return spec;
}

// ---- two-factor sign-in ----

engine::Task<void> OnboardingPage::loadTotp(std::shared_ptr<bool> alive) {
  // Counted before the call, so failed requests are included.
  ++setupRequests_;
  boost::json::value map = co_await app_.totpSetup();
  if (*alive) totp_ = std::move(map);
}

void OnboardingPage::startTotp() {
  if (busy_) {
    // An action that moves on to this step, such as createPasskey(), may still be finishing. The
    // flag remembers the request and _run() repeats it at the end; several requests meanwhile
    // become one.
    totpWaiting_ = true;
    return;
  }
  totpWaiting_ = false;
  _run(loadTotp(observer_->alive()));
}

engine::Task<void> OnboardingPage::enableTotp(std::string code) {
  // The next step is asked for only once enabling has succeeded; a refused code throws, and the
  // step stays with the error shown.
  co_await app_.totpEnable(std::move(code));
  co_await app_.nextOnboardingStep(OnboardingStep::totp);
}

StepPageSpec OnboardingPage::_twoFactor(bool last) {
  // The set-up data is requested once per page. Without the flag each digit typed would redraw the
  // step and ask again, and it stays set after a failure, so a redraw does not retry.
  if (!totpRequested_) {
    totpRequested_ = true;
    Glib::signal_idle().connect_once([this, alive = observer_->alive()] {
      if (*alive) startTotp();
    });
  }
  StepPageSpec spec;
  spec.icon = "verified_user_outlined";
  spec.title = l10n::tr("two_factor");
  spec.lead = l10n::tr("onb_totp_lead");
  const auto field = [this](std::string_view key) -> std::string {
    // A reply that is not an object, or lacks the key, or holds something other than a string
    // there gives empty text instead of throwing.
    if (!totp_ || !totp_->is_object()) return {};
    const auto* found = totp_->as_object().if_contains(key);
    return found != nullptr && found->is_string() ? std::string(found->as_string()) : std::string();
  };
  if (totp_) {
    auto* copy = action(toolkit::ButtonStyle::outlined, l10n::tr("onb_totp_copy"), "onb-totp-copy", "content_copy");
    copy->set_halign(Gtk::ALIGN_CENTER);
    // The secret is copied into the handler, which therefore does not depend on totp_ when it is
    // clicked.
    copy->signal_clicked().connect([this, secret = field("secret")] {
      Gtk::Clipboard::get()->set_text(secret);
      widgets::ActionReport::take(*this).success(l10n::tr("onb_totp_copied"));
    });
    spec.body.push_back(copy);
    auto* qr = Gtk::make_managed<QrBox>(field("uri"), 180);
    qr->set_name("onb-totp-qr");
    qr->set_halign(Gtk::ALIGN_CENTER);
    spec.body.push_back(qr);
    totpCode_.setLabel(l10n::tr("onb_totp_code"));
    spec.body.push_back(&totpCode_);
  } else if (error_.empty()) {
    // Shown only while the data is awaited: after a failed request there is neither spinner nor
    // code field, just the error, and the later button still leads on.
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_name("onb-totp-progress");
    spinner->set_size_request(28, 28);
    spinner->start();
    spec.body.push_back(spinner);
  }
  spec.body.push_back(Gtk::make_managed<StepNote>(l10n::tr("onb_totp_email")));
  spec.body.push_back(_errors());
  auto* enable = action(toolkit::ButtonStyle::filled, l10n::tr("enable"), "onb-totp-enable");
  // The length is enough of a test here because the field was set up for six digits; its change
  // handler redraws the page, so the sixth digit enables the button.
  enable->set_sensitive(!busy_ && totpCode_.text().size() == 6);
  enable->signal_clicked().connect([this] {
    if (totpCode_.text().size() == 6) _run(enableTotp(totpCode_.text()));
  });
  auto* later = action(toolkit::ButtonStyle::text, l10n::tr(last ? "onb_later_done" : "onb_later"), "onb-later");
  later->set_sensitive(!busy_);
  later->signal_clicked().connect([this] { _skip(OnboardingStep::totp); });
  spec.actions = {enable, later};
  return spec;
}

}  // namespace zunt::screens
