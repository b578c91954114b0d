#include "widgets/open_link.h"

#include <stdexcept>

#include "l10n/tr.h"
#include "plugins/url_launcher/url_launcher.h"
#include "widgets/dialogs.h"

namespace zunt::widgets {
namespace {

engine::Task<void> launchOrFail(std::string address) {
  if (!co_await url_launcher::urlLauncher().launch(std::move(address)))
    throw std::runtime_error(l10n::tr("link_open_failed"));
}

engine::Task<void> reported(ActionReport report, std::string address) {
  co_await runActionWith(std::move(report), launchOrFail(std::move(address)), std::nullopt);
}

}  // namespace

void openLink(Gtk::Widget& context, std::string address) {
  // The view's message bars are taken now: the launch may answer after the view is gone.
  engine::spawn(reported(ActionReport::take(context), std::move(address)), "ouvrir un lien");
}

}  // namespace zunt::widgets
