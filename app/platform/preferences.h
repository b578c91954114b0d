// The key-value preferences store: user and device choices that survive restarts.
//
// Reads are synchronous and see every change at once; each change returns a task that completes
// once the change is durable (or throws PreferencesWriteError). A value of another type than the
// one asked for reads as absent, so a stray value never breaks its reader.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/task.h"

namespace zunt::platform {

using PreferenceValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>>;

class PreferencesWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Preferences {
 public:
  virtual ~Preferences() = default;

  virtual std::optional<PreferenceValue> get(std::string_view key) const = 0;
  // Changes the value at once; the task completes when the change is stored.
  virtual engine::Task<void> set(std::string key, PreferenceValue value) = 0;
  virtual engine::Task<void> remove(std::string key) = 0;
  virtual std::vector<std::string> keys() const = 0;

  bool contains(std::string_view key) const { return get(key).has_value(); }
  std::optional<std::string> getString(std::string_view key) const;
  std::optional<bool> getBool(std::string_view key) const;
  std::optional<std::int64_t> getInt(std::string_view key) const;
  // An integer value reads as a double too.
  std::optional<double> getDouble(std::string_view key) const;
  std::optional<std::vector<std::string>> getStringList(std::string_view key) const;

  engine::Task<void> setString(std::string key, std::string value) { return set(std::move(key), std::move(value)); }
  engine::Task<void> setBool(std::string key, bool value) { return set(std::move(key), value); }
  engine::Task<void> setInt(std::string key, std::int64_t value) { return set(std::move(key), value); }
  engine::Task<void> setDouble(std::string key, double value) { return set(std::move(key), value); }
  engine::Task<void> setStringList(std::string key, std::vector<std::string> value) {
    return set(std::move(key), std::move(value));
  }
};

}  // namespace zunt::platform
