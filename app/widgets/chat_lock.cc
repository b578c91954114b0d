#include "widgets/chat_lock.h"

#include <glib.h>

#include <charconv>

#include "l10n/tr.h"
#include "state/app_state.h"
#include "widgets/dialogs.h"
#include "widgets/lock_code_dialogs.h"

namespace zunt::widgets {

std::string waitText(engine::Duration remaining) {
  const std::int64_t ms = std::max<std::int64_t>(remaining.count(), 0);
  const std::int64_t seconds = (ms + 999) / 1000;
  if (seconds < 60) return std::to_string(seconds) + " s";
  const std::int64_t minutes = (seconds + 59) / 60;
  if (minutes >= 60) return std::to_string((minutes + 59) / 60) + " h";
  return std::to_string(minutes) + " min";
}

bool inLockedArea(const state::AppState& state, std::string_view location) {
  if (location == "/locked") return true;
  constexpr std::string_view kChat = "/c/";
  if (!location.starts_with(kChat)) return false;
  const std::string_view rest = location.substr(kChat.size());
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0) return false;
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + digits, id);
  // An id too long for an integer names no conversation we hold.
  if (error != std::errc()) return false;
  return state.isLocked(id);
}

namespace {

// The answer of device-owner authentication, or none when the view went away meanwhile.
engine::Task<std::string> askDeviceOwner(state::AppState& app, std::string fallback, std::string reason) {
  try {
    co_return co_await app.deviceAuth().authenticate(std::move(fallback), std::move(reason));
  } catch (const std::exception& e) {
    // A platform failure is no proof and no refusal: the code decides.
    g_message("authentification de l'appareil : %s", e.what());
    co_return "error";
  }
}

}  // namespace

engine::Task<bool> deviceAuthOffered(state::AppState& app) {
  try {
    co_return co_await app.passkeys().available();
  } catch (const std::exception&) {
    co_return false;
  }
}

engine::Task<bool> verifyIdentity(Gtk::Widget& context, state::AppState& app, std::optional<std::string> title,
                                  bool useCode) {
  const MountedView view(context);
  if (!useCode) {
    const std::string answer =
        co_await askDeviceOwner(app, l10n::tr("use_code"), title ? *title : l10n::tr("unlock_title"));
    if (answer == "ok") co_return true;
    if (answer == "cancelled" || !view.mounted()) co_return false;
  }
  if (!app.lockStateKnown()) {
    co_await app.lockStateReady();
    if (!view.mounted()) co_return false;
  }
  if (!app.lockVerifier) co_return true;
  co_return co_await showCodeDialog(context, app, title.has_value());
}

engine::Task<bool> ensureLockCode(Gtk::Widget& context, state::AppState& app) {
  if (app.lockVerifier) co_return true;
  if (!app.lockStateKnown()) co_return false;
  co_return co_await showNewCodeDialog(context, app, true);
}

engine::Task<bool> confirmSensitive(Gtk::Widget& context, state::AppState& app) {
  const std::string title = l10n::tr("confirm_identity_title");
  if (app.lockVerifier) co_return co_await verifyIdentity(context, app, title);
  const MountedView view(context);
  const std::string answer = co_await askDeviceOwner(app, l10n::tr("cancel"), title);
  if (answer == "cancelled" || !view.mounted()) co_return false;
  co_return co_await ensureLockCode(context, app);
}

engine::Task<void> unlockChat(Gtk::Widget& context, state::AppState& app, std::int64_t conversationId) {
  const MountedView view(context);
  if (!co_await verifyIdentity(context, app)) co_return;
  if (!view.mounted()) co_return;
  co_await runAction(context, app.setLocked(conversationId, false), l10n::tr("chat_unlocked_done"));
}

engine::Task<void> changeLockCode(Gtk::Widget& context, state::AppState& app) {
  const ActionReport report = ActionReport::take(context);
  if (!co_await showNewCodeDialog(context, app, false)) co_return;
  if (report.view && report.view->mounted()) report.success(l10n::tr("lock_code_changed"));
}

engine::Task<bool> unlockLockedChats(Gtk::Widget& context, state::AppState& app, bool useCode) {
  if (app.locksOpen) co_return true;
  const MountedView view(context);
  if (!co_await verifyIdentity(context, app, std::nullopt, useCode)) co_return false;
  if (!view.mounted()) co_return false;
  app.openLocks();
  co_return true;
}

}  // namespace zunt::widgets
