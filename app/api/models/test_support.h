// Helpers shared by the model tests.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zunt::api::testing {

inline boost::json::object parseObject(std::string_view text) {
  return boost::json::parse(text).as_object();
}

// Runs a test in a POSIX time zone such as "PLX-2" (two hours ahead of UTC), then restores the
// zone of the process.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace zunt::api::testing
