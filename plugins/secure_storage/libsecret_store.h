// The desktop keyring through libsecret (the Secret Service on the session bus).
//
// Every entry is one item of a single schema, "app.brelwood.zunt.Secret", told apart by its
// attribute "key"; new items go to the default collection. The blocking libsecret calls run on
// worker threads, so an unlock prompt of the desktop never stalls the main loop.
//
// Reading searches with unlocking and reports an item that stays locked (prompt dismissed, or no
// display to prompt on) as Reason::locked, never as a missing entry: libsecret's simple lookup
// returns "nothing" in that case, which would make a caller think the secret was gone.
#pragma once

#include "plugins/secure_storage/secure_store.h"

namespace zunt::secure_storage {

class LibsecretStore final : public SecureStore {
 public:
  engine::Task<std::optional<std::string>> read(std::string key) override;
  engine::Task<void> write(std::string key, std::string value) override;
  engine::Task<void> remove(std::string key) override;
};

}  // namespace zunt::secure_storage
