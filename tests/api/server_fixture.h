// A loopback server on the test's own main context, and helpers to run client calls against it.
#pragma once

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <functional>
#include <optional>

#include "api/api_client.h"
#include "tests/support/loop.h"
#include "testserver/test_server.h"

namespace zunt::api::testing {

class ServerTest : public ::testing::Test {
 protected:
  ServerTest() { server.listen(); }

  testserver::TestServer server;
};

// Runs the call to its end and returns the ApiException it threw; fails the test when it threw
// nothing or something else.
inline std::optional<ApiException> apiError(engine::Task<boost::json::value> call) {
  try {
    zunt::testing::runUntilDone(std::move(call));
  } catch (const ApiException& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "other exception: " << e.what();
    return std::nullopt;
  }
  ADD_FAILURE() << "no exception";
  return std::nullopt;
}

}  // namespace zunt::api::testing
