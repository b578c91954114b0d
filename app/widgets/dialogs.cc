/*
 * Finds the overlay host above a widget, asks yes-or-no questions on it, and reports how an action
 * ended through its message bars. An ActionReport is taken while the page still exists and can be
 * used after the page has gone. It holds weak views of the page and the host, and tests them
 * before touching the raw pointer to the bars. runActionWith ties this together by turning an
 * action's outcome into a bar and a bool.
 */
#include "widgets/dialogs.h"

#include <gtkmm/label.h>

#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/dialog.h"

namespace zunt::widgets {

// The search starts at the widget itself, so a host passed in answers with itself.
toolkit::OverlayHost* overlayHostOf(Gtk::Widget& widget) {
  for (Gtk::Widget* w = &widget; w != nullptr; w = w->get_parent()) {
    if (auto* host = dynamic_cast<toolkit::OverlayHost*>(w)) return host;
  }
  return nullptr;
}

engine::Task<bool> confirmDialog(Gtk::Widget& context, std::string message, std::optional<std::string> confirmLabel,
                                 bool destructive) {
  toolkit::OverlayHost* host = overlayHostOf(context);
  if (host == nullptr) co_return false;
  toolkit::AlertDialogSpec<bool> spec;
  spec.text = message;
  spec.actions = {
      {l10n::tr("cancel"), false, toolkit::ButtonStyle::text, false, "confirm-cancel"},
      {confirmLabel ? *confirmLabel : l10n::tr("confirm"), true, toolkit::ButtonStyle::filled, destructive,
       "confirm-ok"},
  };
  spec.options.owner = &context;
  const std::optional<bool> answer = co_await toolkit::showAlertDialog<bool>(*host, std::move(spec));
  // A dialog dismissed without a button gives no value, which counts as a refusal.
  co_return answer.value_or(false);
}

engine::Task<void> confirmLogout(Gtk::Widget& context, state::AppState& app) {
  // The key state chooses the wording, so it is read before the question is asked.
  const bool holdsKeys = app.e2ee().status == e2ee::E2EEStatus::ready;
  const std::string message = l10n::tr(holdsKeys ? "logout_confirm_keys" : "logout_confirm");
  if (!co_await confirmDialog(context, message, l10n::tr("logout"), true)) co_return;
  // Taken now: the page that asked goes with the session.
  const ActionReport report = ActionReport::take(context);
  co_await app.logout();
  if (app.localCopyNotErased) report.warning(l10n::tr("local_copy_not_erased"));
}

MountedView::MountedView(Gtk::Widget& widget) : widget_(widget.gobj()) {
  // GObject writes null into widget_ when the widget goes away. It keeps the address of this
  // member, so a MountedView must stay where it was built; ActionReport shares it by pointer for
  // that reason.
  g_object_add_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
}

MountedView::~MountedView() {
  // Left registered, the widget would later write null into freed memory.
  if (widget_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
}

bool MountedView::mounted() const {
  if (widget_ == nullptr) return false;
  // For a detached widget GTK returns the topmost ancestor, even if that is no window, so the
  // result needs its own test. The mapped test also rules out a page that is hidden.
  GtkWidget* top = gtk_widget_get_toplevel(widget_);
  return gtk_widget_is_toplevel(top) && gtk_widget_get_mapped(widget_);
}

ActionReport ActionReport::take(Gtk::Widget& context) {
  ActionReport report;
  report.view = std::make_shared<MountedView>(context);
  if (toolkit::OverlayHost* host = overlayHostOf(context)) {
    report.host = std::make_shared<MountedView>(*host);
    report.bars = &host->messageBars();
  }
  return report;
}

void ActionReport::success(const std::string& text, engine::Duration duration) const {
  // The bars outlive the page that ran the action, as long as their host is there.
  if (bars == nullptr || !host || !host->mounted()) return;
  // The task is passed as a parameter so that it lives in the coroutine's frame. A capture would
  // die with the temporary lambda while the bar is still showing.
  engine::spawn([](engine::Task<toolkit::MessageBarClosed> shown) -> engine::Task<void> { co_await std::move(shown); }(
                    bars->show({.text = text, .duration = duration})),
                "message bar");
}

void ActionReport::warning(const std::string& text) const {
  if (bars == nullptr || !host || !host->mounted()) return;
  engine::spawn([](engine::Task<toolkit::MessageBarClosed> shown) -> engine::Task<void> { co_await std::move(shown); }(
                    bars->show({.text = text, .duration = engine::Duration(8000), .error = true})),
                "message bar");
}

void ActionReport::failure(const std::exception_ptr& error) const {
  // Unlike success and warning, a failure also needs the page that ran the action to be on screen;
  // once the user has left it, the error stays silent.
  if (bars == nullptr || !host || !host->mounted() || !view || !view->mounted()) return;
  engine::spawn([](engine::Task<toolkit::MessageBarClosed> shown) -> engine::Task<void> { co_await std::move(shown); }(
                    bars->show({.text = l10n::trError(error), .duration = engine::Duration(4000), .error = true})),
                "message bar");
}

// Exceptions from the action end here and become false, so callers need no try of their own. The
// report comes by value, ready before the action can remove the page.
engine::Task<bool> runActionWith(ActionReport report, engine::Task<void> action, std::optional<std::string> success) {
  std::exception_ptr error;
  try {
    co_await std::move(action);
    if (success) report.success(*success);
    co_return true;
  } catch (...) {
    error = std::current_exception();
  }
  report.failure(error);
  co_return false;
}

}  // namespace zunt::widgets
