/*
 * Builds the encryption settings page from the state's encryption service and runs its actions as
 * coroutines. refresh() reads the service, rebuilds the header and the sections that fit the
 * status, and hands the device rows to updateDevices(), which reuses widgets. Taps spawn the
 * underscore methods, which put their service calls inside _run(); that holds the page busy and so
 * redraws it before and after the call. A coroutine can outlast the page, so the observer's alive
 * flag is taken before a wait and tested before the page is touched again.
 */
#include "screens/e2ee_screen_page.h"

#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "screens/e2ee_actions.h"
#include "screens/e2ee_screen.h"
#include "screens/e2ee_screen_model.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/card.h"
#include "toolkit/divider.h"
#include "toolkit/icon.h"
#include "toolkit/list_tile.h"
#include "toolkit/navigator.h"
#include "widgets/brand.h"
#include "widgets/chat_lock.h"
#include "widgets/paint.h"

namespace zunt::screens {

using e2ee::E2EEStatus;
using l10n::tr;

E2EEScreen::E2EEScreen(state::AppState& state)
    : widgets::SettingsScaffold(tr("e2ee_title")), state_(state), observer_(state, *this, [this] { refresh(); }) {
  set_name("e2ee-screen");
  bar().setBack(
      [this] {
        if (auto* navigator = toolkit::Navigator::of(*this)) navigator->pop();
      },
      widgets::backTooltip());
  progress_.set_name("e2ee-progress");
  // Keeps the bar out of show_all(), so that it appears only when refresh() finds the page busy.
  progress_.set_no_show_all(true);
  body_.pack_start(progress_, Gtk::PACK_SHRINK);
  body_.pack_start(content_, Gtk::PACK_EXPAND_WIDGET);
  setBody(body_);
  content_.column().set_margin_start(0);
  content_.column().set_margin_end(0);
  content_.column().set_margin_top(4);
  devices_.set_name("e2ee-devices");
  // refresh() shows or hides this section according to its rows. A show_all() from above skips it
  // with all it holds, which is why the title and the card are shown separately below.
  devices_.set_no_show_all(true);
  auto* title = Gtk::make_managed<widgets::SettingsSection>(tr("e2ee_devices"));
  devices_.pack_start(*title, Gtk::PACK_SHRINK);
  // The settings card's look, with rows that come and go in place.
  auto* card = Gtk::make_managed<toolkit::Card>(toolkit::CardStyle::filled, 0);
  card->get_style_context()->add_class("settings-card");
  card->set_margin_start(12);
  card->set_margin_end(12);
  card->set_margin_bottom(12);
  card->content().pack_start(deviceList_, Gtk::PACK_SHRINK);
  devices_.pack_start(*card, Gtk::PACK_SHRINK);
  title->show();
  card->show_all();
  // The page draws first with the state at hand and asks for newer data afterwards. The alive flag
  // is captured by itself because the page may be gone when the callback runs; state_ is read only
  // after the test.
  observer_.afterFirstFrame([this, alive = observer_.alive()] {
    if (*alive) engine::spawn(state_.refreshE2EE(), "refreshE2EE");
  });
  get_style_context()->add_class("m3-root");
  refresh();
  show_all();
}

// Members go in reverse order of declaration: observer_ first, then shownRows_ with the row boxes
// it owns, and only then the deviceList_ that contains them. Keep that order when adding members.
E2EEScreen::~E2EEScreen() = default;

// Buttons take their sensitivity from busy_ when they are built, so a change needs the full
// refresh; device rows that are kept get theirs in updateDevices().
void E2EEScreen::setBusy(bool busy) {
  busy_ = busy;
  refresh();
}

Gtk::Widget& E2EEScreen::header() {
  const StatusHeader h = statusHeader(state_.e2ee().status);
  const std::optional<std::uint32_t> colour =
      h.green ? std::optional<std::uint32_t>(widgets::e2eeGreen(*this)) : std::nullopt;
  auto* header = Gtk::make_managed<widgets::SettingsHeader>(h.icon, colour, Glib::ustring(tr(h.titleKey)),
                                                            Glib::ustring(h.textKey.empty() ? std::string() : tr(h.textKey)));
  header->set_name("e2ee-header");
  return *header;
}

// The returned card is managed: the container it is packed into owns it, and it is built anew on
// each refresh.
Gtk::Widget& E2EEScreen::tappableRow(const char* name, const char* icon, const std::string& title,
                                     const std::string& subtitle, std::function<void()> onTap, bool errorIcon) {
  widgets::SettingsRowSpec spec;
  spec.icon = icon;
  if (errorIcon) spec.iconColor = widgets::roleColor(*this, "error", 0xFFB3261E);
  spec.title = title;
  spec.subtitle = Glib::ustring(subtitle);
  spec.onTap = std::move(onTap);
  auto* row = Gtk::make_managed<widgets::SettingsRow>(std::move(spec));
  row->set_name(name);
  row->setActivatable(!busy_);
  row->set_sensitive(!busy_);
  return *Gtk::make_managed<widgets::SettingsCard>(std::vector<Gtk::Widget*>{row});
}

namespace {

// Compares all fields of DeviceRow. A field added there must be added here too, or a row whose new
// field changed would keep its old widgets. A pending device whose action turns from decline to
// approve differs here and so gets a new button.
bool sameRow(const DeviceRow& a, const DeviceRow& b) {
  return a.id == b.id && a.icon == b.icon && a.warning == b.warning && a.title == b.title &&
         a.subtitleKey == b.subtitleKey && a.action == b.action && a.confirm == b.confirm;
}

}  // namespace

// Matches the wanted rows against those on screen and builds only what is new. With A, B, C shown
// and C, A, D wanted, the boxes of C and A are moved into kept, D is built, B is taken out of the
// list and destroyed, and the boxes are then ordered C, A, D.
void E2EEScreen::updateDevices(const std::vector<DeviceRow>& rows) {
  e2ee::E2EEService& e2ee = state_.e2ee();
  std::vector<ShownRow> kept;
  kept.reserve(rows.size());
  for (const DeviceRow& row : rows) {
    // A row already moved into kept has left a null widget behind, so the first test stops it from
    // being compared or taken twice.
    const auto same = std::find_if(shownRows_.begin(), shownRows_.end(), [&](const ShownRow& shown) {
      return shown.widget && sameRow(shown.row, row);
    });
    if (same != shownRows_.end()) {
      // The busy state is not part of sameRow(), so a kept row's button must be brought up to date
      // here.
      same->action->set_sensitive(!busy_);
      kept.push_back(std::move(*same));
      continue;
    }
    Gtk::Widget* action = nullptr;
    // The box is owned by shownRows_ rather than managed by its container, so it can be taken out
    // or reordered without being destroyed. What is inside it is managed and goes with it.
    auto box = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    auto* divider = Gtk::make_managed<Gtk::Separator>();
    divider->get_style_context()->add_class("settings-divider");
    divider->set_margin_start(56);
    // Keeps the show_all() on the box from revealing the divider; the last loop decides that by
    // position.
    divider->set_no_show_all(true);
    box->pack_start(*divider, Gtk::PACK_SHRINK);
    auto* tile = Gtk::make_managed<toolkit::ListTile>(row.title, tr(row.subtitleKey));
    tile->set_name("device-" + std::to_string(row.id));
    auto* icon = Gtk::make_managed<toolkit::Icon>(row.icon, 24);
    if (row.warning) {
      setTextColor(*icon, Tint::of("error"));
      setTextColor(tile->subtitleLabel(), Tint::of("error"));
      tile->setThreeLine(true);
    }
    tile->setLeading(icon);
    // The rows must come from the service's current device list, as they do in refresh(): the
    // lookup counts on finding the id.
    const auto found = std::find_if(e2ee.devices.begin(), e2ee.devices.end(),
                                    [&row](const e2ee::E2EEDevice& d) { return d.id == row.id; });
    // The click handlers capture this copy, so they hold no reference into the service's list,
    // which may change before the click.
    const e2ee::E2EEDevice device = *found;
    if (row.action == DeviceAction::approve) {
      auto* approve = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, tr("e2ee_approve"));
      approve->set_name("device-approve-" + std::to_string(row.id));
      approve->set_valign(Gtk::ALIGN_CENTER);
      approve->set_sensitive(!busy_);
      approve->signal_clicked().connect([this, device] {
        // The page stays busy while the dialog is open.
        engine::spawn(_run([this, device] { return approveDeviceDialog(*this, state_, device); }), "approve");
      });
      tile->setTrailing(approve);
      action = approve;
    } else {
      auto* close = Gtk::make_managed<toolkit::IconButton>(
          "close", tr(row.action == DeviceAction::remove ? "e2ee_remove_access" : "e2ee_decline"));
      close->set_name("device-remove-" + std::to_string(row.id));
      close->set_valign(Gtk::ALIGN_CENTER);
      close->set_sensitive(!busy_);
      close->signal_clicked().connect([this, device] { engine::spawn(_remove(device), "remove"); });
      tile->setTrailing(close);
      action = close;
    }
    box->pack_start(*tile, Gtk::PACK_SHRINK);
    box->show_all();
    kept.push_back(ShownRow{row, std::move(box), action});
  }
  // Rows no longer listed go with their widgets; the others take the service's order.
  for (ShownRow& gone : shownRows_) {
    // Only boxes not moved into kept still have a widget here. They must leave the list before the
    // assignment below destroys them.
    if (gone.widget) deviceList_.remove(*gone.widget);
  }
  shownRows_ = std::move(kept);
  // New boxes have no parent yet and are packed; kept ones stay packed and only move. Once step i
  // is done, positions 0 to i are final, so a later step never disturbs an earlier one.
  for (std::size_t i = 0; i < shownRows_.size(); ++i) {
    Gtk::Widget& widget = *shownRows_[i].widget;
    if (widget.get_parent() == nullptr) deviceList_.pack_start(widget, Gtk::PACK_SHRINK);
    deviceList_.reorder_child(widget, static_cast<int>(i));
    // No divider above the first row.
    static_cast<Gtk::Box&>(widget).get_children().front()->set_visible(i > 0);
  }
}

void E2EEScreen::refresh() {
  e2ee::E2EEService& e2ee = state_.e2ee();
  progress_.set_visible(busy_);
  // The device section stays in the column: taking it out and back would restyle every row.
  content_.clear(&devices_);
  auto& column = content_.column();
  column.pack_start(header(), Gtk::PACK_SHRINK);
  const ScreenSections sections = screenSections(e2ee.status);

  if (sections.activate) {
    auto* activate = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, tr("e2ee_activate"), "lock");
    activate->set_name("e2ee-activate");
    activate->set_sensitive(!busy_);
    activate->signal_clicked().connect([this] { engine::spawn(_activate(false), "activate"); });
    column.pack_start(*Gtk::make_managed<widgets::SettingsButton>(*activate), Gtk::PACK_SHRINK);
  }
  if (sections.waiting) {
    for (Notice* warning : waitingWarnings(e2ee)) column.pack_start(*warning, Gtk::PACK_SHRINK);
    // Without a pair code the recovery button still follows, so the waiting section is never
    // without an action.
    if (const auto code = e2ee.pairCode()) {
      auto* pair = Gtk::make_managed<PairCodeView>(*code, std::string("e2ee_waiting_code"), 180);
      pair->set_name("e2ee-pair-code");
      pair->set_margin_start(16);
      pair->set_margin_end(16);
      pair->set_margin_top(8);
      pair->set_margin_bottom(8);
      column.pack_start(*pair, Gtk::PACK_SHRINK);
    }
    auto* recover = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::outlined, tr("e2ee_use_recovery"), "key");
    recover->set_name("e2ee-recover");
    recover->set_sensitive(!busy_);
    recover->signal_clicked().connect([this] { engine::spawn(_recover(), "recover"); });
    column.pack_start(*Gtk::make_managed<widgets::SettingsButton>(*recover), Gtk::PACK_SHRINK);
  }
  if (sections.recovery) {
    auto* info = Gtk::make_managed<InfoSection>("e2ee_recovery_enter", "e2ee_recovery_info_title", "e2ee_recovery_info");
    info->infoButton().set_sensitive(!busy_);
    column.pack_start(*info, Gtk::PACK_SHRINK);
    const auto renew = [this] { engine::spawn(_newRecoveryKey(), "newRecoveryKey"); };
    // A factory, so that a button is made only in the two views that place one; the third hands
    // the same renew action to a tappable row.
    const auto renewButton = [this, renew] {
      auto* button = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, tr("e2ee_new_recovery_title"));
      button->set_name("e2ee-renew-button");
      button->set_sensitive(!busy_);
      button->signal_clicked().connect(renew);
      return button;
    };
    switch (recoveryView(e2ee.recoveryUnsigned, e2ee.recoveryUntagged)) {
      case RecoveryView::rejectedNotice: {
        auto* actions = Gtk::make_managed<Gtk::FlowBox>();
        actions->set_selection_mode(Gtk::SELECTION_NONE);
        actions->set_column_spacing(8);
        actions->set_row_spacing(4);
        actions->add(*renewButton());
        auto* contact = Gtk::make_managed<ContactButton>();
        contact->set_sensitive(!busy_);
        actions->add(*contact);
        column.pack_start(*Gtk::make_managed<Notice>("e2ee_recovery_rejected_title", "e2ee_recovery_rejected", true, actions),
                          Gtk::PACK_SHRINK);
        break;
      }
      case RecoveryView::oldKindNotice:
        column.pack_start(*Gtk::make_managed<Notice>("e2ee_recovery_old_title", "e2ee_recovery_old", false, renewButton()),
                          Gtk::PACK_SHRINK);
        break;
      case RecoveryView::renewRow:
        column.pack_start(tappableRow("e2ee-renew", "key", tr("e2ee_new_recovery_title"), tr("e2ee_new_recovery_sub"),
                                      renew),
                          Gtk::PACK_SHRINK);
        break;
    }
  }
  if (sections.reset) {
    auto* info = Gtk::make_managed<InfoSection>("e2ee_reset_section", "e2ee_reset", "e2ee_reset_info");
    info->infoButton().set_sensitive(!busy_);
    column.pack_start(*info, Gtk::PACK_SHRINK);
    // Shares _activate() with the activate button; true sends it to _reset(), which asks before
    // anything is replaced. The last argument gives the icon the error colour.
    column.pack_start(tappableRow("e2ee-reset", "restart_alt", tr("e2ee_reset"), tr("e2ee_reset_sub"),
                                  [this] { engine::spawn(_activate(true), "reset"); }, true),
                      Gtk::PACK_SHRINK);
  }
  const std::vector<DeviceRow> rows = deviceRows(e2ee.devices, e2ee.badDevices, e2ee.status);
  updateDevices(rows);
  // Packed once, on the first refresh. Later ones find it still in the column, ahead of the
  // sections just added, and position -1 moves it back to the end.
  if (devices_.get_parent() == nullptr) column.pack_start(devices_, Gtk::PACK_SHRINK);
  devices_.set_visible(!rows.empty());
  column.reorder_child(devices_, -1);
  column.set_margin_bottom(24);
  // New sections start hidden and need showing. The device section is left out because its
  // visibility was settled above.
  for (Gtk::Widget* child : column.get_children()) {
    if (child != &devices_) child->show_all();
  }
}

// Runs one action with the page busy. The action is a by-value parameter, so it and its captures
// live in this coroutine's frame until the wait is over. Results travel through pointers to the
// caller's locals, which stay valid because the caller awaits this task.
engine::Task<void> E2EEScreen::_run(std::function<engine::Task<void>()> action) {
  const auto alive = observer_.alive();
  setBusy(true);
  co_await runAction(*this, action());
  // When the page is gone there is no busy state left to lower, and setBusy() would touch
  // destroyed widgets.
  if (!*alive) co_return;
  setBusy(false);
}

engine::Task<void> E2EEScreen::_activate(bool reset) {
  if (reset) {
    co_await _reset();
    co_return;
  }
  const auto alive = observer_.alive();
  std::optional<std::string> key;
  co_await _run([this, &key]() -> engine::Task<void> {
    // The inner lambda captures nothing and takes its pointers as parameters. Parameters are
    // copied into the coroutine's frame, while captures would belong to a temporary lambda that
    // ends before the task does.
    return [](state::AppState* s, std::optional<std::string>* out) -> engine::Task<void> {
      *out = co_await s->activateE2EE();
    }(&state_, &key);
  });
  // The key is empty when the call did not deliver one, and then no dialog opens.
  if (key && *alive) co_await showRecoveryKey(*this, *key);
}

engine::Task<void> E2EEScreen::_newRecoveryKey() {
  const auto alive = observer_.alive();
  // The flag is read after the wait, as the right side of ||, so it tells whether the page
  // survived the confirmation. Swapping the two sides would test it too early.
  if (!co_await widgets::confirmSensitive(*this, state_) || !*alive) co_return;
  const std::optional<std::string> password = co_await askPassword(
      *this, tr("e2ee_new_recovery_title"), tr("e2ee_new_recovery_desc"), tr("e2ee_new_recovery_button"));
  if (!password || !*alive) co_return;
  // Stays empty unless the service call completes, so a failed renewal ends without showing a key.
  std::optional<std::string> key;
  co_await _run([this, &key, &password]() -> engine::Task<void> {
    return [](e2ee::E2EEService* e, std::string typed, std::optional<std::string>* out) -> engine::Task<void> {
      *out = co_await e->newRecoveryKey(std::move(typed));
    }(&state_.e2ee(), *password, &key);
  });
  if (key && *alive) co_await showRecoveryKey(*this, *key);
}

engine::Task<void> E2EEScreen::_recover() {
  const auto alive = observer_.alive();
  // The coroutine holds its own reference to the buffer, so the typed text can be read after the
  // dialog has closed.
  const Glib::RefPtr<Gtk::EntryBuffer> input = Gtk::EntryBuffer::create();
  const std::optional<bool> confirmed = co_await enterRecoveryKey(*this, input);
  if (!confirmed.value_or(false) || !*alive) co_return;
  const std::optional<std::string> text = std::string(input->get_text());
  // A failure shows its own text and is no verdict on the key.
  bool restored = true;
  co_await _run([this, &restored, &text]() -> engine::Task<void> {
    return [](state::AppState* s, std::string typed, bool* out) -> engine::Task<void> {
      *out = co_await s->recoverE2EE(std::move(typed));
    }(&state_, *text, &restored);
  });
  // Only a call that completed with false gets here; one that failed left restored at its initial
  // true.
  if (!restored && *alive) showMessage(*this, tr("e2ee_recovery_wrong"));
}

// Goes through confirmation, password, challenge and code, and stops at the first that is declined
// or comes back empty. Only the two service calls run inside _run(), so the page is not busy while
// a prompt is open.
engine::Task<void> E2EEScreen::_reset() {
  const auto alive = observer_.alive();
  if (!co_await confirmDialog(*this, tr("e2ee_reset_confirm"), std::nullopt, true) || !*alive) co_return;
  // The password goes as typed: a blank at either end is part of it.
  const std::optional<std::string> password = co_await askText(*this, tr("e2ee_reset"), tr("e2ee_reset_password"), true);
  if (!password || !*alive) co_return;
  // The first string is the id sent back with the code, the second the method that picks the
  // prompt. A second string of "totp" asks with e2ee_reset_code_totp, anything else with
  // e2ee_reset_code_email.
  std::optional<std::pair<std::string, std::string>> challenge;
  co_await _run([this, &challenge, &password]() -> engine::Task<void> {
    return [](e2ee::E2EEService* e, std::string typed,
              std::optional<std::pair<std::string, std::string>>* out) -> engine::Task<void> {
      *out = co_await e->startReset(std::move(typed));
    }(&state_.e2ee(), *password, &challenge);
  });
  if (!challenge || !*alive) co_return;
  const std::optional<std::string> code =
      co_await askText(*this, tr("e2ee_reset"), tr(resetCodePromptKey(challenge->second)), false);
  if (!code || !*alive) co_return;
  std::optional<std::string> key;
  // Needs both the id from the first call and the typed code, hence a second _run() rather than
  // one around the whole exchange.
  co_await _run([this, &key, &challenge, &code]() -> engine::Task<void> {
    return [](state::AppState* s, std::string id, std::string typed, std::optional<std::string>* out) -> engine::Task<void> {
      *out = co_await s->activateE2EE(true, std::move(id), std::move(typed));
    }(&state_, challenge->first, *code, &key);
  });
  if (key && *alive) co_await showRecoveryKey(*this, *key);
}

// The device is taken by value because the coroutine outlives the click and the list may change
// meanwhile. The test below is the one deviceRows() uses to set confirm, and the two must agree.
engine::Task<void> E2EEScreen::_remove(e2ee::E2EEDevice device) {
  const auto alive = observer_.alive();
  if (device.signed_ || device.revoked) {
    const std::string name = deviceDisplayName(device);
    if (!co_await confirmDialog(*this, tr("e2ee_remove_confirm", {{"name", name}}), std::nullopt, true)) co_return;
  }
  // Covers the wait for the dialog; a device declined without a question comes here with the page
  // still there.
  if (!*alive) co_return;
  co_await _run([this, device] { return state_.revokeDevice(device); });
}

}  // namespace zunt::screens
