/*
 * Asks the user for a password or a code in an overlay dialog, and reports messages and failures
 * of actions against a context widget. Both ask functions are coroutines that wait on one shared
 * field dialog: askText passes the answer through promptAnswer, while askPassword returns it
 * untouched.
 */
#include "screens/e2ee_actions.h"

#include <gtkmm.h>

#include "l10n/tr.h"
#include "screens/e2ee_screen_model.h"
#include "toolkit/dialog.h"
#include "toolkit/text_field.h"
#include "widgets/password_field.h"

namespace zunt::screens {

using l10n::tr;

void showFailure(Gtk::Widget& context, const std::exception_ptr& failure) {
  widgets::ActionReport::take(context).failure(failure);
}

void showMessage(Gtk::Widget& context, const std::string& text) { widgets::ActionReport::take(context).success(text); }

void startAction(Gtk::Widget& context, engine::Task<void> action, std::string name) {
  // The lambda captures nothing and takes the report and the action as parameters: parameters move
  // into the coroutine frame, while captures would vanish with the temporary closure once this
  // function returns. The report is taken from the context up front, so the coroutine itself keeps
  // no reference to the widget.
  engine::spawn([](widgets::ActionReport report, engine::Task<void> a) -> engine::Task<void> {
    co_await widgets::runActionWith(std::move(report), std::move(a), std::nullopt);
  }(widgets::ActionReport::take(context), std::move(action)),
                std::move(name));
}

namespace {

// One field under a title and a text, with "cancel" and a filled confirm button; Enter confirms.
engine::Task<std::optional<std::string>> fieldDialog(Gtk::Widget& context, std::string title, std::string text,
                                                     bool password, std::string confirmLabel) {
  toolkit::OverlayHost* host = overlayHostOf(context);
  // Without an overlay host the answer is none, just as for a cancelled dialog; checking first
  // avoids creating widgets that no parent would own.
  if (host == nullptr) co_return std::nullopt;
  Gtk::Widget* view = nullptr;
  toolkit::TextField* field = nullptr;
  if (password) {
    auto* passwordField = Gtk::make_managed<widgets::PasswordField>(widgets::PasswordFieldSpec{.label = tr("password")});
    field = &passwordField->field();
    view = passwordField;
  } else {
    field = Gtk::make_managed<toolkit::TextField>();
    field->setHint("123456");
    field->entry().set_max_length(6);
    // Only a hint for on-screen keyboards: GTK does not reject other characters because of it.
    field->entry().set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
    view = field;
  }
  view->set_name("ask-field");
  view->set_margin_top(16);
  // Captures pointers and texts by value, so the builder does not depend on references to locals.
  auto build = [=](toolkit::DialogScope<std::string> scope) -> Gtk::Widget& {
    auto* cancel = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("cancel"));
    cancel->set_name("dialog-cancel");
    cancel->signal_clicked().connect([scope] { scope.dismiss(); });
    auto* ok = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, confirmLabel);
    ok->set_name("dialog-ok");
    // An empty field closes with an empty string, not with none, so askPassword can return one.
    ok->signal_clicked().connect([scope, field] { scope.close(field->text().raw()); });
    field->entry().signal_activate().connect([scope, field] { scope.close(field->text().raw()); });
    auto& body = toolkit::detail::alertBody("", title, text, view, {cancel, ok});
    body.set_size_request(360, -1);
    return body;
  };
  toolkit::DialogOptions options;
  options.focus = &field->entry();
  options.owner = &context;
  co_return co_await toolkit::showDialog<std::string>(*host, build, options);
}

}  // namespace

// The texts are taken by value because they must last across the suspension; `context` is a
// reference and has to outlive the wait.
engine::Task<std::optional<std::string>> askText(Gtk::Widget& context, std::string title, std::string text,
                                                 bool password) {
  const std::optional<std::string> typed = co_await fieldDialog(context, title, text, password, tr("ok"));
  if (!typed) co_return std::nullopt;
  co_return promptAnswer(*typed, password);
}

engine::Task<std::optional<std::string>> askPassword(Gtk::Widget& context, std::string title, std::string text,
                                                     std::string confirmLabel) {
  co_return co_await fieldDialog(context, title, text, true, confirmLabel);
}

}  // namespace zunt::screens
