#include <gtest/gtest.h>

#include "plugins/url_launcher/url_launcher.h"
#include "state/update_service.h"

namespace zunt::state {
namespace {

TEST(UpdateService, OpensOnlyHttpsOrTheOwnServer) {
  const std::string origin = "http://127.0.0.1:8765";
  struct Case {
    const char* address;
    bool open;
  };
  const Case cases[] = {
      {"https://downloads.example.org/parlivox-2.4.0.deb", true},
      {"HTTPS://downloads.example.org/x", true},
      {"http://127.0.0.1:8765/files/parlivox.deb", true},
      {"http://127.0.0.1:9999/files/parlivox.deb", false},
      {"http://evil.example.org/parlivox.deb", false},
      {"http://127.0.0.1:8765@evil.example.org/x", false},
      {"https://user@downloads.example.org/x", false},
      {"file:///tmp/parlivox.deb", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(UpdateService::mayOpen(c.address, origin), c.open) << c.address;

  url_launcher::RecordingUrlLauncher launcher;
  url_launcher::setUrlLauncher(&launcher);
  for (const Case& c : cases) {
    auto task = UpdateService::install(AppUpdate{.version = "2.4.0", .build = 90, .url = c.address}, origin);
    task.start();
    EXPECT_TRUE(task.done());
  }
  url_launcher::setUrlLauncher(nullptr);
  EXPECT_EQ(launcher.asked, (std::vector<std::string>{"https://downloads.example.org/parlivox-2.4.0.deb",
                                                      "HTTPS://downloads.example.org/x",
                                                      "http://127.0.0.1:8765/files/parlivox.deb"}));
}

}  // namespace
}  // namespace zunt::state
