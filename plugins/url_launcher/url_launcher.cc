/*
 * Holds the process-wide launcher pointer, which it does not own, and falls back to a launcher
 * answering false while that pointer is null.
 */
#include "plugins/url_launcher/url_launcher.h"

namespace zunt::url_launcher {
namespace {

class NoLauncher final : public UrlLauncher {
 public:
  engine::Task<bool> launch(std::string) override { co_return false; }
};

NoLauncher& none() {
  static NoLauncher launcher;
  return launcher;
}

UrlLauncher* current = nullptr;

}  // namespace

UrlLauncher& urlLauncher() { return current ? *current : none(); }

void setUrlLauncher(UrlLauncher* launcher) { current = launcher; }

}  // namespace zunt::url_launcher
