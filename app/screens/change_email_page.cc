/*
 * Lays out the form for an address change once, then lets refresh() derive what is visible,
 * enabled and busy from sentTo_, sending_, verifying_ and error_. A send that succeeds fills
 * sentTo_, which opens the code field; a check that succeeds shows a notice and leaves the page.
 * Both requests are coroutines that may outlast the page or the session, so after their wait they
 * test the liveness flag before touching a member, and the session before acting on success.
 */
#include "screens/change_email_page.h"

#include "l10n/tr.h"
#include "l10n/tr_error.h"
#include "screens/auth_screens.h"
#include "state/app_state.h"
#include "state/signup_helpers.h"
#include "toolkit/navigator.h"
#include "widgets/dialogs.h"

namespace zunt::screens {

using l10n::tr;

namespace {

// Shared by the authenticator code and the mailed code. It is also the length at which a typed
// mail code submits itself.
constexpr int kCodeLength = 6;
constexpr auto kDoneNotice = std::chrono::seconds(6);

// Called from the constructor's initialiser list, so the digit rule is in place before the body
// connects to the change signal.
toolkit::TextField& totpField() {
  toolkit::TextField& field = codeField("email-change-totp", tr("totp_code"));
  digitsField(field, kCodeLength);
  return field;
}

}  // namespace

bool changeEmailReady(const std::string& newEmail, const std::string& password, bool totpOn, const std::string& totp) {
  if (!state::isValidEmail(newEmail) || password.empty()) return false;
  // Characters are counted, not bytes, and blanks at the ends are dropped first: " 123456 "
  // passes, "12345" does not. With two-factor sign-in off, the code is not looked at.
  return !totpOn || Glib::ustring(trimmedText(totp)).size() == kCodeLength;
}

// Members are built in the order the class declares them: tick_ needs the entry of newEmail_, and
// observer_ comes last, so a refresh it calls finds every widget built.
ChangeEmailPage::ChangeEmailPage(state::AppState& state)
    : widgets::SettingsScaffold(tr("email_change_title")),
      state_(state),
      password_(widgets::PasswordFieldSpec{.label = tr("password"), .help = std::nullopt, .autofillHints = {"password"}}),
      totp_(totpField()),
      newEmail_(tr("email_change_new")),
      tick_(newEmail_.entry(), state.clock()),
      code_(tr("signup_code")),
      errorLine_(errorLine("email-change-error")),
      noCode_(tr("email_change_no_code")),
      observer_(state, *this, [this] { refresh(); }) {
  set_name("change-email-page");
  setUpPage(*this, content_, content_.column());

  Gtk::Box& column = content_.column();
  column.pack_start(header_, Gtk::PACK_SHRINK);
  auto* fields = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);

  password_.set_name("email-change-password");
  password_.field().entry().get_accessible()->set_name(tr("password"));
  // The send button follows the password at once.
  password_.field().entry().signal_changed().connect([this] { refresh(); });
  fields->pack_start(password_, Gtk::PACK_SHRINK);

  // A new authenticator code clears the last error but, with the address unchanged, leaves a
  // mailed code usable.
  totp_.entry().signal_changed().connect([this] { _changed(); });
  fields->pack_start(totp_, Gtk::PACK_SHRINK);

  newEmail_.set_name("email-change-new");
  newEmail_.setLeadingIcon("mail_outlined");
  newEmail_.setTrailing(&tick_);
  Gtk::Entry& address = newEmail_.entry();
  address.set_input_purpose(Gtk::INPUT_PURPOSE_EMAIL);
  address.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI | Gtk::INPUT_HINT_LOWERCASE);
  address.get_accessible()->set_name(tr("email_change_new"));
  address.signal_changed().connect([this] { _changed(); });
  // Enter goes round the send button, so it tests the button's condition itself: startSend() only
  // looks for running work, not for fields still to be filled.
  address.signal_activate().connect([this] {
    if (_ready(state_.me && state_.me->totpEnabled) && !sending_ && !verifying_) startSend();
  });
  fields->pack_start(newEmail_, Gtk::PACK_SHRINK);

  send_.setLabel(tr("signup_send_code"));
  send_.set_name("email-change-send");
  resend_.setLabel(tr("signup_resend"));
  resend_.set_name("email-change-resend");
  for (BusyButton* button : {&send_, &resend_}) {
    button->get_accessible()->set_name(button->labelText());
    button->signal_clicked().connect([this] { startSend(); });
    fields->pack_start(*button, Gtk::PACK_SHRINK);
  }

  sent_.set_name("email-change-sent");
  sent_.set_xalign(0);
  sent_.set_line_wrap(true);
  sent_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  styled(sent_, "body-medium");
  fields->pack_start(sent_, Gtk::PACK_SHRINK);

  code_.set_name("email-change-code");
  digitsField(code_, kCodeLength);
  Gtk::Entry& code = code_.entry();
  code.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
  code.get_accessible()->set_name(tr("signup_code"));
  code.set_alignment(0.5);
  {
    // Large digits of one width, spaced apart.
    Pango::AttrList look;
    // Pango takes both values in its own units, PANGO_SCALE to the pixel: digits of 24 pixels with
    // 8 between them.
    auto size = Pango::Attribute::create_attr_size_absolute(24 * PANGO_SCALE);
    auto spacing = Pango::Attribute::create_attr_letter_spacing(8 * PANGO_SCALE);
    look.insert(size);
    look.insert(spacing);
    PangoAttribute* figures = pango_attr_font_features_new("tnum");
    // The list takes ownership of the attribute, so it must not be freed here.
    pango_attr_list_insert(look.gobj(), figures);
    code.set_attributes(look);
  }
  codeSpinner_.setValue(std::nullopt);
  code_.setTrailing(&codeSpinner_);
  code.signal_changed().connect([this] {
    error_.clear();
    refresh();
    // The last digit submits the code without Enter. _verify() repeats the length test and turns
    // away a second call while one is running.
    if (Glib::ustring(trimmedText(code_.text())).size() == kCodeLength) engine::spawn(_verify(), "e-mail change code");
  });
  // After a failed check the text is unchanged, so Enter is how the same code is submitted again.
  code.signal_activate().connect([this] { engine::spawn(_verify(), "e-mail change code"); });
  fields->pack_start(code_, Gtk::PACK_SHRINK);
  fields->pack_start(errorLine_, Gtk::PACK_SHRINK);

  auto* card = Gtk::make_managed<widgets::SettingsCard>(std::vector<Gtk::Widget*>{fields},
                                                        widgets::CardOptions{56, false, 16});
  card->set_name("email-change-card");
  column.pack_start(*card, Gtk::PACK_SHRINK);
  noCode_.set_name("email-change-no-code");
  column.pack_start(noCode_, Gtk::PACK_SHRINK);
  show_all();
  // Must follow show_all(), which would show these parts too. code_ is not among them: it stays in
  // view, disabled, until a code has been sent.
  for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&totp_, &send_, &resend_, &sent_, &codeSpinner_, &noCode_}) {
    ownVisibility(*part, false);
  }
  refresh();
}

ChangeEmailPage::~ChangeEmailPage() = default;

bool ChangeEmailPage::_ready(bool totpOn) const {
  // The casts lift the const this method puts on its own members, and only text is read. totp_
  // needs none, as the target of a reference member does not become const.
  return changeEmailReady(const_cast<toolkit::TextField&>(newEmail_).text().raw(),
                          const_cast<widgets::PasswordField&>(password_).field().text().raw(), totpOn,
                          totp_.text().raw());
}

void ChangeEmailPage::refresh() {
  const bool totpOn = state_.me && state_.me->totpEnabled;
  const bool idle = !sending_ && !verifying_;
  // get_children() returns a list of its own, so deleting a child, which also takes it out of the
  // box, does not disturb the loop.
  for (Gtk::Widget* child : header_.get_children()) delete child;
  auto* header = Gtk::make_managed<widgets::SettingsHeader>(
      "mail_outlined", std::nullopt,
      Glib::ustring(tr("email_change_current", {{"email", state_.me ? state_.me->email : std::string()}})),
      tr("email_change_intro"));
  header->set_name("email-change-header");
  header_.pack_start(*header, Gtk::PACK_SHRINK);
  header->show_all();

  password_.field().set_sensitive(idle);
  totp_.set_visible(totpOn);
  totp_.set_sensitive(idle);
  newEmail_.set_sensitive(idle);
  const bool second = sentTo_.has_value();
  // Governs the resend button too: a second code needs the password and, with two-factor sign-in,
  // an authenticator code still in their fields.
  const bool canSend = _ready(totpOn) && idle;
  send_.set_visible(!second);
  resend_.set_visible(second);
  for (BusyButton* button : {&send_, &resend_}) {
    button->set_sensitive(canSend);
    button->setBusy(sending_);
  }
  sent_.set_visible(second);
  if (second) sent_.set_text(tr("signup_code_sent", {{"email", *sentTo_}}));
  code_.set_sensitive(second && !verifying_);
  codeSpinner_.set_visible(verifying_);
  setError(errorLine_, error_);
  noCode_.set_visible(second);
}

void ChangeEmailPage::_changed() {
  // Only blanks around the address keep the code that went to it.
  if (sentTo_ && trimmedText(newEmail_.text()) != *sentTo_) {
    // Puts the page back at its first step. Typing the old address again does not undo this; a new
    // code has to be sent.
    sentTo_.reset();
    code_.setText("");
  }
  error_.clear();
  refresh();
}

void ChangeEmailPage::startSend() {
  if (sending_ || verifying_) return;
  engine::spawn(_sendCode(), "e-mail change");
}

engine::Task<void> ChangeEmailPage::_sendCode() {
  if (sending_) co_return;
  // A copy of the pointer keeps the flag readable after observer_ has gone with the page.
  const std::shared_ptr<bool> alive = observer_.alive();
  const auto session = state_.sessionToken();
  sending_ = true;
  error_.clear();
  refresh();
  // Handed to the request as typed; sentTo_ gets the trimmed form, which _changed() compares with.
  const std::string address = newEmail_.text().raw();
  std::string failure;
  bool sent = false;
  try {
    co_await state_.emailChangeStart(password_.field().text().raw(), address, totp_.text().raw());
    sent = true;
  } catch (const std::exception& e) {
    failure = l10n::trError(e);
  }
  if (!*alive) co_return;
  sending_ = false;
  // A code sent under a session that has since ended meets neither branch: no second step and no
  // error.
  if (sent && session.current()) {
    sentTo_ = trimmedText(address);
    code_.setText("");
    // After the next frame, so that the enabled field can take it.
    Glib::signal_idle().connect_once([this, alive] {
      // The page can go between the queuing of this callback and its run, hence the second test.
      if (*alive) code_.entry().grab_focus();
    });
  } else if (!sent) {
    error_ = failure;
  }
  refresh();
}

engine::Task<void> ChangeEmailPage::_verify() {
  const std::string code = trimmedText(code_.text());
  if (Glib::ustring(code).size() != kCodeLength || !sentTo_ || verifying_) co_return;
  const std::shared_ptr<bool> alive = observer_.alive();
  const auto session = state_.sessionToken();
  verifying_ = true;
  error_.clear();
  refresh();
  // Taken from sentTo_, not from the field, which may have blanks around the address.
  const std::string address = *sentTo_;
  const std::string done = tr("email_change_done", {{"email", address}});
  // Taken now: the notice stays over the page under this one.
  const widgets::ActionReport report = widgets::ActionReport::take(*this);
  std::string failure;
  bool changed = false;
  try {
    co_await state_.emailChangeVerify(address, code);
    changed = true;
  } catch (const std::exception& e) {
    failure = l10n::trError(e);
  }
  if (!*alive) co_return;
  verifying_ = false;
  if (changed && session.current()) {
    report.success(done, kDoneNotice);
    // Ends the busy look while the page surely exists; after pop() no member may be touched.
    // Without a navigator the page stays, idle again.
    refresh();
    if (auto* navigator = toolkit::Navigator::of(*this)) navigator->pop();
    co_return;
  }
  if (!changed) error_ = failure;
  refresh();
}

}  // namespace zunt::screens
