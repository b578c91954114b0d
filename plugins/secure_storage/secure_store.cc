/*
 * Implements two substitutes for the keyring: one works on its own map, the other throws on each
 * call. Neither awaits anything.
 */
#include "plugins/secure_storage/secure_store.h"

namespace zunt::secure_storage {

engine::Task<std::optional<std::string>> MemorySecureStore::read(std::string key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) co_return std::nullopt;
  co_return it->second;
}

engine::Task<void> MemorySecureStore::write(std::string key, std::string value) {
  // Replaces an existing entry: writing "a" and then "b" under one key leaves "b".
  entries_.insert_or_assign(std::move(key), std::move(value));
  co_return;
}

engine::Task<void> MemorySecureStore::remove(std::string key) {
  entries_.erase(key);
  co_return;
}

void FailingSecureStore::fail() const {
  if (reason_ == SecureStoreError::Reason::locked) throw SecureStoreError(reason_, "trousseau verrouillé");
  throw SecureStoreError(reason_, "trousseau indisponible");
}

engine::Task<std::optional<std::string>> FailingSecureStore::read(std::string) {
  fail();
  // Never reached, but it makes this function a coroutine, so the exception lands in the task
  // instead of leaving the call itself.
  co_return std::nullopt;
}

engine::Task<void> FailingSecureStore::write(std::string, std::string) {
  fail();
  co_return;
}

engine::Task<void> FailingSecureStore::remove(std::string) {
  fail();
  co_return;
}

}  // namespace zunt::secure_storage
