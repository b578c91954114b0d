/*
 * Runs the two code dialogs as coroutines that return true only when the dialog was closed with
 * success. Each creates a shared state object, fills it with pointers to its widgets while the
 * dialog is built, and waits for the dialog to close. Button clicks and Enter spawn `check` or
 * `store` on that state, which close the dialog through its scope or leave it open for another
 * try. Since the dialog can close while either is suspended, they test `open()` after a wait
 * before they touch a widget.
 */
#include "widgets/lock_code_dialogs.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <memory>
#include <optional>
#include <string>

#include "crypto/chat_lock_code.h"
#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/dialog.h"
#include "widgets/chat_lock.h"
#include "widgets/dialogs.h"

namespace zunt::widgets {

namespace {

constexpr int kMaxCodeLength = 12;
constexpr engine::Duration kWrongCodePause = std::chrono::seconds(1);
constexpr engine::Duration kRefresh = std::chrono::seconds(1);

// The state of one open code dialog. The dialog's widgets are managed by the overlay; this holds
// pointers to them for as long as the dialog is open, and the dialog's scope to close it.
struct CodeDialogState {
  CodeDialogState(state::AppState& a, bool c) : app(a), confirm(c) {}
  state::AppState& app;
  bool confirm;
  // Raw pointers that own nothing. `field` is set before the dialog is built and `submit` during
  // the build; `show()` uses both without a null check.
  toolkit::TextField* field = nullptr;
  toolkit::Button* submit = nullptr;
  std::optional<toolkit::DialogScope<bool>> scope;
  std::optional<std::string> lastError;
  bool busy = false;
  engine::Timer refresh;

  bool open() const { return scope && scope->isOpen(); }
  bool waiting() const { return app.lockCodeWait().count() > 0; }

  // What the dialog shows for the current wait, error and busy flag.
  void show() {
    // A running wait takes precedence over `lastError`, which is kept and appears once the wait is
    // over. The button follows `busy` alone, so it can still be clicked during a wait; `check`
    // then returns at once.
    const engine::Duration wait = app.lockCodeWait();
    const bool running = wait.count() > 0;
    if (running) {
      field->setError(l10n::tr("lock_code_wait", {{"time", waitText(wait)}}));
    } else {
      field->setError(lastError.value_or(""));
    }
    // The entry alone: the wait's text under it keeps the error colour.
    field->entry().set_sensitive(!running);
    submit->set_sensitive(!busy);
  }

  // Shows the remaining wait once a second while it runs; stops once it is over or the dialog is
  // gone.
  static void watch(const std::shared_ptr<CodeDialogState>& self) {
    // Each tick arms the next, and cancelling first keeps it to one countdown per dialog. With 2.5
    // seconds left, ticks come at 1, 2 and 3 seconds: the third finds no wait, so `show()` enables
    // the entry again and the nested `watch` returns without a timer.
    self->refresh.cancel();
    if (!self->waiting()) return;
    // The timer is stored in the state itself; a shared pointer in its callback would be a cycle
    // that keeps the state alive.
    std::weak_ptr<CodeDialogState> weak = self;
    self->refresh = self->app.clock().startTimer(kRefresh, [weak] {
      const auto s = weak.lock();
      if (!s || !s->open()) return;
      s->show();
      watch(s);
    });
  }

  // Takes the shared pointer by value so that the coroutine's frame keeps the state alive across
  // its waits, even after the dialog has closed. The widgets have no such protection.
  static engine::Task<void> check(std::shared_ptr<CodeDialogState> self) {
    // Enter in the field arrives here whatever the button's sensitivity, so the flag has to be
    // tested too.
    if (self->busy || self->waiting()) co_return;
    self->busy = true;
    self->show();
    const bool match = co_await self->app.checkLockCode(self->field->text());
    if (!self->open()) co_return;
    if (match) {
      self->scope->close(true);
      co_return;
    }
    // `busy` stays set through this pause, so a wrong code also costs a second in which no other
    // attempt can start.
    co_await self->app.clock().sleep(kWrongCodePause);
    if (!self->open()) co_return;
    self->field->setText("");
    // Cleared before `show()`, which would otherwise leave the button disabled.
    self->busy = false;
    self->lastError = l10n::tr("lock_code_wrong");
    self->show();
    // The wrong code may have started a wait; if it did not, this does nothing.
    watch(self);
  }
};

struct NewCodeDialogState {
  NewCodeDialogState(state::AppState& a, bool f) : app(a), first(f) {}
  state::AppState& app;
  bool first;
  toolkit::TextField* code = nullptr;
  toolkit::TextField* repeat = nullptr;
  toolkit::Button* save = nullptr;
  Gtk::Widget* body = nullptr;
  std::optional<toolkit::DialogScope<bool>> scope;
  bool busy = false;

  bool open() const { return scope && scope->isOpen(); }

  // Like `check`, holds the state by value across the suspension. All three refusals appear under
  // the second field, even when the first is at fault, and return before `busy` is set, so the
  // user can correct and save again at once.
  static engine::Task<void> store(std::shared_ptr<NewCodeDialogState> self) {
    if (self->busy) co_return;
    const std::string code = self->code->text();
    // The checks in this order, and nothing is sent for any of them.
    if (!crypto::ChatLockCode::valid(code)) {
      self->repeat->setError(l10n::tr("lock_code_invalid"));
      co_return;
    }
    if (crypto::ChatLockCode::tooSimple(code)) {
      self->repeat->setError(l10n::tr("lock_code_simple"));
      co_return;
    }
    if (self->repeat->text() != code) {
      self->repeat->setError(l10n::tr("lock_code_mismatch"));
      co_return;
    }
    self->repeat->setError("");
    self->busy = true;
    self->save->set_sensitive(false);
    const bool stored = co_await runAction(*self->body, self->app.setLockCode(code));
    if (!self->open()) co_return;
    if (stored) {
      self->scope->close(true);
      co_return;
    }
    // A failed save leaves the dialog open with both entries as typed, ready for another try.
    self->busy = false;
    self->save->set_sensitive(true);
  }
};

Gtk::Label& descriptionLabel(const Glib::ustring& text) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->get_style_context()->add_class("body-medium");
  label->set_line_wrap(true);
  label->set_xalign(0);
  label->set_max_width_chars(44);
  return *label;
}

}  // namespace

void setUpCodeField(toolkit::TextField& field, const Glib::ustring& label, std::function<void()> onDone) {
  field.setLabel(label);
  field.setObscured(true);
  Gtk::Entry& entry = field.entry();
  entry.set_invisible_char(U'•');
  entry.set_max_length(kMaxCodeLength);
  entry.set_input_purpose(Gtk::INPUT_PURPOSE_PIN);
  field.supportingLabel().set_lines(3);
  field.supportingLabel().set_ellipsize(Pango::ELLIPSIZE_END);
  // Digits only: what else is typed or pasted is dropped before it reaches the field.
  entry.signal_insert_text().connect(
      [&entry](const Glib::ustring& text, int*) {
        // One character outside ASCII 0 to 9 rejects the whole insertion: pasting "12a4" adds
        // nothing, not "124". The handler is connected to run before the default one (the `false`
        // below), as stopping the signal later would come after the text was inserted.
        for (const gunichar c : text) {
          if (c < '0' || c > '9') {
            entry.signal_insert_text().emission_stop();
            return;
          }
        }
      },
      false);
  // With an empty `onDone`, Enter gets no handler; the first field of the new-code dialog uses
  // this.
  if (onDone) entry.signal_activate().connect(std::move(onDone));
}

engine::Task<bool> showCodeDialog(Gtk::Widget& context, state::AppState& app, bool confirm) {
  toolkit::OverlayHost* host = overlayHostOf(context);
  if (host == nullptr) co_return false;
  auto self = std::make_shared<CodeDialogState>(app, confirm);
  auto* field = Gtk::make_managed<toolkit::TextField>();
  field->set_name("lock-code-field");
  self->field = field;
  // The handlers hold the state weakly, so a click or Enter that arrives after it is gone does
  // nothing.
  std::weak_ptr<CodeDialogState> weak = self;
  const auto submit = [weak] {
    if (const auto s = weak.lock()) engine::spawn(CodeDialogState::check(s), "code check");
  };
  setUpCodeField(*field, l10n::tr("lock_code_hint"), submit);
  toolkit::DialogOptions options;
  options.focus = &field->entry();
  options.owner = &context;
  const auto build = [self, submit](toolkit::DialogScope<bool> scope) -> Gtk::Widget& {
    self->scope = scope;
    auto* cancel = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, l10n::tr("cancel"));
    cancel->set_name("lock-code-cancel");
    cancel->signal_clicked().connect([scope] { scope.close(false); });
    auto* ok = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled,
                                                  l10n::tr(self->confirm ? "confirm" : "unlock"));
    ok->set_name("lock-code-submit");
    ok->signal_clicked().connect(submit);
    self->submit = ok;
    // Must follow the assignment of `submit`. It also shows a wait left over from an earlier
    // dialog as soon as this one opens.
    self->show();
    Gtk::Widget& body = toolkit::detail::alertBody(
        "lock_outlined", l10n::tr(self->confirm ? "confirm_identity_title" : "lock_code_title"), {}, self->field,
        {cancel, ok});
    body.set_name("lock-code-dialog");
    return body;
  };
  // Continues the countdown of such a leftover wait; without one it arms nothing, and `check`
  // calls `watch` again after a wrong code.
  CodeDialogState::watch(self);
  const std::optional<bool> answer = co_await toolkit::showDialog<bool>(*host, build, options);
  self->refresh.cancel();
  // From here `open()` is false, so a `check` still suspended ends without touching the widgets.
  self->scope.reset();
  // A dialog dismissed without an answer yields no value, which counts as false.
  co_return answer.value_or(false);
}

engine::Task<bool> showNewCodeDialog(Gtk::Widget& context, state::AppState& app, bool first) {
  toolkit::OverlayHost* host = overlayHostOf(context);
  if (host == nullptr) co_return false;
  auto self = std::make_shared<NewCodeDialogState>(app, first);
  std::weak_ptr<NewCodeDialogState> weak = self;
  const auto save = [weak] {
    if (const auto s = weak.lock()) engine::spawn(NewCodeDialogState::store(s), "new code");
  };
  auto* code = Gtk::make_managed<toolkit::TextField>();
  code->set_name("new-code-field");
  setUpCodeField(*code, l10n::tr("lock_code_hint"), {});
  auto* repeat = Gtk::make_managed<toolkit::TextField>();
  repeat->set_name("new-code-confirm");
  setUpCodeField(*repeat, l10n::tr("lock_code_confirm"), save);
  self->code = code;
  self->repeat = repeat;
  toolkit::DialogOptions options;
  options.focus = &code->entry();
  options.owner = &context;
  const auto build = [self, save](toolkit::DialogScope<bool> scope) -> Gtk::Widget& {
    self->scope = scope;
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
    column->pack_start(descriptionLabel(l10n::tr("lock_code_create_desc")), Gtk::PACK_SHRINK);
    column->pack_start(*self->code, Gtk::PACK_SHRINK);
    column->pack_start(*self->repeat, Gtk::PACK_SHRINK);
    auto* cancel = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, l10n::tr("cancel"));
    cancel->set_name("new-code-cancel");
    cancel->signal_clicked().connect([scope] { scope.close(false); });
    auto* ok = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, l10n::tr("save"));
    ok->set_name("new-code-save");
    ok->signal_clicked().connect(save);
    self->save = ok;
    Gtk::Widget& body = toolkit::detail::alertBody(
        "lock_outlined", l10n::tr(self->first ? "lock_code_create_title" : "lock_code_change"), {}, column,
        {cancel, ok});
    body.set_name("new-code-dialog");
    // Kept because `store` needs a widget of the open dialog as the context for `runAction`.
    self->body = &body;
    return body;
  };
  const std::optional<bool> answer = co_await toolkit::showDialog<bool>(*host, build, options);
  // Makes `open()` false for a `store` that is still suspended when the dialog was cancelled.
  self->scope.reset();
  co_return answer.value_or(false);
}

}  // namespace zunt::widgets
