// The URL launcher reached through the url_launcher plug-in's method channel.
//
// Method "launch" {url} -> whether an application took the address. A channel nobody answers (no
// plug-in registered) or an answer that does not read counts as "not opened".
#pragma once

#include "engine/method_channel.h"
#include "plugins/url_launcher/url_launcher.h"

namespace zunt::url_launcher {

inline constexpr const char* kChannelName = "zunt.plugins/url_launcher";

class ChannelUrlLauncher final : public UrlLauncher {
 public:
  explicit ChannelUrlLauncher(engine::Messenger& messenger) : messenger_(messenger) {}
  engine::Task<bool> launch(std::string address) override;

 private:
  engine::Messenger& messenger_;
};

}  // namespace zunt::url_launcher
