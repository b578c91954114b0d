#include "platform/passkeys.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

namespace zunt::platform {
namespace {

template <typename T>
T finish(engine::Task<T> task) {
  task.start();
  EXPECT_TRUE(task.done());  // the desktop answers without waiting for anything
  return task.result();
}

TEST(DesktopPasskeys, AreUnavailable) {
  DesktopPasskeys passkeys;
  EXPECT_FALSE(finish(passkeys.available()));
  try {
    finish(passkeys.get("example.test", {1, 2}, std::nullopt));
    ADD_FAILURE() << "an assertion succeeded";
  } catch (const PasskeyException& e) {
    EXPECT_EQ(e.code, "unavailable");
    EXPECT_STREQ(e.what(), "passkey_unavailable");
  }
  EXPECT_THROW(finish(passkeys.create({})), PasskeyException);
  DesktopDeviceAuth auth;
  EXPECT_EQ(finish(auth.authenticate("code", "why")), "unavailable");
}

TEST(PasskeyAnswer, WritesBase64AndTheUserHandleOnlyWhenPresent) {
  PasskeyAnswer answer{{1}, {2, 3}, {4}, {0xFF}, std::nullopt};
  EXPECT_EQ(boost::json::serialize(answer.toJson()),
            R"({"credential_id":"AQ==","client_data":"AgM=","authenticator_data":"BA==","signature":"/w=="})");
  answer.userHandle = Bytes{7};
  EXPECT_EQ(answer.toJson().at("user_handle").as_string(), "Bw==");
}

}  // namespace
}  // namespace zunt::platform
