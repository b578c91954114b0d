// A secret kept in the desktop keyring, with the plain preference of the same name that earlier
// installations wrote ("token", "local_db_key").
//
// The plain copy is only ever read and removed, never written. While the keyring works, the copy is
// moved into it (written, read back, and only then removed from the preferences) or, when the
// keyring already holds the secret, simply removed. While the keyring is locked or unavailable the
// copy stands in for it and stays where it is.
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

struct KeyringRead {
  std::optional<std::string> value;
  bool keyringFailed = false;  // the keyring could not answer; `value` is the plain copy, if any
};

// Never throws.
engine::Task<KeyringRead> readKeyringEntry(platform::Preferences& preferences, secure_storage::SecureStore& secure,
                                           std::string key);

// Removes the plain copy of `key`, if any; a failure to store the change is only logged.
engine::Task<void> dropPlainCopy(platform::Preferences& preferences, std::string key);

}  // namespace zunt::storage
