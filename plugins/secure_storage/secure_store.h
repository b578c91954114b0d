// The platform's secure key store as the application sees it: a few named text secrets ("token",
// "local_db_key"), read and written asynchronously.
//
// A missing entry and a store that cannot answer are different outcomes on purpose: a missing
// entry is an empty result, while a locked or unreachable keyring throws SecureStoreError. Callers
// decide things such as "the local store's key is lost, start over" only on the first.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/task.h"

namespace zunt::secure_storage {

class SecureStoreError : public std::runtime_error {
 public:
  enum class Reason { locked, unavailable };

  SecureStoreError(Reason reason, const std::string& what) : std::runtime_error(what), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

class SecureStore {
 public:
  virtual ~SecureStore() = default;

  // The entry's text, or nothing when there is no such entry.
  virtual engine::Task<std::optional<std::string>> read(std::string key) = 0;
  virtual engine::Task<void> write(std::string key, std::string value) = 0;
  // Removing an entry that does not exist succeeds.
  virtual engine::Task<void> remove(std::string key) = 0;
};

// Entries held in this object only: for tests and for runs without a desktop keyring.
class MemorySecureStore final : public SecureStore {
 public:
  engine::Task<std::optional<std::string>> read(std::string key) override;
  engine::Task<void> write(std::string key, std::string value) override;
  engine::Task<void> remove(std::string key) override;

  const std::map<std::string, std::string>& entries() const { return entries_; }

 private:
  std::map<std::string, std::string> entries_;
};

// A keyring that never answers, for tests of what callers do without one.
class FailingSecureStore final : public SecureStore {
 public:
  explicit FailingSecureStore(SecureStoreError::Reason reason = SecureStoreError::Reason::unavailable)
      : reason_(reason) {}

  engine::Task<std::optional<std::string>> read(std::string key) override;
  engine::Task<void> write(std::string key, std::string value) override;
  engine::Task<void> remove(std::string key) override;

 private:
  [[noreturn]] void fail() const;
  SecureStoreError::Reason reason_;
};

}  // namespace zunt::secure_storage
