/*
 * Keeps one token under a fixed key, going through the keyring first. Reading is left to
 * readKeyringEntry, while write and clear both end in dropPlainCopy so that no old plain
 * preference survives them.
 */
#include "storage/token_store.h"

#include <glib.h>

#include "platform/preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "storage/keyring_entry.h"

namespace zunt::storage {

engine::Task<std::optional<std::string>> TokenStore::read(platform::Preferences& preferences,
                                                          secure_storage::SecureStore& secure) {
  KeyringRead entry = co_await readKeyringEntry(preferences, secure, kKey);
  co_return std::move(entry.value);
}

engine::Task<void> TokenStore::write(platform::Preferences& preferences, secure_storage::SecureStore& secure,
                                     std::string token) {
  bool stored = false;
  try {
    co_await secure.write(kKey, std::move(token));
    // Reached only when the awaited write did not throw, so a failing keyring leaves an older
    // plain copy in place.
    stored = true;
  } catch (const std::exception& e) {
    g_message("jeton non conservé : %s", e.what());
  }
  // An older token left in the clear would outlive this one as a credential on disk.
  if (stored) co_await dropPlainCopy(preferences, kKey);
}

engine::Task<void> TokenStore::clear(platform::Preferences& preferences, secure_storage::SecureStore& secure) {
  // The failure is logged and swallowed here so that control still reaches the plain copy's
  // removal below.
  try {
    co_await secure.remove(kKey);
  } catch (const std::exception& e) {
    g_message("jeton non effacé du trousseau : %s", e.what());
  }
  co_await dropPlainCopy(preferences, kKey);
}

}  // namespace zunt::storage
