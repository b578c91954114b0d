#include "storage/keyring_entry.h"

#include <glib.h>

#include "platform/preferences.h"
#include "plugins/secure_storage/secure_store.h"

namespace zunt::storage {

engine::Task<void> dropPlainCopy(platform::Preferences& preferences, std::string key) {
  if (!preferences.contains(key)) co_return;
  try {
    co_await preferences.remove(key);
  } catch (const std::exception& e) {
    g_warning("copie en clair de %s non supprimée : %s", key.c_str(), e.what());
  }
}

engine::Task<KeyringRead> readKeyringEntry(platform::Preferences& preferences, secure_storage::SecureStore& secure,
                                           std::string key) {
  KeyringRead result;
  std::optional<std::string> fromKeyring;
  try {
    fromKeyring = co_await secure.read(key);
  } catch (const std::exception& e) {
    g_message("trousseau illisible pour %s : %s", key.c_str(), e.what());
    result.keyringFailed = true;
  }
  const std::optional<std::string> plain = preferences.getString(key);
  if (result.keyringFailed) {
    result.value = plain;
    co_return result;
  }
  if (fromKeyring) {
    co_await dropPlainCopy(preferences, key);
    result.value = std::move(fromKeyring);
    co_return result;
  }
  if (!plain) co_return result;

  // The keyring works and lacks the secret: move the plain copy into it. The copy goes only once
  // the keyring has shown that it holds the same text.
  result.value = plain;
  bool moved = false;
  try {
    co_await secure.write(key, *plain);
    moved = (co_await secure.read(key)) == plain;
  } catch (const std::exception& e) {
    g_message("copie en clair de %s gardée : %s", key.c_str(), e.what());
  }
  if (moved) co_await dropPlainCopy(preferences, key);
  co_return result;
}

}  // namespace zunt::storage
