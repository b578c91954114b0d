/*
 * Checks the "not opened" answers over a messenger and the switching of the application's
 * launcher. The first test goes through GIO itself, so its scheme must be one that no application
 * on the machine handles.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "plugins/url_launcher/channel_url_launcher.h"
#include "plugins/url_launcher/url_launcher_plugin.h"
#include "tests/support/loop.h"

namespace zunt::url_launcher {
namespace {

using testing::runUntilDone;

TEST(UrlLauncher, AnswersFalseForAnAddressNoApplicationTakes) {
  engine::Messenger messenger;
  serveUrlLauncher(messenger);
  ChannelUrlLauncher launcher(messenger);
  EXPECT_FALSE(runUntilDone(launcher.launch("zunt-no-such-scheme://example")));
}

TEST(UrlLauncher, WithoutThePluginNothingOpens) {
  engine::Messenger messenger;
  // No handler is set, so the launch must end as false instead of waiting forever.
  ChannelUrlLauncher launcher(messenger);
  EXPECT_FALSE(runUntilDone(launcher.launch("https://example.org")));
  // And the application's launcher before the entry point set one.
  EXPECT_FALSE(runUntilDone(urlLauncher().launch("https://example.org")));
  RecordingUrlLauncher fake;
  setUrlLauncher(&fake);
  EXPECT_TRUE(runUntilDone(urlLauncher().launch("https://example.org")));
  // The fake lives on this stack frame, so the global pointer must let go of it before the test
  // returns.
  setUrlLauncher(nullptr);
  EXPECT_EQ(fake.asked, std::vector<std::string>{"https://example.org"});
}

}  // namespace
}  // namespace zunt::url_launcher
