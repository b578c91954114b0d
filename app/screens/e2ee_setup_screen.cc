/*
 * Shows one setup step at a time: onboarding, creating or saving a key, waiting for approval, or
 * choosing a code. refresh() asks setupStep() which one applies and rebuilds the column, so moving
 * on means changing the state rather than calling a next step. Onboarding is a page of its own
 * that survives refreshes beside the hidden column. The key coroutines raise busy around their
 * service calls, then pass a new key to _confirmNewKey(), which alone lowers the unconfirmed flag
 * here. After a wait they test the observer's alive flag before using the page.
 */
#include "screens/e2ee_setup_screen.h"

#include "screens/onboarding.h"

#include <gdk/gdkkeysyms.h>

#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "screens/e2ee_actions.h"
#include "screens/e2ee_screen.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/icon.h"
#include "widgets/chat_lock.h"

namespace zunt::screens {

using l10n::tr;

namespace {

Gtk::Label& centred(const std::string& text, const char* typeClass) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_line_wrap(true);
  label->set_justify(Gtk::JUSTIFY_CENTER);
  // Limits the label's natural width, so that long text wraps in a narrow column instead of
  // stretching over a wide window.
  label->set_max_width_chars(40);
  return styled(*label, typeClass);
}

Gtk::Widget& pointRow(const char* icon, const std::string& text) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* image = Gtk::make_managed<toolkit::Icon>(icon, 24);
  image->set_valign(Gtk::ALIGN_START);
  setTextColor(*image, Tint::of("primary"));
  row->pack_start(*image, Gtk::PACK_SHRINK);
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_line_wrap(true);
  label->set_xalign(0);
  styled(*label, "body-medium");
  row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
  return *row;
}

}  // namespace

E2EESetupScreen::E2EESetupScreen(state::AppState& state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), state_(state), observer_(state, *this, [this] { refresh(); }) {
  set_name("e2ee-setup");
  progress_.set_name("setup-progress");
  progress_.set_no_show_all(true);
  pack_start(progress_, Gtk::PACK_SHRINK);
  pack_start(content_, Gtk::PACK_EXPAND_WIDGET);
  // Asks for newer data once the first frame is drawn. The callback can outlive the screen, so it
  // tests the captured flag before it reads state_.
  observer_.afterFirstFrame([this, alive = observer_.alive()] {
    if (*alive) engine::spawn(state_.refreshE2EE(), "refreshE2EE");
  });
  get_style_context()->add_class("m3-root");
  refresh();
  show_all();
  // show_all() has just revealed the column even if refresh() hid it for onboarding, so its
  // visibility is set once more. This relies on the step_ that refresh() stored.
  content_.set_visible(step_ != SetupStep::onboarding);
}

// The smart pointer owns the onboarding page, not this box, so it is taken out of the box while
// both still exist.
E2EESetupScreen::~E2EESetupScreen() {
  if (onboarding_) remove(*onboarding_);
}

// The focused child and the default handling get the key first, so an entry or button can still
// use Escape itself. Returning true stops the event from travelling on to the parents.
bool E2EESetupScreen::on_key_press_event(GdkEventKey* event) {
  if (Gtk::Box::on_key_press_event(event)) return true;
  // Nothing behind this screen but sign-out: the back keys are taken and go no further.
  return event->keyval == GDK_KEY_Escape || event->keyval == GDK_KEY_Back;
}

void E2EESetupScreen::setBusy(bool busy) {
  busy_ = busy;
  refresh();
}

// Reads the gates afresh each time, then replaces the column's content. Widgets from an earlier
// refresh are gone afterwards, so no pointer to them may be kept.
void E2EESetupScreen::refresh() {
  e2ee::E2EEService& e2ee = state_.e2ee();
  step_ = setupStep({state_.needsOnboarding(), state_.needsE2EESetup(), state_.needsSecretCode(), e2ee.status});
  // The code step has no busy state: its buttons always work.
  const bool showBusy = busy_ && step_ != SetupStep::code && step_ != SetupStep::onboarding;
  progress_.set_visible(showBusy);
  content_.clear();
  const bool onboarding = step_ == SetupStep::onboarding;
  content_.set_visible(!onboarding);
  // Leaving onboarding destroys its page, and coming back would build a new one. It must leave the
  // box before reset() deletes it.
  if (!onboarding && onboarding_) {
    remove(*onboarding_);
    onboarding_.reset();
  }
  switch (step_) {
    case SetupStep::onboarding:
      buildOnboarding();
      break;
    case SetupStep::create:
      buildKeyStep(false);
      break;
    case SetupStep::saveKey:
      buildKeyStep(true);
      break;
    case SetupStep::waiting:
      buildWaitingStep();
      break;
    case SetupStep::code:
      buildCodeStep();
      break;
  }
  // Shows the new children only; the visibility of content_ itself was decided above and must not
  // be overridden here.
  content_.column().show_all();
}

// With true the button is disabled while an action runs; with false, as in the code step, it works
// even if busy_ is still set from an earlier step.
Gtk::Widget& E2EESetupScreen::logoutButton(bool disabledWhileBusy) {
  auto* button = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("logout"));
  button->set_name("setup-logout");
  button->set_halign(Gtk::ALIGN_CENTER);
  button->set_sensitive(!(disabledWhileBusy && busy_));
  button->signal_clicked().connect([this] { engine::spawn(confirmLogout(*this, state_), "logout"); });
  return *button;
}

void E2EESetupScreen::buildOnboarding() {
  // A refresh during onboarding keeps the existing page, and with it whatever the user has entered
  // or reached there.
  if (onboarding_) return;
  onboarding_ = std::make_unique<OnboardingPage>(state_);
  pack_start(*onboarding_, Gtk::PACK_EXPAND_WIDGET);
  onboarding_->show_all();
}

// One form for two cases that differ in the main button alone: create turns encryption on through
// _create(), while saveKey replaces a key that was never confirmed through _newKey().
void E2EESetupScreen::buildKeyStep(bool saveKey) {
  auto& column = content_.column();
  column.pack_start(*Gtk::make_managed<IconDisc>(44, "lock", 44, Tint::e2ee()), Gtk::PACK_SHRINK);
  column.pack_start(centred(tr("e2ee_setup_title"), "headline-small"), Gtk::PACK_SHRINK);
  column.pack_start(centred(tr("e2ee_setup_intro"), "body-large"), Gtk::PACK_SHRINK);
  auto* points = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  points->pack_start(pointRow("devices", tr("e2ee_setup_point_keys")), Gtk::PACK_SHRINK);
  points->pack_start(pointRow("key", tr("e2ee_setup_point_recovery")), Gtk::PACK_SHRINK);
  points->pack_start(pointRow("visibility_off", tr("e2ee_setup_point_server")), Gtk::PACK_SHRINK);
  column.pack_start(*points, Gtk::PACK_SHRINK);
  auto* main = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled,
                                                  tr(saveKey ? "e2ee_setup_save_key" : "e2ee_setup_create"),
                                                  saveKey ? "key" : "lock");
  main->set_name(saveKey ? "setup-save-key" : "setup-create");
  main->set_sensitive(!busy_);
  // saveKey is captured by value, so the click runs the action the button was labelled for,
  // whatever step_ is by then.
  main->signal_clicked().connect([this, saveKey] { engine::spawn(saveKey ? _newKey() : _create(), "setupKey"); });
  column.pack_start(*main, Gtk::PACK_SHRINK);
  column.pack_start(logoutButton(true), Gtk::PACK_SHRINK);
}

void E2EESetupScreen::buildWaitingStep() {
  e2ee::E2EEService& e2ee = state_.e2ee();
  auto& column = content_.column();
  column.pack_start(*Gtk::make_managed<IconDisc>(28, "phonelink_lock", 28, Tint::e2ee()), Gtk::PACK_SHRINK);

  auto* titleRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  // An empty box opposite the info button balances the row, so the title stays near the middle.
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_size_request(40, -1);
  titleRow->pack_start(*spacer, Gtk::PACK_SHRINK);
  titleRow->pack_start(centred(tr("e2ee_link_title"), "headline-small"), Gtk::PACK_EXPAND_WIDGET);
  auto* why = Gtk::make_managed<toolkit::IconButton>("info_outline", tr("e2ee_link_why_title"));
  why->set_name("setup-why");
  setTextColor(*why, Tint::of("primary"));
  why->signal_clicked().connect(
      [this] { engine::spawn(showInfo(*this, tr("e2ee_link_why_title"), tr("e2ee_link_why")), "why"); });
  titleRow->pack_start(*why, Gtk::PACK_SHRINK);
  column.pack_start(*titleRow, Gtk::PACK_SHRINK);

  auto& lead = centred(tr("e2ee_link_lead"), "body-medium");
  setTextColor(lead, Tint::of("on_surface_variant"));
  column.pack_start(lead, Gtk::PACK_SHRINK);
  for (Notice* warning : waitingWarnings(e2ee)) column.pack_start(*warning, Gtk::PACK_SHRINK);

  // stepBox is true exactly when a pair code was there, and the dereference further down depends
  // on that. Both reads of pairCode() happen within this one build, with no wait between them.
  const WaitingView view = waitingView(e2ee.pairCode());
  if (view.stepBox) {
    auto* box = Gtk::make_managed<RoundedBox>(16, Tint::of("surface_container"), Tint::of("outline_variant"));
    box->set_name("setup-steps");
    auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
    inner->set_margin_top(16);
    inner->set_margin_bottom(16);
    inner->set_margin_start(16);
    inner->set_margin_end(16);
    inner->pack_start(numberedStep(1, tr("e2ee_link_step1")), Gtk::PACK_SHRINK);
    inner->pack_start(numberedStep(2, tr("e2ee_link_step2")), Gtk::PACK_SHRINK);
    inner->pack_start(numberedStep(3, tr("e2ee_link_step3")), Gtk::PACK_SHRINK);
    auto* pair = Gtk::make_managed<PairCodeView>(*e2ee.pairCode(), std::nullopt, 150);
    pair->set_name("setup-pair-code");
    inner->pack_start(*pair, Gtk::PACK_SHRINK);
    box->pack_start(*inner, Gtk::PACK_EXPAND_WIDGET);
    column.pack_start(*box, Gtk::PACK_SHRINK);
  }

  // From here on the step looks the same with or without a pair code, so recovery and sign-out can
  // be reached in both cases.
  column.pack_start(centred(tr("e2ee_link_no_device"), "title-small"), Gtk::PACK_SHRINK);
  auto* recover = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::tonal, tr("e2ee_use_recovery"), "key");
  recover->set_name("setup-recover");
  recover->set_halign(Gtk::ALIGN_CENTER);
  recover->set_sensitive(!busy_);
  recover->signal_clicked().connect([this] { engine::spawn(_recover(), "recover"); });
  column.pack_start(*recover, Gtk::PACK_SHRINK);
  column.pack_start(logoutButton(true), Gtk::PACK_SHRINK);
}

void E2EESetupScreen::buildCodeStep() {
  auto& column = content_.column();
  column.pack_start(*Gtk::make_managed<IconDisc>(44, "pin", 44, Tint::of("primary")), Gtk::PACK_SHRINK);
  column.pack_start(centred(tr("secret_code_setup_title"), "headline-small"), Gtk::PACK_SHRINK);
  column.pack_start(centred(tr("secret_code_setup_intro"), "body-large"), Gtk::PACK_SHRINK);
  auto* choose = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, tr("secret_code_setup_button"), "pin");
  choose->set_name("setup-code");
  choose->signal_clicked().connect([this] {
    // The lambda captures nothing and gets the page and the state as parameters, which are copied
    // into the coroutine's frame. Captures would be lost with the temporary lambda when the click
    // handler returns.
    engine::spawn([](Gtk::Widget* page, state::AppState* s) -> engine::Task<void> { co_await widgets::ensureLockCode(*page, *s); }(
                      this, &state_),
                  "lockCode");
  });
  column.pack_start(*choose, Gtk::PACK_SHRINK);
  column.pack_start(logoutButton(false), Gtk::PACK_SHRINK);
}

// The flag goes up before the keys exist: a device closed while the first recovery key is on
// screen comes back to the save-key form and makes a new key, never trusting the unseen one.
engine::Task<void> E2EESetupScreen::_create() {
  const auto alive = observer_.alive();
  setBusy(true);
  // The two calls run in order inside one action: if setting the flag throws, activation is not
  // reached. If activation fails afterwards, key is empty and the flag stays up.
  std::optional<std::string> key = co_await runAction(
      *this, [](state::AppState* s) -> engine::Task<std::string> {
        co_await s->setRecoveryKeyUnconfirmed(true);
        co_return co_await s->activateE2EE();
      }(&state_));
  // A key that arrives after the page has gone is dropped unseen, which the flag raised earlier
  // allows for.
  if (!*alive) co_return;
  setBusy(false);
  if (key) co_await _confirmNewKey(std::move(*key));
}

// Asks for the password before going busy, so a cancelled prompt leaves the page as it was. It
// does not touch the flag itself; a failed or abandoned renewal therefore leaves it as it stood.
engine::Task<void> E2EESetupScreen::_newKey() {
  const auto alive = observer_.alive();
  const std::optional<std::string> password =
      co_await askPassword(*this, tr("e2ee_new_recovery_title"), "", tr("e2ee_new_recovery_button"));
  if (!password || !*alive) co_return;
  setBusy(true);
  std::optional<std::string> key = co_await runAction(*this, state_.e2ee().newRecoveryKey(*password));
  if (!*alive) co_return;
  setBusy(false);
  if (key) co_await _confirmNewKey(std::move(*key));
}

engine::Task<void> E2EESetupScreen::_confirmNewKey(std::string key) {
  // The state outlives this page: a key typed back is recorded even when the page was rebuilt
  // before this resumes. A dialog that went without it (its page or window gone) leaves the flag up.
  state::AppState& state = state_;
  // Only a true answer lowers the flag. Nothing after this wait may use a member, since the page
  // can be gone by then; the key is a by-value parameter and lives in the coroutine's frame while
  // the dialog is open.
  if (!co_await showRecoveryKey(*this, key)) co_return;
  co_await state.setRecoveryKeyUnconfirmed(false);
}

engine::Task<void> E2EESetupScreen::_recover() {
  const auto alive = observer_.alive();
  // Held by the coroutine as well as handed to the dialog, so the text outlasts the dialog's
  // entry.
  const Glib::RefPtr<Gtk::EntryBuffer> input = Gtk::EntryBuffer::create();
  const std::optional<bool> confirmed = co_await enterRecoveryKey(*this, input);
  if (!confirmed.value_or(false) || !*alive) co_return;
  // Copied out before setBusy() redraws the page, and kept in the frame for the length of the
  // call.
  const std::string text = input->get_text();
  setBusy(true);
  // A failure is shown with its own text and is no verdict on the key.
  const std::optional<bool> restored = co_await runAction(*this, state_.recoverE2EE(text));
  if (!*alive) co_return;
  setBusy(false);
  // There are three outcomes: empty means the call failed, false means the key did not fit, true
  // means the keys are back. Only false gets this message; after true there is nothing to do here,
  // as the step follows from the state.
  if (restored && !*restored) showMessage(*this, tr("e2ee_recovery_wrong"));
}

}  // namespace zunt::screens
