// Message widgets in a real window over a seeded store: GTK, the bundle's pictures and the
// screenshot folder once per suite; the French texts and a signed-in state for each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "api/models/app_language.h"
#include "tests/state/store_fixture.h"
#include "tests/support/gui.h"
#include "widgets/brand.h"

namespace zunt::widgets::testing {

class MessageWidgetsTest : public state::testing::StoreTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(zunt::testing::initGtk());
    setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
    std::filesystem::create_directories(zunt::testing::screenshotDirectory());
  }
  void SetUp() override {
    api::setAppLanguage("fr");
    signedInState(1);
  }
};

}  // namespace zunt::widgets::testing
