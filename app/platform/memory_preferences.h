// Preferences held in memory only: for tests and for code that runs without a store on disk.
#pragma once

#include <map>
#include <string>

#include "platform/preferences.h"

namespace zunt::platform {

class MemoryPreferences final : public Preferences {
 public:
  std::optional<PreferenceValue> get(std::string_view key) const override {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  engine::Task<void> set(std::string key, PreferenceValue value) override {
    values_.insert_or_assign(std::move(key), std::move(value));
    ++writes_;
    return done();
  }
  engine::Task<void> remove(std::string key) override {
    values_.erase(key);
    ++writes_;
    return done();
  }
  std::vector<std::string> keys() const override {
    std::vector<std::string> out;
    for (const auto& [key, value] : values_) out.push_back(key);
    return out;
  }

  // How many changes were stored, for tests that check how often a writer writes.
  int writes() const { return writes_; }

 private:
  static engine::Task<void> done() { co_return; }

  std::map<std::string, PreferenceValue, std::less<>> values_;
  int writes_ = 0;
};

}  // namespace zunt::platform
