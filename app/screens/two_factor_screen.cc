/*
 * Draws the two-factor page from the signed-in account and the encryption status, and runs the
 * dialogs that turn it on or off. twoFactorView decides what is shown without touching a widget,
 * and refresh clears the column and builds it again from that decision. The buttons spawn _enable
 * and _disable as coroutines. Redraws, a sign-out or the end of the page can happen while those
 * wait, so they check the page and the session before they go on. enabling_ carries a running
 * set-up across redraws, so that a rebuilt button comes up insensitive too.
 */
#include "screens/two_factor_screen.h"

#include "api/models/app_language.h"
#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "screens/e2ee_screen.h"
#include "screens/e2ee_screen_page.h"
#include "screens/security_views.h"
#include "state/app_state.h"
#include "toolkit/navigator.h"
#include "widgets/brand.h"
#include "widgets/chat_lock.h"
#include "widgets/dialogs.h"
#include "widgets/formatters.h"
#include "widgets/password_field.h"

namespace zunt::screens {

using l10n::tr;

namespace {

constexpr int kDialogWidth = 360;
constexpr int kQrSide = 200;
constexpr int kQrMargin = 8;

// The label is managed and still without a parent: the caller must pack it into a container, which
// then owns it. Wrapping falls back to single characters, so one long word cannot force the page
// wider.
Gtk::Label& bodyText(const std::string& text) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  styled(*label, "body-medium");
  return *label;
}

// A title, then a card of lines each behind a check mark.
void explanatorySection(Gtk::Box& column, const std::string& titleKey, const std::vector<std::string>& keys) {
  auto* title = Gtk::make_managed<widgets::SettingsSection>(tr(titleKey));
  // The widget name is built from the key and not from its translation, so it is the same in every
  // language: "totp_how_title" gives "section-totp_how_title".
  title->set_name("section-" + titleKey);
  column.pack_start(*title, Gtk::PACK_SHRINK);
  std::vector<Gtk::Widget*> lines;
  for (const std::string& key : keys) {
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    line->set_margin_start(16);
    line->set_margin_end(16);
    line->set_margin_top(8);
    line->set_margin_bottom(8);
    auto* check = Gtk::make_managed<toolkit::Icon>("check", 18);
    // A line's text may wrap; aligned to the start, the mark stays beside its first row instead of
    // moving to the middle.
    check->set_valign(Gtk::ALIGN_START);
    check->get_style_context()->add_class("primary-icon");
    line->pack_start(*check, Gtk::PACK_SHRINK);
    line->pack_start(bodyText(tr(key)), Gtk::PACK_EXPAND_WIDGET);
    lines.push_back(line);
  }
  column.pack_start(*Gtk::make_managed<widgets::SettingsCard>(lines, widgets::CardOptions{56, false, 8}),
                    Gtk::PACK_SHRINK);
}

// Returns the wrapper, not the button: the wrapper is what the caller packs, while names, handlers
// and sensitivity stay on the button itself.
Gtk::Widget& fullWidth(Gtk::Widget& button) {
  auto* wrap = Gtk::make_managed<widgets::SettingsButton>(button);
  wrap->set_margin_top(8);
  return *wrap;
}

}  // namespace

// A pure function of its arguments. While off, exactly one of enableButton and needE2EE is true.
// For example, off, no admin and waitingApproval gives two sections and enableButton; any status
// other than ready and waitingApproval gives the same sections with needE2EE.
TwoFactorView twoFactorView(bool on, bool hasLastUse, bool admin, e2ee::E2EEStatus status) {
  TwoFactorView view;
  view.on = on;
  if (on) {
    view.lastUsedRow = hasLastUse;
    view.sections.push_back({"totp_how_title", {"totp_how_1", "totp_how_2", "totp_how_3"}});
    view.sections.push_back({"totp_lost_title", {"totp_lost_1", "totp_lost_2", "totp_lost_3"}});
    if (admin) view.sections.push_back({"totp_admin_title", {"totp_admin_on"}});
    // Leaves enableButton and needE2EE false: once two-factor is on, the encryption status no
    // longer matters to the view, and turning off is offered whatever it is.
    return view;
  }
  view.sections.push_back({"totp_why_title", {"totp_why_1", "totp_why_2", "totp_why_3"}});
  view.sections.push_back({"totp_need_title", {"totp_need_1", "totp_need_2"}});
  if (admin) view.sections.push_back({"totp_admin_title", {"totp_admin_off"}});
  // The recovery key is the way back when the authenticator is lost: encryption comes first.
  const bool e2eeSetUp = status == e2ee::E2EEStatus::ready || status == e2ee::E2EEStatus::waitingApproval;
  view.enableButton = e2eeSetUp;
  view.needE2EE = !e2eeSetUp;
  return view;
}

// One time is formatted twice and joined. The skeletons name only the fields, so the order of day,
// month and year is the language's, while "Hm" gives a 24-hour clock.
std::string twoFactorWhen(std::string_view lang, api::Time time) {
  return widgets::formatSkeleton(lang, "yMMMMd", time) + " · " + widgets::formatSkeleton(lang, "Hm", time);
}

// observer_ is the last member declared, so it is constructed after the column and the button
// pointer that refresh uses, and destroyed before them. The first drawing is done here and does
// not wait for a notification.
TwoFactorScreen::TwoFactorScreen(state::AppState& state)
    : widgets::SettingsScaffold(tr("two_factor")), state_(state), observer_(state, *this, [this] { refresh(); }) {
  set_name("two-factor-screen");
  setUpPage(*this, content_, content_.column());
  refresh();
  show_all();
}

TwoFactorScreen::~TwoFactorScreen() = default;

// The language is read on each call, so a redraw after a change of language writes the dates in
// the new one.
std::string TwoFactorScreen::_when(api::Time time) const { return twoFactorWhen(api::appLanguage(), time); }

// The flag and the button on show change together. When the page currently has no enable button
// only the flag changes, and the next refresh that builds one reads it.
void TwoFactorScreen::setEnabling(bool on) {
  enabling_ = on;
  if (enableButton_ != nullptr) enableButton_->set_sensitive(!on);
}

void TwoFactorScreen::refresh() {
  // Forgotten before the column is cleared, because the button goes with the column and
  // setEnabling would otherwise reach a destroyed widget. It is set again only in the branch that
  // builds the button.
  enableButton_ = nullptr;
  content_.clear();
  Gtk::Box& column = content_.column();
  // Without an account the page stays empty: the old content is already cleared, so nothing of the
  // previous account remains on it.
  if (!state_.me) return;
  const api::Me& me = *state_.me;
  const TwoFactorView view = twoFactorView(me.totpEnabled, me.totpLastUsedAt.has_value(), me.isAdmin(),
                                           state_.e2ee().status);

  auto* header = view.on ? Gtk::make_managed<widgets::SettingsHeader>("verified_user", widgets::e2eeGreen(*this),
                                                                      Glib::ustring(tr("totp_state_on")),
                                                                      tr("totp_state_on_desc"))
                         : Gtk::make_managed<widgets::SettingsHeader>("shield_outlined", kWarningOrange,
                                                                      Glib::ustring(tr("totp_state_off")),
                                                                      tr("totp_state_off_desc"));
  header->set_name("totp-header");
  column.pack_start(*header, Gtk::PACK_SHRINK);
  auto* what = Gtk::make_managed<widgets::SettingsNote>(tr("totp_what"));
  what->set_name("totp-what");
  column.pack_start(*what, Gtk::PACK_SHRINK);

  if (view.on) {
    std::vector<Gtk::Widget*> rows;
    widgets::SettingsRowSpec enabled;
    enabled.icon = "calendar_today";
    enabled.title = tr("totp_enabled_on");
    // An account can have two-factor on without a known date; the row then says so instead of
    // being left out.
    enabled.subtitle = Glib::ustring(me.totpEnabledAt ? _when(*me.totpEnabledAt) : tr("totp_enabled_on_unknown"));
    auto* enabledRow = Gtk::make_managed<widgets::SettingsRow>(std::move(enabled));
    enabledRow->set_name("totp-enabled-on");
    enabledRow->setActivatable(false);
    rows.push_back(enabledRow);
    if (view.lastUsedRow) {
      widgets::SettingsRowSpec used;
      used.icon = "history";
      used.title = tr("totp_last_used");
      // The dereference holds because lastUsedRow is true only when totpLastUsedAt had a value in
      // this same call.
      used.subtitle = Glib::ustring(_when(*me.totpLastUsedAt));
      auto* usedRow = Gtk::make_managed<widgets::SettingsRow>(std::move(used));
      usedRow->set_name("totp-last-used");
      usedRow->setActivatable(false);
      rows.push_back(usedRow);
    }
    column.pack_start(*Gtk::make_managed<widgets::SettingsCard>(rows), Gtk::PACK_SHRINK);
  }
  for (const auto& [title, keys] : view.sections) explanatorySection(column, title, keys);

  if (view.on) {
    auto* off = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::outlined, tr("totp_disable_button"),
                                                   "remove_moderator");
    off->set_name("totp-disable");
    off->setDestructive(true);
    off->signal_clicked().connect([this] { engine::spawn(_disable(), "two-factor off"); });
    column.pack_start(fullWidth(*off), Gtk::PACK_SHRINK);
  } else if (view.enableButton) {
    auto* on = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, tr("totp_enable_button"),
                                                  "verified_user");
    on->set_name("totp-enable");
    // A notification during a set-up rebuilds the page, so the new button takes its state from
    // enabling_ and not from the button it replaces.
    on->set_sensitive(!enabling_);
    enableButton_ = on;
    on->signal_clicked().connect([this] {
      // One set-up at a time: a second would replace the server's pending secret.
      if (!enabling_) engine::spawn(_enable(), "two-factor on");
    });
    column.pack_start(fullWidth(*on), Gtk::PACK_SHRINK);
  } else {
    auto* notice = Gtk::make_managed<widgets::SettingsIntro>(tr("totp_need_e2ee"), "warning");
    notice->set_name("totp-need-e2ee");
    column.pack_start(*notice, Gtk::PACK_SHRINK);
    auto* encryption = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, tr("totp_need_e2ee_button"),
                                                          "lock");
    encryption->set_name("totp-need-e2ee-button");
    encryption->signal_clicked().connect([this] {
      // Without a navigator above this page the press does nothing.
      if (auto* navigator = toolkit::Navigator::of(*this)) {
        engine::spawn(navigator->push(std::make_unique<E2EEScreen>(state_)), "encryption page");
      }
    });
    column.pack_start(fullWidth(*encryption), Gtk::PACK_SHRINK);
  }
  // Widgets start hidden in this GTK version, and the constructor's show_all covers only the first
  // drawing; each later rebuild has to show its own.
  column.show_all();
}

// Asks the server for a set-up, shows its QR code and secret in a dialog, then sends back the
// typed code. Leaving the dialog without confirming sends nothing more.
engine::Task<void> TwoFactorScreen::_enable() {
  if (enabling_) co_return;
  // The coroutine shares this flag, so it can still be read after the page is destroyed. After
  // each wait it must be tested before any member is used.
  const std::shared_ptr<bool> alive = observer_.alive();
  const auto session = state_.sessionToken();
  // The press's own button stays: a rebuild from inside its handler would destroy it.
  setEnabling(true);
  std::optional<boost::json::value> answer = co_await widgets::runAction(*this, state_.totpSetup());
  if (!*alive) co_return;
  // A set-up without an answer, or one that arrives after the session has changed, ends here. The
  // button is given back first, or it would stay insensitive for as long as the page lives.
  if (!answer || !session.current()) {
    setEnabling(false);
    co_return;
  }
  // Points into answer, which must therefore outlive each use of textOf. It is null when the
  // answer is not a JSON object, and textOf then gives an empty text, as it does for a missing key
  // or a value that is not a string.
  const boost::json::object* setUp = answer->if_object();
  const auto textOf = [setUp](const char* key) -> std::string {
    if (setUp == nullptr) return "";
    const auto it = setUp->find(key);
    return it != setUp->end() && it->value().is_string() ? std::string(it->value().get_string()) : std::string();
  };
  const std::string uri = textOf("uri");
  const std::string secret = textOf("secret");

  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  content->set_name("totp-setup");
  content->pack_start(bodyText(tr("totp_setup_help")), Gtk::PACK_SHRINK);
  // Shown exactly as the server built it: the authenticator reads the account and issuer there.
  auto* qr = Gtk::make_managed<QrBox>(uri, kQrSide, kQrMargin);
  qr->set_name("totp-qr");
  // A drawn code says nothing to a screen reader, so the help text serves as its name.
  qr->get_accessible()->set_name(tr("totp_setup_help"));
  content->pack_start(*qr, Gtk::PACK_SHRINK);
  Gtk::Label& secretTitle = bodyText(tr("totp_secret"));
  styled(secretTitle, "label-large");
  content->pack_start(secretTitle, Gtk::PACK_SHRINK);
  auto* secretText = Gtk::make_managed<Gtk::Label>();
  secretText->set_name("totp-secret");
  // set_markup parses its text, so the secret is escaped: a "<" or "&" in it would otherwise be
  // read as markup.
  secretText->set_markup("<tt>" + Glib::Markup::escape_text(secret) + "</tt>");
  secretText->set_selectable(true);
  // Has to come after set_selectable, which makes a label focusable. The secret can be selected
  // with the pointer but is no stop for the Tab key.
  secretText->set_can_focus(false);
  secretText->set_xalign(0);
  secretText->set_line_wrap(true);
  // Breaks at any character, because a long secret may have no blank to wrap at.
  secretText->set_line_wrap_mode(Pango::WRAP_CHAR);
  content->pack_start(*secretText, Gtk::PACK_SHRINK);
  toolkit::TextField& code = codeField("totp-setup-code", tr("totp_code"));
  // The coroutine holds the buffer itself, so the typed code can be read after the dialog and its
  // entry are gone.
  const Glib::RefPtr<Gtk::EntryBuffer> typed = Gtk::EntryBuffer::create();
  code.entry().set_buffer(typed);
  content->pack_start(code, Gtk::PACK_SHRINK);

  FieldDialog dialog;
  dialog.title = tr("two_factor");
  dialog.content = content;
  dialog.width = kDialogWidth;  // as wide as the QR code's box needs
  dialog.focus = &code.entry();
  dialog.actions = [entry = &code.entry()](toolkit::DialogScope<bool> scope) {
    // Enter in the code field confirms just as the enable button does.
    entry->signal_activate().connect([scope] { scope.close(true); });
    auto* cancel = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("cancel"));
    cancel->set_name("totp-setup-cancel");
    cancel->signal_clicked().connect([scope] { scope.close(false); });
    auto* enable = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, tr("enable"));
    enable->set_name("totp-setup-enable");
    enable->signal_clicked().connect([scope] { scope.close(true); });
    return std::vector<Gtk::Widget*>{cancel, enable};
  };
  const std::optional<bool> confirmed = co_await showFieldDialog(*this, std::move(dialog));
  if (!*alive) co_return;
  // The set-up counts as running only for the request and the dialog, so the button is given back
  // before the code is sent, whether the dialog was confirmed or not.
  setEnabling(false);
  // The comparison with true catches both a cancel (false) and a dialog that ended without a
  // result (none).
  if (confirmed != true || !session.current()) co_return;
  // The server judges the code; blanks around it are the only thing taken off.
  co_await widgets::runAction(*this, state_.totpEnable(trimmedText(typed->get_text())), tr("totp_enabled_msg"));
}

// Has the user confirm, shows the form, then sends the password with one of the two proofs. The
// page and session checks follow both the confirmation and the form; nothing is touched after the
// last request, so it needs none.
engine::Task<void> TwoFactorScreen::_disable() {
  const std::shared_ptr<bool> alive = observer_.alive();
  const auto session = state_.sessionToken();
  const bool confirmed = co_await widgets::confirmSensitive(*this, state_);
  if (!*alive || !confirmed || !session.current()) co_return;
  // Read after the confirmation, since the account may have changed during the wait; no account
  // counts as no admin.
  const bool admin = state_.me && state_.me->isAdmin();

  // Each attempt starts empty and asks for a code; what is typed in either mode is kept across
  // switches, and the mode shown when "disable" is pressed decides.
  auto useRecoveryKey = std::make_shared<bool>(false);
  // Held here and not by the entries, for the reading after the dialog has closed. Separate
  // buffers for code and key let each keep its text while its field is hidden.
  const Glib::RefPtr<Gtk::EntryBuffer> password = Gtk::EntryBuffer::create();
  const Glib::RefPtr<Gtk::EntryBuffer> code = Gtk::EntryBuffer::create();
  const Glib::RefPtr<Gtk::EntryBuffer> recoveryKey = Gtk::EntryBuffer::create();

  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  content->set_name("totp-disable-form");
  auto* passwordField = Gtk::make_managed<widgets::PasswordField>(widgets::PasswordFieldSpec{
      .label = tr("password"), .help = std::nullopt, .autofillHints = {"password"}});
  passwordField->set_name("totp-disable-password");
  passwordField->field().entry().set_buffer(password);
  passwordField->field().entry().get_accessible()->set_name(tr("password"));
  content->pack_start(*passwordField, Gtk::PACK_SHRINK);
  Gtk::Label& prompt = bodyText(tr("totp_disable_recovery_prompt"));
  prompt.set_name("totp-disable-recovery-prompt");
  content->pack_start(prompt, Gtk::PACK_SHRINK);
  toolkit::TextField& codeInput = codeField("totp-disable-code", tr("totp_code"));
  codeInput.entry().set_buffer(code);
  content->pack_start(codeInput, Gtk::PACK_SHRINK);
  auto* keyInput = Gtk::make_managed<toolkit::TextField>(tr("e2ee_recovery_enter"));
  keyInput->set_name("totp-disable-recovery-key");
  keyInput->entry().set_buffer(recoveryKey);
  keyInput->setHint("XXXX-XXXX-…");
  keyInput->entry().get_accessible()->set_name(tr("e2ee_recovery_enter"));
  {
    Pango::AttrList mono;
    auto family = Pango::Attribute::create_attr_family("monospace");
    mono.insert(family);
    keyInput->entry().set_attributes(mono);
  }
  capitaliseTyping(keyInput->entry());
  content->pack_start(*keyInput, Gtk::PACK_SHRINK);
  auto* flip = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("totp_lost_link"));
  flip->set_name("totp-disable-switch");
  flip->set_halign(Gtk::ALIGN_START);
  content->pack_start(*flip, Gtk::PACK_SHRINK);
  // Everything is captured by value, because the switch's handler runs while this coroutine is
  // suspended. codeInput and prompt are references, which a plain [=] would try to copy as
  // widgets, so their addresses are taken by name.
  const auto showMode = [=, codeField = &codeInput, promptLabel = &prompt] {
    promptLabel->set_visible(*useRecoveryKey);
    keyInput->set_visible(*useRecoveryKey);
    codeField->set_visible(!*useRecoveryKey);
    flip->setLabel(tr(*useRecoveryKey ? "totp_use_code_link" : "totp_lost_link"));
    // Only the change to the recovery key moves the focus. The first call runs in code mode, so
    // the dialog's own choice, the password field, stands.
    if (*useRecoveryKey) keyInput->entry().grab_focus();
  };
  flip->signal_clicked().connect([=] {
    *useRecoveryKey = !*useRecoveryKey;
    showMode();
  });
  // The order matters: show_all makes the parts of both modes visible, and showMode then hides
  // those of the other mode. The other way round, the form would open with the code and the
  // recovery key together.
  content->show_all();
  for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&prompt, keyInput, &codeInput}) ownVisibility(*part, true);
  showMode();

  FieldDialog dialog;
  dialog.icon = "warning";
  dialog.errorIcon = true;
  dialog.title = tr("totp_disable_title");
  dialog.text = tr(admin ? "totp_disable_warning_admin" : "totp_disable_warning");
  dialog.content = content;
  dialog.focus = &passwordField->field().entry();
  dialog.actions = [](toolkit::DialogScope<bool> scope) {
    auto* cancel = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("cancel"));
    cancel->set_name("totp-disable-cancel");
    cancel->signal_clicked().connect([scope] { scope.close(false); });
    auto* disable = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, tr("disable"));
    disable->set_name("totp-disable-confirm");
    disable->setDestructive(true);
    disable->signal_clicked().connect([scope] { scope.close(true); });
    return std::vector<Gtk::Widget*>{cancel, disable};
  };
  const std::optional<bool> yes = co_await showFieldDialog(*this, std::move(dialog));
  if (!*alive || yes != true || !session.current()) co_return;
  // Only the visible mode counts: a code typed before switching to the recovery key is not sent.
  if (*useRecoveryKey) {
    co_await widgets::runAction(*this, state_.totpDisableWithRecoveryKey(password->get_text(), recoveryKey->get_text()),
                                tr("totp_disabled_msg"));
  } else {
    // Blanks are taken off the code alone. The password goes exactly as typed, because a blank can
    // be part of it.
    co_await widgets::runAction(*this, state_.totpDisable(password->get_text(), trimmedText(code->get_text())),
                                tr("totp_disabled_msg"));
  }
}

}  // namespace zunt::screens
