#include "screens/e2ee_actions.h"

#include <gtkmm.h>

#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "l10n/tr_error.h"
#include "screens/e2ee_screen_model.h"
#include "state/app_state.h"
#include "toolkit/dialog.h"
#include "toolkit/message_bar.h"
#include "toolkit/text_field.h"

namespace zunt::screens {

using l10n::tr;

toolkit::OverlayHost* overlayHostOf(Gtk::Widget& widget) {
  for (Gtk::Widget* w = &widget; w != nullptr; w = w->get_parent()) {
    if (auto* host = dynamic_cast<toolkit::OverlayHost*>(w)) return host;
  }
  return nullptr;
}

namespace {

void showBar(Gtk::Widget& context, std::string text, bool error) {
  toolkit::OverlayHost* host = overlayHostOf(context);
  if (host == nullptr) {
    g_message("message sans vue : %s", text.c_str());
    return;
  }
  toolkit::MessageBarSpec spec;
  spec.text = std::move(text);
  spec.error = error;
  spec.duration = std::chrono::milliseconds(4000);
  engine::spawn(
      [](toolkit::MessageBars* bars, toolkit::MessageBarSpec s) -> engine::Task<void> { co_await bars->show(s); }(
          &host->messageBars(), std::move(spec)),
      "messageBar");
}

}  // namespace

void showFailure(Gtk::Widget& context, const std::exception_ptr& failure) {
  showBar(context, l10n::trError(failure), true);
}

void showMessage(Gtk::Widget& context, const std::string& text) { showBar(context, text, false); }

engine::Task<bool> runAction(Gtk::Widget& context, engine::Task<void> action) {
  std::exception_ptr failure;
  try {
    co_await std::move(action);
    co_return true;
  } catch (...) {
    failure = std::current_exception();
  }
  showFailure(context, failure);
  co_return false;
}

void startAction(Gtk::Widget& context, std::shared_ptr<bool> alive, engine::Task<void> action, std::string name) {
  engine::spawn(
      [](Gtk::Widget* c, std::shared_ptr<bool> shown, engine::Task<void> a) -> engine::Task<void> {
        try {
          co_await std::move(a);
        } catch (...) {
          if (*shown) showFailure(*c, std::current_exception());
        }
      }(&context, std::move(alive), std::move(action)),
      std::move(name));
}

engine::Task<bool> confirmDialog(Gtk::Widget& context, std::string text, bool destructive) {
  toolkit::OverlayHost* host = overlayHostOf(context);
  if (host == nullptr) co_return false;
  toolkit::AlertDialogSpec<bool> spec;
  spec.text = text;
  spec.actions = {{tr("cancel"), false, toolkit::ButtonStyle::text, false, "dialog-cancel"},
                  {tr("ok"), true, toolkit::ButtonStyle::filled, destructive, "dialog-ok"}};
  const std::optional<bool> answer = co_await toolkit::showAlertDialog(*host, std::move(spec));
  co_return answer.value_or(false);
}

namespace {

// One field under a title and a text, with "cancel" and a filled confirm button; Enter confirms.
engine::Task<std::optional<std::string>> fieldDialog(Gtk::Widget& context, std::string title, std::string text,
                                                     bool password, std::string confirmLabel) {
  toolkit::OverlayHost* host = overlayHostOf(context);
  if (host == nullptr) co_return std::nullopt;
  auto* field = Gtk::make_managed<toolkit::TextField>(Glib::ustring(password ? tr("password") : std::string()));
  field->set_name("ask-field");
  field->set_margin_top(16);
  if (password) {
    field->setObscured(true);
  } else {
    field->setHint("123456");
    field->entry().set_max_length(6);
    field->entry().set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
  }
  auto build = [=](toolkit::DialogScope<std::string> scope) -> Gtk::Widget& {
    auto* cancel = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("cancel"));
    cancel->set_name("dialog-cancel");
    cancel->signal_clicked().connect([scope] { scope.dismiss(); });
    auto* ok = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, confirmLabel);
    ok->set_name("dialog-ok");
    ok->signal_clicked().connect([scope, field] { scope.close(field->text()); });
    field->entry().signal_activate().connect([scope, field] { scope.close(field->text()); });
    auto& body = toolkit::detail::alertBody("", title, text, field, {cancel, ok});
    body.set_size_request(360, -1);
    return body;
  };
  toolkit::DialogOptions options;
  options.focus = &field->entry();
  const std::optional<std::string> typed = co_await toolkit::showDialog<std::string>(*host, build, options);
  if (!typed) co_return std::nullopt;
  co_return *typed;
}

}  // namespace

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

engine::Task<void> confirmLogout(Gtk::Widget& context, state::AppState& state) {
  const bool hasKeys = state.e2ee().status == e2ee::E2EEStatus::ready;
  if (!co_await confirmDialog(context, tr(hasKeys ? "logout_confirm_keys" : "logout_confirm"), true)) co_return;
  co_await runAction(context, state.logout());
}

}  // namespace zunt::screens
