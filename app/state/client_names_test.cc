/*
 * Checks the display names with literal inputs, using tables for the os-release parser and the
 * title rules and single expectations for the rest. The cases concentrate on the fallbacks:
 * unknown platforms, generic names, absent models and empty OS texts.
 */
#include "state/client_names.h"

#include <gtest/gtest.h>

namespace zunt::state {
namespace {

TEST(ClientNames, LinuxName) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  // The last case shows that the key must start its line; finding it inside a longer key is not
  // enough.
  const Case cases[] = {
      {"no PRETTY_NAME line", "NAME=Debian\nID=debian\n", "Linux"},
      {"quoted, with version", "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"unquoted", "PRETTY_NAME=Arch Linux\n", "Arch Linux"},
      {"empty quoted value", "PRETTY_NAME=\"\"\n", "Linux"},
      {"quoted blanks", "PRETTY_NAME=\"   \"\n", ""},
      {"not at a line start", "X_PRETTY_NAME=\"Other\"\n", "Linux"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(linuxName(c.text), c.expected);
  }
}

TEST(ClientNames, PlatformsModelsTitlesDetailsAndVersions) {
  EXPECT_EQ(platformName("WINDOWS"), "Windows");
  EXPECT_EQ(platformName("web"), "web");
  EXPECT_EQ(platformName("Haiku"), "Haiku");
  EXPECT_EQ(modelName("MacBookPro18,3", "MacOS"), "Mac");
  EXPECT_EQ(modelName("iPhone17,5", "ios"), "iPhone 16e");
  EXPECT_EQ(modelName("Pixel 8", "android"), "Pixel 8");

  // Here name only labels the case in a failure message; device is the name the client reports.
  struct Title {
    const char* name;
    const char* device;
    const char* model;
    const char* platform;
    const char* expected;
  };
  const Title titles[] = {
      {"generic linux", "linux", "", "linux", "Linux"},
      {"custom name on linux", "Bureau", "", "linux", "Bureau"},
      {"a known model wins on native clients", "Téléphone de Léa", "iPhone15,4", "ios", "iPhone 15"},
      {"a web client keeps its name", "Firefox", "x", "web", "Firefox"},
      {"a generic web name", "navigateur web", "", "web", "navigateur web"},
  };
  for (const auto& c : titles) {
    SCOPED_TRACE(c.name);
    // The device text serves as both client and name, so the generic web case gets the same text
    // back through the client fallback.
    EXPECT_EQ(deviceTitle(c.device, c.device, c.model, c.platform), c.expected);
  }

  // "linux" is generic, so the title is "Linux" and the OS text remains as the detail.
  EXPECT_EQ(deviceDetail("linux", "linux", "", "Debian GNU/Linux 12", "linux"), "Debian GNU/Linux 12");
  // The model's marketing name is already the title, so only the OS is left.
  EXPECT_EQ(deviceDetail("iPhone", "iPhone", "iPhone15,4", "iOS 18.1", "ios"), "iOS 18.1");
  EXPECT_EQ(deviceDetail("Atelier", "Atelier", "Mac14,2", "", "macos"), "Mac14,2") << "the title is Mac already";
  // With no model and no OS text, the platform's readable name fills the line.
  EXPECT_EQ(deviceDetail("Bureau", "Bureau", "", "", "linux"), "Linux");

  EXPECT_EQ(clientVersionText("2.3.2", 87), "2.3.2 (87)");
  EXPECT_EQ(clientVersionText("2.3.2", 0), "2.3.2");
  EXPECT_EQ(clientVersionText("", 87), "");
}

}  // namespace
}  // namespace zunt::state
