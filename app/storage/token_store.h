// The session token across restarts, in the desktop keyring entry "token".
//
// None of the operations throws: without a working keyring `read` falls back to the plain
// preference "token" that earlier installations left, `write` keeps the token only in the running
// client (the next start shows the sign-in screen), and `clear` still removes the plain copy.
#pragma once

#include <optional>
#include <string>

#include "engine/task.h"

namespace zunt::platform {
class Preferences;
}
namespace zunt::secure_storage {
class SecureStore;
}

namespace zunt::storage {

class TokenStore {
 public:
  static engine::Task<std::optional<std::string>> read(platform::Preferences& preferences,
                                                       secure_storage::SecureStore& secure);
  static engine::Task<void> write(platform::Preferences& preferences, secure_storage::SecureStore& secure,
                                  std::string token);
  static engine::Task<void> clear(platform::Preferences& preferences, secure_storage::SecureStore& secure);

  static constexpr const char* kKey = "token";
};

}  // namespace zunt::storage
