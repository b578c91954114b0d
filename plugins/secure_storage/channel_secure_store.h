// The secure store reached through the secure-storage plug-in's method channel.
//
// The plug-in lives in the desktop runner; the application only holds the engine's messenger.
// Methods: "read" {key} -> text or null, "write" {key, value} -> null, "delete" {key} -> null.
// Failures come back as the error codes "locked" and "unavailable"; a channel nobody answers (no
// plug-in registered) counts as an unavailable keyring, never as a missing entry.
#pragma once

#include "engine/method_channel.h"
#include "plugins/secure_storage/secure_store.h"

namespace zunt::secure_storage {

inline constexpr const char* kChannelName = "zunt.plugins/secure_storage";
inline constexpr const char* kLockedCode = "locked";
inline constexpr const char* kUnavailableCode = "unavailable";

class ChannelSecureStore final : public SecureStore {
 public:
  explicit ChannelSecureStore(engine::Messenger& messenger) : messenger_(messenger) {}

  engine::Task<std::optional<std::string>> read(std::string key) override;
  engine::Task<void> write(std::string key, std::string value) override;
  engine::Task<void> remove(std::string key) override;

 private:
  engine::Task<engine::Value> call(std::string method, engine::ValueMap arguments);

  engine::Messenger& messenger_;
};

}  // namespace zunt::secure_storage
