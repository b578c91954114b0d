// Installing an offered client version. This desktop has no in-app update: the offer's download
// address opens in the browser, and only an https address or one on the client's own server
// origin; nothing downloaded is ever run by the client.
#pragma once

#include <string>
#include <string_view>

#include "engine/task.h"
#include "state/platform_services.h"

namespace zunt::state {

struct UpdateService {
  // Whether the download address may be opened: https with a host, or the same scheme, host and
  // port as `origin` (the server the client talks to).
  static bool mayOpen(std::string_view address, std::string_view origin);
  // Opens the offer's address through the URL launcher when it may be opened; else nothing.
  static engine::Task<void> install(AppUpdate offer, std::string origin);
};

}  // namespace zunt::state
