/*
 * Reads, writes and removes keyring items with blocking libsecret calls, each wrapped in a
 * coroutine that hands it to a worker through engine::onWorker and awaits the outcome. The lambdas
 * own their strings, so the blocking helpers touch neither the store object nor the coroutine's
 * parameters. All three paths use one schema and pick the item by its "key" attribute. A GError
 * from libsecret ends in fail(), which turns it into a SecureStoreError.
 */
#include "plugins/secure_storage/libsecret_store.h"

#include <libsecret/secret.h>

#include <memory>

#include "engine/worker.h"

namespace zunt::secure_storage {
namespace {

using Reason = SecureStoreError::Reason;

const SecretSchema* schema() {
  // The attribute list ends at the entry with the null name. With SECRET_SCHEMA_NONE libsecret
  // also matches on the schema's name, so renaming it would hide the items already stored.
  static const SecretSchema s = {"app.brelwood.zunt.Secret",
                                 SECRET_SCHEMA_NONE,
                                 {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Takes ownership of `raw`: callers must not free it or use it afterwards. The domain is checked
// with the code because codes of different domains share the same numbers. A null error counts as
// unavailable and adds no detail to the text.
[[noreturn]] void fail(GError* raw, const char* what) {
  ErrorPtr error(raw);
  const bool locked = error && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
  std::string text = std::string(locked ? "trousseau verrouillé" : "trousseau indisponible") + " (" + what + ")";
  if (error) text += " : " + std::string(error->message);
  throw SecureStoreError(locked ? Reason::locked : Reason::unavailable, text);
}

std::optional<std::string> lookup(const std::string& key) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) fail(error, "connexion");
  std::unique_ptr<SecretService, decltype(&g_object_unref)> serviceRef(service, g_object_unref);

  GHashTable* attributes = secret_attributes_build(schema(), "key", key.c_str(), nullptr);
  // SECRET_SEARCH_ALL brings every match instead of the first, so a locked item can be passed over
  // for a readable one. Without SECRET_SEARCH_LOAD_SECRETS the items would come back with no
  // secret to get.
  const auto flags =
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  GList* items = secret_service_search_sync(service, schema(), attributes, flags, nullptr, &error);
  // Released before the error check, since fail() leaves the function by throwing.
  g_hash_table_unref(attributes);
  if (error) fail(error, "recherche");

  std::optional<std::string> found;
  bool stillLocked = false;
  for (GList* it = items; it && !found; it = it->next) {
    auto* item = static_cast<SecretItem*>(it->data);
    // A locked item is skipped but remembered: [locked, open] yields the open item's text,
    // [locked] alone ends in Reason::locked below, and an empty list gives nullopt.
    if (secret_item_get_locked(item)) {
      stillLocked = true;
      continue;
    }
    if (SecretValue* value = secret_item_get_secret(item)) {
      gsize length = 0;
      const gchar* bytes = secret_value_get(value, &length);
      found = std::string(bytes, length);
      secret_value_unref(value);
    }
  }
  g_list_free_full(items, g_object_unref);
  if (!found && stillLocked) throw SecureStoreError(Reason::locked, "trousseau verrouillé (lecture)");
  return found;
}

void store(const std::string& key, const std::string& value) {
  GError* error = nullptr;
  const std::string label = "Parlivox " + key;
  // An item of the same "key" in the collection is updated, not duplicated. The label is only for
  // display; lookups go by the attribute. The last nullptr ends the variable argument list.
  const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                 nullptr, &error, "key", key.c_str(), nullptr);
  if (!ok) fail(error, "écriture");
}

void clear(const std::string& key) {
  GError* error = nullptr;
  // FALSE without an error only says that nothing matched, which is what removing wants.
  secret_password_clear_sync(schema(), nullptr, &error, "key", key.c_str(), nullptr);
  if (error) fail(error, "suppression");
}

}  // namespace

engine::Task<std::optional<std::string>> LibsecretStore::read(std::string key) {
  co_return co_await engine::onWorker([key = std::move(key)] { return lookup(key); });
}

engine::Task<void> LibsecretStore::write(std::string key, std::string value) {
  co_await engine::onWorker([key = std::move(key), value = std::move(value)] { store(key, value); });
}

engine::Task<void> LibsecretStore::remove(std::string key) {
  co_await engine::onWorker([key = std::move(key)] { clear(key); });
}

}  // namespace zunt::secure_storage
