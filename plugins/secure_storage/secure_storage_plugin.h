// The secure-storage plug-in of the desktop runner: answers the channel of channel_secure_store.h
// with the desktop keyring.
#pragma once

#include <memory>

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "plugins/secure_storage/secure_store.h"

namespace zunt::secure_storage {

// The runner's registration: the channel answered by LibsecretStore.
void registerSecureStoragePlugin(engine::PluginRegistrar& registrar);

// Answers the channel on `messenger` with any store (the keyring in the runner, others in tests).
void serveSecureStore(engine::Messenger& messenger, std::shared_ptr<SecureStore> store);

}  // namespace zunt::secure_storage
